// The per-candidate work of the one-plane 8-bit 2x core on one tile's
// candidate region (136 x 136 samples, the region of a 128 x 128 tile's needed
// part widened for the candidates), one thread:
//  - kind 0: the pair mean cost (cost, scratch and value from C, A and B);
//  - kind 1: the cross median of the cost's inside;
//  - kind 2: the 5 x 5 box keeping the two outer rings;
//  - kind 3: two candidates inserted in one pass into 3 of 6 slots;
//  - kind 4: one whole candidate (mcCandidate), then half a paired insertion;
//  - kind 5: the pair mean cost at the factor 64 (no factor step).
// Arguments: code path (0 baseline, 1 AVX2) and kind. The counter ns_per_sample
// is the time per sample of the region (per candidate for kinds 3 and 4: a
// pair's insertion counts as two).
//
// tileCandidate_16s: kinds 0, 1 and 5 on 16-bit samples, each of the 8-bit
// sources' samples x 128 (the scale at which the 16-bit pipelines' default
// settings mean what the 8-bit ones do), on the same code paths.
#include <random>

#include "bench_util.h"
#include "image/plane.h"
#include "kit/kit_cpu.h"
#include "video/candidates/block_candidates.h"
#include "video/candidates/candidate_buffers.h"
#include "video/candidates/candidate_steps.h"

namespace {

constexpr int kRegion = 136;
constexpr int kSource = kRegion + 16;  // the sources, read 8 beyond the region on each side

using U8 = unsigned char;
using P8 = Plane<U8>;

void fillRandom(const P8& p, std::mt19937& rng, int lo, int hi) {
    std::uniform_int_distribution<int> d(lo, hi);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) p.row(y)[x] = static_cast<U8>(d(rng));
}

// Forces the code path of the benchmark's first argument; false, with the run
// skipped, where the processor lacks it.
bool forcePath(benchmark::State& state) {
    if (kitForceCpuLevel(static_cast<KitCpuLevel>(state.range(0))) == kitStsNoErr) return true;
    state.SkipWithError("code path not available on this processor");
    return false;
}

void BM_TileCandidate(benchmark::State& state) {
    if (!forcePath(state)) return;
    const int kind = static_cast<int>(state.range(1));
    kelvo_bench::OneThread one;
    std::mt19937 rng(11);
    P8 cur(kSource, kSource), refA(kSource, kSource), refB(kSource, kSource);
    fillRandom(cur, rng, 0, 255);
    fillRandom(refA, rng, 0, 255);
    fillRandom(refB, rng, 0, 255);
    P8 cost[2], value[2], companion[2];
    for (int i = 0; i < 2; ++i) {
        cost[i].reallocate(kRegion, kRegion);
        value[i].reallocate(kRegion, kRegion);
        companion[i].reallocate(kRegion, kRegion);
    }
    P8 scratch(kRegion, kRegion);
    const PairWindow<P8> window{cur, 8, 8, refA, 7, 9, refB, 9, 7};
    for (int i = 0; i < 2; ++i)
        mcCandidate(window, U8{80}, PairPlanes<U8>{cost[i], value[i], companion[i], scratch});
    fillRandom(cost[1], rng, 0, 40);  // a second candidate unlike the first
    CCandidates8u buffer(kRegion, kRegion, 0, 0, 6, true, false);
    for (int i = 0; i < 6; ++i) buffer.insertCandidate(cost[i & 1], value[i & 1], companion[i & 1], 0, 5);

    using namespace cand_steps;
    const ImSize blk{kRegion, kRegion};
    auto call = [&] {
        switch (kind) {
            case 0:
                pairMeanCost<U8>(at(cur, 8, 8), at(refA, 7, 9), at(refB, 9, 7), out(companion[0]), out(scratch),
                                 out(value[0]), blk, U8{80});
                break;
            case 1: medianInset1<U8>(at(scratch, 0, 0), out(companion[0]), blk); break;
            case 2: boxKeepingRings2<U8>(at(companion[0], 0, 0), out(cost[0]), blk); break;
            case 3:
                buffer.insertCandidates(cost[0], value[0], companion[0], cost[1], value[1], companion[1], 0, 2);
                break;
            case 4:
                mcCandidate(window, U8{80}, PairPlanes<U8>{cost[0], value[0], companion[0], scratch});
                buffer.insertCandidates(cost[0], value[0], companion[0], cost[1], value[1], companion[1], 3, 5);
                break;
            default:
                pairMeanCost<U8>(at(cur, 8, 8), at(refA, 7, 9), at(refB, 9, 7), out(companion[0]), out(scratch),
                                 out(value[0]), blk, U8{64});
                break;
        }
    };
    const double seconds = kelvo_bench::secondsPerCall(state, nullptr, call);
    const double perCall = kind == 3 ? 2.0 : 1.0;
    state.counters["ns_per_sample"] = seconds * 1e9 / (perCall * kRegion * kRegion);
    kitStaticInit();
}

void BM_TileCandidate16(benchmark::State& state) {
    if (!forcePath(state)) return;
    const int kind = static_cast<int>(state.range(1));
    kelvo_bench::OneThread one;
    using S16 = short;
    using P16 = Plane<S16>;
    std::mt19937 rng(11);
    auto source = [&] {
        P16 p(kSource, kSource);
        std::uniform_int_distribution<int> d(0, 255);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) p.row(y)[x] = static_cast<S16>(d(rng) * 128);
        return p;
    };
    const P16 cur = source(), refA = source(), refB = source();
    P16 cost(kRegion, kRegion), value(kRegion, kRegion), companion(kRegion, kRegion), scratch(kRegion, kRegion);

    using namespace cand_steps;
    const ImSize blk{kRegion, kRegion};
    auto front = [&](S16 factor) {
        pairMeanCost<S16>(at(cur, 8, 8), at(refA, 7, 9), at(refB, 9, 7), out(companion), out(scratch), out(value),
                          blk, factor);
    };
    front(S16{80});  // the median's source
    auto call = [&] {
        switch (kind) {
            case 0: front(S16{80}); break;
            case 1: medianInset1<S16>(at(scratch, 0, 0), out(cost), blk); break;
            default: front(S16{64}); break;
        }
    };
    const double seconds = kelvo_bench::secondsPerCall(state, nullptr, call);
    state.counters["ns_per_sample"] = seconds * 1e9 / (static_cast<double>(kRegion) * kRegion);
    kitStaticInit();
}

BENCHMARK(BM_TileCandidate16)
    ->Name("tileCandidate_16s/136x136")
    ->ArgNames({"path", "kind"})
    ->ArgsProduct({{0, 1}, {0, 1, 5}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

BENCHMARK(BM_TileCandidate)
    ->Name("tileCandidate_8u/136x136")
    ->ArgNames({"path", "kind"})
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3, 4, 5}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
