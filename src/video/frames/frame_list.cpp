/*
 * Adds owned frames to the fixed-size list and checks whether each of its first n frames holds a
 * cached, non-negative time.
 */
#include "video/frames/frame_list.h"

Frame* FrameList::add(std::unique_ptr<Frame> frame) {
    if (count >= kCapacity) return nullptr;
    Frame* f = frame.get();
    frames_[static_cast<std::size_t>(count++)] = std::move(frame);
    return f;
}

int FrameList::allCached(int n) const {
    if (n > count) return 0;  // entries that do not exist hold nothing
    for (int i = 0; i < n; ++i)
        if (frames_[static_cast<std::size_t>(i)]->time < 0) return 0;
    return 1;
}
