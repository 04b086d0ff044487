// Direction pairs of the 2x interpolation along edges, one table per phase.
//
// Pair (dx, dy) of phase (px, py) names the two source samples
//     P = (x + dx, y + dy) and P' = (x + px - dx, y + py - dy),
// which lie symmetric about the phase sample's position (x + px / 2, y + py / 2):
// their mean interpolates the image along the direction P - P'. For phase (0, 0)
// the pairs are the 16 directions with components of at most 3 and no common
// divisor, one of each opposite pair; the other phases hold the corresponding
// sets about positions half a sample to the right, below, or both.
//
// Tables are indexed by phase px + 2 py, that is in the order (0,0), (1,0),
// (0,1), (1,1), and read in table order.
#pragma once

#include <array>
#include <span>

struct DirectionPair {
    int dx;
    int dy;
};

namespace direction_pairs_detail {

inline constexpr DirectionPair kPhase00[] = {{0, -1}, {1, -3}, {1, -2}, {1, -1}, {1, 0},  {1, 1},  {1, 2}, {1, 3},
                                             {2, -3}, {2, -1}, {2, 1},  {2, 3},  {3, -2}, {3, -1}, {3, 1}, {3, 2}};
inline constexpr DirectionPair kPhase10[] = {{1, -3}, {1, -2}, {1, -1}, {1, 0},  {1, 1}, {1, 2},  {1, 3}, {2, -3},
                                             {2, -1}, {2, 1},  {2, 3},  {3, -1}, {3, 1}, {4, -1}, {4, 1}};
inline constexpr DirectionPair kPhase01[] = {{0, 0}, {1, -3}, {1, -2}, {1, -1}, {1, 0}, {1, 1}, {1, 2}, {1, 3},
                                             {1, 4}, {2, -1}, {2, 0},  {2, 1},  {2, 2}, {3, 0}, {3, 1}};
inline constexpr DirectionPair kPhase11[] = {{1, -3}, {1, -2}, {1, -1}, {1, 0}, {1, 1}, {1, 2},
                                             {1, 3},  {1, 4},  {2, -2}, {2, 0}, {2, 1}, {2, 3},
                                             {3, -1}, {3, 0},  {3, 1},  {3, 2}, {4, 0}, {4, 1}};

}  // namespace direction_pairs_detail

inline constexpr std::array<std::span<const DirectionPair>, 4> directionPairs = {
    direction_pairs_detail::kPhase00, direction_pairs_detail::kPhase10, direction_pairs_detail::kPhase01,
    direction_pairs_detail::kPhase11};
