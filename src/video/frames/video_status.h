// Status codes of the video engine's frames, time models and interface, and the
// time that marks a frame with nothing cached.
#pragma once

#include <cstdint>

namespace video_status {

constexpr int kOk = 0;
constexpr int kNoFrame = 2048;        // the source had no frame at that time: done, but not cached
constexpr int kSource517 = 2049;      // the frame source answered 517
constexpr int kNotImplemented = 2051; // base class operation, or a time model without a usable period
constexpr int kNoSource = 2052;       // a source frame without a frame source
constexpr int kBadPlanes = 2055;      // too few planes, plane index or filter type out of range
constexpr int kBadHandle = 2057;      // invalid handle
constexpr int kSourceFailed = 2058;   // the frame source answered another non-zero value
constexpr int kBadKind = 2059;        // the frame source set a pixel kind other than 1 or 2
constexpr int kBadWindow2X = 2060;    // the 2x frame's window is not 7 frames
constexpr int kBadChromaMode = 2061;  // chroma mode other than 0, 1 or 2
constexpr int kBadWindowDI = 2062;    // the deinterlaced frame's window is not 5 frames

// Answers of the host's frame source.
constexpr int kSourceAnswerNoFrame = 9901;
constexpr int kSourceAnswer517 = 517;

}  // namespace video_status

// Time of a frame that holds nothing; every negative time counts as missing.
constexpr std::int32_t kNothingCached = static_cast<std::int32_t>(0xC0000000u);
