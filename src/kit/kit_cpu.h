// Processor detection, code-path dispatch and the SSE floating-point control.
#pragma once

#include "kit/kit_types.h"

// Code paths of the kit's hot loops. Every path gives bit-identical results.
enum KitCpuLevel : int {
    kitCpuBaseline = 0,  // x86-64 baseline (SSE2)
    kitCpuAvx2 = 1,      // AVX2 (with FMA never used: results must not depend on the path)
};

// Processor type: the best code path this processor can run.
int kitGetCpuType();

// Chooses the code path for this processor once; called at library load. The
// environment variable KELVO_CPU, read here, can hold the whole process to one
// path: "baseline", or "avx2" (the best path, when the processor has AVX2).
// Returns 0 (every x86-64 processor is supported).
int kitStaticInit();

// The code path in force.
KitCpuLevel kitCpuLevel();

// Forces a code path (tests and benchmarks compare paths with it). Returns 0,
// or kitStsBadArgErr when this processor cannot run that path (nothing changed).
int kitForceCpuLevel(KitCpuLevel level);

// Flush-to-zero in the calling thread's SSE control: value non-zero sets it.
// When uMask is not null it receives the underflow-exception mask bit (1 = masked).
int kitSetFlushToZero(int value, unsigned int* uMask);

// Denormals-are-zero in the calling thread's SSE control.
int kitSetDenormalsAreZero(int value);
