// The kit's code path for one scope, and a test body run on every path this
// processor has. Both restore the path in force before, whatever the body does.
#pragma once

#include <gtest/gtest.h>

#include <type_traits>

#include "kit/kit_cpu.h"

namespace kelvo_test {

inline bool haveAvx2() { return kitGetCpuType() == kitCpuAvx2; }

inline const char* pathName(KitCpuLevel level) { return level == kitCpuAvx2 ? "AVX2 path" : "baseline path"; }

// Forces `level` for the life of the object (when the processor has it; ok()
// tells), then restores the path in force before.
class CodePath {
public:
    explicit CodePath(KitCpuLevel level) : saved_(kitCpuLevel()), ok_(kitForceCpuLevel(level) == kitStsNoErr) {}
    ~CodePath() { kitForceCpuLevel(saved_); }
    CodePath(const CodePath&) = delete;
    CodePath& operator=(const CodePath&) = delete;

    bool ok() const { return ok_; }

private:
    KitCpuLevel saved_;
    bool ok_;
};

// Runs body() (or body(level)) on the baseline path and, when the processor has
// it, on the AVX2 path.
template <typename Body>
void forEachCodePath(Body&& body) {
    for (const KitCpuLevel level : {kitCpuBaseline, kitCpuAvx2}) {
        CodePath path(level);
        if (!path.ok()) continue;  // not on this processor
        SCOPED_TRACE(pathName(level));
        if constexpr (std::is_invocable_v<Body&, KitCpuLevel>)
            body(level);
        else
            body();
    }
}

// Runs f() on each path (f returns something comparable with ==) and expects
// the same result from every one.
template <typename F>
void expectSameOnBothPaths(F f, const char* what = "") {
    decltype(f()) base;
    {
        CodePath path(kitCpuBaseline);
        base = f();
    }
    CodePath path(kitCpuAvx2);
    if (!path.ok()) return;
    const decltype(f()) avx = f();
    EXPECT_TRUE(base == avx) << "code paths differ: " << what;
}

}  // namespace kelvo_test
