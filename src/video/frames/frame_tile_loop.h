// The tile loop of the deinterlaced and 2x frame computations.
//
// The host's tile progress callback is asked once before each tile, always on
// the calling thread, outside any parallel region of the library and under no
// lock: the host sees one call at a time, may use OpenMP, its own critical
// sections and the library (another handle) inside it, and may fork. Once it
// has answered non-zero it is not asked again and the remaining tiles do no
// work. With `traceAnswers` every answer goes to the trace log as
// "CB: Progress  rc=" (the 8-bit frames do so). A null callback counts as
// answering 0.
//
// Tiles run on the thread team, one at a time per thread (dynamic schedule,
// chunks of one), when worthATeam accepts the frame's `pixels` at 64 sample
// operations a pixel (a tile pixel's candidates and blend); otherwise in order
// on the calling thread, each tile asked for just before it runs. On the team
// the tiles run in waves of at most kTilesPerThreadAndWave tiles a thread,
// each wave asked for tile by tile before it starts: a wave's end, where
// threads wait for the last tiles, costs about half a tile a thread (a
// thirtieth of a wave's time), and a stopping answer takes effect within a
// wave. Without a callback all tiles run in one wave.
//
// Each tile runs inside a BlockPoolScope: the work planes it allocates and
// releases come back from its thread's pool (kit/kit_block_pool.h) in later
// tiles and frames instead of from the system allocator.
//
// A tile that throws stops the loop as a stop answer would (no more asks); the
// first exception is rethrown on the calling thread once its wave has ended,
// by which time every tile has released its own work images.
#pragma once

#include <algorithm>
#include <cstdint>

#include "kit/kit_block_pool.h"
#include "kit/kit_parallel_policy.h"
#include "image/team_loop.h"
#include "image/trace.h"
#include "kelvo/kelvo_video.h"

// Tiles a team thread runs in one wave of a loop whose host asks for progress.
inline constexpr int kTilesPerThreadAndWave = 16;

// The form with `after` runs afterCount more tasks after the tiles (after(0),
// after(1), ...; on the team in the last wave's loop, so that threads done with
// their tiles take them while others still run tiles): work of the frame that
// does not depend on the tiles, run whether or not the tiles were stopped,
// without asking the callback.
//
// Returns the first non-zero progress answer, or 0 when every tile was asked
// for and run.
template <typename TileFn, typename AfterFn>
int runFrameTiles(int tileCount, std::int64_t pixels, TileProgressFunc progress, void* userData, bool traceAnswers,
                  TileFn&& tile, int afterCount, AfterFn&& after) {
    auto ask = [&] {
        const int answer = progress != nullptr ? progress(userData) : 0;
        if (traceAnswers) traceInt("CB: Progress  rc=", answer);
        return answer;
    };
    auto runTile = [&](int i) {
        const BlockPoolScope pool;  // the tile's work planes cycle through its thread's pool
        tile(i);
    };
    int stop = 0;
    if (!worthATeam(pixels * 64)) {
        for (int i = 0; i < tileCount && (stop = ask()) == 0; ++i) runTile(i);
        for (int j = 0; j < afterCount; ++j) after(j);
        return stop;
    }
    const int wave = progress != nullptr ? kTilesPerThreadAndWave * teamThreads() : std::max(tileCount, 1);
    for (int first = 0;;) {
        int end = first;
        const int limit = std::min(tileCount, first + wave);
        while (end < limit && (stop = ask()) == 0) ++end;
        const bool last = stop != 0 || end == tileCount;
        const int tiles = end - first;
        const int tasks = tiles + (last ? afterCount : 0);
        if (tasks > 0)
            runTasksOnTeam(tasks, [&](int k) {
                if (k < tiles)
                    runTile(first + k);
                else
                    after(k - tiles);
            });
        if (last) return stop;
        first = end;
    }
}

template <typename TileFn>
int runFrameTiles(int tileCount, std::int64_t pixels, TileProgressFunc progress, void* userData, bool traceAnswers,
                  TileFn&& tile) {
    return runFrameTiles(tileCount, pixels, progress, userData, traceAnswers, tile, 0, [](int) {});
}
