/*
 * Builds and keeps a float image pyramid. build() pads the source into level 0 and reduces it
 * level by level; in the non-zero mode it also turns each level into its difference from the next
 * level's expansion. allocLevels() makes the two kit work buffers and the level images, and
 * build() keeps them while the padded size, mode and level count stay the same. laplacianLevel()
 * and collapse() need a built pyramid, and release() empties it.
 */
#include "enhance/image_pyramid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "enhance/border_helpers.h"
#include "enhance/kernels.h"

namespace {

ImSize sizeOf(const GIMG<float>* img) { return ImSize{img->width, img->height}; }

// dst = expand(src), with dst exactly twice src's size.
void expandInto(const GIMG<float>* src, GIMG<float>* dst, kit8u* buffer) {
    kitPyramidUp_32f_C1(src->data, src->step, sizeOf(src), dst->data, dst->step, buffer);
}

// A kit vector buffer of the size the companion reports for rows up to `width`.
kit8u* allocWorkBuffer(int (*getSize)(int, int, int, int*), int width) {
    int bytes = 0;
    // A failed size query asks for zero bytes; a null allocation then throws kErrKitAlloc.
    if (getSize(width, kitDataType32f, 1, &bytes) != kitStsNoErr) bytes = 0;
    kit8u* buffer = kitMalloc_8u(bytes);
    if (buffer == nullptr) throw kErrKitAlloc;
    return buffer;
}

}  // namespace

int CImagePyramid::build(GIMG<float>* image, int levelCount, int newMode) {
    // Both checks run before mode or levels change, so a refused call leaves the pyramid as it
    // was.
    if (levelCount < 1 || levelCount > kMaxLevels) return 4;
    if (image == nullptr || image->width <= 0 || image->height <= 0) return 4;

    const unsigned char oldMode = mode;
    const int oldLevels = levels;
    mode = newMode != 0 ? 1 : 0;
    levels = levelCount;

    // Level 0 is padded so that every reduction halves exactly.
    const auto m = static_cast<std::int64_t>(std::pow(2.0, levels) + 0.1);
    const std::int64_t w0 = (image->width + m - 1) / m * m;
    const std::int64_t h0 = (image->height + m - 1) / m * m;

    bool reuse = level[0] != nullptr && level[0]->width == w0 && level[0]->height == h0 && mode == oldMode &&
                 levels == oldLevels;
    // Any missing level, as after a failed allocLevels, forces a fresh allocation.
    for (int i = 0; reuse && i <= levels; ++i) reuse = level[i] != nullptr;
    if (!reuse) {
        release();
        allocLevels(static_cast<int>(w0), static_cast<int>(h0));
    }

    extendImage_32f_C1(image, level[0]);
    for (int i = 0; i < levels; ++i) {
        GIMG<float>* cur = level[i];
        kitPyramidDown_32f_C1(cur->data, cur->step, sizeOf(cur), level[i + 1]->data, level[i + 1]->step,
                              downBuffer);
        // Level i + 1 is reduced from level i before the subtraction, so each reduction still sees
        // the Gaussian level.
        if (mode != 0) {
            // Band-pass level: what the next level's expansion does not explain.
            GIMG<float> low(cur->width, cur->height);
            expandInto(level[i + 1], &low, upBuffer);
            kitSub_32f_C1I(low.data, low.step, cur->data, cur->step, sizeOf(cur));
            low.release();
        }
    }
    return 0;
}

int CImagePyramid::allocLevels(int width, int height) {
    release();
    try {
        downBuffer = allocWorkBuffer(kitPyramidDownGetBufSize, width);
        upBuffer = allocWorkBuffer(kitPyramidUpGetBufSize, width);
        int w = width, h = height;
        // The loop reads the member levels, so build() sets it first. For example, a 104 x 104
        // level 0 with 3 levels gives widths 104, 52, 26 and 13.
        for (int i = 0; i <= levels; ++i) {
            level[i] = new GIMG<float>(w, h);
            w /= 2;
            h /= 2;
        }
    } catch (...) {
        // Never leave a half-made pyramid that a later build would reuse.
        release();
        throw;
    }
    return 1;
}

int CImagePyramid::laplacianLevel(int index, GIMG<float>* dst) {
    if (mode != 0 || index < 0 || index >= levels) return 4;
    GIMG<float>* cur = level[index];
    const GIMG<float>* next = level[index + 1];
    if (cur == nullptr || next == nullptr) return 4;
    if (dst == nullptr || dst->width != cur->width || dst->height != cur->height) return 2;
    const ImSize size = sizeOf(cur);
    // The copy comes first because the expansion overwrites cur.
    kitCopy_32f_C1(cur->data, cur->step, dst->data, dst->step, size);
    expandInto(next, cur, upBuffer);
    kitSub_32f_C1I(cur->data, cur->step, dst->data, dst->step, size);
    return 0;
}

int CImagePyramid::collapse(GIMG<float>* dst) {
    for (int i = 0; i <= levels; ++i)
        if (level[i] == nullptr) return 4;
    if (dst == nullptr) return 2;
    if (mode != 0) {
        // The top-down order restores level i + 1 to its Gaussian form before it is expanded into
        // level i.
        for (int i = levels - 1; i >= 0; --i) {
            GIMG<float>* cur = level[i];
            GIMG<float> low(cur->width, cur->height);
            expandInto(level[i + 1], &low, upBuffer);
            kitAdd_32f_C1I(low.data, low.step, cur->data, cur->step, sizeOf(cur));
            low.release();
        }
    }
    const int w = std::min(dst->width, level[0]->width);
    const int h = std::min(dst->height, level[0]->height);
    if (w > 0 && h > 0) kitCopy_32f_C1(level[0]->data, level[0]->step, dst->data, dst->step, ImSize{w, h});
    return 0;
}

void CImagePyramid::release() {
    // Nulling the pointers lets release() run again from allocLevels() and the destructor without
    // freeing anything twice.
    if (downBuffer != nullptr) kitFree(downBuffer);
    if (upBuffer != nullptr) kitFree(upBuffer);
    downBuffer = nullptr;
    upBuffer = nullptr;
    for (GIMG<float>*& l : level) {
        delete l;
        l = nullptr;
    }
}
