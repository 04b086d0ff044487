#include "enhance/nl_base.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "support/thread_count.h"

namespace {

// Everything the search hands to TFdoABlock for one reference patch.
struct Call {
    int work;
    int rx, ry, sx, sy;
    float refEnergy;
    std::vector<float> distance;  // windowW x windowH, row-major
};

// A search that records its calls. It can throw at a chosen call or in a chosen
// band's newWork, to follow failures out of the band loop.
class RecordingSearch final : public CNLBase {
public:
    using CNLBase::CNLBase;

    struct Work : NLWork {
        int id;
    };

    std::mutex mutex;
    std::vector<Call> calls;
    std::atomic<int> made{0};
    std::atomic<int> freed{0};
    std::atomic<int> blocks{0};
    int throwAtBlock = -1;    // TFdoABlock call (counted over all bands) that throws 108
    int throwInNewWork = -1;  // newWork call that throws 107
    std::atomic<int> blocksAtFailure{-1};  // blocks counted when the failure was thrown

    NLWork* newWork() override {
        const int id = made++;
        if (id == throwInNewWork) {
            --made;
            blocksAtFailure = blocks.load();
            throw 107;
        }
        auto* w = new Work;
        w->id = id;
        return w;
    }

    int TFdoABlock(NLWork* work, int refX, int refY, int windowX, int windowY, float refEnergy,
                   GIMG<float>* d) override {
        if (const int b = blocks++; b == throwAtBlock) {
            blocksAtFailure = b;
            throw 108;
        }
        Call c{static_cast<Work*>(work)->id, refX, refY, windowX, windowY, refEnergy, {}};
        c.distance.reserve(static_cast<std::size_t>(d->width) * d->height);
        for (int y = 0; y < d->height; ++y)
            for (int x = 0; x < d->width; ++x) c.distance.push_back(*d->pixel(x, y));
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(std::move(c));
        return 0;
    }

    void freeWork(NLWork* work) override {
        if (work == nullptr) return;
        ++freed;
        delete static_cast<Work*>(work);
    }
};

using Planes = std::vector<std::unique_ptr<GIMG<float>>>;

Planes randomPlanes(int count, int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    Planes planes;
    for (int p = 0; p < count; ++p) {
        planes.push_back(std::make_unique<GIMG<float>>(w, h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) *planes.back()->pixel(x, y) = u(rng);
    }
    return planes;
}

std::vector<GIMG<float>*> pointers(const Planes& planes) {
    std::vector<GIMG<float>*> v;
    for (const auto& p : planes) v.push_back(p.get());
    return v;
}

double at(const GIMG<float>& g, int x, int y) { return *g.pixel(x, y); }

// Sum over the guides of the squared differences between the patches at (ax, ay)
// and (bx, by); also the two energies summed over the guides.
struct Brute {
    double distance, energyA, energyB;
};
Brute brute(const Planes& guides, int pw, int ph, int ax, int ay, int bx, int by) {
    Brute r{0.0, 0.0, 0.0};
    for (const auto& g : guides)
        for (int j = 0; j < ph; ++j)
            for (int i = 0; i < pw; ++i) {
                const double a = at(*g, ax + i, ay + j), b = at(*g, bx + i, by + j);
                r.distance += (a - b) * (a - b);
                r.energyA += a * a;
                r.energyB += b * b;
            }
    return r;
}

// Reference grid of the search: for every window row y and column x, the window
// origin and the four references, as (rx, ry, sx, sy).
using Ref = std::tuple<int, int, int, int>;
std::multiset<Ref> expectedGrid(int W, int H, int pw, int ph, int sX, int sY, int wW, int wH) {
    std::multiset<Ref> refs;
    const int offX = (wW - pw - sX) / 2, offY = (wH - ph - sY) / 2;
    for (int y = 0; y < H - sY + 1; y += 2 * sY)
        for (int x = 0; x <= W - 2 * sX; x += sX) {
            const int sx = std::clamp(x - offX, 0, W - wW), sy = std::clamp(y - offY, 0, H - wH);
            for (int a = 0; a < 2; ++a)
                for (int c = 0; c < 2; ++c)
                    refs.insert({std::min(x + c * sX, W - pw), std::min(y + a * sY, H - ph), sx, sy});
        }
    return refs;
}

using kelvo_test::ThreadCount;

}  // namespace

// ---- distances -------------------------------------------------------------------------

TEST(NLBaseSearch, DistanceMapsEqualBruteForceSquaredDistances) {
    struct Case {
        int w, h, patch, window, guides;
    };
    const Case cases[] = {
        {40, 36, 4, 16, 1},
        {37, 29, 5, 15, 2},  // odd sizes, odd transform width
        {16, 16, 4, 16, 3},  // guide exactly the window: every origin (0, 0)
        {51, 23, 6, 20, 3},  // clamps at the right and bottom edges
        {93, 31, 4, 16, 2},  // rows of more references than one shared-product call makes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " patch " << c.patch << " window " << c.window
                                        << " guides " << c.guides);
        Planes guides = randomPlanes(c.guides, c.w, c.h, 11u + static_cast<unsigned>(c.w));
        // An exact copy of a patch, so that one candidate matches at distance 0.
        for (const auto& g : guides)
            for (int j = 0; j < c.patch; ++j)
                for (int i = 0; i < c.patch; ++i) *g->pixel(c.w - c.patch + i, j) = *g->pixel(i, c.h - c.patch + j);
        RecordingSearch s(c.patch, c.window);
        auto ptr = pointers(guides);
        ASSERT_EQ(s.proc(ptr.data(), c.guides), 0);
        ASSERT_FALSE(s.calls.empty());
        const int wW = s.windowW, wH = s.windowH, pw = s.patchW, ph = s.patchH;
        double worst = 0.0;
        for (const auto& call : s.calls) {
            if (c.w == c.window && c.h == c.window) {
                EXPECT_EQ(call.sx, 0);
                EXPECT_EQ(call.sy, 0);
            }
            ASSERT_GE(call.rx - call.sx, 0);
            ASSERT_LE(call.rx - call.sx, wW - pw);
            ASSERT_GE(call.ry - call.sy, 0);
            ASSERT_LE(call.ry - call.sy, wH - ph);
            const Brute self = brute(guides, pw, ph, call.rx, call.ry, call.rx, call.ry);
            EXPECT_NEAR(call.refEnergy, self.energyA, 1e-5 * self.energyA);
            for (int v = 0; v < wH; ++v)
                for (int u = 0; u < wW; ++u) {
                    const float d = call.distance[static_cast<std::size_t>(v) * wW + u];
                    if (u > wW - pw || v > wH - ph) {
                        ASSERT_EQ(d, call.refEnergy) << "outside the search region at " << u << "," << v;
                        continue;
                    }
                    const Brute b = brute(guides, pw, ph, call.rx, call.ry, call.sx + u, call.sy + v);
                    const double err = std::fabs(d - b.distance) / (b.energyA + b.energyB);
                    worst = std::max(worst, err);
                    ASSERT_LE(err, 2e-6) << "ref " << call.rx << "," << call.ry << " cand " << call.sx + u << ","
                                         << call.sy + v << ": " << d << " vs " << b.distance;
                }
        }
        RecordProperty("worst_relative_error_x1e9", static_cast<int>(worst * 1e9));
    }
}

TEST(NLBaseSearch, PatchEnergiesStayExactAtTheFarCornerOfALargeBlock) {
    // A 1040 x 1040 luma-like plane: a single-precision summed-area table of its
    // squares reaches about 2.6e5 there and loses the energies.
    const int n = 1040, p = 8;
    GIMG<float> g(n, n);
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            *g.pixel(x, y) = 0.45f + 0.1f * std::sin(0.05f * x) * std::cos(0.03f * y) + noise(rng);
    RecordingSearch s(p, 32);
    GIMG<float>* guides[1] = {&g};
    s.allocSSI(n, n, 1);
    s.computeSSI(guides);
    const int positions[][2] = {{n - p, n - p}, {n - p - 1, n - p}, {n - p, n - 2 * p}, {517, 1000},
                                {0, 0},         {3, n - p}};
    for (const auto& pos : positions) {
        double e = 0.0;
        for (int j = 0; j < p; ++j)
            for (int i = 0; i < p; ++i) e += at(g, pos[0] + i, pos[1] + j) * at(g, pos[0] + i, pos[1] + j);
        EXPECT_NEAR(s.patchEnergy(0, pos[0], pos[1]), e, 1e-6 * e) << pos[0] << "," << pos[1];
    }
}

// ---- reference grid and bands ------------------------------------------------------------

TEST(NLBaseSearch, BandsVisitEveryReferenceOfTheGridOnceWhateverTheThreadCount) {
    struct Case {
        int w, h, patch, window, step;
    };
    const Case cases[] = {
        {64, 40, 8, 32, 4},  // the reference columns of the 64-wide example
        {45, 77, 4, 12, 0},  // odd sizes, default step (1); many bands
        {20, 20, 6, 20, 0},  // one window row: one band
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " patch " << c.patch);
        std::vector<std::vector<float>> firstMaps;
        int firstMade = -1;
        for (int threads : {1, 2, 3, 5, 8, 12}) {
            SCOPED_TRACE(testing::Message() << threads << " threads");
            ThreadCount tc(threads);
            Planes guides = randomPlanes(1, c.w, c.h, 3u);
            RecordingSearch s(c.patch, c.window);
            if (c.step > 0) s.stepX = s.stepY = c.step;
            auto ptr = pointers(guides);
            ASSERT_EQ(s.proc(ptr.data(), 1), 0);
            EXPECT_EQ(s.made.load(), s.freed.load());
            // The bands depend on the image alone.
            if (firstMade < 0) firstMade = s.made.load();
            EXPECT_EQ(s.made.load(), firstMade);

            std::multiset<Ref> got;
            std::map<int, std::pair<int, int>> rowsOfWork;  // record -> first and last reference row
            for (const auto& call : s.calls) {
                got.insert({call.rx, call.ry, call.sx, call.sy});
                auto [it, fresh] = rowsOfWork.emplace(call.work, std::make_pair(call.ry, call.ry));
                if (!fresh) {
                    it->second.first = std::min(it->second.first, call.ry);
                    it->second.second = std::max(it->second.second, call.ry);
                }
            }
            // Each band holds one run of rows; runs do not interleave.
            for (const auto& [a, ra] : rowsOfWork)
                for (const auto& [b, rb] : rowsOfWork)
                    if (a != b) {
                        EXPECT_TRUE(ra.second <= rb.first || rb.second <= ra.first) << a << " and " << b;
                    }
            EXPECT_EQ(got, expectedGrid(c.w, c.h, s.patchW, s.patchH, s.stepX, s.stepY, s.windowW, s.windowH));

            // Same distance maps, in the same order per reference, with any thread count.
            std::vector<Call> sorted = s.calls;
            std::sort(sorted.begin(), sorted.end(), [](const Call& a, const Call& b) {
                return std::tie(a.ry, a.rx, a.sx, a.sy) < std::tie(b.ry, b.rx, b.sx, b.sy);
            });
            std::vector<std::vector<float>> maps;
            for (const auto& call : sorted) maps.push_back(call.distance);
            if (firstMaps.empty())
                firstMaps = maps;
            else
                EXPECT_TRUE(maps == firstMaps);

            if (c.w == 64 && threads == 1) {
                std::vector<int> row0;
                for (const auto& call : s.calls)
                    if (call.ry == 0) row0.push_back(call.rx);
                std::vector<int> want = {0};
                for (int x = 4; x <= 52; x += 4) want.insert(want.end(), {x, x});
                want.insert(want.end(), {56, 56, 56});
                EXPECT_EQ(row0, want);
            }
        }
    }
}

// ---- refusals and failures -------------------------------------------------------------------

TEST(NLBaseSearch, RefusedCallsReturnTheirStatusAndCallNothing) {
    Planes ok = randomPlanes(3, 24, 20, 1u);
    Planes small = randomPlanes(1, 15, 20, 2u);
    Planes other = randomPlanes(1, 24, 21, 3u);
    struct Case {
        const char* what;
        std::vector<GIMG<float>*> guides;
        int count;
        int status;
        void (*tweak)(CNLBase&);
    };
    const Case cases[] = {
        {"no guide", {ok[0].get()}, 0, 4, nullptr},
        {"four guides", {ok[0].get(), ok[1].get(), ok[2].get(), ok[0].get()}, 4, 4, nullptr},
        {"null guide", {ok[0].get(), nullptr}, 2, 4, nullptr},
        {"guide narrower than the window", {small[0].get()}, 1, 4, nullptr},
        {"guides of two sizes", {ok[0].get(), other[0].get()}, 2, 2, nullptr},
        {"step 0", {ok[0].get()}, 1, 4, [](CNLBase& s) { s.stepX = 0; }},
        {"window below patch + step", {ok[0].get()}, 1, 4, [](CNLBase& s) { s.windowH = s.patchH + s.stepY - 1; }},
        {"plans of another window", {ok[0].get()}, 1, 4, [](CNLBase& s) { s.setDefaults(); }},
    };
    for (const auto& c : cases) {
        RecordingSearch s(4, 16);
        if (c.tweak != nullptr) c.tweak(s);
        std::vector<GIMG<float>*> g = c.guides;
        EXPECT_EQ(s.proc(g.data(), c.count), c.status) << c.what;
        EXPECT_EQ(s.made.load(), 0) << c.what;
        EXPECT_TRUE(s.calls.empty()) << c.what;
    }
    // makePlans after setDefaults makes the object usable again.
    RecordingSearch s(4, 16);
    s.setDefaults();
    s.makePlans();
    Planes big = randomPlanes(1, 40, 40, 4u);
    auto ptr = pointers(big);
    EXPECT_EQ(s.proc(ptr.data(), 1), 0);
    EXPECT_FALSE(s.calls.empty());
}

TEST(NLBaseSearch, AnExceptionInABandReachesTheCallerAndEveryRecordIsFreed) {
    Planes guides = randomPlanes(2, 48, 80, 9u);
    auto ptr = pointers(guides);
    for (int threads : {1, 4}) {
        ThreadCount tc(threads);
        {
            RecordingSearch s(4, 16);
            s.throwAtBlock = 30;
            try {
                s.proc(ptr.data(), 2);
                ADD_FAILURE() << "no exception";
            } catch (int e) {
                EXPECT_EQ(e, 108);
            }
            EXPECT_EQ(s.made.load(), s.freed.load());
            // A bound with room for scheduling: the other bands finish what they
            // had started, but do not run on to the end.
            EXPECT_LT(s.blocks.load(), s.blocksAtFailure.load() + 5000)
                << "the bands go on after a failure (of about 7500 blocks)";
        }
        {
            RecordingSearch s(4, 16);
            s.throwInNewWork = 1;
            try {
                s.proc(ptr.data(), 2);
                ADD_FAILURE() << "no exception";
            } catch (int e) {
                EXPECT_EQ(e, 107);
            }
            EXPECT_EQ(s.made.load(), s.freed.load());
        }
    }
    // The object stays usable.
    RecordingSearch s(4, 16);
    EXPECT_EQ(s.proc(ptr.data(), 2), 0);
}

// On a team larger than the band count the threads share the searches, which run
// ahead of the TFdoABlock calls: a failure still stops every band, frees every
// record and reaches the caller unchanged, whatever the team size.
TEST(NLBaseSearch, FailuresReachTheCallerWhenTheSearchRunsAhead) {
    Planes guides = randomPlanes(2, 48, 80, 9u);
    auto ptr = pointers(guides);
    struct Case {
        int threads, throwAtBlock, throwInNewWork, error;
    };
    const Case cases[] = {{8, 30, -1, 108},  {8, 0, -1, 108},     {8, -1, 1, 107},
                          {12, -1, 3, 107}, {12, 2000, -1, 108}, {5, 700, -1, 108}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.threads << " threads, block " << c.throwAtBlock);
        ThreadCount tc(c.threads);
        RecordingSearch s(4, 16);
        s.throwAtBlock = c.throwAtBlock;
        s.throwInNewWork = c.throwInNewWork;
        try {
            s.proc(ptr.data(), 2);
            ADD_FAILURE() << "no exception";
        } catch (int e) {
            EXPECT_EQ(e, c.error);
        }
        EXPECT_EQ(s.made.load(), s.freed.load());
        // Other bands may finish the blocks they had started when the failure
        // came (how many depends on scheduling); running on to the end would
        // make about 7500 in all.
        ASSERT_GE(s.blocksAtFailure.load(), 0);
        EXPECT_LT(s.blocks.load(), s.blocksAtFailure.load() + 5000)
            << "the bands go on after a failure (at block " << s.blocksAtFailure.load() << " of about 7500)";
        s.throwAtBlock = s.throwInNewWork = -1;
        EXPECT_EQ(s.proc(ptr.data(), 2), 0);  // the object stays usable
        EXPECT_EQ(s.made.load(), s.freed.load());
    }
}

TEST(NLBaseSearch, ConstructionRefusesGeometriesWithoutPlans) {
    EXPECT_THROW({ RecordingSearch s(0, 16); }, int);
    EXPECT_THROW({ RecordingSearch s(4, 0); }, int);
    try {
        RecordingSearch s(4, -3);
        ADD_FAILURE() << "no exception";
    } catch (int e) {
        EXPECT_EQ(e, 106);
    }
}
