// Helpers shared by the benchmarks: the memcpy baseline that throughput
// figures are reported against, measured in the same run, and a one-thread scope.
#pragma once

#include <benchmark/benchmark.h>
#include <omp.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <vector>

namespace kelvo_bench {

// Seconds for one memcpy of `bytes` bytes (best of several runs, warm buffers).
inline double memcpySeconds(std::size_t bytes) {
    std::vector<unsigned char> a(bytes, 1), b(bytes, 2);
    double best = 1e30;
    for (int i = 0; i < 7; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::ClobberMemory();
        auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    benchmark::DoNotOptimize(b.data());
    return best;
}

// One thread for the whole benchmark, restored afterwards.
class OneThread {
public:
    OneThread() : saved_(omp_get_max_threads()) { omp_set_num_threads(1); }
    ~OneThread() { omp_set_num_threads(saved_); }
    OneThread(const OneThread&) = delete;
    OneThread& operator=(const OneThread&) = delete;

private:
    int saved_;
};

}  // namespace kelvo_bench
