// Patch transforms of the kit: the forward transform against the DFT computed
// in double precision, the inverse against its definition on any half spectrum
// (also one without Hermitian symmetry) and as the forward's inverse, the same
// bits on every code path, the values of FFTW's plans in the same places, the
// argument errors.
#include "kit/kit_patch_fft.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/code_path.h"

// A named namespace: the unit tests compile in batches of four sources.
namespace kit_patch_fft_test {

using kelvo_test::forEachCodePath;
using Complex = std::complex<double>;

constexpr int kRow = 10, kSlice = 80;
const int kDepths[] = {1, 2, 4, 8, 12, 16};

std::vector<float> randomStack(int depth, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    std::vector<float> s(static_cast<std::size_t>(depth) * kSlice);
    for (float& x : s) x = value(rng);
    return s;
}

Complex root(int k, int n, double sign) {
    const double a = sign * 2.0 * M_PI * static_cast<double>(k % n) / n;
    return {std::cos(a), std::sin(a)};
}

// The 3-D DFT of the stack's samples, X[kz][ky][kx] for kx = 0 .. 4.
std::vector<Complex> forwardReference(const std::vector<float>& s, int depth) {
    std::vector<Complex> X(static_cast<std::size_t>(depth) * 40);
    for (int kz = 0; kz < depth; ++kz)
        for (int ky = 0; ky < 8; ++ky)
            for (int kx = 0; kx <= 4; ++kx) {
                Complex sum = 0.0;
                for (int z = 0; z < depth; ++z)
                    for (int y = 0; y < 8; ++y)
                        for (int x = 0; x < 8; ++x)
                            sum += static_cast<double>(s[z * kSlice + y * kRow + x]) * root(kz * z, depth, -1.0) *
                                   root(ky * y + kx * x, 8, -1.0);
                X[(kz * 8 + ky) * 5 + kx] = sum;
            }
    return X;
}

// The header's inverse of the half spectrum held in a stack.
std::vector<double> inverseReference(const std::vector<float>& s, int depth) {
    auto half = [&](int kz, int ky, int kx) {
        const float* p = &s[kz * kSlice + ky * kRow + 2 * kx];
        return Complex(p[0], p[1]);
    };
    std::vector<double> out(static_cast<std::size_t>(depth) * 64);
    for (int z = 0; z < depth; ++z)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                Complex sum = 0.0;
                for (int kz = 0; kz < depth; ++kz)
                    for (int ky = 0; ky < 8; ++ky)
                        for (int kx = 0; kx < 8; ++kx) {
                            const Complex v = kx <= 4 ? half(kz, ky, kx)
                                                      : std::conj(half((depth - kz) % depth, (8 - ky) % 8, 8 - kx));
                            sum += v * root(kz * z, depth, 1.0) * root(ky * y + kx * x, 8, 1.0);
                        }
                out[(z * 8 + y) * 8 + x] = sum.real();
            }
    return out;
}

// Rounding allowance of a transform of `count` samples whose values have
// root-mean-square size rms: a few float epsilons per stage, scaled by the
// size a coefficient reaches.
double tolerance(int count, double rms) {
    return 4.0 * 1.2e-7 * std::log2(static_cast<double>(count)) * std::sqrt(static_cast<double>(count)) * rms;
}

double rmsOf(const std::vector<float>& s, int width) {
    double sum = 0.0;
    int n = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (static_cast<int>(i % kRow) < width) {
            sum += static_cast<double>(s[i]) * s[i];
            ++n;
        }
    return std::sqrt(sum / n);
}

// Runs a transform on a copy of `in` on every code path; the results must have
// the same bits. Returns the result.
std::vector<float> onEveryPath(const std::vector<float>& in, int depth, bool inverse) {
    std::vector<float> first;
    forEachCodePath([&] {
        std::vector<float> s = in;
        ASSERT_EQ(inverse ? kitPatchFftInv8_32f_I(s.data(), depth) : kitPatchFftFwd8_32f_I(s.data(), depth),
                  kitStsNoErr);
        if (first.empty())
            first = s;
        else
            EXPECT_EQ(std::memcmp(first.data(), s.data(), s.size() * sizeof(float)), 0) << "code paths differ";
    });
    return first;
}

TEST(KitPatchFft, ForwardIsTheDftOfEveryDepth) {
    for (const int depth : kDepths) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        std::vector<float> in = randomStack(depth, 100u + depth);
        for (std::size_t i = 0; i < in.size(); ++i)
            if (i % kRow >= 8) in[i] = 1e30f;  // the rows' last two floats are not read
        const std::vector<float> out = onEveryPath(in, depth, false);
        const std::vector<Complex> X = forwardReference(in, depth);
        const double tol = tolerance(64 * depth, rmsOf(in, 8));
        for (int r = 0; r < 8 * depth; ++r)
            for (int kx = 0; kx <= 4; ++kx) {
                const Complex want = X[r * 5 + kx];
                const float* got = &out[r * kRow + 2 * kx];
                ASSERT_NEAR(got[0], want.real(), tol) << "row " << r << " kx " << kx;
                ASSERT_NEAR(got[1], want.imag(), tol) << "row " << r << " kx " << kx;
            }
    }
}

TEST(KitPatchFft, InverseFollowsItsDefinitionAndUndoesTheForward) {
    for (const int depth : kDepths) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        const int count = 64 * depth;
        // Any half spectrum, Hermitian or not (every float of the rows set).
        const std::vector<float> spectrum = randomStack(depth, 200u + depth);
        const std::vector<float> out = onEveryPath(spectrum, depth, true);
        const std::vector<double> want = inverseReference(spectrum, depth);
        const double tol = tolerance(count, rmsOf(spectrum, 10));
        for (int i = 0; i < count; ++i) ASSERT_NEAR(out[i / 8 * kRow + i % 8], want[i], tol) << "sample " << i;

        // Forward then inverse: depth x 64 times the samples.
        const std::vector<float> in = randomStack(depth, 300u + depth);
        const std::vector<float> back = onEveryPath(onEveryPath(in, depth, false), depth, true);
        const double tolBack = tolerance(count, rmsOf(in, 8)) * std::sqrt(static_cast<double>(count));
        for (int i = 0; i < count; ++i) {
            const int at = i / 8 * kRow + i % 8;
            ASSERT_NEAR(back[at], static_cast<double>(in[at]) * count, tolBack) << "sample " << i;
        }
    }
}

// The layout and conventions the filter relies on: FFTW's in-place real 3-D
// plans give the same values in the same places, forward and back.
TEST(KitPatchFft, MatchesFftwPlansInPlace) {
    for (const int depth : kDepths) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        const std::size_t floats = static_cast<std::size_t>(depth) * kSlice;
        float* buffer = static_cast<float*>(fftwf_malloc(floats * sizeof(float)));
        ASSERT_NE(buffer, nullptr);
        auto* spectrum = reinterpret_cast<fftwf_complex*>(buffer);
        const fftwf_plan forward = fftwf_plan_dft_r2c_3d(depth, 8, 8, buffer, spectrum, FFTW_ESTIMATE);
        const fftwf_plan inverse = fftwf_plan_dft_c2r_3d(depth, 8, 8, spectrum, buffer, FFTW_ESTIMATE);
        ASSERT_TRUE(forward != nullptr && inverse != nullptr);

        const std::vector<float> in = randomStack(depth, 400u + depth);
        std::memcpy(buffer, in.data(), floats * sizeof(float));
        fftwf_execute_dft_r2c(forward, buffer, spectrum);
        const std::vector<float> fftwSpectrum(buffer, buffer + floats);
        std::vector<float> ours = in;
        ASSERT_EQ(kitPatchFftFwd8_32f_I(ours.data(), depth), kitStsNoErr);
        const double tol = tolerance(64 * depth, rmsOf(in, 8));
        for (std::size_t i = 0; i < floats; ++i) ASSERT_NEAR(ours[i], fftwSpectrum[i], 2.0 * tol) << "float " << i;

        fftwf_execute_dft_c2r(inverse, spectrum, buffer);
        ASSERT_EQ(kitPatchFftInv8_32f_I(ours.data(), depth), kitStsNoErr);
        const double tolBack = 2.0 * tol * std::sqrt(64.0 * depth);
        for (int i = 0; i < 64 * depth; ++i) {
            const int at = i / 8 * kRow + i % 8;
            ASSERT_NEAR(ours[at], buffer[at], tolBack) << "sample " << i;
        }
        fftwf_destroy_plan(forward);
        fftwf_destroy_plan(inverse);
        fftwf_free(buffer);
    }
}

TEST(KitPatchFft, RefusesANullStackAndOtherDepths) {
    std::vector<float> s(16 * kSlice, 0.5f);
    const std::vector<float> before = s;
    EXPECT_EQ(kitPatchFftFwd8_32f_I(nullptr, 8), kitStsNullPtrErr);
    EXPECT_EQ(kitPatchFftInv8_32f_I(nullptr, 8), kitStsNullPtrErr);
    for (const int depth : {0, -1, 3, 6, 32}) {
        EXPECT_EQ(kitPatchFftFwd8_32f_I(s.data(), depth), kitStsSizeErr) << depth;
        EXPECT_EQ(kitPatchFftInv8_32f_I(s.data(), depth), kitStsSizeErr) << depth;
    }
    EXPECT_EQ(s, before);
}

}  // namespace kit_patch_fft_test
