// Runs a test body once on every code path of the kit that this processor can
// run, restoring the path in force afterwards.
#pragma once

#include <gtest/gtest.h>

#include "kit/kit_cpu.h"

namespace kelvo_test {

template <typename Body>
void forEachCodePath(Body body) {
    const KitCpuLevel saved = kitCpuLevel();
    for (const KitCpuLevel level : {kitCpuBaseline, kitCpuAvx2}) {
        if (kitForceCpuLevel(level) != kitStsNoErr) continue;  // not on this processor
        SCOPED_TRACE(level == kitCpuAvx2 ? "AVX2 path" : "baseline path");
        body();
    }
    kitForceCpuLevel(saved);
}

}  // namespace kelvo_test
