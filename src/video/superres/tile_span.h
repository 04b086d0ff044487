// Placement of a bordered tile along one axis: which source samples a tile reads
// and how many tile positions on either side repeat the nearest of them.
//
// The tile covers positions pos .. pos + n - 1 over a source of len samples
// (n, len >= 1). The source run src0 .. src0 + count - 1 lands at tile position
// `before`; the `before` positions ahead of it and the `after` positions behind it
// take its first and last sample. Every tile position thus reads the source sample
// nearest to it, also when the tile lies wholly outside the source (count is then
// 1: the nearest end sample).
#pragma once

#include <cstdint>

struct TileSpan {
    int before;
    int src0;
    int count;
    int after;
};

inline TileSpan borderedSpan(int pos, int n, int len) {
    const std::int64_t end = static_cast<std::int64_t>(pos) + n;
    if (end <= 0) return {n - 1, 0, 1, 0};          // wholly before the source
    if (pos >= len) return {0, len - 1, 1, n - 1};  // wholly after it
    const int lo = pos < 0 ? 0 : pos;
    const int hi = end > len ? len : static_cast<int>(end);
    return {lo - pos, lo, hi - lo, static_cast<int>(end - hi)};
}

// Samples written by phase `phase` (0 or 1) along one axis when a tile of n input
// positions from position p is written into a 2x output of len samples (2p < len):
// phase 0 writes n while 2(p + n) <= len, else len / 2 - p; phase 1 writes n while
// 2(p + n) < len, else (len - 1) / 2 - p (never below 0). On an even-sized output
// a tile reaching the edge thus leaves the output's last sample to its caller.
inline int phaseSpan(int p, int n, int len, int phase) {
    const std::int64_t end2 = 2 * (static_cast<std::int64_t>(p) + n);
    int count;
    if (phase == 0)
        count = end2 <= len ? n : len / 2 - p;
    else
        count = end2 < len ? n : (len - 1) / 2 - p;
    return count < 0 ? 0 : count;
}
