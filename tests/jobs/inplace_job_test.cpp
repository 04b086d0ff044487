// The in-place job's tiling and blending, seen through a worker that records
// where each piece came from and paints it with a constant per piece.
#include "jobs/inplace_job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "image/img.h"

namespace {

// A format-3 host image whose red channel holds the column and green the row of
// every pixel, so that a worker can read a piece's origin from its first pixel.
struct PositionImage {
    int width, height, step;
    std::vector<std::uint16_t> samples;
    PositionImage(int w, int h) : width(w), height(h), step(w * 6), samples(static_cast<std::size_t>(w) * h * 3) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint16_t* p = &samples[(static_cast<std::size_t>(y) * w + x) * 3];
                p[0] = static_cast<std::uint16_t>(x);
                p[1] = static_cast<std::uint16_t>(y);
                p[2] = 0;
            }
    }
    int channel(int x, int y, int c) const { return samples[(static_cast<std::size_t>(y) * width + x) * 3 + c]; }
};

struct Piece {
    int x, y, width, height;
    bool operator==(const Piece&) const = default;
};

// Records each piece and fills channel c of piece i with value(i, c).
class PaintingTuner final : public PieceTuner {
public:
    static float value(int piece, int c) {
        return 0.1f + 0.17f * static_cast<float>(piece % 5) + 0.05f * static_cast<float>(c);
    }

    void tuneTile(IMG3<float>* piece) override {
        // The import gives (v + 0.49) / 32768.
        const int x = static_cast<int>(std::lround(piece->roi[0] * 32768.0f - 0.49f));
        const int y = static_cast<int>(std::lround(piece->roi[1] * 32768.0f - 0.49f));
        const int index = static_cast<int>(pieces.size());
        pieces.push_back({x, y, piece->width, piece->height});
        for (int row = 0; row < piece->height; ++row) {
            float* p = piece->pixel(0, row);
            for (int col = 0; col < piece->width; ++col)
                for (int c = 0; c < 3; ++c) p[3 * col + c] = value(index, c);
        }
    }
    void finish() override { ++finished; }

    std::vector<Piece> pieces;
    int finished = 0;
};

std::vector<std::pair<int, int>> gReports;
int recordProgress(int done, int total, void*) {
    gReports.emplace_back(done, total);
    return 1;
}

int runOn(PositionImage& img, PaintingTuner& tuner) {
    gReports.clear();
    InPlaceJob job;
    job.pixels = img.samples.data();
    job.format = 3;
    job.step = img.step;
    job.width = img.width;
    job.height = img.height;
    job.progress = recordProgress;
    return runInPlaceJob(job, tuner);
}

// Bartlett weight of position k in a window of n: 2k / (n - 1) on the rising half,
// symmetric, 0 at both ends (1 for n = 1).
double bartlett(int k, int n) {
    if (n == 1) return 1.0;
    const int m = std::min(k, n - 1 - k);
    return 2.0 * m / (n - 1);
}

TEST(InPlaceJob, TilesOfThe3000By3000Image) {
    // 3 x 4 tiles of 1536 x 1152: columns at 0, 733, 1464 and rows at 0, 617,
    // 1234, 1848; progress 1, 8, ..., 85 of 100.
    PositionImage img(3000, 3000);
    PaintingTuner tuner;
    ASSERT_EQ(runOn(img, tuner), KELVO_OK);
    std::vector<Piece> expected;
    for (int y : {0, 617, 1234, 1848})
        for (int x : {0, 733, 1464}) expected.push_back({x, y, 1536, 1152});
    EXPECT_EQ(tuner.pieces, expected);
    std::vector<std::pair<int, int>> reports{{1, 100}};
    for (int i = 1; i <= 12; ++i) reports.emplace_back(1 + 7 * i, 100);
    EXPECT_EQ(gReports, reports);
    EXPECT_EQ(tuner.finished, 1);
}

TEST(InPlaceJob, TilesAreBlendedWithTheBartlettWindow) {
    // Every pixel ends as the window-weighted mean of the pieces that cover it
    // (weight b(x) b(y) + 1e-6). 2304 x 100: two tiles of 1920 x 100 at columns 0
    // and 384. 7 x 2304: a 7-pixel-wide column of tiles (not the rounded-up 8) at
    // rows 0, 577 and 1152. 2305 x 9: a 9-row band (not 12).
    struct Case {
        int width, height;
        std::vector<Piece> pieces;
    };
    const Case cases[] = {
        {2304, 100, {{0, 0, 1920, 100}, {384, 0, 1920, 100}}},
        {7, 2304, {{0, 0, 7, 1152}, {0, 577, 7, 1152}, {0, 1152, 7, 1152}}},
        {2305, 9, {{0, 0, 1920, 9}, {385, 0, 1920, 9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        PositionImage img(c.width, c.height);
        PaintingTuner tuner;
        ASSERT_EQ(runOn(img, tuner), KELVO_OK);
        ASSERT_EQ(tuner.pieces, c.pieces);
        double worst = 0.0;  // levels between the result and the exact mean
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    double sum = 0.0, weight = 1e-24;
                    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
                        const Piece& p = c.pieces[i];
                        if (x < p.x || x >= p.x + p.width || y < p.y || y >= p.y + p.height) continue;
                        const double w = bartlett(x - p.x, p.width) * bartlett(y - p.y, p.height) + 1e-6;
                        sum += w * PaintingTuner::value(static_cast<int>(i), ch);
                        weight += w;
                    }
                    const double expected = sum / weight * 32768.0;
                    worst = std::max(worst, std::fabs(img.channel(x, y, ch) - expected));
                }
        EXPECT_LE(worst, 0.51);  // rounded to the nearest level
    }
}

TEST(InPlaceJob, SmallImageIsOnePieceOfEvenSize) {
    PositionImage img(2303, 7);
    PaintingTuner tuner;
    ASSERT_EQ(runOn(img, tuner), KELVO_OK);
    EXPECT_EQ(tuner.pieces, (std::vector<Piece>{{0, 0, 2302, 6}}));
    EXPECT_EQ(gReports, (std::vector<std::pair<int, int>>{{1, 100}}));
    EXPECT_EQ(img.channel(2302, 3, 0), 2302);  // last column kept
    EXPECT_EQ(img.channel(5, 6, 1), 6);        // last row kept
    EXPECT_EQ(img.channel(5, 5, 0), static_cast<int>(std::lround(PaintingTuner::value(0, 0) * 32768.0f)));
}

TEST(InPlaceJob, TileWindowIsBartlettPlusOneMillionth) {
    GIMG<float> window(5, 3);
    makeTileWindow(&window);
    const float bx[5] = {0.0f, 0.5f, 1.0f, 0.5f, 0.0f};
    const float by[3] = {0.0f, 1.0f, 0.0f};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(window.pixel(x, y)[0], bx[x] * by[y] + 1e-6f) << x << ", " << y;
}

}  // namespace
