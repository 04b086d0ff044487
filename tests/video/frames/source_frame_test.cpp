// Source frames: the frame source's answers, the conversion of its ARGB frame
// into the planes, and the chroma median prefilter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "video/frames/source_frame.h"

namespace {

// A frame source that logs its calls and fills every pixel with one colour.
struct Host {
    int answer = 0;
    int kind = 1;
    int r = 128, g = 128, b = 128;
    bool pattern = false;  // add a per-pixel variation to R and B
    std::vector<int> times;
    std::vector<int> steps;
};

template <typename T>
int fill(void* user, int32_t time, void* buffer, int32_t step, int32_t w, int32_t h, int32_t* kind) {
    Host& host = *static_cast<Host*>(user);
    host.times.push_back(time);
    host.steps.push_back(step);
    for (int y = 0; y < h; ++y) {
        T* row = reinterpret_cast<T*>(static_cast<unsigned char*>(buffer) + static_cast<std::ptrdiff_t>(y) * step);
        for (int x = 0; x < w; ++x) {
            const int v = host.pattern ? (x * 37 + y * 91 + x * y * 13) % 97 : 0;
            row[4 * x + 1] = static_cast<T>(host.r + v);
            row[4 * x + 2] = static_cast<T>(host.g);
            row[4 * x + 3] = static_cast<T>(host.b + v);
        }
    }
    *kind = host.kind;
    return host.answer;
}

template <typename T>
struct Source {
    Host host;
    CFrameYUVfromARGB<T> frame{0, fill<T>, &host};
    Source(int w, int h) { frame.allocatePlanes(w, h); }
};

TEST(SourceFrame, AnswersOfTheFrameSource) {
    struct Case {
        int answer, kind, status;
        bool cached;
    };
    const Case cases[] = {{KELVO_SOURCE_OK, 1, KELVO_VIDEO_OK, true},
                          {KELVO_SOURCE_OK, 2, KELVO_VIDEO_OK, true},
                          {KELVO_SOURCE_NO_FRAME, 1, KELVO_VIDEO_OK, false},
                          {KELVO_SOURCE_ERROR, 1, KELVO_VIDEO_SOURCE_ERROR, false},
                          {42, 1, KELVO_VIDEO_SOURCE_FAILED, false},
                          {KELVO_SOURCE_OK, 3, KELVO_VIDEO_BAD_KIND, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "answer " << c.answer << " kind " << c.kind);
        Source<unsigned char> s(5, 3);
        s.host.answer = c.answer;
        s.host.kind = c.kind;
        EXPECT_EQ(s.frame.computeAt(40), c.status);
        EXPECT_EQ(s.frame.time, c.cached ? 40 : kNothingCached);
        EXPECT_EQ(s.host.times, std::vector<int>{40});
        EXPECT_GE(s.host.steps[0], 20);
        // Converted only on success; otherwise the planes keep their black.
        EXPECT_EQ(s.frame.planes[0].row(2)[4], c.cached ? 126 : 16);
    }
    CFrameYUVfromARGB<short> none(0, nullptr, nullptr);
    none.allocatePlanes(2, 2);
    EXPECT_EQ(none.computeAt(0), KELVO_VIDEO_NO_SOURCE);
}

TEST(SourceFrame, SixteenBitFramesUseTheirOwnRange) {
    Source<short> s(3, 2);
    s.host.r = s.host.g = s.host.b = 0;
    ASSERT_EQ(s.frame.computeAt(0), 0);
    EXPECT_GE(s.host.steps[0], 24);
    EXPECT_EQ(s.frame.planes[0].row(1)[2], 2055);
    EXPECT_EQ(s.frame.planes[1].row(1)[2], 16447);
    EXPECT_EQ(s.frame.planes[2].row(0)[0], 16447);
}

// Median of the samples (x + dx, y + dy) over the offsets of a type.
template <typename T>
int referenceMedian(const std::vector<T>& p, int w, int x, int y, int type, int rowStride) {
    std::vector<int> v;
    const int m = type;
    for (int dy = -m; dy <= m; ++dy)
        for (int dx = -m; dx <= m; ++dx) {
            const bool cross = dx == 0 || dy == 0;
            if (type != 3 && !cross) continue;
            v.push_back(p[static_cast<std::size_t>(y + dy * rowStride) * w + x + dx]);
        }
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

template <typename T>
std::vector<T> readPlane(const Plane<T>& p) {
    std::vector<T> v;
    for (int y = 0; y < p.height; ++y) v.insert(v.end(), p.row(y), p.row(y) + p.width);
    return v;
}

template <typename T>
void noisePlane(Plane<T>& p, int scale) {
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) p.row(y)[x] = static_cast<T>(((x * 37 + y * 91 + x * y * 13) % 97) * scale);
}

// Filters plane 1 of a W x H frame and compares with the plain median over the
// samples whose whole mask lies inside the plane (m the mask's half size):
// progressive from (m, m), or each field on its own, from its field row m, with
// (H - 1) / 2 - 2m field rows filtered in either field.
template <typename T>
void checkPrefilter(int w, int h, int type, int interlaced, int scale) {
    SCOPED_TRACE(testing::Message() << w << "x" << h << " type " << type << " interlaced " << interlaced);
    Source<T> s(w, h);
    noisePlane(s.frame.planes[1], scale);
    const std::vector<T> before = readPlane(s.frame.planes[1]);
    ASSERT_EQ(s.frame.medianPrefilter(1, type, interlaced), 0);
    const std::vector<T> after = readPlane(s.frame.planes[1]);
    const int m = type;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool filtered;
            if (!interlaced) {
                filtered = x >= m && x < w - m && y >= m && y < h - m;
            } else {
                const int fieldRows = (h - 1) / 2 - 2 * m;
                const int fr = y / 2;  // field row of either parity
                filtered = x >= m && x < w - m && fr >= m && fr < m + fieldRows;
            }
            const int expected =
                filtered ? referenceMedian(before, w, x, y, type, interlaced ? 2 : 1) : before[y * w + x];
            ASSERT_EQ(after[y * w + x], expected) << x << "," << y;
        }
}

TEST(SourceFrame, MedianPrefilterTypesAndFields) {
    for (const int type : {1, 2, 3})
        for (const int interlaced : {0, 1}) {
            checkPrefilter<unsigned char>(13, 19, type, interlaced, 2);
            checkPrefilter<short>(12, 20, type, interlaced, 300);
        }
    // Large enough that the cross medians run in bands of rows on the team.
    for (const int type : {1, 2})
        for (const int interlaced : {0, 1}) checkPrefilter<unsigned char>(300, 240, type, interlaced, 2);
    // Height 10, cross: field rows 2 .. 3, i.e. frame rows 2, 4 (even) and 3, 5 (odd).
    checkPrefilter<unsigned char>(8, 10, 1, 1, 2);
    // Planes too small for the mask: nothing filtered, still 0.
    checkPrefilter<unsigned char>(6, 6, 3, 0, 2);
    checkPrefilter<unsigned char>(9, 6, 1, 1, 2);
}

TEST(SourceFrame, MedianPrefilterRefusals) {
    Source<unsigned char> s(6, 6);
    noisePlane(s.frame.planes[1], 2);
    const std::vector<unsigned char> before = readPlane(s.frame.planes[1]);
    EXPECT_EQ(s.frame.medianPrefilter(3, 1, 0), KELVO_VIDEO_BAD_PLANES);
    EXPECT_EQ(s.frame.medianPrefilter(-1, 1, 0), KELVO_VIDEO_BAD_PLANES);
    EXPECT_EQ(s.frame.medianPrefilter(1, 4, 0), KELVO_VIDEO_BAD_PLANES);
    EXPECT_EQ(s.frame.medianPrefilter(1, -1, 0), KELVO_VIDEO_BAD_PLANES);
    EXPECT_EQ(s.frame.medianPrefilter(1, 0, 0), 0);
    EXPECT_EQ(readPlane(s.frame.planes[1]), before);
}

TEST(SourceFrame, ChromaMedianIsClampedAndFiltersOnlyChroma) {
    struct Case {
        int chromaMedian, stored, filterType, w, h, interlaced;
    };
    // The larger frames filter both chroma planes (and both fields) in bands
    // of rows on the team.
    const Case cases[] = {{7, 3, 3, 9, 9, 0},      {2, 2, 2, 9, 9, 0},       {-1, -1, 0, 9, 9, 0},
                          {0, 0, 0, 9, 9, 0},      {1, 1, 1, 300, 241, 0},   {2, 2, 2, 300, 241, 1},
                          {1, 1, 1, 257, 180, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.chromaMedian << ", " << c.w << "x" << c.h << " interlaced "
                                        << c.interlaced);
        // A varied frame, compared with one converted alike and filtered by hand.
        Source<unsigned char> s(c.w, c.h), ref(c.w, c.h);
        s.host.pattern = ref.host.pattern = true;
        s.frame.chromaMedian = c.chromaMedian;
        s.frame.interlaced = c.interlaced;
        ASSERT_EQ(s.frame.computeAt(0), 0);
        EXPECT_EQ(s.frame.chromaMedian, c.stored);
        ASSERT_EQ(ref.frame.computeAt(0), 0);
        EXPECT_EQ(readPlane(s.frame.planes[0]), readPlane(ref.frame.planes[0]));
        for (int k = 1; k <= 2; ++k) {
            const std::vector<unsigned char> unfiltered = readPlane(ref.frame.planes[k]);
            ref.frame.medianPrefilter(k, c.filterType, c.interlaced);
            EXPECT_EQ(readPlane(s.frame.planes[k]), readPlane(ref.frame.planes[k]));
            EXPECT_EQ(readPlane(s.frame.planes[k]) != unfiltered, c.filterType != 0);
        }
    }
}

}  // namespace
