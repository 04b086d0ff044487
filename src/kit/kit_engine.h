// The kit's shared machinery: row addressing, argument checks, rounding and
// saturation rules, and the row runner that picks the code path and splits rows
// across the thread team.
//
// How a family is written: its operation is a small functor with an
// always-inline `operator()(int y)` that processes row y; `runRows` runs it over
// the rows on the code path chosen at load (baseline x86-64 or AVX2; the AVX2
// instantiation is the same loop compiled with AVX2 enabled, so both give the
// same bits: no fused multiply-add is ever used, see -ffp-contract=off) and,
// for element-wise operations on large images called outside any parallel
// region, across the thread team. Order-sensitive operations (sums, means)
// pass `Split::serial`.
#pragma once

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "kit/kit_parallel_policy.h"
#include "kit/kit_team_session.h"
#include "kit/kit_cpu.h"
#include "kit/kit_types.h"

#define KIT_INLINE [[gnu::always_inline]] inline

namespace kit {

// ---- addressing -------------------------------------------------------------

template <typename T>
KIT_INLINE T* rowPtr(T* base, int step, int y) {
    using Byte = std::conditional_t<std::is_const_v<T>, const unsigned char, unsigned char>;
    return reinterpret_cast<T*>(reinterpret_cast<Byte*>(base) + static_cast<std::ptrdiff_t>(step) * y);
}

// ---- argument checks (nothing is written when they fail) ----------------------

inline int checkSize(ImSize roi) {
    return (roi.width <= 0 || roi.height <= 0) ? kitStsSizeErr : kitStsNoErr;
}

template <typename... P>
inline bool anyNull(const P*... p) {
    return ((p == nullptr) || ...);
}

// Common check for image operations: pointers, then region.
template <typename... P>
inline int checkImage(ImSize roi, const P*... p) {
    if (anyNull(p...)) return kitStsNullPtrErr;
    return checkSize(roi);
}

// ---- rounding and saturation ----------------------------------------------------
//
// Rounding never depends on the rounding mode the calling thread has set.

// Nearest integer value, ties to even, as a float (exact for every float).
KIT_INLINE float roundHalfEven(float x) {
    const float t = std::trunc(x);
    const float frac = x - t;  // exact
    const float half = 0.5f;
    float r = t;
    if (std::fabs(frac) > half) r = t + std::copysign(1.0f, x);
    if (std::fabs(frac) == half) {
        const float tHalf = t * 0.5f;
        if (std::trunc(tHalf) != tHalf) r = t + std::copysign(1.0f, x);  // t odd
    }
    return r;
}

KIT_INLINE double roundHalfEven(double x) {
    const double t = std::trunc(x);
    const double frac = x - t;
    double r = t;
    if (std::fabs(frac) > 0.5) r = t + std::copysign(1.0, x);
    if (std::fabs(frac) == 0.5) {
        const double tHalf = t * 0.5;
        if (std::trunc(tHalf) != tHalf) r = t + std::copysign(1.0, x);
    }
    return r;
}

// Float to integer type D: rounded by `mode` (kitRndZero / kitRndNear), then
// saturated to D's range; NaN gives 0, +/-Inf the limits.
template <typename D>
KIT_INLINE D saturateFloat(float x, int mode) {
    constexpr float lo = static_cast<float>(std::numeric_limits<D>::min());
    constexpr float hi = static_cast<float>(std::numeric_limits<D>::max());
    float r = mode == kitRndNear ? roundHalfEven(x) : std::trunc(x);
    r = r < lo ? lo : r;
    r = r > hi ? hi : r;
    r = (x == x) ? r : 0.0f;  // NaN -> 0
    return static_cast<D>(static_cast<std::int64_t>(r));
}

// Exact integer result to D, saturated.
template <typename D>
KIT_INLINE D saturateInt(std::int64_t x) {
    constexpr std::int64_t lo = std::numeric_limits<D>::min();
    constexpr std::int64_t hi = std::numeric_limits<D>::max();
    return static_cast<D>(x < lo ? lo : (x > hi ? hi : x));
}

// Integer scale factor: saturate(round-half-even(x / 2^sf)) from the exact
// integer result x. sf <= 0 multiplies by 2^-sf (saturating).
template <typename D>
KIT_INLINE D scaleSaturate(std::int64_t x, int sf) {
    if (sf > 0) {
        const std::int64_t q = x >> sf;  // floor
        const std::int64_t rem = x - (q << sf);
        const std::int64_t half = std::int64_t{1} << (sf - 1);
        std::int64_t r = q;
        if (rem > half || (rem == half && (q & 1))) r = q + 1;
        return saturateInt<D>(r);
    }
    if (sf < 0) {
        const int s = -sf > 40 ? 40 : -sf;
        const std::int64_t limit = std::int64_t{1} << (62 - s);
        if (x > limit) return saturateInt<D>(std::numeric_limits<std::int64_t>::max());
        if (x < -limit) return saturateInt<D>(std::numeric_limits<std::int64_t>::min());
        return saturateInt<D>(x * (std::int64_t{1} << s));
    }
    return saturateInt<D>(x);
}

// ---- the row runner ------------------------------------------------------------

enum class Split {
    serial,       // order-sensitive: one thread, rows in order
    elementwise,  // rows are independent: may be split across the thread team
};

template <typename Kernel>
void rowsBaseline(const Kernel& k, int y0, int y1) {
    for (int y = y0; y < y1; ++y) k(y);
}

template <typename Kernel>
__attribute__((target("avx2"))) void rowsAvx2(const Kernel& k, int y0, int y1) {
    for (int y = y0; y < y1; ++y) k(y);
}

// The one code-path test: true when the path chosen at load (or forced) is AVX2.
KIT_INLINE bool onAvx2Path() { return kitCpuLevel() == kitCpuAvx2; }

template <typename Kernel>
void rowsOnPath(const Kernel& k, int y0, int y1) {
    if (onAvx2Path())
        rowsAvx2(k, y0, y1);
    else
        rowsBaseline(k, y0, y1);
}

// Contiguous row ranges a split element-wise run is cut into, per thread: a
// thread that the system holds back delays one small range, which the others
// do not wait for (they take the remaining ranges).
constexpr int kRangesPerThread = 4;

// Whether element-wise work writing `bytes` bytes is split across the team:
// worthATeam (kit/kit_parallel_policy.h, the library's one rule; it has no
// dependencies) with one sample operation per four bytes written (a float
// sample; narrower samples go proportionally faster through the vector paths).
inline bool rowsWorthATeam(std::size_t bytes) { return worthATeam(static_cast<std::int64_t>(bytes / 4)); }

// Runs body(y0, y1) over contiguous row ranges covering [0, height) on a team
// of `team` threads, which take the ranges one at a time.
template <typename Body>
void runRowRangesOnTeam(int height, int team, const Body& body) {
    const int ranges = std::min(height, kRangesPerThread * team);
    auto range = [&](int r) {
        const int y0 = static_cast<int>(static_cast<std::int64_t>(height) * r / ranges);
        const int y1 = static_cast<int>(static_cast<std::int64_t>(height) * (r + 1) / ranges);
        body(y0, y1);
    };
    if (teamSessionThreads() > 0) {  // the team a session holds
        runSessionTasks(ranges, team, range);
        return;
    }
    TeamArrivals arrivals;
#pragma omp parallel num_threads(team)
    {
        arrivals.arrive();
#pragma omp for schedule(dynamic, 1)
        for (int r = 0; r < ranges; ++r) range(r);
    }
    arrivals.finish();
}

// Runs body(y0, y1) over [0, height) for independent rows: in row ranges on the
// team when `team` (a worthATeam answer) and there is more than one row, else
// in one call on the caller.
template <typename Body>
void forRowRanges(int height, bool team, const Body& body) {
    if (height <= 0) return;
    if (team && height > 1)
        runRowRangesOnTeam(height, teamThreads(), body);
    else
        body(0, height);
}

// Runs k(y) for y in [0, height). Element-wise kernels that rowsWorthATeam
// accepts are split into contiguous row ranges that the thread team takes one
// at a time; results are identical either way.
template <typename Kernel>
void runRows(const Kernel& k, int height, std::size_t bytesPerRow, Split split) {
    const bool team = split == Split::elementwise && height > 1 &&
                      rowsWorthATeam(bytesPerRow * static_cast<std::size_t>(height));
    forRowRanges(height, team, [&k](int y0, int y1) { rowsOnPath(k, y0, y1); });
}

}  // namespace kit
