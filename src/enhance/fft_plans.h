// FFTW (single precision) plans and buffers of the non-local filters.
//
// FFTW's planner keeps process-wide state and is not thread-safe: every plan is
// made here, under one process-wide mutex, so filter objects may be built and
// destroyed on any thread, also while other objects filter. A plan of a given
// kind and shape is made once per process and kept to its end (FFTW's planner
// ends the process when one of its own allocations fails, so it should run as
// rarely as possible); FftwPlan objects hand the shared plan out. Executing a
// plan with the new-array functions (fftwf_execute_dft_r2c / _c2r) is
// thread-safe and needs no lock; the arrays must come from fftwf_malloc (the
// alignment the plans were made for) and be in place when the plan was.
//
// Plans are made with FFTW_ESTIMATE. Measured on the sizes the filters use
// (2-D 32..64 square, 3-D depth 1..16 of 8..16 square patches), FFTW_PATIENT took
// 0.6-1.4 s per filter object and FFTW_MEASURE 0.2-0.4 s, while the planned
// transforms ran no faster than the estimated ones. Estimated plans are also
// chosen without timing, so a given FFTW build on a given processor makes the
// same plans in every run and the results repeat bit for bit.
#pragma once

#include <fftw3.h>

#include <cstddef>
#include <memory>

#include "image/error_codes.h"


inline constexpr unsigned kFftwPlanFlags = FFTW_ESTIMATE;

// Releases a block from fftwf_malloc.
struct FftwFree {
    void operator()(float* p) const noexcept { fftwf_free(p); }
};
using FftwBuffer = std::unique_ptr<float[], FftwFree>;

// `count` floats from fftwf_malloc; throws the integer `error` when count is 0 or
// the memory cannot be had (sizes are computed in 64 bits).
FftwBuffer makeFftwBuffer(std::size_t count, int error);

// Handle of one process-wide FFTW plan (see above). Move-only.
class FftwPlan {
public:
    FftwPlan() noexcept = default;
    ~FftwPlan() { reset(); }
    FftwPlan(FftwPlan&& other) noexcept : plan_(other.plan_) { other.plan_ = nullptr; }
    FftwPlan& operator=(FftwPlan&& other) noexcept;
    FftwPlan(const FftwPlan&) = delete;
    FftwPlan& operator=(const FftwPlan&) = delete;

    fftwf_plan get() const noexcept { return plan_; }
    explicit operator bool() const noexcept { return plan_ != nullptr; }
    void reset() noexcept;

    // In-place real-to-complex / complex-to-real plans of rows x cols (2-D) or
    // depth x rows x cols (3-D) on `scratch`, whose rows hold 2 (cols / 2 + 1)
    // floats. Throw the integer 106 when FFTW makes no plan (sizes below 1
    // included).
    static FftwPlan forward2d(int rows, int cols, float* scratch);
    static FftwPlan inverse2d(int rows, int cols, float* scratch);
    static FftwPlan forward3d(int depth, int rows, int cols, float* scratch);
    static FftwPlan inverse3d(int depth, int rows, int cols, float* scratch);

private:
    explicit FftwPlan(fftwf_plan plan) noexcept : plan_(plan) {}
    fftwf_plan plan_ = nullptr;
};
