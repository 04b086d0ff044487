// The video engine's status codes are the KELVO_VIDEO_* results and the frame
// source's KELVO_SOURCE_* answers of the public header, used by those names
// throughout; this header adds the time that marks a frame with nothing cached.
#pragma once

#include <cstdint>

#include "kelvo/kelvo_video.h"

// Time of a frame that holds nothing; every negative time counts as missing.
constexpr std::int32_t kNothingCached = static_cast<std::int32_t>(0xC0000000u);
