#include "enhance/fft_plans.h"

#include <mutex>

namespace {

std::mutex& plannerMutex() {
    static std::mutex m;
    return m;
}

template <typename Make>
FftwPlan makePlan(bool sizesValid, Make&& make, FftwPlan (*wrap)(fftwf_plan)) {
    if (!sizesValid) throw kErrFftPlan;
    fftwf_plan p;
    {
        std::lock_guard<std::mutex> lock(plannerMutex());
        p = make();
    }
    if (p == nullptr) throw kErrFftPlan;
    return wrap(p);
}

}  // namespace

FftwBuffer makeFftwBuffer(std::size_t count, int error) {
    if (count == 0 || count > static_cast<std::size_t>(1) << 40) throw error;
    float* p = static_cast<float*>(fftwf_malloc(count * sizeof(float)));
    if (p == nullptr) throw error;
    return FftwBuffer(p);
}

FftwPlan& FftwPlan::operator=(FftwPlan&& other) noexcept {
    if (this != &other) {
        reset();
        plan_ = other.plan_;
        other.plan_ = nullptr;
    }
    return *this;
}

void FftwPlan::reset() noexcept {
    if (plan_ != nullptr) {
        std::lock_guard<std::mutex> lock(plannerMutex());
        fftwf_destroy_plan(plan_);
    }
    plan_ = nullptr;
}

FftwPlan FftwPlan::forward2d(int rows, int cols, float* scratch) {
    return makePlan(
        rows > 0 && cols > 0 && scratch != nullptr,
        [&] {
            return fftwf_plan_dft_r2c_2d(rows, cols, scratch, reinterpret_cast<fftwf_complex*>(scratch),
                                         kFftwPlanFlags);
        },
        [](fftwf_plan p) { return FftwPlan(p); });
}

FftwPlan FftwPlan::inverse2d(int rows, int cols, float* scratch) {
    return makePlan(
        rows > 0 && cols > 0 && scratch != nullptr,
        [&] {
            return fftwf_plan_dft_c2r_2d(rows, cols, reinterpret_cast<fftwf_complex*>(scratch), scratch,
                                         kFftwPlanFlags);
        },
        [](fftwf_plan p) { return FftwPlan(p); });
}

FftwPlan FftwPlan::forward3d(int depth, int rows, int cols, float* scratch) {
    return makePlan(
        depth > 0 && rows > 0 && cols > 0 && scratch != nullptr,
        [&] {
            return fftwf_plan_dft_r2c_3d(depth, rows, cols, scratch, reinterpret_cast<fftwf_complex*>(scratch),
                                         kFftwPlanFlags);
        },
        [](fftwf_plan p) { return FftwPlan(p); });
}

FftwPlan FftwPlan::inverse3d(int depth, int rows, int cols, float* scratch) {
    return makePlan(
        depth > 0 && rows > 0 && cols > 0 && scratch != nullptr,
        [&] {
            return fftwf_plan_dft_c2r_3d(depth, rows, cols, reinterpret_cast<fftwf_complex*>(scratch), scratch,
                                         kFftwPlanFlags);
        },
        [](fftwf_plan p) { return FftwPlan(p); });
}
