/*
 * Sets a one-channel float image's region through the kit and keeps the kit's status on the image;
 * each image type the header declares extern is instantiated here once.
 */
#include "image/img.h"

int fillImage(float value, GIMG<float>* image) {
    // The status is stored before it is returned, so later reads of image->status see this fill.
    image->status = kitSet_32f_C1(value, image->roi, image->step, image->roiSize());
    return image->status;
}

template class IMG<float, 1>;
template class IMG<unsigned char, 1>;
template class IMG<short, 1>;
template class IMG<unsigned short, 1>;
template class IMG<float, 3>;
template class IMG<unsigned char, 3>;
template class IMG<short, 3>;
template class GIMG<float>;
template class GIMG<unsigned char>;
template class GIMG<short>;
template class GIMG<unsigned short>;
template class IMG3<float>;
template class IMG3<unsigned char>;
template class IMG3<short>;
