/*
 * Computes the input-time windows of the frame time models: each computeTimes takes a base time
 * from t's quotient and remainder by the period, then fillWindow writes count times, one period
 * apart, from that base.
 */
#include "video/frames/depend_times.h"

#include <algorithm>

namespace {

// Stores `count` times first, first + period, ... (64-bit arithmetic, stored wrapped).
void fillWindow(DependTimes& d, std::int64_t first, std::int64_t period) {
    // Clamping keeps the writes inside the table when count is negative or above kMaxTimes.
    const int n = std::clamp(d.count, 0, DependTimes::kMaxTimes);
    for (int k = 0; k < n; ++k) d.times[k] = static_cast<std::int32_t>(first + k * period);
}

}  // namespace

DependTimes::DependTimes(int n) : count(n) { times.fill(kNothingCached); }

int DependTimes::computeTimes(int) { return KELVO_VIDEO_NOT_IMPLEMENTED; }

int DependTimes2X::computeTimes(int t) {
    if (period <= 0) return KELVO_VIDEO_NOT_IMPLEMENTED;
    const std::int64_t p = period;
    const std::int64_t q = t / p;
    const std::int64_t r = t % p;
    // Example: p = 10, t = 15 gives q = 1, r = 5 <= 5, centre 10, times -20 .. 40.
    const std::int64_t centre = r <= p / 2 ? p * q : p * (q + 1);
    fillWindow(*this, centre - 3 * p, p);
    return KELVO_VIDEO_OK;
}

int DependTimesDI::computeTimes(int t) {
    if (period <= 0) return KELVO_VIDEO_NOT_IMPLEMENTED;
    const std::int64_t p = period;
    const std::int64_t q = t / p;
    const std::int64_t r = t % p;
    std::int64_t first;
    // Example: p = 10, t = 28 gives r = 8 >= 7, the first turn, times 10 .. 50.
    if (r < p / 4) {
        turn = FieldTurn::first;
        first = p * (q - 2);
    } else if (r < (3 * p) / 4) {
        turn = FieldTurn::second;
        first = p * (q - 2);
    } else {
        turn = FieldTurn::first;
        first = p * (q - 1);
    }
    fillWindow(*this, first, p);
    return KELVO_VIDEO_OK;
}
