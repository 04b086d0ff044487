// Gaussian or Laplacian pyramid of one float plane, built with the kit's 5-tap
// pyramid steps (reduce: 5 x 5 kernel (1 4 6 4 1)^2 / 256 then every second
// sample, borders mirrored; expand: zeros inserted, the same kernel, x 4,
// borders repeated).
//
// Level 0 is the source extended (last column and row repeated) to W0 x H0, the
// source size rounded up to multiples of 2^levels; level i is W0 / 2^i x
// H0 / 2^i, so every reduction halves exactly. In Gaussian mode (mode 0) level i
// holds the i-th reduction; in Laplacian mode (mode non-zero) levels 0 ..
// levels - 1 hold band-pass differences (level i minus the expansion of level
// i + 1) and level `levels` the last reduction.
//
// Usage: build(); read or filter the levels (they are public); laplacianLevel()
// splits a Gaussian level into its low-pass part (left in the level) and the
// detail (written to the caller's image); collapse() sums a Laplacian pyramid
// back into an image. build() keeps every image and buffer when the padded size,
// the mode and the level count are unchanged, so filtering block after block
// allocates nothing.
//
// Safety rules beyond the plain algorithm:
//  - build() refuses (status 4, nothing changed) a null image or one without
//    samples, as it refuses a level count outside 1..7;
//  - laplacianLevel() also returns 4 for a negative index or a level that does not
//    exist (a pyramid never built or released), and collapse() returns 4 for an
//    empty pyramid; a null destination counts as one of the wrong size (2).
//
// Errors: the integer 108 when a kit work buffer cannot be allocated (the pyramid
// is then empty but usable), 103 when the guard row of a work image is found
// overwritten. One object is used by one thread at a time; the kit steps run on
// the OpenMP thread team, with results that do not depend on the thread count.
#pragma once

#include "image/img.h"
#include "kit/kit.h"

class CImagePyramid {
public:
    static constexpr int kMaxLevels = 7;

    unsigned char mode = 0;             // 0: Gaussian levels; non-zero: Laplacian levels
    int levels = 0;                     // number of reductions, 1..7
    GIMG<float>* level[8] = {};         // owned; level 0 at the padded size, each next one half as large
    kit8u* downBuffer = nullptr;        // work buffer of the reduce step (kit allocation)
    kit8u* upBuffer = nullptr;          // work buffer of the expand step (kit allocation)

    CImagePyramid() = default;
    CImagePyramid(const CImagePyramid&) = delete;
    CImagePyramid& operator=(const CImagePyramid&) = delete;
    ~CImagePyramid() { release(); }

    // Builds the pyramid of image with `levels` reductions in the given mode.
    // Returns 0; 4 (nothing changed) when levels is outside 1..7 or the image is
    // null or empty.
    int build(GIMG<float>* image, int levels, int mode);

    // dst = level[index] - expand(level[index + 1]); afterwards level[index] holds
    // that expansion. Returns 0; 4 in Laplacian mode or when index is not in
    // 0 .. levels - 1 or the pyramid is empty; 2 when dst is not the size of
    // level[index].
    int laplacianLevel(int index, GIMG<float>* dst);

    // Laplacian mode: sums the levels back from the top (each level becomes the
    // Gaussian level again). Then copies level 0 into dst over the common size
    // (from both images' origins). Returns 0; 4 for an empty pyramid, 2 for a null
    // dst.
    int collapse(GIMG<float>* dst);

    // Frees both buffers and deletes every level; the pyramid is empty afterwards.
    void release();

    // Allocates the buffers and levels 0 .. levels for a level 0 of width x height.
    // Returns 1; throws 108 when a buffer cannot be allocated.
    int allocLevels(int width, int height);
};
