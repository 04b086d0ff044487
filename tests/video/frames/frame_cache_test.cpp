// The request walk of the frames (computeAt, invalidate) on counting fake
// frames: cache hits, the reordering of the input list, eviction, status and
// exception propagation.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "image/exceptions.h"
#include "video/frames/depend_times.h"
#include "video/frames/frame.h"
#include "video/frames/frame_list.h"
#include "video/frames/frame_p.h"

namespace {

// Records every time it computes; answers a status per time (0 by default) or
// throws for one time.
struct Log {
    std::vector<int> computed;
    std::map<int, int> status;
    int throwAt = INT_MIN;
};

class FakeInput : public Frame {
public:
    FakeInput(int tolerance, Log& log) : Frame(tolerance, nullptr, nullptr), log_(log) {}
    int computeFrame() override {
        log_.computed.push_back(time);
        if (time == log_.throwAt) throw MemoryException();
        const auto it = log_.status.find(time);
        return it == log_.status.end() ? 0 : it->second;
    }

private:
    Log& log_;
};

class FakeConsumer : public Frame {
public:
    using Frame::Frame;
    int computeFrame() override {
        ++computed;
        return answer;
    }
    int computed = 0;
    int answer = 0;
};

// A consumer of a 7-frame window `period` 10 apart over a list of `listSize` inputs.
struct Graph {
    Log log;
    DependTimes2X depend{10};
    FrameList list;
    FakeConsumer consumer;

    explicit Graph(int listSize, int tolerance = 0) : consumer(tolerance, &list, &depend) {
        for (int i = 0; i < listSize; ++i) list.add(std::make_unique<FakeInput>(tolerance, log));
    }
    // Source pulls of one request.
    int pulls(int t, int expectedStatus = 0) {
        const std::size_t before = log.computed.size();
        EXPECT_EQ(consumer.computeAt(t), expectedStatus) << "t " << t;
        return static_cast<int>(log.computed.size() - before);
    }
    std::vector<int> listTimes() const {
        std::vector<int> t;
        for (int i = 0; i < list.count; ++i) t.push_back(list[i]->time);
        return t;
    }
    std::vector<int> window() const { return std::vector<int>(depend.times.begin(), depend.times.begin() + 7); }
};

TEST(FrameCache, RequestsOnePeriodApartPullOneNewFrameEach) {
    Graph g(7);
    std::vector<int> pulls;
    for (int t = 100; t <= 160; t += 10) {
        pulls.push_back(g.pulls(t));
        const std::vector<int> times = g.listTimes();
        EXPECT_EQ(std::vector<int>(times.begin(), times.begin() + 7), g.window()) << "t " << t;
        EXPECT_EQ(g.consumer.time, t);
    }
    EXPECT_EQ(pulls, (std::vector<int>{7, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(g.consumer.computed, 7);
    // Back one period: the frame that left the window is pulled again.
    EXPECT_EQ(g.pulls(150), 1);
    EXPECT_EQ(g.log.computed.back(), 120);
}

TEST(FrameCache, EvictionTakesEmptyFramesFirstThenTheFarthestOutsideTheWindow) {
    Graph g(9);
    EXPECT_EQ(g.pulls(100), 7);
    EXPECT_EQ(g.pulls(110), 1);  // 70 stays as a spare, an empty frame is taken
    EXPECT_EQ(g.pulls(120), 1);  // the second empty frame is taken, 70 and 80 spare
    std::vector<int> times = g.listTimes();
    std::vector<int> spares(times.begin() + 7, times.end());
    std::sort(spares.begin(), spares.end());
    EXPECT_EQ(spares, (std::vector<int>{70, 80}));
    // Window 30..90 reuses 70, 80, 90 and evicts, slot by slot, the later entry
    // farthest after it: 150, 140, 130, then 110 (120 is the frame of the slot
    // being filled, which moves to the evicted frame's place and survives).
    EXPECT_EQ(g.pulls(60), 4);
    times = g.listTimes();
    EXPECT_EQ(std::vector<int>(times.begin(), times.begin() + 7), g.window());
    spares.assign(times.begin() + 7, times.end());
    std::sort(spares.begin(), spares.end());
    EXPECT_EQ(spares, (std::vector<int>{100, 120}));
}

TEST(FrameCache, ToleranceDecidesWhatHits) {
    struct Case {
        int tolerance, second, pulls, consumerComputes;
    };
    const Case cases[] = {
        {0, 100, 0, 0},   // the exact time hits
        {0, 101, 0, 1},   // another time recomputes the consumer; its inputs still hit
        {5, 105, 0, 0},   // within tolerance
        {5, 106, 1, 1},   // outside it: the window moves on by one frame
        {-1, 100, 7, 1},  // a negative tolerance never hits, not even the same time
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tolerance " << c.tolerance << " then " << c.second);
        Graph g(7, c.tolerance);
        ASSERT_EQ(g.pulls(100), 7);
        const int before = g.consumer.computed;
        EXPECT_EQ(g.pulls(c.second), c.pulls);
        EXPECT_EQ(g.consumer.computed - before, c.consumerComputes);
    }
}

TEST(FrameCache, DistancesAreTakenWithoutOverflow) {
    Log log;
    // The marker never hits, whatever the tolerance; 32-bit distances would wrap
    // at t = 0x40000000.
    FakeInput a(INT_MAX, log);
    EXPECT_EQ(a.computeAt(0x40000000), 0);
    EXPECT_EQ(a.computeAt(kNothingCached), 0);
    EXPECT_EQ(log.computed, (std::vector<int>{0x40000000, kNothingCached}));
    FakeInput b(INT_MAX, log);
    EXPECT_EQ(b.computeAt(-2000000000), 0);
    EXPECT_EQ(b.computeAt(2000000000), 0);  // 4e9 apart: no hit
    EXPECT_EQ(b.computeAt(147483647), 0);   // INT_MAX apart: hit
    EXPECT_EQ(log.computed.size(), 4u);
    FakeInput c(5, log);
    EXPECT_EQ(c.computeAt(0x40000000 - 1), 0);
    c.time = kNothingCached;
    EXPECT_EQ(c.computeAt(0x40000000), 0);  // |t - marker| = 2^31: computed
    EXPECT_EQ(log.computed.size(), 6u);
}

TEST(FrameCache, FailingInputStopsTheWalkAndLeavesBothUncached) {
    Graph g(7);
    g.log.status[90] = KELVO_VIDEO_SOURCE_FAILED;
    EXPECT_EQ(g.pulls(100, KELVO_VIDEO_SOURCE_FAILED), 3);  // 70, 80, then 90 fails; later slots untouched
    EXPECT_EQ(g.consumer.time, kNothingCached);
    EXPECT_EQ(g.consumer.computed, 0);
    EXPECT_EQ(g.listTimes()[2], kNothingCached);
    EXPECT_EQ(g.listTimes()[3], kNothingCached);
    // A repeated request tries again (70 and 80 still hit).
    g.log.status.erase(90);
    EXPECT_EQ(g.pulls(100), 5);
    EXPECT_EQ(g.consumer.time, 100);
}

TEST(FrameCache, MissingInputCountsAsDoneButStaysUncached) {
    Graph g(7);
    g.log.status[110] = KELVO_VIDEO_NO_FRAME;
    EXPECT_EQ(g.pulls(100), 7);
    EXPECT_EQ(g.consumer.time, 100);
    EXPECT_EQ(g.consumer.computed, 1);
    EXPECT_LT(g.list[4]->time, 0);
    EXPECT_EQ(g.list.allCached(4), 1);
    EXPECT_EQ(g.list.allCached(7), 0);
    EXPECT_EQ(g.list.allCached(0), 1);
    EXPECT_EQ(g.list.allCached(8), 0);
    // The consumer is cached: the missing frame is asked for again only on a new walk.
    EXPECT_EQ(g.pulls(100), 0);
    g.consumer.time = kNothingCached;
    EXPECT_EQ(g.pulls(100), 1);
}

TEST(FrameCache, ConsumerStatusDecidesItsCache) {
    struct Case {
        int answer, result;
        bool cached;
    };
    const Case cases[] = {{KELVO_VIDEO_OK, KELVO_VIDEO_OK, true},
                          {KELVO_VIDEO_NO_FRAME, KELVO_VIDEO_OK, false},
                          {KELVO_VIDEO_BAD_WINDOW_2X, KELVO_VIDEO_BAD_WINDOW_2X, false},
                          {5, 5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Graph g(7);
        g.consumer.answer = c.answer;
        EXPECT_EQ(g.pulls(100, c.result), 7);
        EXPECT_EQ(g.consumer.time, c.cached ? 100 : kNothingCached);
        g.pulls(100, c.result);
        EXPECT_EQ(g.consumer.computed, c.cached ? 1 : 2);
    }
}

TEST(FrameCache, ModelWithoutPeriodFailsBeforeAnyInput) {
    Graph g(7);
    g.depend.period = 0;
    EXPECT_EQ(g.pulls(100, KELVO_VIDEO_NOT_IMPLEMENTED), 0);
    EXPECT_EQ(g.consumer.time, kNothingCached);
    EXPECT_EQ(g.consumer.computed, 0);
}

TEST(FrameCache, ExceptionLeavesEveryFrameOnItsWayUncached) {
    Graph g(7);
    EXPECT_EQ(g.pulls(100), 7);
    g.log.throwAt = 140;
    EXPECT_THROW(g.consumer.computeAt(110), MemoryException);
    EXPECT_EQ(g.consumer.time, kNothingCached);
    for (int i = 0; i < 7; ++i)
        EXPECT_NE(g.list[i]->time, 140) << i;
    g.log.throwAt = INT_MIN;
    EXPECT_EQ(g.pulls(110), 1);
}

TEST(FrameCache, InvalidateReachesEveryInput) {
    Graph g(9);
    EXPECT_EQ(g.pulls(100), 7);
    EXPECT_EQ(g.consumer.invalidate(), 0);
    EXPECT_EQ(g.consumer.time, kNothingCached);
    for (const int t : g.listTimes()) EXPECT_EQ(t, kNothingCached);
    EXPECT_EQ(g.pulls(100), 7);
}

TEST(FrameCache, PlaneRecordsOutsideThePlaneCountAreNotHandedOut) {
    CFrameP<unsigned char> f;
    EXPECT_EQ(f.plane(0), &f.planes[0]);
    EXPECT_EQ(f.plane(2), &f.planes[2]);
    EXPECT_EQ(f.plane(3), nullptr);
    EXPECT_EQ(f.plane(-1), nullptr);
    f.planeCount = 4;
    EXPECT_EQ(f.plane(3), &f.planes[3]);
    f.planeCount = 9;
    EXPECT_EQ(f.plane(4), nullptr);
    EXPECT_EQ(f.computeFrame(), KELVO_VIDEO_NOT_IMPLEMENTED);
}

}  // namespace
