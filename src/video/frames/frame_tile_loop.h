// The tile loop of the deinterlaced and 2x frame computations.
//
// Tiles run on the thread team, one at a time per thread (dynamic schedule,
// chunks of one), when worthATeam accepts the frame's `pixels` at 64 sample
// operations a pixel (a tile pixel's candidates and blend); otherwise in order
// on the calling thread. Before each tile the host's tile progress callback is asked,
// inside the library's common critical section, so the host sees one call at a
// time; once it has answered non-zero it is not asked again and the remaining
// tiles do no work. The stop flag is read and written only inside that section.
// With `traceAnswers` every answer goes to the trace log as "CB: Progress  rc="
// (the 8-bit frames do so). A null callback counts as answering 0.
//
// Each tile runs inside a BlockPoolScope: the work planes it allocates and
// releases come back from its thread's pool (kit/kit_block_pool.h) in later
// tiles and frames instead of from the system allocator.
//
// A tile that throws stops the loop as a stop answer would (no more asks); the
// first exception is rethrown on the calling thread once the loop has ended, by
// which time every tile has released its own work images.
#pragma once

#include <cstdint>

#include "kit/kit_block_pool.h"
#include "kit/kit_parallel_policy.h"
#include "image/team_loop.h"
#include "image/trace.h"
#include "kelvo/kelvo_video.h"

// The form with `after` runs afterCount more tasks after the tiles in the same
// loop (after(0), after(1), ...; on the team, threads done with their tiles
// take them while others still run tiles): work of the frame that does not
// depend on the tiles, run whether or not the tiles were stopped, without
// asking the callback. One team region a frame instead of two.
//
// Returns the first non-zero progress answer, or 0 when every tile was asked
// for and run.
template <typename TileFn, typename AfterFn>
int runFrameTiles(int tileCount, std::int64_t pixels, TileProgressFunc progress, void* userData, bool traceAnswers,
                  TileFn&& tile, int afterCount, AfterFn&& after) {
    int stop = 0;
    runTasksOnTeam(tileCount + afterCount, worthATeam(pixels * 64), [&](int i) {
        if (i >= tileCount) {
            after(i - tileCount);
            return;
        }
        int answer = 0;
#pragma omp critical
        {
            if (stop == 0) {
                int a = progress != nullptr ? progress(userData) : 0;
                if (traceAnswers) traceInt("CB: Progress  rc=", a);
                stop = a;
            }
            answer = stop;
        }
        if (answer == 0) {
            const BlockPoolScope pool;  // the tile's work planes cycle through its thread's pool
            tile(i);
        }
    });
    return stop;
}

template <typename TileFn>
int runFrameTiles(int tileCount, std::int64_t pixels, TileProgressFunc progress, void* userData, bool traceAnswers,
                  TileFn&& tile) {
    return runFrameTiles(tileCount, pixels, progress, userData, traceAnswers, tile, 0, [](int) {});
}
