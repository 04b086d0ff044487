// Computation of the deinterlaced frame. Not available yet: the frame answers as
// its base class does (2051), so a deinterlace request fails after its inputs are
// pulled.
#include "video/frame_di.h"

template <typename T>
int CFrameDIP<T>::computeFrame() {
    return Frame::computeFrame();
}

template class CFrameDIP<unsigned char>;
template class CFrameDIP<short>;
