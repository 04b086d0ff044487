// Geometry: resize of a source region by independent x and y factors into a
// destination region, and the in-place transpose of a square float image.
//
// Decisions (what the callers leave open):
//  - Arguments of the resizes: (src, srcSize, srcStep, srcRoi, dst, dstStep,
//    dstRoiSize, xFactor, yFactor, interpolation). src points at sample (0, 0) of
//    the whole source image of srcSize; srcRoi is the region to resize inside
//    it; dst points at the first sample of the destination region.
//  - Sample mapping per axis: destination sample X (0-based in the destination
//    region) is centred on source position (X + 0.5) / factor - 0.5, relative
//    to srcRoi's origin. Taps that fall outside the part of srcRoi lying inside
//    the source repeat its nearest edge sample (taps on the same edge sample are
//    merged). The destination region is always filled whole, whatever its size
//    against srcRoi x factor.
//  - Interpolations (kitInter... below):
//      cubic (4): cubic convolution with a = -0.5 (Catmull-Rom), 4 taps at every
//        factor (pure interpolation: a factor of 0.5 samples halfway between
//        source pairs with weights -1/16, 9/16, 9/16, -1/16);
//      super-sampling (8): the exact area average of the source footprint
//        [X / factor, (X + 1) / factor) of each destination sample, over the
//        part of it inside the readable region (the nearest edge sample when
//        none is);
//      Lanczos (16): 3-lobe windowed sinc, sinc(d) sinc(d / 3) for |d| < 3; when
//        reducing (factor < 1) the kernel is widened by 1 / factor so the
//        reduction does not alias.
//    Any other code is refused with kitStsBadArgErr.
//  - Weights are computed per axis in double precision, normalised to sum 1,
//    and stored as floats. Evaluation, identical on both code paths and for any
//    thread count: per destination row, the vertical pass first (for each source
//    column: taps in order, acc = w0 s0, then acc += wk sk), then the horizontal
//    pass over that row in the same order, all in float. 8u/16u results are
//    rounded to nearest with ties to even and saturated; float results are not
//    clamped. A NaN or infinity within a tap's reach spreads as IEEE arithmetic
//    does (a zero weight on an infinite sample gives NaN).
//  - Statuses: kitStsNullPtrErr, kitStsSizeErr (srcSize, srcRoi or dstRoiSize
//    empty or negative), kitStsBadArgErr (a factor not finite and positive, an
//    unknown interpolation, or factors so far out of proportion to the sizes
//    that one axis would need over 2^26 taps), kitStsMemAllocErr; all with
//    nothing written. Steps are not checked. A srcRoi that does not intersect the source returns the warning
//    kitStsNoOperation and writes nothing.
//  - Source and destination must not overlap.
//  - Transpose: the region must be square (kitStsSizeErr otherwise); samples
//    (x, y) and (y, x) are exchanged in place.
#pragma once

#include "kit/kit_types.h"

// Interpolation codes of the resizes.
enum KitInterpolation : int {
    kitInterCubic = 4,
    kitInterSuper = 8,
    kitInterLanczos = 16,
};

int kitResize_8u_C1(const kit8u* src, ImSize srcSize, int srcStep, ImRect srcRoi, kit8u* dst, int dstStep,
                    ImSize dstRoiSize, double xFactor, double yFactor, int interpolation);
int kitResize_16u_C1(const kit16u* src, ImSize srcSize, int srcStep, ImRect srcRoi, kit16u* dst, int dstStep,
                     ImSize dstRoiSize, double xFactor, double yFactor, int interpolation);
int kitResize_32f_C1(const kit32f* src, ImSize srcSize, int srcStep, ImRect srcRoi, kit32f* dst, int dstStep,
                     ImSize dstRoiSize, double xFactor, double yFactor, int interpolation);

// In-place transpose of a square region.
int kitTranspose_32f_C1I(kit32f* srcDst, int srcDstStep, ImSize roi);
