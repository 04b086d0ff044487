#include "video/frames/frame.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "video/frames/depend_times.h"
#include "video/frames/frame_list.h"

namespace {

// Eviction score of a spare frame: how far its time lies outside the window
// [first, last] (negative inside it).
std::int64_t outsideWindow(std::int64_t time, std::int64_t first, std::int64_t last) {
    return std::max(first - time, time - last);
}

// Arranges slot i of the list for time `need` and names the frame that must be
// brought to it, or null when the slot already holds a usable frame.
Frame* arrangeSlot(FrameList& list, int i, std::int64_t need, std::int64_t first, std::int64_t last) {
    Frame* f = list[i];
    if (f->holds(need)) return nullptr;
    for (int j = i + 1; j < list.count; ++j) {
        if (list[j]->holds(need)) {
            list.swapEntries(i, j);
            return nullptr;
        }
    }
    if (f->time == kNothingCached || i == list.count - 1) return f;
    // Evict: the first empty spare, else the one farthest outside the window
    // (the earlier one on equal scores).
    int chosen = -1;
    std::int64_t best = std::numeric_limits<std::int64_t>::min();
    for (int k = i + 1; k < list.count; ++k) {
        const Frame* g = list[k];
        if (g->time == kNothingCached) {
            chosen = k;
            break;
        }
        const std::int64_t score = outsideWindow(g->time, first, last);
        if (chosen < 0 || score > best) {
            chosen = k;
            best = score;
        }
    }
    list.swapEntries(i, chosen);
    return list[i];
}

}  // namespace

int Frame::computeFrame() { return KELVO_VIDEO_NOT_IMPLEMENTED; }

bool Frame::holds(std::int64_t t) const {
    return time != kNothingCached && std::llabs(t - static_cast<std::int64_t>(time)) <= tolerance;
}

int Frame::invalidate() {
    time = kNothingCached;
    if (inputs != nullptr)
        for (int i = 0; i < inputs->count; ++i) (*inputs)[i]->invalidate();
    return 0;
}

int Frame::computeAt(int t) {
    if (holds(t)) return KELVO_VIDEO_OK;
    time = t;
    try {
        if (inputs != nullptr && depend != nullptr) {
            const int r = depend->computeTimes(t);
            if (r != KELVO_VIDEO_OK) {
                time = kNothingCached;
                return r;
            }
            FrameList& list = *inputs;
            // The window never reaches past the list or the model's table.
            const int n = std::clamp(std::min(depend->count, list.count), 0, DependTimes::kMaxTimes);
            if (n > 0) {
                const std::int64_t first = depend->times[0];
                const std::int64_t last = depend->times[static_cast<std::size_t>(n - 1)];
                for (int i = 0; i < n; ++i) {
                    const std::int32_t need = depend->times[static_cast<std::size_t>(i)];
                    Frame* target = arrangeSlot(list, i, need, first, last);
                    if (target == nullptr) continue;
                    const int s = target->computeAt(need);
                    if (s != KELVO_VIDEO_OK) {
                        time = kNothingCached;
                        return s;
                    }
                }
            }
        }
        const int s = computeFrame();
        if (s == KELVO_VIDEO_OK) return KELVO_VIDEO_OK;
        time = kNothingCached;
        return s == KELVO_VIDEO_NO_FRAME ? KELVO_VIDEO_OK : s;
    } catch (...) {
        time = kNothingCached;
        throw;
    }
}
