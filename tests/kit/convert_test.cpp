// Element-type conversions against a plain reference: exact widening,
// saturating narrowing, and float -> integer rounding (toward zero; nearest with
// ties to even) that must not depend on the code path, the thread count, the
// thread's rounding mode or its flush-to-zero / denormals-are-zero settings.
#include "kit/kit_convert.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "kit/kit_cpu.h"
#include "kit/kit_round.h"
#include "support/code_path.h"
#include "support/guarded_image.h"
#include "support/thread_count.h"

namespace {

using kelvo_test::forEachCodePath;
using kelvo_test::GuardedImage;

// ---- reference -------------------------------------------------------------------
// Built only from exact operations (floor, exact differences, comparisons), so it
// does not depend on the rounding mode either.

double refRoundEven(double v) {
    // Inputs are floats widened to double, so floor and v - fl are exact and no step depends on
    // the rounding mode. Worked: 2.5 gives fl 2, diff 0.5, 2 is even, result 2; 3.5 gives 4; -2.5
    // gives fl -3, diff 0.5, fmod(-3, 2) is -1, so -2.
    const double fl = std::floor(v);
    const double diff = v - fl;
    if (diff > 0.5) return fl + 1.0;
    if (diff < 0.5) return fl;
    return std::fmod(fl, 2.0) == 0.0 ? fl : fl + 1.0;
}

template <typename D>
D refFloatToInt(float x, int mode) {
    if (std::isnan(x)) return 0;
    constexpr double lo = std::numeric_limits<D>::min(), hi = std::numeric_limits<D>::max();
    if (std::isinf(x)) return static_cast<D>(x > 0 ? hi : lo);
    const double r = mode == kitRndNear ? refRoundEven(x) : std::trunc(static_cast<double>(x));
    return static_cast<D>(std::clamp(r, lo, hi));
}

template <typename S, typename D>
D refConvert(S v, int mode) {
    // A float source rounds and saturates; an integer widened to float converts exactly, as these
    // integer types fit in float's mantissa; integer to integer saturates through long long, so
    // 16s -5 gives 8u 0 and 300 gives 255.
    if constexpr (std::is_floating_point_v<S>) {
        return refFloatToInt<D>(v, mode);
    } else if constexpr (std::is_floating_point_v<D>) {
        return static_cast<D>(v);
    } else {
        const long long lo = std::numeric_limits<D>::min(), hi = std::numeric_limits<D>::max();
        return static_cast<D>(std::clamp<long long>(v, lo, hi));
    }
}

// ---- the operations as one table ------------------------------------------------------

using ConvertFn = int (*)(const void*, int, void*, int, ImSize, int);
using RefFn = void (*)(const unsigned char*, unsigned char*, int);

// Adapts a typed exact conversion to the untyped ConvertFn shape so all cases sit in one table;
// the mode argument is dropped.
template <typename S, typename D, int (*F)(const S*, int, D*, int, ImSize)>
int callExact(const void* s, int ss, void* d, int ds, ImSize roi, int) {
    return F(static_cast<const S*>(s), ss, static_cast<D*>(d), ds, roi);
}
// The same adapter for float sources, passing the mode through.
template <typename D, int (*F)(const kit32f*, int, D*, int, ImSize, int)>
int callRounded(const void* s, int ss, void* d, int ds, ImSize roi, int mode) {
    return F(static_cast<const kit32f*>(s), ss, static_cast<D*>(d), ds, roi, mode);
}
// Converts one sample between raw bytes; memcpy in and out allows both at any byte offset,
// including the odd row steps used below.
template <typename S, typename D>
void refSample(const unsigned char* s, unsigned char* d, int mode) {
    S v;
    std::memcpy(&v, s, sizeof v);
    const D r = refConvert<S, D>(v, mode);
    std::memcpy(d, &r, sizeof r);
}

// srcBytes and dstBytes are per-sample sizes, channels the samples per pixel, fromFloat whether
// the mode matters.
struct ConvertCase {
    const char* name;
    ConvertFn fn;
    RefFn ref;
    int srcBytes;
    int dstBytes;
    int channels;
    bool fromFloat;
};

// #NAME turns the function name into the case's string, used in traces and for picking cases by
// name.
#define EXACT(S, D, CH, NAME) {#NAME, callExact<S, D, NAME>, refSample<S, D>, sizeof(S), sizeof(D), CH, false}
#define ROUNDED(D, CH, NAME) {#NAME, callRounded<D, NAME>, refSample<kit32f, D>, 4, sizeof(D), CH, true}

// Fourteen cases: eight exact (integers widened to float, 8u to 16s, 16s to 8u) and six
// float-source conversions with rounding.
const ConvertCase kConversions[] = {
    EXACT(kit8u, kit32f, 1, kitConvert_8u32f_C1),   EXACT(kit8u, kit32f, 3, kitConvert_8u32f_C3),
    EXACT(kit16u, kit32f, 1, kitConvert_16u32f_C1), EXACT(kit16u, kit32f, 3, kitConvert_16u32f_C3),
    EXACT(kit16s, kit32f, 1, kitConvert_16s32f_C1), EXACT(kit16s, kit32f, 3, kitConvert_16s32f_C3),
    EXACT(kit8u, kit16s, 1, kitConvert_8u16s_C1),   EXACT(kit16s, kit8u, 1, kitConvert_16s8u_C1),
    ROUNDED(kit8u, 1, kitConvert_32f8u_C1),         ROUNDED(kit8u, 3, kitConvert_32f8u_C3),
    ROUNDED(kit16s, 1, kitConvert_32f16s_C1),       ROUNDED(kit16s, 3, kitConvert_32f16s_C3),
    ROUNDED(kit16u, 1, kitConvert_32f16u_C1),       ROUNDED(kit16u, 3, kitConvert_32f16u_C3),
};

#undef EXACT
#undef ROUNDED

// ---- float inputs that matter ----------------------------------------------------------

const float kInf = std::numeric_limits<float>::infinity();

// Both zeros, NaNs, infinities, the float extremes, denormals, values beside 0.5, and magnitudes
// around and beyond the 32-bit integer limits.
std::vector<float> hardFloats() {
    std::vector<float> v = {0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                            std::bit_cast<float>(0x7fa00001u), kInf, -kInf, std::numeric_limits<float>::max(),
                            -std::numeric_limits<float>::max(), std::numeric_limits<float>::denorm_min(),
                            -std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(), 0.49999997f,
                            0.5f, 0.50000006f, 1e-30f, -1e-30f, 2147483520.0f, -2147483648.0f, 4294967296.0f,
                            1e10f, -1e10f};
    // Ties and their neighbours across and beyond every destination range.
    for (float k : {0.0f, 1.0f, 2.0f, 3.0f, 126.0f, 127.0f, 128.0f, 253.0f, 254.0f, 255.0f, 256.0f, 32766.0f,
                    32767.0f, 32768.0f, 65534.0f, 65535.0f, 65536.0f, 100000.0f})
        for (float s : {1.0f, -1.0f}) {
            // Example for k = 2, s = 1: 2, the tie 2.5, its two float neighbours, 2.25, 2.75 and
            // the two neighbours of 2. The larger k sit at and beside the ends of the destination
            // ranges, where rounding and saturation meet.
            const float t = s * (k + 0.5f);
            v.insert(v.end(), {s * k, t, std::nextafter(t, kInf), std::nextafter(t, -kInf), s * k + s * 0.25f,
                               s * k + s * 0.75f, std::nextafter(s * k, kInf), std::nextafter(s * k, -kInf)});
        }
    return v;
}

// Random floats: raw bit patterns, values around the destination ranges, and exact halves.
std::vector<float> randomFloats(std::size_t n, unsigned seed) {
    // Each sample picks one of five kinds from rng() % 5.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> wide(-33000.0f, 66000.0f), narrow(-3.0f, 258.0f);
    std::vector<float> hard = hardFloats();
    std::vector<float> v(n);
    for (auto& x : v) {
        switch (rng() % 5) {
            // Raw bits can give NaN, infinities, denormals and huge magnitudes.
            case 0: x = std::bit_cast<float>(static_cast<std::uint32_t>(rng())); break;
            case 1: x = wide(rng); break;
            case 2: x = narrow(rng); break;
            // An integer in [-70000, 69999] plus 0.5: an exact tie, well within float precision.
            case 3: x = static_cast<float>(static_cast<int>(rng() % 140000) - 70000) + 0.5f; break;
            default: x = hard[rng() % hard.size()]; break;
        }
    }
    return v;
}

// Fills a source image's samples: floats from randomFloats, other types random bits.
void fillSource(const ConvertCase& c, GuardedImage& src, unsigned seed) {
    // The whole memory, padding included, gets random bytes; float sources then have their samples
    // overwritten with values from randomFloats.
    src.mem.fillRandom(seed);
    if (!c.fromFloat) return;
    // Samples per row, counting every channel.
    const int w = src.width * c.channels;
    const std::vector<float> values = randomFloats(static_cast<std::size_t>(w) * src.height, seed);
    for (int y = 0; y < src.height; ++y)
        for (int i = 0; i < w; ++i) std::memcpy(src.mem.data() + src.offset(0, y, i), &values[y * w + i], 4);
}

// Runs one conversion over w x h on every code path and checks every byte of
// the destination memory against the reference (nothing but the region changes).
void checkConversion(const ConvertCase& c, int w, int h, int pad, int mode, GuardedImage& src) {
    // n is the number of samples per row.
    const int n = w * c.channels;
    // Example: a three-channel 8u destination 5 wide with no pad gives step 15 + 1 = 16.
    const int dstStep = n * c.dstBytes + pad + 1;  // odd pads put rows at odd addresses
    GuardedImage dst(c.dstBytes, c.channels, c.channels, 0, w, h, dstStep);
    // before is random; expected copies it and overwrites only the region's samples, so comparing
    // the whole memory also checks that nothing outside the region changed.
    const std::vector<unsigned char> before = kelvo_test::randomBytes(dst.mem.size(), static_cast<unsigned>(w + h));
    std::vector<unsigned char> expected = before;
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < n; ++i) c.ref(src.mem.data() + src.offset(0, y, i), &expected[dst.offset(0, y, i)], mode);
    // Snapshot for checking that the conversion leaves its source untouched.
    const std::vector<unsigned char> srcBefore = src.mem.bytes();
    forEachCodePath([&] {
        // Every code path starts from the same random destination.
        std::memcpy(dst.mem.data(), before.data(), before.size());
        ASSERT_EQ(c.fn(src.origin(), src.step, dst.origin(), dstStep, ImSize{w, h}, mode), kitStsNoErr);
        // Only the first differing byte is reported, keeping the output short on a bulk mismatch.
        if (dst.mem.bytes() != expected) {
            const std::vector<unsigned char> got = dst.mem.bytes();
            for (std::size_t i = 0; i < got.size(); ++i)
                if (got[i] != expected[i]) {
                    ADD_FAILURE() << "first differing byte " << i << " of " << got.size() << ", mode " << mode;
                    break;
                }
        }
        EXPECT_TRUE(src.mem.bytes() == srcBefore);
    });
}

struct Size {
    int width, height;
};
// Widths from 1 to 67, with 1 to 3 rows.
const Size kSizes[] = {{1, 1}, {1, 2}, {3, 3}, {5, 2}, {8, 2}, {11, 3}, {16, 1}, {21, 2}, {32, 2}, {45, 3}, {67, 2}};

TEST(KitConvert, MatchesTheReferenceOnEveryPath) {
    unsigned seed = 100;
    for (const ConvertCase& c : kConversions) {
        SCOPED_TRACE(c.name);
        int i = 0;
        for (const Size& s : kSizes) {
            SCOPED_TRACE(testing::Message() << s.width << " x " << s.height);
            // Every second size pads each source row by one sample plus a byte, so rows after the
            // first start at addresses misaligned for the element size.
            const int pad = (i++ % 2) ? c.srcBytes + 1 : 0;
            const int srcStep = s.width * c.channels * c.srcBytes + pad;
            GuardedImage src(c.srcBytes, c.channels, c.channels, 0, s.width, s.height, srcStep);
            fillSource(c, src, ++seed);
            // Float sources are checked in both modes; integer sources run once with mode 0, which
            // callExact ignores.
            for (int mode : c.fromFloat ? std::vector<int>{kitRndZero, kitRndNear} : std::vector<int>{0})
                checkConversion(c, s.width, s.height, pad, mode, src);
        }
    }
}

// Every value of every integer source type, one row.
TEST(KitConvert, IntegerSourcesAreConvertedForEveryValue) {
    for (const ConvertCase& c : kConversions) {
        if (c.fromFloat) continue;
        SCOPED_TRACE(c.name);
        // 256 values for one-byte sources, 65536 for two-byte ones.
        const int values = 1 << (8 * c.srcBytes);
        // One pixel more than needed to hold every value: for 8u with three channels 256 / 3 = 85,
        // plus 1 gives 86 pixels, 258 samples, so 0 to 255 then 0 and 1.
        const int w = values / c.channels + 1;
        GuardedImage src(c.srcBytes, c.channels, c.channels, 0, w, 1, w * c.channels * c.srcBytes);
        for (int i = 0; i < w * c.channels; ++i) {
            // For a 16s source the bit patterns 0 to 65535 cover every signed value.
            const std::uint16_t v = static_cast<std::uint16_t>(i % values);
            std::memcpy(src.mem.data() + i * c.srcBytes, &v, static_cast<std::size_t>(c.srcBytes));  // little endian
        }
        checkConversion(c, w, 1, 0, 0, src);
    }
}

// The examples the callers rely on.
TEST(KitConvert, RoundingAndSaturationExamples) {
    struct Case {
        float in;
        int mode;
        long expect16s, expect16u, expect8u;
    };
    // The expected values show mode 1 rounding to nearest with ties to even (2.5 to 2, 3.5 to 4)
    // and mode 0 truncating (2.9 to 2, -2.9 to -2). Each column saturates on its own range: 255.5f
    // gives 256 for 16s and 16u but 255 for 8u; -2.5f gives -2 for 16s but 0 unsigned.
    const Case cases[] = {
        {2.5f, 1, 2, 2, 2},           {3.5f, 1, 4, 4, 4},
        {-2.5f, 1, -2, 0, 0},         {-3.5f, 1, -4, 0, 0},
        {0.5f, 1, 0, 0, 0},           {1.5f, 1, 2, 2, 2},
        {128.0f, 1, 128, 128, 128},   {255.5f, 1, 256, 256, 255},
        {40000.0f, 1, 32767, 40000, 255}, {-40000.0f, 1, -32768, 0, 0},
        {-1.0f, 1, -1, 0, 0},         {70000.0f, 1, 32767, 65535, 255},
        {65535.5f, 1, 32767, 65535, 255}, {-0.5f, 1, 0, 0, 0},
        {2.9f, 0, 2, 2, 2},           {-2.9f, 0, -2, 0, 0},
        {-0.9f, 0, 0, 0, 0},          {255.9f, 0, 255, 255, 255},
        {256.0f, 0, 256, 256, 255},   {-32768.9f, 0, -32768, 0, 0},
        {kInf, 0, 32767, 65535, 255}, {-kInf, 1, -32768, 0, 0},
        {std::numeric_limits<float>::quiet_NaN(), 1, 0, 0, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0, 0, 0, 0},
    };
    forEachCodePath([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.in << " mode " << c.mode);
            const float src[3] = {c.in, c.in, c.in};
            kit16s s16[3] = {};
            kit16u u16[3] = {};
            kit8u u8[3] = {};
            // The three copies of the input are read as one three-channel pixel for 16s and 8u and
            // as a row of three samples for 16u, so each value is checked three times per
            // destination type.
            ASSERT_EQ(kitConvert_32f16s_C3(src, 12, s16, 6, ImSize{1, 1}, c.mode), kitStsNoErr);
            ASSERT_EQ(kitConvert_32f16u_C1(src, 12, u16, 2, ImSize{3, 1}, c.mode), kitStsNoErr);
            ASSERT_EQ(kitConvert_32f8u_C3(src, 12, u8, 3, ImSize{1, 1}, c.mode), kitStsNoErr);
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(s16[k], c.expect16s);
                EXPECT_EQ(u16[k], c.expect16u);
                EXPECT_EQ(u8[k], c.expect8u);
            }
        }
    });
}

// Sets the thread's rounding mode and flush-to-zero / denormals-are-zero for a
// scope, and restores the defaults (nearest, both off) when it ends.
class FpSettings {
public:
    // ok_ records whether fesetround accepted the mode; one flag sets both flush-to-zero and
    // denormals-are-zero.
    FpSettings(int roundingMode, int denormalsOff) {
        ok_ = std::fesetround(roundingMode) == 0;
        kitSetFlushToZero(denormalsOff, nullptr);
        kitSetDenormalsAreZero(denormalsOff);
    }
    // Restores the defaults, not whatever was set before construction.
    ~FpSettings() {
        std::fesetround(FE_TONEAREST);
        kitSetFlushToZero(0, nullptr);
        kitSetDenormalsAreZero(0);
    }
    bool ok() const { return ok_; }

private:
    bool ok_;
};

// The thread's rounding mode and denormal settings must not matter.
TEST(KitConvert, IndependentOfTheThreadsFloatingPointSettings) {
    // The hard cases plus 4000 random floats, all in one row of a one-channel image.
    std::vector<float> values = hardFloats();
    const std::vector<float> more = randomFloats(4000, 7);
    values.insert(values.end(), more.begin(), more.end());
    const int w = static_cast<int>(values.size());
    GuardedImage src(4, 1, 1, 0, w, 1, w * 4);
    std::memcpy(src.mem.data(), values.data(), values.size() * 4);
    for (const int fe : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO, FE_TONEAREST})
        for (const int denormalsOff : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "fe " << fe << " ftz/daz " << denormalsOff);
            for (const ConvertCase& c : kConversions) {
                // Only the single-channel float conversions run here, three of them.
                if (!c.fromFloat || c.channels != 1) continue;
                SCOPED_TRACE(c.name);
                // Built inside the case loop, so the settings apply to this case and reset when
                // the iteration ends; the reference inside checkConversion runs under them too,
                // which is why it uses only exact operations.
                const FpSettings fp(fe, denormalsOff);
                ASSERT_TRUE(fp.ok());
                checkConversion(c, w, 1, 0, kitRndNear, src);
                checkConversion(c, w, 1, 0, kitRndZero, src);
            }
        }
}

TEST(KitConvert, LargeRegionsSplitAcrossThreadsGiveTheSameResult) {
    // At least four threads, so a large region can be split across several.
    const kelvo_test::ThreadCount team(std::max(omp_get_max_threads(), 4));
    for (const ConvertCase& c : kConversions) {
        // Only the two three-channel conversions named here are run.
        if (std::string(c.name) != "kitConvert_32f8u_C3" && std::string(c.name) != "kitConvert_8u32f_C3") continue;
        SCOPED_TRACE(c.name);
        // The larger output is 8u to 32f: 700 x 500 x 3 samples x 4 bytes = 4,200,000 bytes; 32f
        // to 8u writes 1,050,000.
        const int w = 700, h = 500;  // over 1 MB of output
        GuardedImage src(c.srcBytes, 3, 3, 0, w, h, w * 3 * c.srcBytes);
        fillSource(c, src, 5);
        checkConversion(c, w, h, 0, kitRndNear, src);
    }
}

TEST(KitConvert, ErrorsWriteNothing) {
    for (const ConvertCase& c : kConversions) {
        SCOPED_TRACE(c.name);
        // dst is filled with 7 and checked at the end: none of the failing calls may change it.
        std::vector<unsigned char> src(64, 0), dst(64, 7);
        // Steps for rows two pixels wide; at most 2 x 3 x 4 = 24 bytes per row, so the 64-byte
        // buffers hold two rows for every case.
        const int srcStep = 2 * c.channels * c.srcBytes, dstStep = 2 * c.channels * c.dstBytes;
        EXPECT_EQ(c.fn(nullptr, srcStep, dst.data(), dstStep, ImSize{2, 2}, kitRndNear), kitStsNullPtrErr);
        EXPECT_EQ(c.fn(src.data(), srcStep, nullptr, dstStep, ImSize{2, 2}, kitRndNear), kitStsNullPtrErr);
        for (const ImSize roi : {ImSize{0, 2}, ImSize{2, 0}, ImSize{-3, 2}, ImSize{2, -1}})
            EXPECT_EQ(c.fn(src.data(), srcStep, dst.data(), dstStep, roi, kitRndNear), kitStsSizeErr);
        if (c.fromFloat) {
            // Out-of-range modes are only checked for float sources; callExact drops the mode, so
            // integer sources never see it.
            for (const int mode : {-1, 2, 7})
                EXPECT_EQ(c.fn(src.data(), srcStep, dst.data(), dstStep, ImSize{2, 2}, mode), kitStsBadArgErr);
        }
        EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](unsigned char b) { return b == 7; }));
    }
}

// ---- the rounding kernel itself, over the whole int32 range ------------------------------

TEST(KitConvertRound, RoundEvenIntegralIsExactForEveryMagnitude) {
    // Quarter steps, float neighbours around large powers of two, random bit patterns, and -2^31,
    // cut to the kernel's domain before testing.
    std::vector<float> v = hardFloats();
    // Every quarter step over a few thousand units, both signs.
    for (int i = -20000; i <= 20000; ++i) v.push_back(static_cast<float>(i) * 0.25f);
    // Around the powers of two where the spacing of floats reaches 1/2, 1 and 2,
    // and near the top of the range: 64 neighbours on each side.
    for (const float p : {4194304.0f, 8388608.0f, 16777216.0f, 1073741824.0f, 2147483520.0f})
        for (const float s : {1.0f, -1.0f}) {
            // up and down walk outward from s * p one float at a time, covering both sides of each
            // power.
            float up = s * p, down = s * p;
            for (int i = 0; i < 64; ++i) {
                v.push_back(up);
                v.push_back(down);
                up = std::nextafter(up, kInf);
                down = std::nextafter(down, -kInf);
            }
        }
    // Random magnitudes across every exponent below 2^31.
    std::mt19937 rng(3);
    for (int i = 0; i < 200000; ++i) {
        const std::uint32_t bits = static_cast<std::uint32_t>(rng()) % 0x4f000000u;  // |x| < 2^31
        v.push_back(std::bit_cast<float>(bits | (static_cast<std::uint32_t>(rng() & 1u) << 31)));
    }
    // -2^31 is added explicitly as the lowest value of the domain; the filter below also drops
    // NaN, since every comparison with it is false.
    v.push_back(-2147483648.0f);
    // The kernel's domain: [-2^31, 2^31), no NaN.
    v.erase(std::remove_if(v.begin(), v.end(),
                           [](float x) { return !(x >= -2147483648.0f && x < 2147483648.0f); }),
            v.end());
    std::vector<float> got(v.size());
    // Each rounding mode gets its own pass over all values.
    for (const int fe : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        {
            // The inner scope ends before the checks, so the reference and gtest run under the
            // restored default mode and only the kernel calls see the changed one.
            const FpSettings fp(fe, 0);
            ASSERT_TRUE(fp.ok());
            for (std::size_t i = 0; i < v.size(); ++i) got[i] = kit::roundEvenIntegral(v[i]);
        }
        // Converting the double reference back to float is exact, since every result is an integer
        // of magnitude at most 2^31.
        for (std::size_t i = 0; i < v.size(); ++i)
            ASSERT_EQ(got[i], static_cast<float>(refRoundEven(v[i])))
                << "x = " << v[i] << " (bits " << std::hex << std::bit_cast<std::uint32_t>(v[i]) << std::dec
                << "), fe " << fe;
    }
}

}  // namespace
