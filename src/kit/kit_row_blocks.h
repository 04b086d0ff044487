// Rows in blocks of constant length, for row kernels on narrow regions (tiles
// of a hundred-odd samples), where a counted loop would spend as much time in
// its scalar remainder as in its vector body.
//
// forRowBlocks calls the kernel's block body on whole blocks of kRowBlock
// samples, whose constant length the compiler turns into whole vectors on both
// code paths; a row whose width is not a multiple of the block ends with a block
// flush with the row's end, which overlaps samples a previous block did. That
// block gets a lane ramp: all ones for the samples still to do, 0 for the ones
// done. A body keeps a done sample as it is: an in-place update selects the old
// value there (selectBits), and an output computed from sources it does not
// overlap may simply be written again (the same value). Rows narrower than one
// block run as one block of their own width, without a ramp.
#pragma once

#include <array>
#include <type_traits>

#include "kit/kit_engine.h"

// For the block body lambdas: inlined into the row kernel, so that they are
// compiled for the kernel's code path (a body left out of line would run the
// baseline instructions on every path).
#define KIT_INLINE_LAMBDA __attribute__((always_inline))

namespace kit {

// Samples per block: 32 one-byte lanes fill an AVX2 vector (two on the baseline).
inline constexpr int kRowBlock = 32;

// kRowBlock zeros, then kRowBlock all-ones samples of type T.
template <typename T>
struct LaneRamp {
    static constexpr std::array<T, 2 * kRowBlock> table = [] {
        std::array<T, 2 * kRowBlock> t{};
        for (int i = kRowBlock; i < 2 * kRowBlock; ++i) t[static_cast<std::size_t>(i)] = static_cast<T>(~T{0});
        return t;
    }();

    // The ramp of a block whose first `done` samples were done before.
    KIT_INLINE static const T* after(int done) { return table.data() + kRowBlock - done; }
};

// a where `lanes` has all bits set, b where it has none.
template <typename T>
KIT_INLINE T selectBits(T lanes, T a, T b) {
    return static_cast<T>((a & lanes) | (b & static_cast<T>(~lanes)));
}

// The ramp argument of the blocks that have none.
struct NoRamp {};

// Whether a block's ramp argument (NoRamp or const T*) is a ramp.
template <typename R>
inline constexpr bool kHasRamp = !std::is_same_v<R, NoRamp>;

// An in-place update of sample x under a block's ramp: fresh, or old where the
// sample was done before.
template <typename R, typename T>
KIT_INLINE T keepDone(R ramp, int x, T fresh, T old) {
    if constexpr (kHasRamp<R>)
        return selectBits(ramp[x], fresh, old);
    else
        return fresh;
}

// Runs body over [0, width): body(x, n, ramp) with n a std::integral_constant
// of kRowBlock for whole blocks, or the width (an int) for a row narrower than
// a block; ramp is NoRamp{} except for the block flush with the end, where it
// is a const T* to kRowBlock lanes (see LaneRamp).
template <typename T, typename Body>
KIT_INLINE void forRowBlocks(int width, const Body& body) {
    using Whole = std::integral_constant<int, kRowBlock>;
    if (width < kRowBlock) {
        if (width > 0) body(0, width, NoRamp{});
        return;
    }
    int x = 0;
    for (; x + kRowBlock <= width; x += kRowBlock) body(x, Whole{}, NoRamp{});
    if (x < width) {
        const int start = width - kRowBlock;
        body(start, Whole{}, LaneRamp<T>::after(x - start));
    }
}

// As forRowBlocks, for bodies whose every output is a function of sources it
// does not overlap (a sample done again is written the same), so that no block
// needs a ramp: a row whose rest after its whole blocks is at most half a
// block ends with a half block flush with its end instead of a whole one (it
// does at most kRowBlock / 2 - 1 samples again instead of up to
// kRowBlock - 1; on a row of a hundred-odd samples a whole end block is a
// fifth of the work). body(x, n, NoRamp{}) with n a std::integral_constant of
// kRowBlock or kRowBlock / 2, or the width (an int) for a row narrower than a
// block.
template <typename T, typename Body>
KIT_INLINE void forRowBlocksHalfEnd(int width, const Body& body) {
    using Whole = std::integral_constant<int, kRowBlock>;
    using Half = std::integral_constant<int, kRowBlock / 2>;
    if (width < kRowBlock) {
        if (width > 0) body(0, width, NoRamp{});
        return;
    }
    int x = 0;
    for (; x + kRowBlock <= width; x += kRowBlock) body(x, Whole{}, NoRamp{});
    if (x == width) return;
    if (width - x <= kRowBlock / 2)
        body(width - kRowBlock / 2, Half{}, NoRamp{});
    else
        body(width - kRowBlock, Whole{}, NoRamp{});
}

// As forRowBlocks, over rows whose planes all extend to the next multiple of
// kRowBlock samples (their steps cover it): whole blocks only, the last one
// reaching into the rows' padding, so that no block overlaps another and none
// needs a ramp (a block flush with the row's end straddles cache lines on
// every plane it reads or writes, and a ramp costs selections). The body must
// compute each sample from its own column only, so that the padding's
// contents reach no sample of the row, and write nothing that is read beyond
// the row.
template <typename T, typename Body>
KIT_INLINE void forPaddedRowBlocks(int width, const Body& body) {
    using Whole = std::integral_constant<int, kRowBlock>;
    for (int x = 0; x < width; x += kRowBlock) body(x, Whole{}, NoRamp{});
}

// The width forPaddedRowBlocks covers for rows of `width` samples: the next
// multiple of kRowBlock.
constexpr long long paddedRowWidth(int width) {
    return (static_cast<long long>(width) + kRowBlock - 1) / kRowBlock * kRowBlock;
}

// Whether a plane row of `step` bytes holds the padded width of forPaddedRowBlocks
// for rows of `width` samples of type T.
template <typename T>
constexpr bool holdsPaddedBlocks(int step, int width) {
    return static_cast<long long>(step) >= paddedRowWidth(width) * static_cast<long long>(sizeof(T));
}

}  // namespace kit
