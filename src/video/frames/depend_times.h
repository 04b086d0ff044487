// Time models of the video frames: which input times a frame needs for a
// requested time.
//
//  - DependTimes2X (7 inputs): the input frame nearest to t (a request exactly
//    half a period past a frame belongs to that frame) and three on each side,
//    `period` apart.
//  - DependTimesDI (5 inputs): t rounds to the nearest field; `turn` names it the
//    first field of a frame or the second, half a period later; the window is the
//    five frames around the frame holding that field.
//
// Division truncates toward zero (the remainder takes the dividend's sign). The
// times are computed in 64 bits and stored as int32 (wrapping far from 0). A
// period of 0 or less names no times: computeTimes then answers
// KELVO_VIDEO_NOT_IMPLEMENTED and leaves `times` unchanged.
//
// Several frames may share one model: each computeTimes overwrites `times` (and
// `turn`), and a frame reads them right after its own request.
#pragma once

#include <array>
#include <cstdint>

#include "video/deinterlace/field_order.h"
#include "video/frames/video_status.h"

class DependTimes {
public:
    static constexpr int kMaxTimes = 32;

    int count;                                // number of input times, at most kMaxTimes
    std::array<std::int32_t, kMaxTimes> times; // input times of the last request, in time order

    explicit DependTimes(int count);
    virtual ~DependTimes() = default;

    // Fills times[0 .. count-1] for a request at t; 0 on success. The base class
    // names no times and answers KELVO_VIDEO_NOT_IMPLEMENTED.
    virtual int computeTimes(int t);
};

class DependTimes2X : public DependTimes {
public:
    int period;

    explicit DependTimes2X(int period, int count = 7) : DependTimes(count), period(period) {}
    int computeTimes(int t) override;
};

class DependTimesDI : public DependTimes {
public:
    int period;
    FieldTurn turn = FieldTurn::first;  // the requested field's turn in its frame; set by computeTimes

    explicit DependTimesDI(int period, int count = 5) : DependTimes(count), period(period) {}
    int computeTimes(int t) override;
};
