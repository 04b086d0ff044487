#include "kit/kit_cpu.h"

#include <xmmintrin.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned kMxcsrFlushToZero = 0x8000u;
constexpr unsigned kMxcsrDenormalsAreZero = 0x0040u;
constexpr unsigned kMxcsrUnderflowMask = 0x0800u;

// Written at load (before any other call) and by tests; read by every dispatched
// operation. Relaxed atomics: a plain int would do on x86, this keeps it defined.
std::atomic<int> gCpuLevel{kitCpuBaseline};

bool supportsAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

}  // namespace

int kitGetCpuType() { return supportsAvx2() ? kitCpuAvx2 : kitCpuBaseline; }

int kitStaticInit() {
    int level = kitGetCpuType();
    // KELVO_CPU=baseline runs the whole process on the baseline path; "avx2"
    // asks for the AVX2 path, which a processor without AVX2 cannot give (it stays
    // on the baseline). Any other value, or none, leaves the best path.
    if (const char* wanted = std::getenv("KELVO_CPU")) {
        if (std::strcmp(wanted, "baseline") == 0) level = kitCpuBaseline;
    }
    gCpuLevel.store(level, std::memory_order_relaxed);
    return kitStsNoErr;
}

KitCpuLevel kitCpuLevel() { return static_cast<KitCpuLevel>(gCpuLevel.load(std::memory_order_relaxed)); }

int kitForceCpuLevel(KitCpuLevel level) {
    if (level != kitCpuBaseline && level != kitCpuAvx2) return kitStsBadArgErr;
    if (level == kitCpuAvx2 && !supportsAvx2()) return kitStsBadArgErr;
    gCpuLevel.store(level, std::memory_order_relaxed);
    return kitStsNoErr;
}

int kitSetFlushToZero(int value, unsigned int* uMask) {
    unsigned csr = _mm_getcsr();
    if (value)
        csr |= kMxcsrFlushToZero | kMxcsrUnderflowMask;
    else
        csr &= ~kMxcsrFlushToZero;
    _mm_setcsr(csr);
    if (uMask) *uMask = (csr & kMxcsrUnderflowMask) ? 1u : 0u;
    return kitStsNoErr;
}

int kitSetDenormalsAreZero(int value) {
    unsigned csr = _mm_getcsr();
    if (value)
        csr |= kMxcsrDenormalsAreZero;
    else
        csr &= ~kMxcsrDenormalsAreZero;
    _mm_setcsr(csr);
    return kitStsNoErr;
}
