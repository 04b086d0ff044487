#include "video/deinterlace/deinterlace_fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "filters/filter_test_util.h"
#include "image/plane_routines.h"
#include "support/guarded_image.h"
#include "video/deinterlace/deinterlace_test_util.h"

namespace {

using namespace kelvo_test;

// A frame whose samples sit in memory that ends at an inaccessible page, rows
// packed without padding: a read past the frame's last sample faults.
template <typename T>
struct GuardedFrame {
    kelvo_test::GuardedBytes bytes;
    int w, h;
    GuardedFrame(const DenseImage<T>& d) : bytes(sizeof(T) * d.v.size()), w(d.w), h(d.h) {
        std::memcpy(bytes.data(), d.v.data(), bytes.size());
    }
    const T* data() const { return reinterpret_cast<const T*>(bytes.data()); }
    int step() const { return static_cast<int>(sizeof(T)) * w; }
};

struct ExtractCase {
    const char* name;
    int W, H;    // frame
    int fw, fh;  // field
    int x0, y0, offset;
};

TEST(ExtractField, MatchesNearestFieldSampleOfTheFrame) {
    const ExtractCase cases[] = {
        {"inside", 40, 30, 12, 6, 5, 4, 1},
        {"top-left margins, even field", 30, 24, 50, 45, -10, -16, 0},
        {"top-left margins, other parity", 30, 24, 50, 45, -10, -16, 1},
        {"top-left margins, offset 2", 30, 24, 50, 45, -10, -16, 2},
        {"odd negative y0 keeps parity", 30, 24, 20, 20, -3, -7, 0},
        {"odd negative y0, odd rows", 30, 24, 20, 20, -3, -7, 1},
        {"odd negative y0, offset 2", 30, 24, 20, 20, -3, -5, 2},
        {"right and bottom edges", 30, 24, 20, 20, 22, 15, 1},
        {"field larger than the frame", 9, 7, 40, 30, -12, -20, 1},
        {"odd frame height, offset 2", 9, 7, 15, 12, 0, 1, 2},
        {"one row, even field", 9, 1, 15, 10, -3, -6, 0},
        {"one row, odd field: no row", 9, 1, 15, 10, -3, -6, 1},
        {"two rows, offset 2: no row", 9, 2, 15, 10, -3, -6, 2},
        {"field below the frame", 9, 6, 12, 8, 2, 9, 0},
        {"field left of the frame", 9, 6, 5, 8, -12, 0, 1},
        {"field right of the frame", 9, 6, 5, 8, 11, 0, 1},
    };
    for (const ExtractCase& c : cases) {
        SCOPED_TRACE(c.name);
        const DenseImage<short> frame = codedFrame<short>(c.W, c.H, 3);
        const GuardedFrame<short> guarded(frame);
        Plane<short> field(c.fw, c.fh);
        fillPlane(static_cast<short>(-1), field);
        extractField(PlaneView<const short>{guarded.data(), guarded.step(), c.W, c.H}, c.x0, c.y0, c.offset, field);
        EXPECT_EQ(denseOf(field), referenceField(frame, c.x0, c.y0, c.offset, c.fw, c.fh));
    }
}

TEST(ExtractField, EightBitMemberKeepsTheParityOfAnOddStart) {
    // Even rows 10 + x, odd rows 200 + x. With y0 = -9 the field's rows are the
    // frame rows -9, -7, ..., so its margin must repeat an odd row, never row 0.
    DenseImage<unsigned char> frame(16, 9);
    for (int y = 0; y < frame.h; ++y)
        for (int x = 0; x < frame.w; ++x) frame.at(x, y) = static_cast<unsigned char>((y % 2 == 0 ? 10 : 200) + x);
    const GuardedFrame<unsigned char> guarded(frame);
    Plane<unsigned char> field(24, 12);
    extractField(PlaneView<const unsigned char>{guarded.data(), guarded.step(), frame.w, frame.h}, -4, -9, 0, field);
    EXPECT_EQ(denseOf(field), referenceField(frame, -4, -9, 0, 24, 12));
    for (int k = 0; k < field.height; ++k) EXPECT_EQ(field.row(k)[4], 200) << "field row " << k;
}

// Rows written by interleaveFields, as the frame computation relies on them.
struct InterleaveCase {
    int H, y, h, parity;
    int lastA, lastB;  // last frame row written by A and by B (-1: none)
};

TEST(InterleaveFields, WritesAlternateRowsAndStopsAboveTheBottomEdge) {
    const InterleaveCase cases[] = {
        {40, 4, 16, 0, 18, 19},                            // inside: h / 2 rows each
        {40, 4, 16, 1, 19, 20},  {40, 24, 16, 0, 36, 37},  // ends at even H: rows H - 2, H - 1 left
        {40, 24, 16, 1, 37, 38},                           // ends at even H, parity 1: row H - 1 left
        {39, 24, 15, 0, 36, 37},                           // odd h: 7 rows each, the tile's last row left
        {39, 24, 15, 1, 35, 36}, {41, 24, 17, 0, 38, 39},  // odd H, last tile of 17 rows
        {2, 0, 2, 0, 0, 1},                                // two-row frame: A row 0, B the last row
        {2, 0, 2, 1, -1, -1},    {3, 0, 3, 1, 1, 2},      {5, 4, 1, 0, -1, -1},  // one-row tile: nothing
    };
    for (const InterleaveCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "H " << c.H << " y " << c.y << " h " << c.h << " parity " << c.parity);
        const int W = 11, x = 2, w = 7, src = 3;
        Plane<short> A(w + 2 * src, c.h / 2 + 2 * src), B(w + 2 * src, c.h / 2 + 2 * src);
        for (int k = 0; k < A.height; ++k)
            for (int j = 0; j < A.width; ++j) {
                A.row(k)[j] = static_cast<short>(1000 + 100 * (k - src) + (j - src));
                B.row(k)[j] = static_cast<short>(20000 + 100 * (k - src) + (j - src));
            }
        Plane<short> out(W, c.H);
        fillPlane(static_cast<short>(-7), out);
        interleaveFields(A, B, src, src, PlaneView<short>{out.data, out.step, W, c.H}, ImRect{x, c.y, w, c.h},
                         c.parity == 0 ? Field::even : Field::odd);

        for (int r = 0; r < c.H; ++r)
            for (int col = 0; col < W; ++col) {
                const int rel = r - c.y - c.parity;
                short want = -7;
                if (col >= x && col < x + w && rel >= 0) {
                    if (rel % 2 == 0 && r <= c.lastA) want = static_cast<short>(1000 + 100 * (rel / 2) + (col - x));
                    if (rel % 2 == 1 && r <= c.lastB) want = static_cast<short>(20000 + 100 * (rel / 2) + (col - x));
                }
                ASSERT_EQ(out.row(r)[col], want) << "row " << r << " column " << col;
            }
    }
}

TEST(InterleaveFields, EightBitMemberWritesTheSameRows) {
    Plane<unsigned char> A(6, 4), B(6, 4), out(6, 10);
    fillPlane(static_cast<unsigned char>(1), A);
    fillPlane(static_cast<unsigned char>(2), B);
    fillPlane(static_cast<unsigned char>(0), out);
    interleaveFields(A, B, 0, 0, PlaneView<unsigned char>{out.data, out.step, 6, 10}, ImRect{0, 2, 6, 8}, Field::odd);
    const unsigned char want[10] = {0, 0, 0, 1, 2, 1, 2, 1, 2, 0};  // rows 3..8, row 9 (the last) left
    for (int r = 0; r < 10; ++r) EXPECT_EQ(out.row(r)[3], want[r]) << "row " << r;
}

}  // namespace
