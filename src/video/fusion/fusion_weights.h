// Weight tables of the global-shift fusion cores (fuse_frames.h): how much a
// ranked slot of cost c counts in the blend, on the scale of the sample type's
// full weight (255 for 8-bit, 32767 for 16-bit).
//
//  - 8-bit: table[i] = trunc(255 x exp(-(i / s)^2)) with s = 0.5 x noiseLevel, in
//    double precision, i = 0..255. No entry is forced to 0: an empty slot's cost
//    255 weighs table[255], which is 0 below a noise level of about 216.6.
//  - 16-bit: a 13-point piecewise-linear map of the cost (kitLutLinear_16s_C1,
//    rounded half up): levels 0, 0.15 n, 0.25 n, 0.5 n, n, 1.25 n, 1.5 n, 1.75 n,
//    2 n, 2.25 n, 3 n, 5 n (single-precision products, capped at 32767, truncated)
//    and 32767, values round(32767 exp(-(level / n)^2)) down to 0 at 5 n. Costs are
//    clamped to 32766 before the map, so an empty slot (32767) or a saturated
//    cost lands in the last interval and weighs 0 instead of passing through as
//    32767.
// A NaN noise level gives levels (and 8-bit weights past cost 0) of 0: only the
// centre's own weight and costs of 0 count.
#pragma once

#include "image/plane.h"

namespace fusion_weights {

inline constexpr int kPoints16s = 13;

void table_8u(float noiseLevel, unsigned char table[256]);

struct Points16s {
    int levels[kPoints16s];
    int values[kPoints16s];
};
Points16s points_16s(float noiseLevel);

// weight = map(min(cost, 32766)) over cost's width x height; cost is clamped in place.
void weigh_16s(Plane<short>& cost, Plane<short>& weight, const Points16s& points);

}  // namespace fusion_weights
