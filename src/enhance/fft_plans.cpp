#include "enhance/fft_plans.h"

#include <map>
#include <mutex>
#include <tuple>

#include "kit/kit_fork_lock.h"

namespace {

std::mutex& plannerMutex() {
    static std::mutex m;
    return m;
}

// Plans made so far, by kind and shape. A plan is made once per process and kept
// to its end: later filter objects of the same shape plan nothing, so that FFTW's
// planner (which ends the process when its own allocations fail) runs only the
// first time a shape is needed. Never destroyed, so that no plan goes away while
// another thread still executes it at exit.
using PlanKey = std::tuple<int, int, int, int>;  // kind, depth, rows, cols
std::map<PlanKey, fftwf_plan>& planCache() {
    static auto* cache = new std::map<PlanKey, fftwf_plan>();
    return *cache;
}

template <typename Make>
FftwPlan makePlan(bool sizesValid, const PlanKey& key, Make&& make, FftwPlan (*wrap)(fftwf_plan)) {
    // A child made by fork() gets a fresh planner lock.
    if (!sizesValid || !kit::renewLockAcrossFork<plannerMutex>()) throw kErrFftPlan;
    fftwf_plan p;
    {
        std::lock_guard<std::mutex> lock(plannerMutex());
        std::map<PlanKey, fftwf_plan>& cache = planCache();
        const auto found = cache.find(key);
        if (found != cache.end()) {
            p = found->second;
        } else {
            p = make();
            if (p != nullptr) {
                try {
                    cache.emplace(key, p);
                } catch (...) {
                    fftwf_destroy_plan(p);
                    throw;
                }
            }
        }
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
    // The plan stays in the process-wide cache.
    plan_ = nullptr;
}

FftwPlan FftwPlan::forward2d(int rows, int cols, float* scratch) {
    return makePlan(
        rows > 0 && cols > 0 && scratch != nullptr, PlanKey{0, 1, rows, cols},
        [&] {
            return fftwf_plan_dft_r2c_2d(rows, cols, scratch, reinterpret_cast<fftwf_complex*>(scratch),
                                         kFftwPlanFlags);
        },
        [](fftwf_plan p) { return FftwPlan(p); });
}

FftwPlan FftwPlan::inverse2d(int rows, int cols, float* scratch) {
    return makePlan(
        rows > 0 && cols > 0 && scratch != nullptr, PlanKey{1, 1, rows, cols},
        [&] {
            return fftwf_plan_dft_c2r_2d(rows, cols, reinterpret_cast<fftwf_complex*>(scratch), scratch,
                                         kFftwPlanFlags);
        },
        [](fftwf_plan p) { return FftwPlan(p); });
}

FftwPlan FftwPlan::forward3d(int depth, int rows, int cols, float* scratch) {
    return makePlan(
        depth > 0 && rows > 0 && cols > 0 && scratch != nullptr, PlanKey{2, depth, rows, cols},
        [&] {
            return fftwf_plan_dft_r2c_3d(depth, rows, cols, scratch, reinterpret_cast<fftwf_complex*>(scratch),
                                         kFftwPlanFlags);
        },
        [](fftwf_plan p) { return FftwPlan(p); });
}

FftwPlan FftwPlan::inverse3d(int depth, int rows, int cols, float* scratch) {
    return makePlan(
        depth > 0 && rows > 0 && cols > 0 && scratch != nullptr, PlanKey{3, depth, rows, cols},
        [&] {
            return fftwf_plan_dft_c2r_3d(depth, rows, cols, reinterpret_cast<fftwf_complex*>(scratch), scratch,
                                         kFftwPlanFlags);
        },
        [](fftwf_plan p) { return FftwPlan(p); });
}
