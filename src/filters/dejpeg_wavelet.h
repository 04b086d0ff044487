// JPEG-artefact removal with a wavelet pass: the shifted re-compression average
// of vq_deJpeg (dejpeg.h), followed by three single-scale wavelet corings of each
// colour channel.
//
// deJpegWavelet takes vq_deJpeg's first nine arguments with the same meaning,
// plus noise[3] and gain[3], and returns N, the number of averaged copies. It
// differs from vq_deJpeg in these points:
//  - the shifts run one after another on the calling thread (dy outer, dx
//    inner), through one padded image and one compressed-data buffer of
//    (padded row step) x (height + 8) bytes, allocated before the first shift
//    (integer exception 401 when the heap cannot supply it) and freed after the
//    average;
//  - after the average, unless every gain[k] <= 1 and every noise[k] <= 0.05,
//    the average is rounded to signed 16-bit (nearest, ties to even, saturated)
//    and each channel in turn is denoised in place by xqwldn_16s_C1I three
//    times: pass k = 0, 1, 2 with splitSigma (4, 4), (2, 2), (1, 1), no median,
//    noise[k] (times 128 for 16-bit samples), gain 3, upper gain[k], lower 0.1
//    and 4 orientations, each pass splitting afresh from the previous result
//    (an image of 16 or fewer rows or columns is left as averaged); the result
//    goes back into the average, which is then written back as vq_deJpeg does
//    (below 0 gives 0, above 255 or 32767 the maximum, else truncated).
// A width or height of 0 writes nothing and returns N. Work images the kit cannot
// allocate throw MemoryException; all work memory is released on every way out.
#pragma once

int deJpegWavelet(int sixteenBit, void* pixels, int pixelStep, int rowStep, int width, int height,
                  unsigned char quality, int jpegMode, int shiftStep, const float noise[3], const float gain[3]);
