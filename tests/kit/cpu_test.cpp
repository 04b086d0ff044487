// Processor detection, the code-path choice at load (with the KELVO_CPU switch),
// forcing a path, and the SSE flush-to-zero and denormals-are-zero controls.
#include "kit/kit_cpu.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/code_path.h"

namespace {

using kelvo_test::CodePath;
using kelvo_test::haveAvx2;

// Sets KELVO_CPU (or removes it) for one scope.
class CpuSwitch {
public:
    // A previous value is saved only if the variable was set, so the destructor can tell whether
    // to restore it or to remove it.
    explicit CpuSwitch(const char* value) {
        if (const char* old = std::getenv("KELVO_CPU")) saved_ = old;
        if (value)
            ::setenv("KELVO_CPU", value, 1);
        else
            ::unsetenv("KELVO_CPU");
    }
    ~CpuSwitch() {
        if (saved_)
            ::setenv("KELVO_CPU", saved_->c_str(), 1);
        else
            ::unsetenv("KELVO_CPU");
    }
    CpuSwitch(const CpuSwitch&) = delete;
    CpuSwitch& operator=(const CpuSwitch&) = delete;

private:
    // This is empty when KELVO_CPU was unset at construction.
    std::optional<std::string> saved_;
};

TEST(KitCpu, TypeIsTheBestPathOfThisProcessor) {
    // This initializes the compiler's processor data before __builtin_cpu_supports reads it.
    __builtin_cpu_init();
    EXPECT_EQ(kitGetCpuType(), __builtin_cpu_supports("avx2") ? kitCpuAvx2 : kitCpuBaseline);
}

TEST(KitCpu, SwitchAtLoadChoosesThePath) {
    const KitCpuLevel best = haveAvx2() ? kitCpuAvx2 : kitCpuBaseline;
    struct Case {
        const char* value;
        KitCpuLevel level;
    };
    // Only the exact lower-case "baseline" forces the baseline path; unset, empty, upper-case,
    // trailing-space and unknown values all give the best path, and so does "avx2".
    const Case cases[] = {
        {nullptr, best},           {"baseline", kitCpuBaseline}, {"avx2", best},
        {"", best},                {"BASELINE", best},           {"baseline ", best},
        {"sse2", best},
    };
    CodePath restore(kitCpuLevel());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        CpuSwitch env(c.value);
        // The level opposite to the expected one is forced first, so kitStaticInit must actually
        // change the level for the check to pass.
        kitForceCpuLevel(c.level == kitCpuAvx2 ? kitCpuBaseline : (haveAvx2() ? kitCpuAvx2 : kitCpuBaseline));
        EXPECT_EQ(kitStaticInit(), kitStsNoErr);
        EXPECT_EQ(kitCpuLevel(), c.level);
    }
}

TEST(KitCpu, ForcingAPathThisProcessorLacksChangesNothing) {
    CodePath restore(kitCpuLevel());
    ASSERT_EQ(kitForceCpuLevel(kitCpuBaseline), kitStsNoErr);
    EXPECT_EQ(kitCpuLevel(), kitCpuBaseline);
    // Levels 2 and -1 lie outside the enum's known values; they are refused and the level stays as
    // it was.
    EXPECT_EQ(kitForceCpuLevel(static_cast<KitCpuLevel>(2)), kitStsBadArgErr);
    EXPECT_EQ(kitForceCpuLevel(static_cast<KitCpuLevel>(-1)), kitStsBadArgErr);
    EXPECT_EQ(kitCpuLevel(), kitCpuBaseline);
    if (haveAvx2()) {
        EXPECT_EQ(kitForceCpuLevel(kitCpuAvx2), kitStsNoErr);
        EXPECT_EQ(kitCpuLevel(), kitCpuAvx2);
    } else {
        EXPECT_EQ(kitForceCpuLevel(kitCpuAvx2), kitStsBadArgErr);
        EXPECT_EQ(kitCpuLevel(), kitCpuBaseline);
    }
}

// Restores the calling thread's SSE control word.
class ControlWord {
public:
    ControlWord() : saved_(_mm_getcsr()) {}
    ~ControlWord() { _mm_setcsr(saved_); }
    ControlWord(const ControlWord&) = delete;
    ControlWord& operator=(const ControlWord&) = delete;

private:
    unsigned saved_;
};

TEST(KitCpu, FlushToZeroAndDenormalsAreZeroSetOnlyTheirBits) {
    // These are the MXCSR bits for flush-to-zero (bit 15), denormals-are-zero (bit 6) and the
    // underflow exception mask (bit 11).
    constexpr unsigned ftz = 0x8000u, daz = 0x0040u, underflowMask = 0x0800u;
    ControlWord restore;
    // Underflow unmasked first: setting flush-to-zero masks it, clearing leaves it.
    _mm_setcsr(_mm_getcsr() & ~(ftz | daz | underflowMask));
    // The other bits are captured with all three bits cleared, so each exact comparison below also
    // catches a change to any unrelated bit.
    const unsigned others = _mm_getcsr();
    // mask starts at 7, so the check shows that the call writes it.
    unsigned mask = 7;
    EXPECT_EQ(kitSetFlushToZero(1, &mask), kitStsNoErr);
    EXPECT_EQ(mask, 1u);
    EXPECT_EQ(_mm_getcsr(), others | ftz | underflowMask);
    EXPECT_EQ(kitSetDenormalsAreZero(1), kitStsNoErr);
    EXPECT_EQ(_mm_getcsr(), others | ftz | underflowMask | daz);
    EXPECT_EQ(kitSetFlushToZero(0, &mask), kitStsNoErr);
    EXPECT_EQ(mask, 1u);
    // Clearing flush-to-zero leaves both the underflow mask and denormals-are-zero set.
    EXPECT_EQ(_mm_getcsr(), others | underflowMask | daz);
    EXPECT_EQ(kitSetDenormalsAreZero(0), kitStsNoErr);
    // A null mask pointer is accepted.
    EXPECT_EQ(kitSetFlushToZero(0, nullptr), kitStsNoErr);
    EXPECT_EQ(_mm_getcsr(), others | underflowMask);

    // The effect: a denormal product becomes zero only with flush-to-zero on.
    volatile float tiny = 1e-30f, small = 1e-10f;
    kitSetFlushToZero(1, nullptr);
    EXPECT_EQ(tiny * small, 0.0f);
    kitSetFlushToZero(0, nullptr);
    EXPECT_GT(tiny * small, 0.0f);
}

}  // namespace
