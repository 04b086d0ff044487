#include "enhance/nl_base.h"

#include <omp.h>

#include <algorithm>
#include <vector>

#include "enhance/nl_block_search.h"
#include "image/team_loop.h"
#include "kit/kit.h"

namespace {

constexpr int kStsOk = 0;
constexpr int kStsSize = 2;
constexpr int kStsCount = 4;

int stepOfTrunc(int patch) { return static_cast<int>(static_cast<double>(patch) / 3.0 + 0.5); }

// Energy of every patch of pw x ph of `guide` (w x h, whole image) into rows
// y0 .. y1 - 1 of `out` (same size): out[y][x] = sum of the squares of the patch
// at (x, y) for x <= w - pw, y <= h - ph, 0 elsewhere. Squares are exact in
// double; each row sum runs left to right and each column sum top to bottom,
// rounded to float once, so a row's energies do not depend on the rows asked.
void patchEnergyRows(const GIMG<float>& guide, GIMG<float>& out, int pw, int ph, int y0, int y1) {
    const int w = guide.width, h = guide.height;
    kitSet_32f_C1(0.0f, out.pixel(0, y0), out.step, ImSize{w, y1 - y0});
    const int nx = w - pw + 1;
    const int last = std::min(y1, h - ph + 1);  // rows with a whole patch
    if (nx < 1 || last <= y0) return;
    std::vector<double> squares(static_cast<std::size_t>(w));
    std::vector<double> ring(static_cast<std::size_t>(ph) * static_cast<std::size_t>(nx));
    std::vector<double> column(static_cast<std::size_t>(nx));
    for (int y = y0; y < last + ph - 1; ++y) {
        const float* row = guide.pixel(0, y);
        for (int x = 0; x < w; ++x) squares[x] = static_cast<double>(row[x]) * static_cast<double>(row[x]);
        // The sums of all columns advance together, one term at a time (each
        // still adds its terms in order), so the loops run on vectors.
        double* sums = ring.data() + static_cast<std::size_t>(y % ph) * static_cast<std::size_t>(nx);
        std::fill(sums, sums + nx, 0.0);
        for (int i = 0; i < pw; ++i) {
            const double* sq = squares.data() + i;
            for (int x = 0; x < nx; ++x) sums[x] += sq[x];
        }
        if (y < y0 + ph - 1) continue;
        const int top = y - ph + 1;
        std::fill(column.begin(), column.end(), 0.0);
        for (int j = 0; j < ph; ++j) {
            const double* r = ring.data() + static_cast<std::size_t>((top + j) % ph) * static_cast<std::size_t>(nx);
            for (int x = 0; x < nx; ++x) column[x] += r[x];
        }
        float* dst = out.pixel(0, top);
        for (int x = 0; x < nx; ++x) dst[x] = static_cast<float>(column[x]);
    }
}

// Rows of one task of the energy maps.
constexpr int kEnergyRows = 64;

}  // namespace

CNLBase::CNLBase(int patch, int window)
    : patchW(patch),
      patchH(patch),
      stepX(stepOfTrunc(patch)),
      stepY(stepOfTrunc(patch)),
      windowW(window),
      windowH(window),
      planW(window),
      planH(window),
      paddedW((window & ~1) + 2) {
    if (patch < 1) throw kErrFftPlan;
    makePlans();
}

CNLBase::CNLBase() : CNLBase(8, 32) {}

CNLBase::~CNLBase() = default;

void CNLBase::makePlans() {
    planW = windowW;
    planH = windowH;
    paddedW = (windowW & ~1) + 2;
    forwardPlan.reset();
    inversePlan.reset();
    if (planW < 1 || planH < 1) throw kErrFftPlan;
    FftwBuffer scratch =
        makeFftwBuffer(static_cast<std::size_t>(planH) * static_cast<std::size_t>(paddedW), kErrFftAlloc);
    forwardPlan = FftwPlan::forward2d(planH, planW, scratch.get());
    inversePlan = FftwPlan::inverse2d(planH, planW, scratch.get());
}

int CNLBase::setDefaults() {
    patchW = patchH = 8;
    stepX = stepY = 3;
    windowW = windowH = 32;
    width = height = guideCount = 0;
    for (auto& s : ssi) s.reset();
    energySum.reset();
    return 0;
}

int CNLBase::bandThreads() { return omp_get_level() == 0 ? teamThreads() : 1; }

int CNLBase::checkGeometry(int w, int h) const {
    if (patchW < 1 || patchH < 1 || stepX < 1 || stepY < 1) return kStsCount;
    if (windowW < patchW + stepX || windowH < patchH + stepY) return kStsCount;
    if (!forwardPlan || !inversePlan || planW != windowW || planH != windowH || paddedW != (planW & ~1) + 2)
        return kStsCount;
    if (w < windowW || h < windowH) return kStsCount;
    return kStsOk;
}

void CNLBase::allocSSI(int w, int h, int count) {
    if (count < 1 || count > 3) return;
    bool broken = false;
    auto drop = [&broken](std::unique_ptr<GIMG<float>>& img) {
        if (img) {
            if (!img->guardIntact()) broken = true;
            img.reset();
        }
    };
    if (count == guideCount) {
        for (int i = 0; i < count; ++i) {
            if (ssi[i] && (ssi[i]->width != w || ssi[i]->height != h)) drop(ssi[i]);
            if (!ssi[i]) ssi[i] = std::make_unique<GIMG<float>>(w, h);
        }
    } else {
        for (auto& s : ssi) drop(s);
        guideCount = count;
        for (int i = 0; i < count; ++i) ssi[i] = std::make_unique<GIMG<float>>(w, h);
    }
    if (count > 1) {
        if (energySum && (energySum->width != w || energySum->height != h)) drop(energySum);
        if (!energySum) energySum = std::make_unique<GIMG<float>>(w, h);
    } else {
        drop(energySum);
    }
    width = w;
    height = h;
    guideCount = count;
    if (broken) throw kErrImageGuard;
}

void CNLBase::computeSSI(GIMG<float>** guides) {
    // Tasks of kEnergyRows rows of one guide each.
    const int chunks = (height + kEnergyRows - 1) / kEnergyRows;
    runTasksOnTeam(guideCount * chunks, [&](int t) {
        const int i = t / chunks, y0 = (t % chunks) * kEnergyRows;
        patchEnergyRows(*guides[i], *ssi[i], patchW, patchH, y0, std::min(height, y0 + kEnergyRows));
    });
    if (guideCount > 1) {
        const ImSize all{width, height};
        kitAdd_32f_C1(ssi[0]->data, ssi[0]->step, ssi[1]->data, ssi[1]->step, energySum->data, energySum->step, all);
        for (int i = 2; i < guideCount; ++i)
            kitAdd_32f_C1I(ssi[i]->data, ssi[i]->step, energySum->data, energySum->step, all);
    }
}

int CNLBase::proc(GIMG<float>** guides, int count) {
    if (count < 1 || count > 3 || guides == nullptr) return kStsCount;
    for (int i = 0; i < count; ++i)
        if (guides[i] == nullptr || guides[i]->data == nullptr) return kStsCount;
    const int W = guides[0]->width, H = guides[0]->height;
    for (int i = 1; i < count; ++i)
        if (guides[i]->width != W || guides[i]->height != H) return kStsSize;
    if (const int s = checkGeometry(W, H); s != kStsOk) return s;

    allocSSI(W, H, count);
    computeSSI(guides);

    searchBlocks(*this, guides, count);
    return kStsOk;
}
