// Base of the video frames: a result for one time (the cached time), the request
// walk shared by all frames (computeAt) and the cache reset (invalidate).
//
// A frame with inputs and a time model answers a request by naming its input
// times, arranging its input list so that entries 0..n-1 hold the frames for
// those times in order (reusing cached frames by swapping them into place,
// evicting the least useful spare frame otherwise), bringing each input to its
// time recursively, and then computing itself. A frame without inputs (a source
// frame) only computes itself.
//
// Times: `time` is the time whose result the frame holds, kNothingCached when it
// holds none; a negative time counts as missing for every consumer. A request
// hits when |t - time| <= tolerance; distances are taken in 64 bits, and a frame
// holding kNothingCached never hits, whatever the tolerance.
//
// The frame graph of a pipeline is used by one thread at a time; nothing here is
// locked.
#pragma once

#include <cstdint>

#include "video/frames/video_status.h"

class FrameList;
class DependTimes;

class Frame {
public:
    std::int32_t time = kNothingCached;
    std::int32_t tolerance = 0;
    FrameList* inputs = nullptr;   // not owned; null for source frames
    DependTimes* depend = nullptr; // not owned; null for source frames

    Frame() = default;
    Frame(int tolerance, FrameList* inputs, DependTimes* depend)
        : tolerance(tolerance), inputs(inputs), depend(depend) {}
    virtual ~Frame() = default;
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    // Computes the frame's result for `time` from its inputs. 0 success,
    // KELVO_VIDEO_NO_FRAME done but not to be cached, anything else an error. The
    // base class computes nothing and answers KELVO_VIDEO_NOT_IMPLEMENTED.
    virtual int computeFrame();

    // Brings the frame to time t: 0 when it holds a result within tolerance of t
    // afterwards, or when it stays uncached because its source had no frame;
    // otherwise the status of the first failing step, the frame uncached. An
    // exception leaves the frame uncached on its way through.
    int computeAt(int t);

    // Makes the frame and every frame reachable through its inputs uncached
    // (plane contents stay). Returns 0.
    int invalidate();

    // True when a request for t is served by the cached result.
    bool holds(std::int64_t t) const;
};
