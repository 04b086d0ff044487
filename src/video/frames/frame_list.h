// The list of a frame's input frames, which is also the pool of spare frames
// whose cached times later requests may reuse.
//
// The list owns its frames: destroying it destroys each of them. The order of the
// entries is not fixed: the consumer's computeAt reorders them so that entries
// 0..n-1 hold the frames for its n input times, and several consumers may share
// one list (each reads its window right after its own request arranged it).
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "video/frames/frame.h"

class FrameList {
public:
    static constexpr int kCapacity = 32;

    int count = 0;  // entries in use

    FrameList() = default;
    FrameList(const FrameList&) = delete;
    FrameList& operator=(const FrameList&) = delete;

    // Appends a frame and takes it over; returns its address, or null (the frame
    // then released) when the list is full.
    Frame* add(std::unique_ptr<Frame> frame);

    Frame* operator[](int i) const { return frames_[static_cast<std::size_t>(i)].get(); }
    void swapEntries(int i, int j) { frames_[static_cast<std::size_t>(i)].swap(frames_[static_cast<std::size_t>(j)]); }

    // 1 when each of the first n frames has a time >= 0, else 0 (n <= 0 gives 1,
    // n beyond count 0).
    int allCached(int n) const;

private:
    std::array<std::unique_ptr<Frame>, kCapacity> frames_;
};
