// Small helpers of the bilateral grid tests: dense planes <-> GIMG<float>, seeded
// random planes, statistics, and running a body on a given thread count.
#pragma once

#include <omp.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <vector>

#include "image/img.h"
#include "support/code_path.h"
#include "support/dense_plane.h"
#include "support/scenes.h"
#include "support/thread_count.h"

namespace kelvo_test {

// A smooth picture: gradients, a disc and a few steps, plus seeded noise.
inline Dense smoothPicture(int w, int h, float noise, unsigned seed) {
    return kelvo_test::discAndBars(w, h, noise, seed, 97, 20, false);
}

inline std::size_t firstDifference(const Dense& a, const Dense& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return i;
    return a.size();
}

// Standard deviation over the rectangle [x0, x1) x [y0, y1).
inline double stddev(const Dense& d, int w, int x0, int x1, int y0, int y1) {
    double s = 0.0, s2 = 0.0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const double v = d[static_cast<std::size_t>(y) * w + x];
            s += v;
            s2 += v * v;
            ++n;
        }
    const double m = s / n;
    return std::sqrt(std::fmax(0.0, s2 / n - m * m));
}

inline double mean(const Dense& d, int w, int x0, int x1, int y0, int y1) {
    double s = 0.0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            s += d[static_cast<std::size_t>(y) * w + x];
            ++n;
        }
    return s / n;
}

// Runs body with the thread team limited to `threads`, restoring the previous limit.
template <typename Body>
auto withThreads(int threads, Body&& body) {
    const kelvo_test::ThreadCount team(threads);
    return body();
}

// run(threads) gives the same bits on the baseline path with 1 and 8 threads and,
// when the processor has it, on the AVX2 path with each of avx2Threads threads.
template <typename Run>
void expectSameOnEveryPathAndThreadCount(const Run& run, std::initializer_list<int> avx2Threads) {
    Dense base1;
    {
        const kelvo_test::CodePath baseline(kitCpuBaseline);
        ASSERT_TRUE(baseline.ok());
        base1 = run(1);
        const Dense base8 = run(8);
        EXPECT_TRUE(sameBits(base1, base8)) << "first difference at " << firstDifference(base1, base8);
    }
    const kelvo_test::CodePath avx2(kitCpuAvx2);
    if (!avx2.ok()) return;
    for (int threads : avx2Threads) {
        const Dense avx = run(threads);
        EXPECT_TRUE(sameBits(base1, avx)) << threads << " threads, first difference at "
                                          << firstDifference(base1, avx);
    }
}

}  // namespace kelvo_test
