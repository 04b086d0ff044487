// Helpers shared by the benchmarks: the memcpy baseline that throughput
// figures are reported against, measured in the same run, thread-team scopes,
// and the timing loop of a call.
#pragma once

#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <type_traits>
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

// The thread-team size for one scope, restored afterwards.
class TeamSize {
public:
    explicit TeamSize(int threads) : saved_(omp_get_max_threads()) { omp_set_num_threads(threads); }
    ~TeamSize() { omp_set_num_threads(saved_); }
    TeamSize(const TeamSize&) = delete;
    TeamSize& operator=(const TeamSize&) = delete;

private:
    int saved_;
};

// One thread for the whole benchmark, restored afterwards.
class OneThread : public TeamSize {
public:
    OneThread() : TeamSize(1) {}
};

// The thread count argument 0 of a benchmark asks for (0: all processors).
inline int threadsOf(const benchmark::State& state) {
    return state.range(0) > 0 ? static_cast<int>(state.range(0)) : omp_get_num_procs();
}

// Wall seconds per iteration of call(); prepare() (when not nullptr) runs untimed
// before each call.
template <typename Prepare, typename Call>
double secondsPerCall(benchmark::State& state, const Prepare& prepare, const Call& call) {
    double total = 0.0;
    for (auto _ : state) {
        if constexpr (!std::is_null_pointer_v<Prepare>) {
            state.PauseTiming();
            prepare();
            state.ResumeTiming();
        }
        const auto t0 = std::chrono::steady_clock::now();
        call();
        const auto t1 = std::chrono::steady_clock::now();
        total += std::chrono::duration<double>(t1 - t0).count();
        benchmark::ClobberMemory();
    }
    return total / static_cast<double>(state.iterations());
}

}  // namespace kelvo_bench
