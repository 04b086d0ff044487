#include "enhance/nl_base.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <mutex>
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
//     t = eRef + E  (+ corrScale x C over the search region, eRef elsewhere);
//     D = D + t
// with C the correlation (row length `corrRow`, from the first candidate on) and
// E the candidates' energies (row step `energyStep` bytes). The first guide's
// share is stored as it is: 0 + t is t, as t is never -0 (energies are sums of
// squares, so eRef + E is +0 at least, and +0 + -0 is +0).
void addDistanceTerm(GIMG<float>& D, const float* energy, int energyStep, float eRef, const float* corr, int corrRow,
                     float corrScale, int searchW, int searchH, bool first) {
    for (int v = 0; v < D.height; ++v) {
        float* d = D.pixel(0, v);
        const int correlated = v < searchH ? searchW : 0;
        if (correlated > 0) {
            const float* e = reinterpret_cast<const float*>(reinterpret_cast<const char*>(energy) +
                                                            static_cast<std::ptrdiff_t>(energyStep) * v);
            const float* c = corr + static_cast<std::size_t>(v) * corrRow;
            if (first)
                for (int u = 0; u < correlated; ++u) d[u] = (eRef + e[u]) + c[u] * corrScale;
            else
                for (int u = 0; u < correlated; ++u) d[u] = d[u] + ((eRef + e[u]) + c[u] * corrScale);
        }
        if (first)
            for (int u = correlated; u < D.width; ++u) d[u] = eRef;
        else
            for (int u = correlated; u < D.width; ++u) d[u] = d[u] + eRef;
    }
}

// One band's buffers: the distance images; per guide plane the window's
// transform and the transforms of the window's four reference patches (row a,
// column c); and one buffer for a product and its inverse transform.
struct BandBuffers {
    std::unique_ptr<GIMG<float>> distance[4];
    FftwBuffer windowSpectrum[3];
    FftwBuffer refSpectra[2][2][3];
    FftwBuffer product;

    BandBuffers(int windowW, int windowH, int count, std::size_t transformFloats) {
        for (auto& d : distance) d = std::make_unique<GIMG<float>>(windowW, windowH);
        for (int p = 0; p < count; ++p) {
            windowSpectrum[p] = makeFftwBuffer(transformFloats, kErrFftThreadAlloc);
            for (auto& row : refSpectra)
                for (auto& column : row) column[p] = makeFftwBuffer(transformFloats, kErrFftThreadAlloc);
        }
        product = makeFftwBuffer(transformFloats, kErrFftThreadAlloc);
    }

    // Guard-row checks of the band images (103 after all are released).
    void release() { releaseImages(distance[0].get(), distance[1].get(), distance[2].get(), distance[3].get()); }
};

// What TFdoABlock is told about one distance map.
struct MapInfo {
    int rx, ry, sx, sy;
    float eTot;
};

// With more threads than bands the windows of a band are searched in chunks of
// up to kChunkWindows windows of one row, by any thread, into a ring of
// kRingChunks chunks of maps; the band's TFdoABlock calls run in window order,
// by whichever thread holds the band's consumer token.
constexpr int kChunkWindows = 8;
constexpr int kRingChunks = 4;

struct SharedBand {
    int chunks = 0;                       // chunks of the band
    std::atomic<int> claimed{0};          // chunks handed to searchers
    std::atomic<int> consumed{0};         // chunks whose maps went through TFdoABlock
    std::atomic<int> ready[kRingChunks];  // chunk searched into each ring slot (-1: none)
    std::atomic<bool> consuming{false};   // the consumer token
    std::atomic<int> events{0};           // bumped on every hand-over, for waiting threads
    std::atomic<NLWork*> work{nullptr};   // set by the band's own task once made
    MapInfo info[kRingChunks][kChunkWindows][4];
    std::exception_ptr searchFailure;  // the first search failure of the band
    std::mutex failureLock;

    SharedBand() {
        for (auto& r : ready) r.store(-1);
    }
    void bump() {
        events.fetch_add(1);
        events.notify_all();
    }
};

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
    const ImSize window{wW, wH};
    const fftwf_plan fwd = forwardPlan.get(), inv = inversePlan.get();

    std::exception_ptr failures[kBands];
    std::atomic<bool> failed{false};

    // The search of one window: the distance maps of its four references (row a,
    // column c) into maps[2a + c], with what TFdoABlock is told about each. With
    // `carry` the buffers hold the previous window of the row (x - sX).
    auto searchWindow = [&](BandBuffers& buf, int x, int y, bool carry, GIMG<float>* const* maps, MapInfo* info) {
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
            float* Fw = buf.windowSpectrum[p].get();
            kitCopy_32f_C1(guides[p]->pixel(sx, sy), guides[p]->step, Fw, padBytes, window);
            fftwf_execute_dft_r2c(fwd, Fw, reinterpret_cast<fftwf_complex*>(Fw));
        }
        // Column x + sX is column x of the next window: its reference transforms
        // carry over (the same input gives the same transform).
        for (int a = 0; a < 2; ++a) {
            const int ry = std::min(y + a * sY, H - ph);
            for (int p = 0; p < count; ++p) {
                if (carry)
                    std::swap(buf.refSpectra[a][0][p], buf.refSpectra[a][1][p]);
                else
                    referenceSpectrum(buf.refSpectra[a][0][p].get(), p, std::min(x, W - pw), ry);
                referenceSpectrum(buf.refSpectra[a][1][p].get(), p, std::min(x + sX, W - pw), ry);
            }
        }
        auto spectrum = [](FftwBuffer& b) { return reinterpret_cast<const kit32fc*>(b.get()); };
        float* const corr = buf.product.get();
        for (int a = 0; a < 2; ++a) {
            const int ry = std::min(y + a * sY, H - ph);
            for (int c = 0; c < 2; ++c) {
                const int rx = std::min(x + c * sX, W - pw);
                GIMG<float>& D = *maps[2 * a + c];
                float eTot = 0.0f;
                for (int p = 0; p < count; ++p) {
                    const float eRef = patchEnergy(p, rx, ry);
                    kitMul_32fc(spectrum(buf.refSpectra[a][c][p]), spectrum(buf.windowSpectrum[p]),
                                reinterpret_cast<kit32fc*>(corr), complexCount);
                    fftwf_execute_dft_c2r(inv, reinterpret_cast<fftwf_complex*>(corr), corr);
                    addDistanceTerm(D, ssi[p]->pixel(sx, sy), ssi[p]->step, eRef,
                                    corr + static_cast<std::size_t>(ph - 1) * pad + (pw - 1), pad, corrScale, searchW,
                                    searchH, p == 0);
                    eTot += eRef;
                }
                if (!D.guardIntact()) throw kErrImageGuard;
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

    // The bands run as tasks of one team loop, task b for band b. On a team no
    // larger than kBands each band task searches its windows row by row and runs
    // TFdoABlock on each window's maps. On a larger team the tasks beyond the
    // bands help: every task searches chunks of windows (its own band's first,
    // then those of the band with the most chunks left), and whichever thread
    // holds a band's consumer token runs TFdoABlock on the searched chunks in
    // window order. The maps and the order of the calls are those of one thread,
    // so are the results. A band task ends when its band is through; it calls
    // freeWork at its turn, in band order. The loop hands its tasks out in index
    // order, so every lower band has started and reaches its turn without
    // waiting for a higher one; no wait depends on a task that has not started.
    // No task lets an exception out: each band keeps its first failure, and any
    // failure stops the windows of every band.
    const int team = bandThreads();
    const bool shared = team > kBands;
    std::vector<std::unique_ptr<GIMG<float>>> ring;
    SharedBand bands[kBands];
    const int chunksPerRow = (columns + kChunkWindows - 1) / kChunkWindows;
    if (shared) {
        ring.resize(static_cast<std::size_t>(kBands) * kRingChunks * kChunkWindows * 4);
        for (auto& m : ring) m = std::make_unique<GIMG<float>>(wW, wH);
        for (int b = 0; b < kBands; ++b) bands[b].chunks = bandRows(b) * chunksPerRow;
    }
    auto ringMap = [&](int b, int chunk, int n, int m) {
        const std::size_t slot = static_cast<std::size_t>(b) * kRingChunks + static_cast<std::size_t>(chunk % kRingChunks);
        return ring[(slot * kChunkWindows + static_cast<std::size_t>(n)) * 4 + static_cast<std::size_t>(m)].get();
    };
    // Windows in chunk `chunk`: row chunk / chunksPerRow of the band, from column
    // (chunk % chunksPerRow) x kChunkWindows on.
    auto chunkWindows = [&](int chunk) {
        const int j = chunk % chunksPerRow;
        return std::min(kChunkWindows, columns - j * kChunkWindows);
    };
    auto fail = [&](std::exception_ptr& slot, std::mutex* lock) {
        if (lock != nullptr) {
            std::lock_guard<std::mutex> hold(*lock);
            if (!slot) slot = std::current_exception();
        } else if (!slot) {
            slot = std::current_exception();
        }
        failed.store(true);
        for (auto& band : bands) band.bump();
    };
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
                searchWindow(buf, x, y, x > 0, maps, info);
                for (int m = 0; m < 4; ++m)
                    TFdoABlock(work, info[m].rx, info[m].ry, info[m].sx, info[m].sy, info[m].eTot, maps[m]);
            }
        }
        buf.release();
    };
    // TFdoABlock on the searched chunks of band b in order, unless another thread
    // holds the token (it looks again for chunks that became ready after it let
    // go of the token). The band's work record is made by its first consumer.
    // A failure there is the band's.
    auto consume = [&](int b) {
        SharedBand& band = bands[b];
        auto readyAt = [&](int next) {
            return next < band.chunks && band.ready[next % kRingChunks].load() == next && !failed.load();
        };
        for (;;) {
            if (!readyAt(band.consumed.load()) || band.consuming.exchange(true)) return;
            int next = band.consumed.load();
            try {
                while (readyAt(next)) {
                    NLWork* work = band.work.load();
                    if (work == nullptr) {
                        work = newWork();
                        band.work.store(work);
                    }
                    for (int n = 0; n < chunkWindows(next); ++n)
                        for (int m = 0; m < 4; ++m) {
                            const MapInfo& i = band.info[next % kRingChunks][n][m];
                            TFdoABlock(work, i.rx, i.ry, i.sx, i.sy, i.eTot, ringMap(b, next, n, m));
                        }
                    band.ready[next % kRingChunks].store(-1);
                    band.consumed.store(++next);
                    band.bump();
                }
            } catch (...) {
                fail(failures[b], nullptr);
                band.consuming.store(false);
                band.bump();
                return;
            }
            band.consuming.store(false);
            band.bump();
        }
    };
    // Waits for a change of band b's hand-overs unless `done` holds.
    auto waitFor = [&](int b, auto&& done) {
        SharedBand& band = bands[b];
        for (;;) {
            const int seen = band.events.load();
            if (done() || failed.load()) return;
            band.events.wait(seen);
        }
    };
    // One chunk of band b into its ring slot (once the chunk kRingChunks before
    // it went through TFdoABlock), then the band's TFdoABlock calls if free.
    auto searchChunk = [&](std::unique_ptr<BandBuffers>& buf, int b, int chunk) {
        SharedBand& band = bands[b];
        waitFor(b, [&] {
            consume(b);
            return band.consumed.load() > chunk - kRingChunks;
        });
        if (failed.load()) return;
        if (!buf) buf = std::make_unique<BandBuffers>(wW, wH, count, transformFloats);
        const int y = rowStride * (b * perBand + chunk / chunksPerRow);
        const int x0 = (chunk % chunksPerRow) * kChunkWindows * sX;
        for (int n = 0; n < chunkWindows(chunk); ++n) {
            GIMG<float>* maps[4] = {ringMap(b, chunk, n, 0), ringMap(b, chunk, n, 1), ringMap(b, chunk, n, 2),
                                    ringMap(b, chunk, n, 3)};
            searchWindow(*buf, x0 + n * sX, y, n > 0, maps, band.info[chunk % kRingChunks][n]);
        }
        band.ready[chunk % kRingChunks].store(chunk);
        band.bump();
        consume(b);
    };
    // A task's share of the searches, chunk by chunk until no chunk is left: its
    // own band's (task < kBands) while its ring has room, else those of the band
    // with the most chunks left among the bands whose ring has room (of all bands
    // when no ring has room: the search then waits for its slot).
    auto searchShare = [&](int own) {
        std::unique_ptr<BandBuffers> buf;
        int b = own;
        auto left = [&](int i) { return bands[i].chunks - bands[i].claimed.load(); };
        auto room = [&](int i) { return bands[i].claimed.load() - bands[i].consumed.load() < kRingChunks; };
        try {
            while (!failed.load(std::memory_order_relaxed)) {
                b = own >= 0 && left(own) > 0 && room(own) ? own : -1;
                for (int pass = 0; pass < 2 && b < 0; ++pass) {
                    int most = 0;
                    for (int i = 0; i < kBands; ++i)
                        if (left(i) > most && (pass == 1 || room(i))) {
                            most = left(i);
                            b = i;
                        }
                }
                if (b < 0) break;
                const int chunk = bands[b].claimed.fetch_add(1);
                if (chunk < bands[b].chunks) searchChunk(buf, b, chunk);
            }
            if (buf) buf->release();
        } catch (...) {
            const int band = b < 0 ? std::max(own, 0) : b;
            fail(bands[band].searchFailure, &bands[band].failureLock);
        }
    };

    runTasksOnTeam(shared ? team : kBands, [&](int task) {
        if (task >= kBands) {
            searchShare(-1);
            return;
        }
        const int b = task;
        NLWork* work = nullptr;
        try {
            if (shared) {
                searchShare(b);
                waitFor(b, [&] {
                    consume(b);
                    return bands[b].consumed.load() >= bands[b].chunks;
                });
                // Once the band is through or stopped no thread calls TFdoABlock
                // again; the one that may still hold the token lets it go.
                for (;;) {
                    const int seen = bands[b].events.load();
                    if (!bands[b].consuming.load()) break;
                    bands[b].events.wait(seen);
                }
                work = bands[b].work.exchange(nullptr);
                if (!failed.load())
                    for (int c = 0; c < kRingChunks; ++c)
                        for (int n = 0; n < kChunkWindows; ++n)
                            for (int m = 0; m < 4; ++m)
                                if (!ringMap(b, c, n, m)->guardIntact()) throw kErrImageGuard;
            } else {
                runBand(b, work);
            }
        } catch (...) {
            fail(failures[b], nullptr);
        }
        for (int turn = freeTurn.load(); turn != b; turn = freeTurn.load()) freeTurn.wait(turn);
        try {
            freeWork(work);
        } catch (...) {
            if (!failures[b]) failures[b] = std::current_exception();
            failed.store(true);
        }
        freeTurn.store(b + 1);
        freeTurn.notify_all();
    });
    for (int b = 0; b < kBands; ++b)
        if (!failures[b]) failures[b] = bands[b].searchFailure;
    for (const auto& f : failures)
        if (f) std::rethrow_exception(f);
    return kStsOk;
}
