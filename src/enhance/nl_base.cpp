#include "enhance/nl_base.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <utility>
#include <vector>

#include "image/team_loop.h"
#include "kit/kit.h"

namespace {

constexpr int kStsOk = 0;
constexpr int kStsSize = 2;
constexpr int kStsCount = 4;

int stepOfTrunc(int patch) { return static_cast<int>(static_cast<double>(patch) / 3.0 + 0.5); }

// Energy of every patch of pw x ph of `guide` (w x h, whole image) into `out`
// (same size): out[y][x] = sum of the squares of the patch at (x, y) for
// x <= w - pw, y <= h - ph, 0 elsewhere. Squares are exact in double; each row
// sum runs left to right and each column sum top to bottom, rounded to float once.
void patchEnergyMap(const GIMG<float>& guide, GIMG<float>& out, int pw, int ph) {
    const int w = guide.width, h = guide.height;
    kitSet_32f_C1(0.0f, out.data, out.step, ImSize{w, h});
    const int nx = w - pw + 1;
    if (nx < 1 || h < ph) return;
    std::vector<double> squares(static_cast<std::size_t>(w));
    std::vector<double> ring(static_cast<std::size_t>(ph) * static_cast<std::size_t>(nx));
    for (int y = 0; y < h; ++y) {
        const float* row = guide.pixel(0, y);
        for (int x = 0; x < w; ++x) squares[x] = static_cast<double>(row[x]) * static_cast<double>(row[x]);
        double* sums = ring.data() + static_cast<std::size_t>(y % ph) * static_cast<std::size_t>(nx);
        for (int x = 0; x < nx; ++x) {
            double s = 0.0;
            for (int i = 0; i < pw; ++i) s += squares[x + i];
            sums[x] = s;
        }
        if (y < ph - 1) continue;
        const int top = y - ph + 1;
        float* dst = out.pixel(0, top);
        for (int x = 0; x < nx; ++x) {
            double s = 0.0;
            for (int j = 0; j < ph; ++j)
                s += ring[static_cast<std::size_t>((top + j) % ph) * static_cast<std::size_t>(nx) + x];
            dst[x] = static_cast<float>(s);
        }
    }
}

// One guide plane's share of a distance map, in one pass over the window:
//     T = eRef + Ep;  T += corrScale x C over the search region;  D += T
// with C the correlation at row-major offset `corr` (row length `pad`). The float
// operations and their order are those of the three image steps they replace.
void addDistanceTerm(GIMG<float>& D, GIMG<float>& T, const GIMG<float>& Ep, float eRef, float* corr, int pad,
                     float corrScale, int searchW, int searchH) {
    for (int v = 0; v < D.height; ++v) {
        float* d = D.pixel(0, v);
        float* t = T.pixel(0, v);
        const float* e = Ep.pixel(0, v);
        if (v < searchH) {
            float* c = corr + static_cast<std::size_t>(v) * pad;
            for (int u = 0; u < searchW; ++u) {
                c[u] = c[u] * corrScale;
                t[u] = (eRef + e[u]) + c[u];
                d[u] = d[u] + t[u];
            }
            for (int u = searchW; u < D.width; ++u) {
                t[u] = eRef + e[u];
                d[u] = d[u] + t[u];
            }
        } else {
            for (int u = 0; u < D.width; ++u) {
                t[u] = eRef + e[u];
                d[u] = d[u] + t[u];
            }
        }
    }
}

// One band's buffers: the distance image, the temporary T, per guide plane the
// energy image of the window and the window's transform, the transforms of the
// window's four reference patches (row a, column c) and one buffer for their
// products with the window's.
struct BandBuffers {
    std::unique_ptr<GIMG<float>> distance[4];
    std::unique_ptr<GIMG<float>> temp;
    std::unique_ptr<GIMG<float>> energy[3];
    FftwBuffer windowSpectrum[3];
    FftwBuffer refSpectra[2][2][3];
    FftwBuffer product;

    BandBuffers(int windowW, int windowH, int count, std::size_t transformFloats) {
        for (auto& d : distance) d = std::make_unique<GIMG<float>>(windowW, windowH);
        temp = std::make_unique<GIMG<float>>(windowW, windowH);
        for (int p = 0; p < count; ++p) {
            energy[p] = std::make_unique<GIMG<float>>(windowW, windowH);
            kitSet_32f_C1(0.0f, energy[p]->data, energy[p]->step, ImSize{windowW, windowH});
            windowSpectrum[p] = makeFftwBuffer(transformFloats, kErrFftThreadAlloc);
            for (auto& row : refSpectra)
                for (auto& column : row) column[p] = makeFftwBuffer(transformFloats, kErrFftThreadAlloc);
        }
        product = makeFftwBuffer(transformFloats, kErrFftThreadAlloc);
    }

    // Guard-row checks of the band images (103 after all are released).
    void release() {
        releaseImages(energy[0].get(), energy[1].get(), energy[2].get(), temp.get(), distance[0].get());
        releaseImages(distance[1].get(), distance[2].get(), distance[3].get());
    }
};

// What TFdoABlock is told about one distance map.
struct MapInfo {
    int rx, ry, sx, sy;
    float eTot;
};

// Windows searched ahead of a band's TFdoABlock calls.
constexpr int kRingWindows = 8;
constexpr int kPipeStopped = -1;

// The hand-over between a band's search thread and its own thread: windows
// searched (produced) and consumed so far, kPipeStopped when a side stopped early.
struct BandPipe {
    std::atomic<int> produced{0};
    std::atomic<int> consumed{0};
    MapInfo info[kRingWindows][4];
    std::exception_ptr searchFailure;
    std::exception_ptr consumerFailure;
};

// Thrown inside a search thread whose band stopped taking maps.
struct PipeStopped {};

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
    return 0;
}

int CNLBase::bandThreads() { return std::max(1, std::min(omp_get_max_threads(), kBands)); }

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
    width = w;
    height = h;
    guideCount = count;
    if (broken) throw kErrImageGuard;
}

void CNLBase::computeSSI(GIMG<float>** guides) {
    runTasksOnTeam(guideCount, [&](int i) { patchEnergyMap(*guides[i], *ssi[i], patchW, patchH); });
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

    const int pw = patchW, ph = patchH, sX = stepX, sY = stepY, wW = windowW, wH = windowH;
    const int offX = (wW - pw - sX) / 2, offY = (wH - ph - sY) / 2;
    const int rowsEnd = H - sY + 1;
    const int rowStride = 2 * sY;
    const int perBand = (rowsEnd + kBands * rowStride - 1) / (kBands * rowStride);
    const int searchW = wW - pw + 1, searchH = wH - ph + 1;
    const int pad = paddedW;
    const std::size_t transformFloats = static_cast<std::size_t>(planH) * static_cast<std::size_t>(pad);
    const int complexCount = static_cast<int>(transformFloats / 2);
    const int padBytes = pad * static_cast<int>(sizeof(float));
    const float corrScale = -2.0f / static_cast<float>(static_cast<long long>(planW) * planH);
    const ImSize window{wW, wH}, search{searchW, searchH};
    const fftwf_plan fwd = forwardPlan.get(), inv = inversePlan.get();

    std::exception_ptr failures[kBands];
    std::atomic<bool> failed{false};

    // The search of one window: the distance maps of its four references (row a,
    // column c) into maps[2a + c], with what TFdoABlock is told about each.
    auto searchWindow = [&](BandBuffers& buf, int x, int y, GIMG<float>* const* maps, MapInfo* info) {
        GIMG<float>& T = *buf.temp;
        float* const Fq = buf.product.get();
        // Transform of the reversed reference patch at (rx, ry) of guide p.
        auto referenceSpectrum = [&](float* S, int p, int rx, int ry) {
            kitZero_32f(S, static_cast<int>(transformFloats));
            for (int j = 0; j < ph; ++j) {
                const float* src = guides[p]->pixel(rx, ry + ph - 1 - j);
                float* dst = S + static_cast<std::size_t>(j) * pad;
                for (int i = 0; i < pw; ++i) dst[i] = src[pw - 1 - i];
            }
            fftwf_execute_dft_r2c(fwd, S, reinterpret_cast<fftwf_complex*>(S));
        };
        const int sx = std::min(std::max(0, x - offX), W - wW);
        const int sy = std::min(std::max(0, y - offY), H - wH);
        for (int p = 0; p < count; ++p) {
            kitCopy_32f_C1(ssi[p]->pixel(sx, sy), ssi[p]->step, buf.energy[p]->data, buf.energy[p]->step, search);
            float* Fw = buf.windowSpectrum[p].get();
            kitCopy_32f_C1(guides[p]->pixel(sx, sy), guides[p]->step, Fw, padBytes, window);
            fftwf_execute_dft_r2c(fwd, Fw, reinterpret_cast<fftwf_complex*>(Fw));
        }
        // Column x + sX is column x of the next window: its reference transforms
        // carry over (the same input gives the same transform).
        for (int a = 0; a < 2; ++a) {
            const int ry = std::min(y + a * sY, H - ph);
            for (int p = 0; p < count; ++p) {
                if (x > 0)
                    std::swap(buf.refSpectra[a][0][p], buf.refSpectra[a][1][p]);
                else
                    referenceSpectrum(buf.refSpectra[a][0][p].get(), p, std::min(x, W - pw), ry);
                referenceSpectrum(buf.refSpectra[a][1][p].get(), p, std::min(x + sX, W - pw), ry);
            }
        }
        for (int a = 0; a < 2; ++a) {
            const int ry = std::min(y + a * sY, H - ph);
            for (int c = 0; c < 2; ++c) {
                const int rx = std::min(x + c * sX, W - pw);
                GIMG<float>& D = *maps[2 * a + c];
                kitSet_32f_C1(0.0f, D.data, D.step, window);
                float eTot = 0.0f;
                for (int p = 0; p < count; ++p) {
                    const float eRef = patchEnergy(p, rx, ry);
                    kitCopy_32f(buf.refSpectra[a][c][p].get(), Fq, static_cast<int>(transformFloats));
                    kitMul_32fc_I(reinterpret_cast<const kit32fc*>(buf.windowSpectrum[p].get()),
                                  reinterpret_cast<kit32fc*>(Fq), complexCount);
                    fftwf_execute_dft_c2r(inv, reinterpret_cast<fftwf_complex*>(Fq), Fq);
                    addDistanceTerm(D, T, *buf.energy[p], eRef, Fq + static_cast<std::size_t>(ph - 1) * pad + (pw - 1),
                                    pad, corrScale, searchW, searchH);
                    eTot += eRef;
                }
                if (!T.guardIntact()) throw kErrImageGuard;
                info[2 * a + c] = MapInfo{rx, ry, sx, sy, eTot};
            }
        }
    };
    // Windows of band b in their order: rows y = rowStride x (b x perBand + k)
    // below rowsEnd, columns x = 0, sX, ... up to W - 2 sX.
    const int columns = W >= 2 * sX ? (W - 2 * sX) / sX + 1 : 0;
    auto bandRows = [&](int b) {
        const int first = rowStride * b * perBand;
        if (first >= rowsEnd) return 0;
        return std::min(perBand, (rowsEnd - first + rowStride - 1) / rowStride);
    };

    // The bands run as tasks of one team loop. On a team of at least 2 kBands
    // threads each band has two: task b runs TFdoABlock on the band's maps in
    // window order while task kBands + b searches up to kRingWindows windows
    // ahead; the maps and the order of the calls are those of one thread, so are
    // the results. On a smaller team task b runs band b alone. The loop hands its
    // tasks out in index order, so when a band waits for its turn to call
    // freeWork every lower band has started and reaches its turn without waiting
    // for a higher one. No task lets an exception out: each band keeps its first
    // failure, and any failure stops the windows of every band.
    const bool twoPerBand = omp_get_level() == 0 && omp_get_max_threads() >= 2 * kBands;
    std::vector<std::unique_ptr<GIMG<float>>> ring;
    if (twoPerBand) {
        ring.resize(static_cast<std::size_t>(kBands) * kRingWindows * 4);
        for (auto& m : ring) m = std::make_unique<GIMG<float>>(wW, wH);
    }
    auto ringMap = [&](int b, int n, int m) {
        return ring[(static_cast<std::size_t>(b) * kRingWindows + static_cast<std::size_t>(n % kRingWindows)) * 4 +
                    static_cast<std::size_t>(m)]
            .get();
    };
    BandPipe pipes[kBands];
    std::atomic<int> freeTurn{0};

    // Band b on one thread: search a window, then TFdoABlock on its four maps.
    auto runBand = [&](int b, NLWork*& work) {
        BandBuffers buf(wW, wH, count, transformFloats);
        work = newWork();
        GIMG<float>* maps[4] = {buf.distance[0].get(), buf.distance[1].get(), buf.distance[2].get(),
                                buf.distance[3].get()};
        MapInfo info[4];
        for (int k = 0; k < bandRows(b) && !failed.load(std::memory_order_relaxed); ++k) {
            const int y = rowStride * (b * perBand + k);
            for (int x = 0; x <= W - 2 * sX; x += sX) {
                searchWindow(buf, x, y, maps, info);
                for (int m = 0; m < 4; ++m)
                    TFdoABlock(work, info[m].rx, info[m].ry, info[m].sx, info[m].sy, info[m].eTot, maps[m]);
            }
        }
        buf.release();
    };
    // The band's own thread when the search runs ahead: TFdoABlock on the ring's maps.
    auto consumeBand = [&](int b, NLWork*& work) {
        BandPipe& pipe = pipes[b];
        work = newWork();
        const int total = bandRows(b) * columns;
        for (int n = 0; n < total; ++n) {
            int ready = pipe.produced.load(std::memory_order_acquire);
            while (ready <= n && ready != kPipeStopped) {
                pipe.produced.wait(ready, std::memory_order_acquire);
                ready = pipe.produced.load(std::memory_order_acquire);
            }
            if (ready == kPipeStopped || failed.load(std::memory_order_relaxed)) break;
            for (int m = 0; m < 4; ++m) {
                const MapInfo& i = pipe.info[n % kRingWindows][m];
                TFdoABlock(work, i.rx, i.ry, i.sx, i.sy, i.eTot, ringMap(b, n, m));
            }
            pipe.consumed.store(n + 1, std::memory_order_release);
            pipe.consumed.notify_one();
        }
        for (int n = 0; n < kRingWindows; ++n)
            for (int m = 0; m < 4; ++m)
                if (!ringMap(b, n, m)->guardIntact()) throw kErrImageGuard;
    };
    // The band's search thread: the maps of its windows into the ring.
    auto searchAhead = [&](int b) {
        BandPipe& pipe = pipes[b];
        try {
            BandBuffers buf(wW, wH, count, transformFloats);
            int n = 0;
            for (int k = 0; k < bandRows(b) && !failed.load(std::memory_order_relaxed); ++k) {
                const int y = rowStride * (b * perBand + k);
                for (int x = 0; x <= W - 2 * sX; x += sX, ++n) {
                    int done = pipe.consumed.load(std::memory_order_acquire);
                    while (n - done >= kRingWindows && done != kPipeStopped) {
                        pipe.consumed.wait(done, std::memory_order_acquire);
                        done = pipe.consumed.load(std::memory_order_acquire);
                    }
                    if (done == kPipeStopped) throw PipeStopped{};
                    GIMG<float>* maps[4] = {ringMap(b, n, 0), ringMap(b, n, 1), ringMap(b, n, 2), ringMap(b, n, 3)};
                    searchWindow(buf, x, y, maps, pipe.info[n % kRingWindows]);
                    pipe.produced.store(n + 1, std::memory_order_release);
                    pipe.produced.notify_one();
                }
            }
            buf.release();
        } catch (const PipeStopped&) {
            // The band's own thread stopped first; its failure (if any) is the band's.
        } catch (...) {
            pipe.searchFailure = std::current_exception();
            failed.store(true, std::memory_order_relaxed);
        }
        if (pipe.searchFailure || failed.load(std::memory_order_relaxed)) {
            pipe.produced.store(kPipeStopped, std::memory_order_release);
            pipe.produced.notify_one();
        }
    };

    runTasksOnTeam(twoPerBand ? 2 * kBands : kBands, [&](int task) {
        const bool ahead = twoPerBand && omp_get_num_threads() >= 2 * kBands;
        if (task >= kBands) {
            if (ahead) searchAhead(task - kBands);
            return;
        }
        const int b = task;
        BandPipe& pipe = pipes[b];
        NLWork* work = nullptr;
        try {
            if (ahead)
                consumeBand(b, work);
            else
                runBand(b, work);
        } catch (...) {
            failures[b] = std::current_exception();
            failed.store(true, std::memory_order_relaxed);
        }
        if (ahead) {
            pipe.consumed.store(kPipeStopped, std::memory_order_release);
            pipe.consumed.notify_one();
        }
        for (int turn = freeTurn.load(); turn != b; turn = freeTurn.load()) freeTurn.wait(turn);
        try {
            freeWork(work);
        } catch (...) {
            if (!failures[b]) failures[b] = std::current_exception();
            failed.store(true, std::memory_order_relaxed);
        }
        freeTurn.store(b + 1);
        freeTurn.notify_all();
    });
    for (int b = 0; b < kBands; ++b)
        if (!failures[b]) failures[b] = pipes[b].searchFailure;
    for (const auto& f : failures)
        if (f) std::rethrow_exception(f);
    return kStsOk;
}
