#include "image/argb_convert.h"

#include "kit/kit.h"

int argbToGrey_8u(const unsigned char* argb, int argbStep, unsigned char* dst, int dstStep, ImSize roi) {
    static constexpr kit32f kWeights[3] = {0.257f, 0.504f, 0.098f};
    if (argb == nullptr) return kitStsNullPtrErr;
    // Bytes 1..3 of every pixel; the kit never touches the fourth byte of its
    // window, which is byte 0 of the next pixel.
    const int status = kitColorToGray_8u_AC4(argb + 1, argbStep, dst, dstStep, roi, kWeights);
    if (status < 0) return status;
    return kitAddC_8u_C1ISfs(16, dst, dstStep, roi, 0);
}
