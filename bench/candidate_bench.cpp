// Candidate buffers on a 1920 x 1080 work region, one thread (the video cores run
// one buffer per tile on each thread of the team):
//  - BM_CandidateInsert/<slots>: reset, then 32 hypotheses inserted over all slots
//    (each a cost, value and companion plane); counter hypotheses_per_s;
//  - BM_CandidateBlend/<slots>: one blend of all slots into the base, with a
//    reference plane and the confidence plane.
// Times are milliseconds per iteration.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <random>
#include <vector>

#include "bench_util.h"
#include "image/plane.h"
#include "video/candidates/candidate_buffers.h"

namespace {

constexpr int kW = 1920;
constexpr int kH = 1080;
// Each timed insert pass makes this many insertCandidate calls, and the hypotheses_per_s counter
// multiplies iterations by it.
constexpr int kHypotheses = 32;
// Hypothesis n uses set n % 4, so the 32 inserts of a pass reuse each of the four sets eight
// times.
constexpr int kDistinctSets = 4;

using kelvo_bench::OneThread;

// Fills every sample with a uniform integer in [lo, hi], inclusive at both ends, row by row from
// the caller's generator, so the order of calls fixes the content.
template <typename T>
void fillRandom(const Plane<T>& p, std::mt19937& rng, int lo, int hi) {
    std::uniform_int_distribution<int> d(lo, hi);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) p.row(y)[x] = static_cast<T>(d(rng));
}
// The three-plane overload fills plane 0, then 1, then 2 from the same generator.
void fillRandom(const Planes3<unsigned char>& p, std::mt19937& rng, int lo, int hi) {
    std::uniform_int_distribution<int> d(lo, hi);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) p.row(k, y)[x] = static_cast<unsigned char>(d(rng));
}

// The maxima bound the random fills (cost and companion, value, reference), and noise is the first
// argument of blendCandidates.
struct Setup16s {
    using Buffer = CCandidates16s;
    using Cost = short;
    using Value = Plane<short>;
    static constexpr int costMax = 600, valueMax = 32767, refMax = 120;
    static constexpr float noise = 200.0f;
};
struct Setup8u {
    using Buffer = CCandidates8u;
    using Cost = unsigned char;
    using Value = Plane<unsigned char>;
    static constexpr int costMax = 40, valueMax = 255, refMax = 8;
    static constexpr float noise = 6.0f;
};
struct Setup8uP3 {
    using Buffer = CCandidates8uP3;
    using Cost = unsigned char;
    using Value = Planes3<unsigned char>;
    static constexpr int costMax = 40, valueMax = 255, refMax = 8;
    static constexpr float noise = 6.0f;
};

// A few distinct candidate sets, cycled through by the hypotheses.
template <typename S>
struct CandidateSets {
    // The sets are built from the fixed seed 17, so every benchmark run sees the same planes.
    std::vector<Plane<typename S::Cost>> cost, companion;
    std::vector<typename S::Value> value;
    CandidateSets() {
        std::mt19937 rng(17);
        for (int n = 0; n < kDistinctSets; ++n) {
            cost.emplace_back(kW, kH);
            companion.emplace_back(kW, kH);
            value.emplace_back(kW, kH);
            fillRandom(cost.back(), rng, 0, S::costMax);
            fillRandom(companion.back(), rng, 0, S::costMax);
            fillRandom(value.back(), rng, 0, S::valueMax);
        }
    }
};

template <typename S>
void BM_CandidateInsert(benchmark::State& state) {
    // Forces a team of one for the whole benchmark and restores the previous size when it returns.
    OneThread one;
    const int slots = static_cast<int>(state.range(0));
    CandidateSets<S> sets;
    // This buffer differs from the blend benchmark's only in the last constructor flag.
    typename S::Buffer buffer(kW, kH, 0, 0, slots, true, false);
    auto pass = [&] {
        // Each pass calls resetCandidates before its inserts, so every iteration repeats the same
        // sequence of calls.
        buffer.resetCandidates(0, 9999);
        for (int n = 0; n < kHypotheses; ++n) {
            // For example, n = 5 gives k = 1, and n = 31 gives k = 3.
            const int k = n % kDistinctSets;
            buffer.insertCandidate(sets.cost[k], sets.value[k], sets.companion[k], 0, 9999);
        }
        benchmark::ClobberMemory();
    };
    pass();  // first touch of the buffer's planes
    for (auto _ : state) pass();
    // kIsRate divides by elapsed time: 100 iterations in 2 s give 100 * 32 / 2 = 1600 hypotheses
    // per second.
    state.counters["hypotheses_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kHypotheses, benchmark::Counter::kIsRate);
}

template <typename S>
void BM_CandidateBlend(benchmark::State& state) {
    OneThread one;
    const int slots = static_cast<int>(state.range(0));
    CandidateSets<S> sets;
    typename S::Buffer buffer(kW, kH, 0, 0, slots, true, true);
    // Fills the buffer untimed with twice as many inserts as slots: with 6 slots, 12 inserts cycle
    // through the sets 0, 1, 2, 3 three times.
    for (int n = 0; n < 2 * slots; ++n) {
        const int k = n % kDistinctSets;
        buffer.insertCandidate(sets.cost[k], sets.value[k], sets.companion[k], 0, 9999);
    }
    typename S::Value base(kW, kH);
    Plane<typename S::Cost> ref(kW, kH);
    std::mt19937 rng(5);
    // Base values span the full value range, while the reference stays within refMax.
    fillRandom(base, rng, 0, S::valueMax);
    fillRandom(ref, rng, 0, S::refMax);
    buffer.blendCandidates(S::noise, 0.2f, base, &ref, 0, 9999);  // first touch of the float planes
    for (auto _ : state) {
        buffer.blendCandidates(S::noise, 0.2f, base, &ref, 0, 9999);
        benchmark::ClobberMemory();
    }
}

// Each Arg is the slot count, read back as range(0); times are real time in milliseconds.
BENCHMARK_TEMPLATE(BM_CandidateInsert, Setup16s)->Arg(6)->Arg(12)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_CandidateInsert, Setup8u)->Arg(3)->Arg(6)->Arg(12)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_CandidateInsert, Setup8uP3)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_CandidateBlend, Setup16s)->Arg(6)->Arg(12)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_CandidateBlend, Setup8u)->Arg(6)->Arg(12)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_CandidateBlend, Setup8uP3)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
