/*
 * Checks the median filters against plain references. medianReference takes the median of each
 * type's window over the inner area and leaves the margin band unchanged. checkAllMembers runs the
 * 8-bit and 16-bit members, including the own-buffer and three-plane forms, under forEachCodePath.
 * It also checks that the scratch plane ends up sized to the input. Further tests cover planes too
 * small to have an inner area, and check medianLines against a column-then-row median of three.
 */
#include "filters/median_filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "filters/filter_test_util.h"
#include "support/code_path.h"

namespace {

using namespace kelvo_test;

// Median of the type's window over the inner area; the band of m samples stays.
template <typename T>
DenseImage<T> medianReference(const DenseImage<T>& in, int type) {
    // Types 1 and 2 have margin 1, type 3 has 2 and type 4 has 3; any other type gets 0 and is
    // returned unchanged, as the margins table below expects.
    const int m = type == 1 || type == 2 ? 1 : (type == 3 ? 2 : (type == 4 ? 3 : 0));
    DenseImage<T> out = in;
    if (m == 0) return out;
    for (int y = m; y < in.h - m; ++y)
        for (int x = m; x < in.w - m; ++x) {
            std::vector<T> win;
            for (int j = -m; j <= m; ++j)
                for (int i = -m; i <= m; ++i)
                    if (type != 1 || i == 0 || j == 0) win.push_back(in.at(x + i, y + j));
            std::nth_element(win.begin(), win.begin() + win.size() / 2, win.end());
            out.at(x, y) = win[win.size() / 2];
        }
    return out;
}

TEST(MedianFilter, MarginsOfTheTypes) {
    const int margins[] = {0, 1, 1, 2, 3, 0, 0};
    for (int type = 0; type <= 6; ++type) EXPECT_EQ(medianMargin(type), margins[type]) << type;
    EXPECT_EQ(medianMargin(-1), 0);
}

template <typename T>
void checkAllMembers() {
    forEachCodePath([] {
        unsigned seed = 1;
        // 7 x 7 with type 4 leaves a single inner sample (7 - 2 * 3 = 1).
        for (const auto& [w, h] : {std::pair{7, 7}, std::pair{19, 13}, std::pair{70, 9}})
            for (int type = 0; type <= 5; ++type) {
                SCOPED_TRACE(testing::Message() << w << "x" << h << " type " << type);
                const DenseImage<T> in = randomImage<T>(w, h, seed++);
                const DenseImage<T> want = medianReference(in, type);
                // The scratch plane starts at 3 x 2 so that the test shows it is resized to w x h.
                Plane<T> plane = planeOf(in), scratch(3, 2);
                int result;
                if constexpr (sizeof(T) == 1)
                    result = medianFilter_8u_C1I(plane, type, scratch);
                else
                    result = medianFilter_16s_C1I(plane, type, scratch);
                EXPECT_EQ(result, 1);
                EXPECT_TRUE(denseOf(plane) == want);
                EXPECT_EQ(scratch.width, w);  // sized by the copy
                EXPECT_EQ(scratch.height, h);
                if constexpr (sizeof(T) == 2) {
                    Plane<short> own = planeOf(in);
                    EXPECT_EQ(medianFilterOwn_16s_C1I(own, type), 1);
                    EXPECT_TRUE(denseOf(own) == want);
                    Planes3<short> three(w, h);
                    DenseImage<short> ins[3];
                    // seed++ * 7 gives each plane its own seed, so the three planes differ.
                    for (int c = 0; c < 3; ++c) store(ins[c] = randomImage<short>(w, h, seed++ * 7), three, c);
                    EXPECT_EQ(medianFilterOwn_16s_P3I(three, type), 1);
                    for (int c = 0; c < 3; ++c) EXPECT_TRUE(denseOf(three, c) == medianReference(ins[c], type)) << c;
                }
            }
    });
}

TEST(MedianFilter, EightBitMatchesTheReference) { checkAllMembers<unsigned char>(); }
TEST(MedianFilter, SixteenBitMembersMatchTheReference) { checkAllMembers<short>(); }

TEST(MedianFilter, PlanesWithoutAnInnerAreaAreLeftAlone) {
    // Each case is too small for the margin, e.g. 6 x 6 with type 4 (m = 3) leaves the loop from 3
    // to below 3 empty, so the plane must come back unchanged.
    for (const auto& [w, h, type] :
         {std::tuple{2, 9, 1}, std::tuple{9, 4, 3}, std::tuple{6, 6, 4}, std::tuple{1, 1, 2}}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h << " type " << type);
        const DenseImage<short> in = randomImage<short>(w, h, 5);
        Plane<short> plane = planeOf(in), scratch;
        EXPECT_EQ(medianFilter_16s_C1I(plane, type, scratch), 1);
        EXPECT_TRUE(denseOf(plane) == in);
        Plane<short> own = planeOf(in);
        EXPECT_EQ(medianFilterOwn_16s_C1I(own, type), 1);
        EXPECT_TRUE(denseOf(own) == in);
    }
    // A zero-width plane must still report success.
    Plane<unsigned char> none(0, 4), scratch;
    EXPECT_EQ(medianFilter_8u_C1I(none, 2, scratch), 1);
}

// Column median of three, then row median of three; the outer ring stays.
DenseImage<unsigned char> linesReference(const DenseImage<unsigned char>& in) {
    // Median of three without sorting, e.g. a = 5, b = 9, c = 7 gives max(5, min(9, 7)) = 7.
    auto med3 = [](int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); };
    DenseImage<unsigned char> col = in, out = in;
    for (int y = 1; y < in.h - 1; ++y)
        for (int x = 1; x < in.w - 1; ++x)
            col.at(x, y) = static_cast<unsigned char>(med3(in.at(x, y - 1), in.at(x, y), in.at(x, y + 1)));
    // The row pass reads col, whose ring column was copied from the input, so the samples next to
    // the ring see unfiltered neighbours.
    for (int y = 1; y < in.h - 1; ++y)
        for (int x = 1; x < in.w - 1; ++x)
            out.at(x, y) = static_cast<unsigned char>(med3(col.at(x - 1, y), col.at(x, y), col.at(x + 1, y)));
    return out;
}

TEST(MedianLines, MatchesTheReference) {
    forEachCodePath([] {
        unsigned seed = 20;
        for (const auto& [w, h] : {std::pair{3, 3}, std::pair{17, 11}, std::pair{97, 8}}) {
            SCOPED_TRACE(testing::Message() << w << "x" << h);
            const DenseImage<unsigned char> in = randomImage<unsigned char>(w, h, seed++);
            // The scratch plane holds random content, so the result must not depend on what it
            // held before.
            Plane<unsigned char> plane = planeOf(in), scratch = planeOf(randomImage<unsigned char>(w, h, seed++));
            EXPECT_EQ(medianLines_8u_C1I(plane, scratch), 1);
            EXPECT_TRUE(denseOf(plane) == linesReference(in));
        }
    });
}

TEST(MedianLines, RemovesASpikeKeepsConstantsAndTheRingAndDoesNotShift) {
    const int w = 9, h = 7;
    DenseImage<unsigned char> flat(w, h, 40), spike = flat, edge(w, h, 10);
    // The column median at (4, 3) is med3(40, 250, 40) = 40, so the spike disappears.
    spike.at(4, 3) = 250;
    for (int y = 0; y < h; ++y)
        for (int x = 5; x < w; ++x) edge.at(x, y) = 200;  // a vertical step stays in place
    // Ring samples that differ from their neighbours are never changed.
    spike.at(0, 0) = 0;
    spike.at(w - 1, 2) = 255;
    Plane<unsigned char> a = planeOf(flat), b = planeOf(spike), c = planeOf(edge), scratch(1, 1);
    medianLines_8u_C1I(a, scratch);
    medianLines_8u_C1I(b, scratch);
    medianLines_8u_C1I(c, scratch);
    // The 1 x 1 scratch must have grown to at least the image width.
    EXPECT_GE(scratch.width, w);  // grown from 1 x 1
    EXPECT_TRUE(denseOf(a) == flat);
    DenseImage<unsigned char> cleaned = flat;
    cleaned.at(0, 0) = 0;
    cleaned.at(w - 1, 2) = 255;
    EXPECT_TRUE(denseOf(b) == cleaned);
    EXPECT_TRUE(denseOf(c) == edge);
    // A zero-height plane must also report success.
    Plane<unsigned char> none(4, 0), s2;
    EXPECT_EQ(medianLines_8u_C1I(none, s2), 1);
}

}  // namespace
