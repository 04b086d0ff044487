/*
 * Checks the in-place five-tap temporal filters for one and three channels. Each inner frame i,
 * from 2 to count - 3, becomes a weighted sum of frames i-2..i+2 taken from their values before
 * the call, and the two frames at each end stay unchanged. Frames owns seeded images and a
 * snapshot of their samples. expectFiltered rebuilds each sum in the same order of float
 * additions, so results compare bit for bit.
 */
#include "enhance/temporal_filter.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace {

template <typename Image, int Ch>
struct Frames {
    std::vector<std::unique_ptr<Image>> owned;
    std::vector<Image*> ptr;
    std::vector<std::vector<float>> before;  // samples before the call
    int w, h;

    Frames(int count, int width, int height, unsigned seed) : w(width), h(height) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> d(0.0f, 1.0f);
        for (int i = 0; i < count; ++i) {
            owned.push_back(std::make_unique<Image>(width, height));
            ptr.push_back(owned.back().get());
            std::vector<float> s;
            for (int y = 0; y < height; ++y)
                for (int k = 0; k < width * Ch; ++k) s.push_back(owned.back()->pixel(0, y)[k] = d(rng));
            before.push_back(s);
        }
    }
    float at(int i, int idx) const {
        // idx is a flat index over all rows of w x Ch samples.
        const int y = idx / (w * Ch), k = idx % (w * Ch);
        return owned[static_cast<std::size_t>(i)]->pixel(0, y)[k];
    }
};

// Frame i = w2 F(i) + w0 F(i-2) + w1 F(i-1) + w3 F(i+1) + w4 F(i+2), in that order,
// from the frames as they were before the call.
template <typename F>
void expectFiltered(const F& f, int count, const float w[5]) {
    const int n = static_cast<int>(f.before[0].size());
    for (int i = 0; i < count; ++i)
        for (int idx = 0; idx < n; ++idx) {
            auto b = [&](int j) { return f.before[static_cast<std::size_t>(j)][static_cast<std::size_t>(idx)]; };
            float want = b(i);
            if (i >= 2 && i <= count - 3) {
                // The additions follow the order stated above, because a different order of float
                // additions could differ in the last bit.
                want = w[2] * b(i);
                want = want + w[0] * b(i - 2);
                want = want + w[1] * b(i - 1);
                want = want + w[3] * b(i + 1);
                want = want + w[4] * b(i + 2);
            }
            ASSERT_EQ(f.at(i, idx), want) << "frame " << i << " sample " << idx;
        }
}

TEST(TemporalFilter, FiveTapsOverTheInnerFrames) {
    const float w[5] = {0.1f, 0.2f, 0.4f, 0.2f, 0.1f};
    // Five frames leave exactly one inner frame.
    for (int count : {5, 6, 9}) {
        Frames<GIMG<float>, 1> f(count, 7, 3, static_cast<unsigned>(count));
        EXPECT_EQ(temporalFilter5_32f_C1(f.ptr.data(), count, w), 0);
        expectFiltered(f, count, w);
    }
    Frames<IMG3<float>, 3> c(7, 5, 2, 42);
    EXPECT_EQ(temporalFilter5_32f_C3(c.ptr.data(), 7, w), 0);
    expectFiltered(c, 7, w);
}

TEST(TemporalFilter, IdentityWeightsAndShortListsChangeNothing) {
    const float identity[5] = {0, 0, 1, 0, 0};
    Frames<GIMG<float>, 1> f(8, 4, 4, 1);
    temporalFilter5_32f_C1(f.ptr.data(), 8, identity);
    expectFiltered(f, 8, identity);
    const float w[5] = {1, 1, 1, 1, 1};
    Frames<GIMG<float>, 1> g(4, 4, 4, 2);
    // Four frames have no inner frame, so even all-ones weights leave every sample as it was.
    temporalFilter5_32f_C1(g.ptr.data(), 4, w);
    for (int i = 0; i < 4; ++i)
        for (int idx = 0; idx < 16; ++idx) EXPECT_EQ(g.at(i, idx), g.before[static_cast<std::size_t>(i)][static_cast<std::size_t>(idx)]);
}

}  // namespace
