#include "enhance/nl_block_search.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "image/team_loop.h"
#include "kit/kit.h"

namespace {

constexpr int kBands = CNLBase::kBands;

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

// One search: its geometry, the state of its bands and the steps that run it.
//
// The bands run as tasks of one team loop, task b for band b. On a team no
// larger than kBands each band task searches its windows row by row and runs
// TFdoABlock on each window's maps. On a larger team the tasks beyond the bands
// help: every task searches chunks of windows (its own band's first, then those
// of the band with the most chunks left), and whichever thread holds a band's
// consumer token runs TFdoABlock on the searched chunks in window order. The
// maps and the order of the calls are those of one thread, so are the results.
// A band task ends when its band is through; it calls freeWork at its turn, in
// band order. The loop hands its tasks out in index order, so every lower band
// has started and reaches its turn without waiting for a higher one; no wait
// depends on a task that has not started. No task lets an exception out: each
// band keeps its first failure, and any failure stops the windows of every band.
class NLBlockSearch {
public:
    NLBlockSearch(CNLBase& filter, GIMG<float>** guides, int count);
    // Runs every band on the team; rethrows the first band's failure.
    void run();

private:
    CNLBase& nl;
    GIMG<float>** const guides;
    const int count;
    const int W, H;                              // guide size
    const int pw, ph, sX, sY, wW, wH;            // patch, step and window
    const int offX, offY;                        // window origin less the reference origin (before clamping)
    const int rowsEnd, rowStride, perBand;       // window rows: below rowsEnd, rowStride apart, perBand a band
    const int searchW, searchH;                  // candidate positions of a window
    const int pad;                               // floats per transform row
    const std::size_t transformFloats;           // floats of a transform buffer
    const int complexCount;                      // complex values of a transform
    const int padBytes;                          // bytes per transform row
    const float corrScale;                       // -2 over the inverse transform's gain
    const ImSize window;
    const fftwf_plan fwd, inv;
    const int columns;                           // windows of a row
    const int chunksPerRow;                      // chunks of a row (larger teams)
    const int team;                              // threads of the search
    const bool shared;                           // more threads than bands: bands searched chunk by chunk

    std::exception_ptr failures[kBands];
    std::atomic<bool> failed{false};
    std::vector<std::unique_ptr<GIMG<float>>> ring;
    SharedBand bands[kBands];
    std::atomic<int> freeTurn{0};

    // Transform of the reversed reference patch at (rx, ry) of guide p into S.
    void referenceSpectrum(float* S, int p, int rx, int ry) const;
    // The search of one window: the distance maps of its four references (row a,
    // column c) into maps[2a + c], with what TFdoABlock is told about each. With
    // `carry` the buffers hold the previous window of the row (x - sX).
    void searchWindow(BandBuffers& buf, int x, int y, bool carry, GIMG<float>* const* maps, MapInfo* info) const;
    // Reference transforms of the window at (x, y), per row a and column c.
    void referenceSpectra(BandBuffers& buf, int x, int y, bool carry) const;
    // Window rows of band b.
    int bandRows(int b) const;
    // Map m of window n of chunk `chunk` of band b in the ring.
    GIMG<float>* ringMap(int b, int chunk, int n, int m) const;
    // Windows in chunk `chunk`.
    int chunkWindows(int chunk) const;
    // Keeps the current exception in `slot` (under `lock` when given) and stops
    // every band.
    void fail(std::exception_ptr& slot, std::mutex* lock);
    // Band b on one thread: search a window, then TFdoABlock on its four maps.
    void runBand(int b, NLWork*& work);
    // TFdoABlock on the searched chunks of band b in order, unless another thread
    // holds the token.
    void consume(int b);
    // Waits for a change of band b's hand-overs unless `done` holds.
    template <typename Done>
    void waitFor(int b, Done&& done);
    // One chunk of band b into its ring slot, then the band's TFdoABlock calls if free.
    void searchChunk(std::unique_ptr<BandBuffers>& buf, int b, int chunk);
    // A task's share of the searches, chunk by chunk until no chunk is left.
    void searchShare(int own);
    // The end of band b on a larger team: its maps consumed, the token free; its
    // work record into `work` (also when the guard check then throws).
    void finishSharedBand(int b, NLWork*& work);
    // Team task `task`: a band's search and, at its turn, its freeWork.
    void bandTask(int task);
    // freeWork of band b once every lower band has had its turn.
    void freeInTurn(int b, NLWork* work);
};

NLBlockSearch::NLBlockSearch(CNLBase& filter, GIMG<float>** guides, int count)
    : nl(filter),
      guides(guides),
      count(count),
      W(guides[0]->width),
      H(guides[0]->height),
      pw(filter.patchW),
      ph(filter.patchH),
      sX(filter.stepX),
      sY(filter.stepY),
      wW(filter.windowW),
      wH(filter.windowH),
      offX((wW - pw - sX) / 2),
      offY((wH - ph - sY) / 2),
      rowsEnd(H - sY + 1),
      rowStride(2 * sY),
      perBand((rowsEnd + kBands * rowStride - 1) / (kBands * rowStride)),
      searchW(wW - pw + 1),
      searchH(wH - ph + 1),
      pad(filter.paddedW),
      transformFloats(static_cast<std::size_t>(filter.planH) * static_cast<std::size_t>(pad)),
      complexCount(static_cast<int>(transformFloats / 2)),
      padBytes(pad * static_cast<int>(sizeof(float))),
      corrScale(-2.0f / static_cast<float>(static_cast<long long>(filter.planW) * filter.planH)),
      window{wW, wH},
      fwd(filter.forwardPlan.get()),
      inv(filter.inversePlan.get()),
      // Windows of band b in their order: rows y = rowStride x (b x perBand + k)
      // below rowsEnd, columns x = 0, sX, ... up to W - 2 sX.
      columns(W >= 2 * sX ? (W - 2 * sX) / sX + 1 : 0),
      chunksPerRow((columns + kChunkWindows - 1) / kChunkWindows),
      team(CNLBase::bandThreads()),
      shared(team > kBands) {
    if (shared) {
        ring.resize(static_cast<std::size_t>(kBands) * kRingChunks * kChunkWindows * 4);
        for (auto& m : ring) m = std::make_unique<GIMG<float>>(wW, wH);
        for (int b = 0; b < kBands; ++b) bands[b].chunks = bandRows(b) * chunksPerRow;
    }
}

void NLBlockSearch::referenceSpectrum(float* S, int p, int rx, int ry) const {
    kitZero_32f(S, static_cast<int>(transformFloats));
    for (int j = 0; j < ph; ++j) {
        const float* src = guides[p]->pixel(rx, ry + ph - 1 - j);
        float* dst = S + static_cast<std::size_t>(j) * pad;
        for (int i = 0; i < pw; ++i) dst[i] = src[pw - 1 - i];
    }
    fftwf_execute_dft_r2c(fwd, S, reinterpret_cast<fftwf_complex*>(S));
}

void NLBlockSearch::referenceSpectra(BandBuffers& buf, int x, int y, bool carry) const {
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
}

void NLBlockSearch::searchWindow(BandBuffers& buf, int x, int y, bool carry, GIMG<float>* const* maps,
                                 MapInfo* info) const {
    const int sx = std::min(std::max(0, x - offX), W - wW);
    const int sy = std::min(std::max(0, y - offY), H - wH);
    for (int p = 0; p < count; ++p) {
        float* Fw = buf.windowSpectrum[p].get();
        kitCopy_32f_C1(guides[p]->pixel(sx, sy), guides[p]->step, Fw, padBytes, window);
        fftwf_execute_dft_r2c(fwd, Fw, reinterpret_cast<fftwf_complex*>(Fw));
    }
    referenceSpectra(buf, x, y, carry);
    auto spectrum = [](FftwBuffer& b) { return reinterpret_cast<const kit32fc*>(b.get()); };
    float* const corr = buf.product.get();
    for (int a = 0; a < 2; ++a) {
        const int ry = std::min(y + a * sY, H - ph);
        for (int c = 0; c < 2; ++c) {
            const int rx = std::min(x + c * sX, W - pw);
            GIMG<float>& D = *maps[2 * a + c];
            float eTot = 0.0f;
            for (int p = 0; p < count; ++p) {
                const float eRef = nl.patchEnergy(p, rx, ry);
                kitMul_32fc(spectrum(buf.refSpectra[a][c][p]), spectrum(buf.windowSpectrum[p]),
                            reinterpret_cast<kit32fc*>(corr), complexCount);
                fftwf_execute_dft_c2r(inv, reinterpret_cast<fftwf_complex*>(corr), corr);
                addDistanceTerm(D, nl.ssi[p]->pixel(sx, sy), nl.ssi[p]->step, eRef,
                                corr + static_cast<std::size_t>(ph - 1) * pad + (pw - 1), pad, corrScale, searchW,
                                searchH, p == 0);
                eTot += eRef;
            }
            if (!D.guardIntact()) throw kErrImageGuard;
            info[2 * a + c] = MapInfo{rx, ry, sx, sy, eTot};
        }
    }
}

int NLBlockSearch::bandRows(int b) const {
    const int first = rowStride * b * perBand;
    if (first >= rowsEnd) return 0;
    return std::min(perBand, (rowsEnd - first + rowStride - 1) / rowStride);
}

GIMG<float>* NLBlockSearch::ringMap(int b, int chunk, int n, int m) const {
    const std::size_t slot = static_cast<std::size_t>(b) * kRingChunks + static_cast<std::size_t>(chunk % kRingChunks);
    return ring[(slot * kChunkWindows + static_cast<std::size_t>(n)) * 4 + static_cast<std::size_t>(m)].get();
}

// Row chunk / chunksPerRow of the band, from column (chunk % chunksPerRow) x
// kChunkWindows on.
int NLBlockSearch::chunkWindows(int chunk) const {
    const int j = chunk % chunksPerRow;
    return std::min(kChunkWindows, columns - j * kChunkWindows);
}

void NLBlockSearch::fail(std::exception_ptr& slot, std::mutex* lock) {
    if (lock != nullptr) {
        std::lock_guard<std::mutex> hold(*lock);
        if (!slot) slot = std::current_exception();
    } else if (!slot) {
        slot = std::current_exception();
    }
    failed.store(true);
    for (auto& band : bands) band.bump();
}

void NLBlockSearch::runBand(int b, NLWork*& work) {
    BandBuffers buf(wW, wH, count, transformFloats);
    work = nl.newWork();
    GIMG<float>* maps[4] = {buf.distance[0].get(), buf.distance[1].get(), buf.distance[2].get(),
                            buf.distance[3].get()};
    MapInfo info[4];
    for (int k = 0; k < bandRows(b) && !failed.load(std::memory_order_relaxed); ++k) {
        const int y = rowStride * (b * perBand + k);
        for (int x = 0; x <= W - 2 * sX; x += sX) {
            searchWindow(buf, x, y, x > 0, maps, info);
            for (int m = 0; m < 4; ++m)
                nl.TFdoABlock(work, info[m].rx, info[m].ry, info[m].sx, info[m].sy, info[m].eTot, maps[m]);
        }
    }
    buf.release();
}

// The token holder looks again for chunks that became ready after it let go of
// the token. The band's work record is made by its first consumer. A failure
// there is the band's.
void NLBlockSearch::consume(int b) {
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
                    work = nl.newWork();
                    band.work.store(work);
                }
                for (int n = 0; n < chunkWindows(next); ++n)
                    for (int m = 0; m < 4; ++m) {
                        const MapInfo& i = band.info[next % kRingChunks][n][m];
                        nl.TFdoABlock(work, i.rx, i.ry, i.sx, i.sy, i.eTot, ringMap(b, next, n, m));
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
}

template <typename Done>
void NLBlockSearch::waitFor(int b, Done&& done) {
    SharedBand& band = bands[b];
    for (;;) {
        const int seen = band.events.load();
        if (done() || failed.load()) return;
        band.events.wait(seen);
    }
}

// The chunk waits for its ring slot: the chunk kRingChunks before it must have
// gone through TFdoABlock.
void NLBlockSearch::searchChunk(std::unique_ptr<BandBuffers>& buf, int b, int chunk) {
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
}

// Its own band's chunks (own < kBands) while its ring has room, else those of
// the band with the most chunks left among the bands whose ring has room (of
// all bands when no ring has room: the search then waits for its slot).
void NLBlockSearch::searchShare(int own) {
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
}

// Waits until band b is through (consuming what becomes ready) or stopped; then
// no thread calls TFdoABlock again, and the one that may still hold the token
// lets it go. Checks the guard rows of the band's ring maps unless stopped.
void NLBlockSearch::finishSharedBand(int b, NLWork*& work) {
    waitFor(b, [&] {
        consume(b);
        return bands[b].consumed.load() >= bands[b].chunks;
    });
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
}

void NLBlockSearch::freeInTurn(int b, NLWork* work) {
    for (int turn = freeTurn.load(); turn != b; turn = freeTurn.load()) freeTurn.wait(turn);
    try {
        nl.freeWork(work);
    } catch (...) {
        if (!failures[b]) failures[b] = std::current_exception();
        failed.store(true);
    }
    freeTurn.store(b + 1);
    freeTurn.notify_all();
}

void NLBlockSearch::bandTask(int task) {
    if (task >= kBands) {
        searchShare(-1);
        return;
    }
    const int b = task;
    NLWork* work = nullptr;
    try {
        if (shared) {
            searchShare(b);
            finishSharedBand(b, work);
        } else {
            runBand(b, work);
        }
    } catch (...) {
        fail(failures[b], nullptr);
    }
    freeInTurn(b, work);
}

void NLBlockSearch::run() {
    runTasksOnTeam(shared ? team : kBands, [&](int task) { bandTask(task); });
    for (int b = 0; b < kBands; ++b)
        if (!failures[b]) failures[b] = bands[b].searchFailure;
    for (const auto& f : failures)
        if (f) std::rethrow_exception(f);
}

}  // namespace

void searchBlocks(CNLBase& filter, GIMG<float>** guides, int count) { NLBlockSearch(filter, guides, count).run(); }
