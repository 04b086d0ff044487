// Plane records and plane routines: storage rules, reallocation, border
// replication and copying, copies and conversions.
#include "image/plane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "image/plane_routines.h"

namespace {

// Gives writable access to sample x of row y; a const record still hands out non-const samples, so
// the tests write through it freely.
template <typename T>
T& at(const Plane<T>& p, int x, int y) {
    return p.row(y)[x];
}

// Same as the one-plane helper, but picks plane k (0 to 2) of a three-plane record before taking
// row y.
template <typename T>
T& at(const Planes3<T>& p, int k, int x, int y) {
    return p.row(k, y)[x];
}

// Fills every sample of a plane (samplesPerPixel samples a pixel) from a generator.
template <typename T, typename Gen>
void fill(const Plane<T>& p, Gen gen, int samplesPerPixel = 1) {
    // Each row gets width times samplesPerPixel samples, so for a packed three-sample plane of
    // width 3 the generator sees x from 0 to 8; the generator's int result is cast to T.
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width * samplesPerPixel; ++x) p.row(y)[x] = static_cast<T>(gen(x, y));
}

// Turns pointers into integers so that the tests can check alignment and the byte distance between
// planes.
std::uintptr_t addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// ---- records ------------------------------------------------------------------

TEST(PlaneRecord, AllocationFollowsTheStorageRules) {
    // Rows are padded to a multiple of 32 bytes and the three planes lie back to back in one
    // block: 5 bytes round up to a 32-byte step, and 4 rows of 32 bytes put plane1 at 128 and
    // plane2 at 256.
    Planes3<unsigned char> p3(5, 4);
    EXPECT_EQ(p3.step, 32);
    EXPECT_EQ(addr(p3.plane1) - addr(p3.plane0), 128u);
    EXPECT_EQ(addr(p3.plane2) - addr(p3.plane0), 256u);
    EXPECT_EQ(addr(p3.plane0) % 32, 0u);

    // 9 floats are 36 bytes, which rounds up to a 64-byte step.
    Plane<float> f(9, 2);
    EXPECT_EQ(f.step, 64);
    EXPECT_EQ(addr(f.data) % 32, 0u);

    // The third argument is samples per pixel: 11 pixels of 3 shorts are 66 bytes, padded to 96,
    // while width still counts pixels.
    Plane<short> packed(11, 3, 3);  // packed three-sample rows: 66 bytes -> 96
    EXPECT_EQ(packed.step, 96);
    EXPECT_EQ(packed.width, 11);

    // 3 samples round to a 32-byte step, and plane3 starts after three planes of 2 rows each.
    Planes4 p4(3, 2);
    EXPECT_EQ(p4.step, 32);
    EXPECT_EQ(addr(p4.plane3) - addr(p4.plane0), 3u * 2 * 32);
}

// A zero width or height allocates nothing but keeps the requested sizes.
TEST(PlaneRecord, ZeroAreaHoldsNoStorageAndKeepsItsSize) {
    Plane<short> p(0, 7);
    EXPECT_EQ(p.data, nullptr);
    EXPECT_EQ(p.step, 0);
    EXPECT_EQ(p.width, 0);
    EXPECT_EQ(p.height, 7);
    // Releasing a record that holds no block leaves its sizes alone, unlike the release further
    // down.
    p.release();  // nothing to free: the size stays
    EXPECT_EQ(p.height, 7);

    Planes3<float> q(6, 0);
    EXPECT_EQ(q.plane0, nullptr);
    EXPECT_EQ(q.plane2, nullptr);
    EXPECT_EQ(q.width, 6);

    // Releasing a record that holds a block clears the pointer and all three sizes.
    Plane<float> r(3, 3);
    r.release();
    EXPECT_EQ(r.data, nullptr);
    EXPECT_EQ(r.width, 0);
    EXPECT_EQ(r.height, 0);
    EXPECT_EQ(r.step, 0);
}

TEST(PlaneRecord, FailedAllocationThrowsMemoryExceptionAndLeavesTheRecordEmpty) {
    // A negative width must throw MemoryException from the constructor.
    try {
        Plane<float> p(-3, 4);
        ADD_FAILURE() << "no exception";
    } catch (const MemoryException&) {
    }
    // Rows that do not fit an int step, and row counts past int (3 x height).
    EXPECT_THROW(Plane<float>(1 << 29, 1), MemoryException);
    // 2^29 floats are 2^31 bytes, more than an int step can hold; here the step is small, but 3
    // planes of 2^30 rows are past the int range.
    EXPECT_THROW(Planes3<unsigned char>(4, 1 << 30), MemoryException);

    // A failed reallocate frees the old block first, then records the requested sizes with no
    // storage behind them.
    Plane<unsigned char> q(4, 4);
    EXPECT_THROW(q.reallocate(-1, 2), MemoryException);
    EXPECT_EQ(q.data, nullptr);  // the old block is gone
    EXPECT_EQ(q.step, 0);
    EXPECT_EQ(q.width, -1);
    EXPECT_EQ(q.height, 2);
}

// Moves take the block without copying it and leave the source empty with zero width.
TEST(PlaneRecord, MovesTransferOwnership) {
    Plane<float> a(4, 3);
    float* block = a.data;
    Plane<float> b(std::move(a));
    EXPECT_EQ(b.data, block);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.width, 0);
    Plane<float> c(2, 2);
    // Move assignment frees the destination's own 2 by 2 block before taking over the 4 by 3 one.
    c = std::move(b);  // c's own block is freed
    EXPECT_EQ(c.data, block);
    EXPECT_EQ(c.width, 4);

    Planes3<short> p(3, 3);
    short* p2 = p.plane2;
    Planes3<short> q(std::move(p));
    EXPECT_EQ(q.plane2, p2);
    EXPECT_EQ(p.plane0, nullptr);
}

// ensureSize keeps the block when the size already matches and reallocates otherwise; contents
// only survive in the first case.
TEST(PlaneRecord, ReallocateAndEnsureSize) {
    Plane<float> p(5, 5);
    fill(p, [](int x, int y) { return x + 10 * y; });
    float* block = p.data;
    p.ensureSize(5, 5);  // same size: block and contents kept
    EXPECT_EQ(p.data, block);
    EXPECT_EQ(at(p, 4, 4), 44.0f);

    // 7 floats are 28 bytes, so the new step is 32.
    p.ensureSize(7, 2);
    EXPECT_EQ(p.width, 7);
    EXPECT_EQ(p.height, 2);
    EXPECT_EQ(p.step, 32);
    ASSERT_NE(p.data, nullptr);

    // A zero width drops the storage, as in the constructor.
    p.ensureSize(0, 2);
    EXPECT_EQ(p.data, nullptr);
    EXPECT_EQ(p.width, 0);

    Planes3<unsigned char> q(2, 2);
    // 40 bytes pad to 64, and each plane spans 3 rows of 64 bytes.
    q.reallocate(40, 3);
    EXPECT_EQ(q.step, 64);
    EXPECT_EQ(addr(q.plane1) - addr(q.plane0), 3u * 64);

    Plane<short> s(3, 3);
    // 3 pixels of 3 shorts are 18 bytes, which still fit the 32-byte step of the unpacked 3 by 3
    // plane.
    s.reallocate(3, 3, 3);  // same size, packed rows this time
    EXPECT_EQ(s.step, 32);
}

// ---- fill ---------------------------------------------------------------------

TEST(PlaneFill, EverySampleOfTheAreaIsSet) {
    // Widths are picked so that byte rows of 33 run past one 32-sample run; every sample must take
    // the value and each call returns 0.
    Plane<float> f(5, 3);
    EXPECT_EQ(fillPlane(1.5f, f), 0);
    Plane<unsigned char> b(33, 2);
    EXPECT_EQ(fillPlane(static_cast<unsigned char>(200), b), 0);
    Plane<short> s(4, 4);
    EXPECT_EQ(fillPlane(static_cast<short>(-7), s), 0);
    Planes3<float> p(3, 2);
    EXPECT_EQ(fillPlanes3(-2.0f, p), 0);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 5; ++x) EXPECT_EQ(at(f, x, y), 1.5f);
        for (int x = 0; x < 33; ++x) EXPECT_EQ(at(b, x, y), 200);
        for (int x = 0; x < 4; ++x) EXPECT_EQ(at(s, x, y), -7);
        for (int k = 0; k < 3; ++k)
            for (int x = 0; x < 3; ++x) EXPECT_EQ(at(p, k, x, y), -2.0f);
    }
    // A default record has no storage, and filling it gives a negative status instead of a throw.
    Plane<float> empty;
    EXPECT_LT(fillPlane(0.0f, empty), 0);  // the kit's status passes through
}

// ---- borders ------------------------------------------------------------------

struct Margins {
    // Widths in samples of the margins to overwrite; the rest of the plane is the inner area.
    int top, bottom, left, right;
};

// Expected value at (x, y): the inner sample nearest to it.
template <typename T>
T nearestInner(const std::vector<T>& ref, int w, int h, Margins m, int x, int y) {
    // Clamping into the inner rectangle gives the nearest inner sample: on a 13-wide plane with
    // right margin 1, x 12 maps to 11.
    const int cx = std::clamp(x, m.left, w - m.right - 1);
    const int cy = std::clamp(y, m.top, h - m.bottom - 1);
    return ref[static_cast<std::size_t>(cy) * w + cx];
}

template <typename T>
std::vector<T> snapshot(T* base, int step, int w, int h) {
    // Copies the w by h area into a tightly packed vector, so that later writes to the plane
    // cannot change the reference.
    std::vector<T> v(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v[static_cast<std::size_t>(y) * w + x] = plane_detail::offsetBytes(base, std::ptrdiff_t{y} * step)[x];
    return v;
}

template <typename T>
void expectReplicated(T* base, int step, const std::vector<T>& before, int w, int h, Margins m) {
    // Every sample, inner ones included, must equal the nearest inner sample of the snapshot taken
    // before replication.
    const std::vector<T> after = snapshot(base, step, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(after[static_cast<std::size_t>(y) * w + x], nearestInner(before, w, h, m, x, y))
                << "x " << x << " y " << y;
}

// With margins {0, 1, 0, 1} on a 13 by 11 plane the corner (12, 10) takes the value at (11, 9).
const Margins kMarginCases[] = {
    {0, 1, 0, 1},  // last row and column from their neighbours; corner from (w-2, h-2)
    {2, 3, 1, 4},  // asymmetric
    {1, 0, 3, 0},  // top and left only
    {0, 0, 0, 0},  // nothing
    {4, 4, 4, 4},
};

// The same margins are checked on bytes, shorts and each plane of three-plane records, with random
// contents from a fixed seed so that failures repeat.
TEST(PlaneBorder, ReplicateBorderMakesEveryMarginTheNearestInnerSample) {
    std::mt19937 rng(7);
    for (const Margins& m : kMarginCases) {
        SCOPED_TRACE(::testing::Message() << m.top << " " << m.bottom << " " << m.left << " " << m.right);
        Plane<unsigned char> b(13, 11);
        fill(b, [&](int, int) { return rng() & 255; });
        auto before8 = snapshot(b.data, b.step, 13, 11);
        replicateBorder(b, m.top, m.bottom, m.left, m.right);
        expectReplicated(b.data, b.step, before8, 13, 11, m);

        Plane<short> s(10, 9);
        fill(s, [&](int, int) { return static_cast<int>(rng() % 65536) - 32768; });
        auto before16 = snapshot(s.data, s.step, 10, 9);
        replicateBorder(s, m.top, m.bottom, m.left, m.right);
        expectReplicated(s.data, s.step, before16, 10, 9, m);

        Planes3<float> p(12, 10);
        std::vector<float> beforeF[3];
        for (int k = 0; k < 3; ++k) {
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 12; ++x) at(p, k, x, y) = static_cast<float>(rng() % 1000) / 7.0f;
            beforeF[k] = snapshot(p.plane(k), p.step, 12, 10);
        }
        replicateBorder(p, m.top, m.bottom, m.left, m.right);
        for (int k = 0; k < 3; ++k) expectReplicated(p.plane(k), p.step, beforeF[k], 12, 10, m);

        Planes3<unsigned char> q(9, 12);
        std::vector<unsigned char> beforeQ[3];
        for (int k = 0; k < 3; ++k) {
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 9; ++x) at(q, k, x, y) = static_cast<unsigned char>(rng());
            beforeQ[k] = snapshot(q.plane(k), q.step, 9, 12);
        }
        replicateBorder(q, m.top, m.bottom, m.left, m.right);
        for (int k = 0; k < 3; ++k) expectReplicated(q.plane(k), q.step, beforeQ[k], 9, 12, m);
    }
}

// replicateMargins takes left, right, top, bottom while replicateBorder takes top, bottom, left,
// right; the Margins fields are passed in each routine's order.
TEST(PlaneBorder, ReplicateMarginsMatchesReplicateBorder) {
    // Only the inner area is meaningful: margins hold garbage beforehand.
    std::mt19937 rng(11);
    // The cases include margins of 8 on a 27 by 21 plane, wider than in the other test.
    const Margins cases[] = {{8, 8, 8, 8}, {0, 1, 0, 1}, {3, 1, 2, 5}, {0, 0, 6, 0}};
    for (const Margins& m : cases) {
        SCOPED_TRACE(::testing::Message() << m.top << " " << m.bottom << " " << m.left << " " << m.right);
        Plane<float> p(27, 21);
        fill(p, [&](int, int) { return static_cast<float>(rng() % 5000) * 0.25f; });
        auto before = snapshot(p.data, p.step, 27, 21);
        replicateMargins(p, m.left, m.right, m.top, m.bottom);  // note the argument order
        expectReplicated(p.data, p.step, before, 27, 21, m);
    }
}

// Only the outer band of the source, cols columns and rows rows deep on each side, is written to
// the destination, at the same coordinates.
TEST(PlaneBorder, CopyBorderCopiesTheOuterBandOnly) {
    Plane<short> src(9, 7);
    fill(src, [](int x, int y) { return 100 * y + x; });
    Plane<short> dst(11, 8);  // larger than the source: bands land at the source's places
    fillPlane(static_cast<short>(-1), dst);
    const int cols = 2;
    const int rows = 1;
    EXPECT_EQ(copyBorder(src, dst, cols, rows), 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 11; ++x) {
            const bool inSrc = x < 9 && y < 7;
            // With cols 2 and rows 1 on a 9 by 7 source the band is x below 2 or from 7, and y 0
            // or 6; destination samples outside the source keep -1.
            const bool band = inSrc && (y < rows || y >= 7 - rows || x < cols || x >= 9 - cols);
            EXPECT_EQ(at(dst, x, y), band ? at(src, x, y) : -1) << x << "," << y;
        }

    Plane<float> fs(6, 6);
    fill(fs, [](int x, int y) { return 0.5f * x - y; });
    Plane<float> fd(6, 6);
    fillPlane(9.0f, fd);
    // Bands of 3 on a 6 by 6 plane meet in the middle, so the whole plane is copied.
    copyBorder(fs, fd, 3, 3);  // bands covering the whole plane
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(at(fd, x, y), at(fs, x, y));

    Plane<unsigned char> bs(5, 4);
    fill(bs, [](int x, int y) { return 10 * y + x; });
    Plane<unsigned char> bd(5, 4);
    fillPlane(static_cast<unsigned char>(255), bd);
    // With no band rows only the first and last columns copy: (0, 2) takes 20 and (4, 3) takes 34,
    // while (2, 0) stays 255.
    copyBorder(bs, bd, 1, 0);
    EXPECT_EQ(at(bd, 0, 2), 20);
    EXPECT_EQ(at(bd, 4, 3), 34);
    EXPECT_EQ(at(bd, 2, 0), 255);
}

// ---- copy ---------------------------------------------------------------------

TEST(PlaneCopy, CopyImageKeepsReplacesOrAllocatesTheDestination) {
    // copyImage keeps a destination of the same size, reallocates one of another size, and
    // allocates an empty one; all three end up equal to the source.
    Plane<float> src(6, 4);
    fill(src, [](int x, int y) { return x * 0.5f + y; });

    Plane<float> same(6, 4);
    float* kept = same.data;
    EXPECT_EQ(copyImage(src, same), 0);
    EXPECT_EQ(same.data, kept);

    Plane<float> other(3, 9);
    EXPECT_EQ(copyImage(src, other), 0);
    EXPECT_EQ(other.width, 6);
    EXPECT_EQ(other.height, 4);

    Plane<float> empty;
    EXPECT_EQ(copyImage(src, empty), 0);
    ASSERT_NE(empty.data, nullptr);

    for (const Plane<float>* d : {&same, &other, &empty})
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) ASSERT_EQ(at(*d, x, y), at(src, x, y));

    Plane<float> zero(0, 3);
    // A zero-area source leaves the destination without storage but with the source's 0 by 3 size.
    copyImage(zero, other);  // zero-area source: destination left without storage
    EXPECT_EQ(other.data, nullptr);
    EXPECT_EQ(other.width, 0);
    EXPECT_EQ(other.height, 3);

    Plane<short> s(5, 2);
    fill(s, [](int x, int y) { return -x * y; });
    Plane<short> sd;
    copyImage(s, sd);
    EXPECT_EQ(at(sd, 4, 1), -4);
    Plane<unsigned char> b(40, 2);
    fill(b, [](int x, int y) { return x + y; });
    Plane<unsigned char> bd(40, 2);
    copyImage(b, bd);
    // At (39, 1) the byte plane holds 39 plus 1.
    EXPECT_EQ(at(bd, 39, 1), 40);
}

// Each plane is copied separately: plane k holds values from 1000 times k, so a mix-up between
// planes shows.
TEST(PlaneCopy, CopyImageOfThreePlanesCopiesEachPlane) {
    Planes3<short> src(7, 3);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 7; ++x) at(src, k, x, y) = static_cast<short>(1000 * k + 10 * y + x);
    Planes3<short> dst(7, 3);
    short* kept = dst.plane0;
    EXPECT_EQ(copyImage(src, dst), 0);
    EXPECT_EQ(dst.plane0, kept);
    Planes3<short> fresh;
    copyImage(src, fresh);
    EXPECT_EQ(fresh.width, 7);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 7; ++x) {
                ASSERT_EQ(at(dst, k, x, y), at(src, k, x, y));
                ASSERT_EQ(at(fresh, k, x, y), at(src, k, x, y));
            }

    Planes3<float> fs(2, 2);
    fillPlanes3(3.0f, fs);
    Planes3<float> fd(5, 5);
    // A larger destination is cut down to the 2 by 2 source.
    copyImage(fs, fd);
    EXPECT_EQ(fd.width, 2);
    EXPECT_EQ(at(fd, 2, 1, 1), 3.0f);
    Planes3<unsigned char> bs(3, 1);
    for (int k = 0; k < 3; ++k) at(bs, k, 2, 0) = static_cast<unsigned char>(k + 1);
    Planes3<unsigned char> bd;
    copyImage(bs, bd);
    EXPECT_EQ(at(bd, 2, 2, 0), 3);
}

// ---- convert ------------------------------------------------------------------

TEST(PlaneConvert, FloatToSixteenBitRoundsHalfToEvenAndSaturates) {
    // Halves round to even, so 2.5 gives 2 and 3.5 gives 4, and values saturate at the target
    // type's limits: 32767.5 gives 32768 as unsigned but 32767 as signed; 0.49999997 must give 0.
    const float in[] = {2.5f, 3.5f, -2.5f, 40000.0f, -40000.0f, 0.49999997f, -0.5f, 32767.5f};
    const short toShort[] = {2, 4, -2, 32767, -32768, 0, 0, 32767};
    const unsigned short toUshort[] = {2, 4, 0, 40000, 0, 0, 0, 32768};
    constexpr int n = 8;

    Plane<float> f(n, 1);
    for (int i = 0; i < n; ++i) at(f, i, 0) = in[i];
    Plane<short> s;
    EXPECT_EQ(convertImage(f, s), 0);
    for (int i = 0; i < n; ++i) EXPECT_EQ(at(s, i, 0), toShort[i]) << in[i];

    // Packed: three samples a pixel, the same table across the samples.
    Plane<float> packed(3, 2, 3);
    // The packed row holds 9 samples, so sample 8 reuses in[0] and its expected value is
    // toShort[0].
    for (int i = 0; i < 9; ++i) packed.row(0)[i] = in[i % n];
    // The second row tests the unsigned limits: 65535.5 rounds to 65536 and saturates to 65535,
    // 65534.5 rounds to even 65534, and -1 gives 0 unsigned but -1 signed.
    const float more[] = {-1.0f, 70000.0f, 65535.5f, 1.5f, 0.5f, 65534.5f, -0.0f, 7.0f, 8.5f};
    for (int i = 0; i < 9; ++i) packed.row(1)[i] = more[i];
    Plane<unsigned short> pu;
    EXPECT_EQ(convertImage(packed, pu, packed3), 0);
    EXPECT_EQ(pu.width, 3);
    Plane<short> ps;
    EXPECT_EQ(convertImage(packed, ps, packed3), 0);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(pu.row(0)[i], toUshort[i % n]) << i;
        EXPECT_EQ(ps.row(0)[i], toShort[i % n]) << i;
    }
    const unsigned short moreU[] = {0, 65535, 65535, 2, 0, 65534, 0, 7, 8};
    const short moreS[] = {-1, 32767, 32767, 2, 0, 32767, 0, 7, 8};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(pu.row(1)[i], moreU[i]) << more[i];
        EXPECT_EQ(ps.row(1)[i], moreS[i]) << more[i];
    }

    Planes3<float> p3(n, 1);
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < n; ++i) at(p3, k, i, 0) = in[(i + k) % n];
    // The 1 by 1 destination is reallocated to the source's width of 8.
    Planes3<short> s3(1, 1);
    EXPECT_EQ(convertImage(p3, s3), 0);
    EXPECT_EQ(s3.width, n);
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < n; ++i) EXPECT_EQ(at(s3, k, i, 0), toShort[(i + k) % n]);
}

// Every short and unsigned short fits a float exactly, so the results are compared for equality.
TEST(PlaneConvert, IntegerToFloatIsExactAndPlanesPackInOrder) {
    Plane<short> s(4, 2);
    fill(s, [](int x, int y) { return x == 0 ? -32768 : (x == 1 ? 32767 : 7 * y - x); });
    Plane<float> f;
    EXPECT_EQ(convertImage(s, f), 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(at(f, x, y), static_cast<float>(at(s, x, y)));

    Plane<unsigned short> pu(3, 2, 3);
    fill(pu, [](int x, int y) { return x == 0 && y == 0 ? 65535 : 1000 * y + x; }, 3);
    // A 32-byte row holds 8 floats but 3 packed pixels need 9 floats, 36 bytes, so the conversion
    // must widen the step to 64.
    Plane<float> pf(3, 2);  // same size, but its 32-byte rows cannot hold 3 packed pixels
    EXPECT_EQ(convertImage(pu, pf, packed3), 0);
    EXPECT_EQ(pf.step, 64);
    for (int y = 0; y < 2; ++y)
        for (int i = 0; i < 9; ++i) EXPECT_EQ(pf.row(y)[i], static_cast<float>(pu.row(y)[i]));
    EXPECT_EQ(pf.row(0)[0], 65535.0f);

    Planes3<short> s3(3, 2);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) at(s3, k, x, y) = static_cast<short>(-100 * k + 10 * y + x);
    Planes3<float> f3;
    EXPECT_EQ(convertImage(s3, f3), 0);
    Plane<short> packedS;
    EXPECT_EQ(convertImage(s3, packedS, packed3), 0);
    EXPECT_EQ(packedS.width, 3);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                EXPECT_EQ(at(f3, k, x, y), static_cast<float>(at(s3, k, x, y)));
                // Packing puts plane k at sample k of each pixel, so pixel x of plane k lands at
                // index 3 times x plus k.
                EXPECT_EQ(packedS.row(y)[3 * x + k], at(s3, k, x, y));  // plane k -> sample k
            }

    Plane<unsigned char> b(35, 1);
    fill(b, [](int x, int) { return x * 7; });
    // Same size as the source, so the conversion writes into the existing block.
    Plane<float> bf(35, 1);
    float* kept = bf.data;
    EXPECT_EQ(convertImage(b, bf), 0);
    EXPECT_EQ(bf.data, kept);
    for (int x = 0; x < 35; ++x) EXPECT_EQ(at(bf, x, 0), static_cast<float>((x * 7) & 255));
}

}  // namespace
