// Computation of the 2x output frame. Not available yet: the frame answers as
// its base class does (2051), so a 2x request fails after its inputs are pulled.
#include "video/frame_2x.h"

template <typename T>
int CFrame2XP<T>::computeFrame() {
    return Frame::computeFrame();
}

template class CFrame2XP<unsigned char>;
template class CFrame2XP<short>;
