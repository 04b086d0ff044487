#include "enhance/nl_block_search.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "image/team_loop.h"
#include "kit/kit.h"

namespace {

// Window rows of one band. Bands are the schedule's work items: their number
// depends on the image alone, so the TFdoABlock calls of a band, and so its
// sums, are the same on any team.
constexpr int kRowsPerBand = 2;

// References whose correlations one shared-product call makes (the first is
// the last of the call before, whose maps carry over): their maps and the
// products' rows stay in a core's cache.
constexpr int kSharedRefs = 32;

// The distance map of one reference, in one pass over the window:
//     D = (eRef + E) + corrScale x C  over the search region, eRef elsewhere,
// with C the correlation summed over the guides (row length `corrRow`, from the
// first candidate on) and E the candidates' energies summed over the guides (row
// step `energyStep` bytes).
void distanceMap(GIMG<float>& D, const float* energy, int energyStep, float eRef, const float* corr, int corrRow,
                 float corrScale, int searchW, int searchH) {
    for (int v = 0; v < D.height; ++v) {
        float* d = D.pixel(0, v);
        const int correlated = v < searchH ? searchW : 0;
        if (correlated > 0) {
            const float* e = reinterpret_cast<const float*>(reinterpret_cast<const char*>(energy) +
                                                            static_cast<std::ptrdiff_t>(energyStep) * v);
            const float* c = corr + static_cast<std::size_t>(v) * corrRow;
            for (int u = 0; u < correlated; ++u) d[u] = (eRef + e[u]) + c[u] * corrScale;
        }
        for (int u = correlated; u < D.width; ++u) d[u] = eRef;
    }
}

// Cells beyond the candidates (u >= searchW or v >= searchH) hold the
// reference's energy.
void fillBeyondSearch(GIMG<float>& D, float eTot, int searchW, int searchH) {
    for (int v = 0; v < D.height; ++v) {
        float* d = D.pixel(0, v);
        for (int u = v < searchH ? searchW : 0; u < D.width; ++u) d[u] = eTot;
    }
}

// One thread's search buffers: the distance images of a window's four
// references; per guide plane the window's transform and the transforms of the
// window's four reference patches (row a, column c); a product summed over the
// guides (and its inverse transform) and one more product.
struct SearchBuffers {
    std::unique_ptr<GIMG<float>> distance[4];
    FftwBuffer windowSpectrum[3];
    FftwBuffer refSpectra[2][2][3];
    FftwBuffer product;
    FftwBuffer term;
    std::vector<float> windowRows[3];  // direct search: the window of each guide, rows padded
    // Direct search: per reference row, the search region of the last window's
    // right-column map as it was made (TFdoABlock may change the map it gets).
    std::vector<float> carried[2];
    // Shared products: per reference row the correlation maps of kSharedRefs
    // references over every displacement their windows need, and the work rows
    // of kitShiftCorr_32f_C1R. Which references the maps hold: `sharedFirst`
    // (a reference index of the row) and `sharedCount`; `sharedRow` the row.
    std::vector<float> sharedMaps[2];
    std::vector<float> sharedWork;
    int sharedRow = -1, sharedFirst = 0, sharedCount = 0;

    SearchBuffers(int windowW, int windowH, int count, std::size_t transformFloats, int paddedRow,
                  std::size_t carriedFloats, std::size_t sharedMapFloats, std::size_t sharedWorkFloats) {
        for (auto& d : distance) d = std::make_unique<GIMG<float>>(windowW, windowH);
        for (auto& m : sharedMaps) m.assign(sharedMapFloats, 0.0f);
        sharedWork.assign(sharedWorkFloats, 0.0f);
        if (paddedRow > 0) {
            for (int p = 0; p < count; ++p)
                windowRows[p].assign(static_cast<std::size_t>(paddedRow) * static_cast<std::size_t>(windowH), 0.0f);
            for (auto& c : carried) c.assign(carriedFloats, 0.0f);
            return;
        }
        for (int p = 0; p < count; ++p) {
            windowSpectrum[p] = makeFftwBuffer(transformFloats, kErrFftThreadAlloc);
            for (auto& row : refSpectra)
                for (auto& column : row) column[p] = makeFftwBuffer(transformFloats, kErrFftThreadAlloc);
        }
        product = makeFftwBuffer(transformFloats, kErrFftThreadAlloc);
        if (count > 1) term = makeFftwBuffer(transformFloats, kErrFftThreadAlloc);
    }

    // Guard-row checks of the distance images (103 after all are released).
    void release() { releaseImages(distance[0].get(), distance[1].get(), distance[2].get(), distance[3].get()); }
};

// What TFdoABlock is told about one distance map.
struct MapInfo {
    int rx, ry, sx, sy;
    float eTot;
};

// One search: its geometry and the steps that run it.
//
// The window rows are cut into bands of kRowsPerBand rows; the bands are the
// tasks of one team loop (dynamic, in index order), each with a work record of
// its own, on the search buffers of whichever thread runs it. A band searches
// its windows row by row and runs TFdoABlock on each window's four maps. A
// band's work record goes to freeWork in band order, one band at a time: the
// thread that completes the lowest band not yet freed frees it and every
// completed band after it. No task lets an exception out: each band keeps its
// failure, any failure stops the remaining bands, and the first failed band's
// exception (in band order) is rethrown once every work record is freed.
//
// The maps of a window row whose windows lie whole inside the image come, for
// the windows from sharedX0 to sharedX1, from shared products: a call of
// kitShiftCorr_32f_C1R makes the correlations of up to kSharedRefs references
// of both reference rows over every displacement their two windows need, and
// each window reads its search region's part of them. Windows nearer
// the left or right border, and rows nearer the top or bottom, are searched
// window by window (searchWindow). Which way a window goes depends on the
// geometry alone, so the maps do not depend on the team.
class NLBlockSearch {
public:
    NLBlockSearch(CNLBase& filter, GIMG<float>** guides, int count);
    // Runs every band on the team; rethrows the first band's failure.
    void run();

private:
    CNLBase& nl;
    GIMG<float>** const guides;
    const int count;
    const int W, H;                         // guide size
    const int pw, ph, sX, sY, wW, wH;       // patch, step and window
    const int offX, offY;                   // window origin less the reference origin (before clamping)
    const int rowsEnd, rowStride;           // window rows: below rowsEnd, rowStride apart
    const int windowRows, bandCount;        // window rows of the image; bands of kRowsPerBand rows
    const int searchW, searchH;             // candidate positions of a window
    const int pad;                          // floats per transform row
    const std::size_t transformFloats;      // floats of a transform buffer
    const int complexCount;                 // complex values of a transform
    const int padBytes;                     // bytes per transform row
    const float corrScale;                  // -2 over the inverse transform's gain
    const ImSize window;
    const fftwf_plan fwd, inv;
    const GIMG<float>* const energy;        // candidates' patch energies summed over the guides
    const bool direct;                      // correlations summed directly, not by transforms
    const int paddedRow;                    // direct: floats per row of a window copy
    // Shared products: windows x in sharedX0 .. sharedX1 (step sX) of the rows
    // whose windows lie whole inside the image; references rx = sharedX0 + i sX.
    const int sharedX0, sharedX1;
    const int extW;                         // columns of a shared map: searchW + sX displacements
    const std::size_t extFloats;            // floats of a shared map: searchH rows of extW
    const KitShiftGeometry shared;          // geometry of a full call (kSharedRefs references)
    const bool sharing;                     // some windows are served by shared products

    std::mutex poolLock;                                 // guards `pool`
    std::vector<std::unique_ptr<SearchBuffers>> pool;    // buffers of threads between bands
    std::mutex freeLock;                                 // guards the three below
    std::vector<NLWork*> completed;                      // work records of completed bands not yet freed
    std::vector<char> isCompleted;
    int nextFree = 0;                                    // lowest band not yet freed
    std::vector<std::exception_ptr> failures;            // per band
    std::atomic<bool> failed{false};

    // Transform of the reversed reference patch at (rx, ry) of guide p into S.
    void referenceSpectrum(float* S, int p, int rx, int ry) const;
    // Reference transforms of the window at (x, y), per row a and column c. With
    // `carry` the buffers hold the previous window of the row (x - sX).
    void referenceSpectra(SearchBuffers& buf, int x, int y, bool carry) const;
    // Correlation of reference (a, c) with the window, summed over the guides,
    // into buf.product (real, after the inverse transform).
    void correlation(SearchBuffers& buf, int a, int c) const;
    // Columns u0 .. u0 + n - 1 of the distance map of reference (rx, ry) of
    // guide-sum energy eTot over the window at (sx, sy) (copied into
    // buf.windowRows), by direct correlation sums.
    void directColumns(SearchBuffers& buf, GIMG<float>& D, int rx, int ry, int sx, int sy, float eTot, int u0,
                       int n) const;
    // The distance map of reference (rx, ry) of guide-sum energy eTot over the
    // window at (sx, sy), by direct sums. shift >= 0: the same reference's map
    // over the window `shift` columns to the left is in buf.carried[a]; its
    // columns from `shift` on are this map's first searchW - shift columns (the
    // same sums of the same candidates), so only the last `shift` are summed.
    // keep: the search region is copied into buf.carried[a] for the next window.
    void directDistanceMap(SearchBuffers& buf, GIMG<float>& D, int a, int rx, int ry, int sx, int sy, float eTot,
                           int shift, bool keep) const;
    // The search of one window: the distance maps of its four references (row a,
    // column c) into buf.distance[2a + c], with what TFdoABlock is told about each.
    // prevSx: the window origin of the last window of the row (-1 for the first).
    void searchWindow(SearchBuffers& buf, int x, int y, int prevSx, MapInfo* info) const;
    // The patch energy of reference (rx, ry) summed over the guides, in guide order.
    float referenceEnergy(int rx, int ry) const {
        float e = 0.0f;
        for (int p = 0; p < count; ++p) e += nl.patchEnergy(p, rx, ry);
        return e;
    }
    // Whether window row y has windows served by shared products.
    bool sharedRow(int y) const { return sharing && y - offY >= 0 && y - offY + wH <= H; }
    // The shared maps of references i .. i + kSharedRefs - 1 (the row's last at
    // most) of window row y into buf.sharedMaps; reference i's maps are kept
    // when the buffers hold them already.
    void sharedMapsFrom(SearchBuffers& buf, int y, int i) const;
    // The search of window x of row y (both in the shared range) from the
    // shared maps: its four distance maps, as searchWindow.
    void sharedWindow(SearchBuffers& buf, int x, int y, MapInfo* info) const;
    // Window row y: every window's maps and TFdoABlock calls, in x order.
    void searchRow(SearchBuffers& buf, int y, NLWork* work);
    // Band b on the calling thread.
    void searchBand(int b, SearchBuffers& buf, NLWork*& work);
    // Team task: band b, then the frees its completion allows.
    void bandTask(int b);
    // Band b is through (or failed): free every band whose turn has come.
    void complete(int b, NLWork* work);
    std::unique_ptr<SearchBuffers> takeBuffers();
    void giveBuffers(std::unique_ptr<SearchBuffers> buf);
};

bool powerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// Whether summing the correlations directly costs less than the transforms.
// Measured (AVX2, one thread): patch 8 in a window of 32 costs the same either
// way with one guide, and the transforms win with two (they share the inverse
// transform); for patch 12 in a window of 48 (a transform size FFTW handles
// less well) the direct sums take 25 % less time.
bool directSearch(int count, int windowW, int windowH) {
    return count == 1 || !powerOfTwo(windowW) || !powerOfTwo(windowH);
}

// Floats of a window row the direct sums read: the whole search region, or
// its last 1 .. stepX columns (the columns a carried map lacks).
int directReadWidth(int searchW, int patchW, int stepX) {
    int floats = kitPatchCorrReadWidth(searchW, patchW);
    for (int n = 1; n <= std::min(stepX, searchW); ++n)
        floats = std::max(floats, searchW - n + kitPatchCorrReadWidth(n, patchW));
    return floats;
}

// The first window column (a multiple of stepX) of the shared range: both of
// its references' maps read from offX + stepX columns left of the reference on.
int sharedFirstWindow(int offX, int stepX) { return (offX + stepX + stepX - 1) / stepX * stepX; }

// The last window column of the shared range: the right reference's maps read
// up to windowW - offX columns right of it, and the window row stops at
// W - 2 stepX.
int sharedLastWindow(int W, int windowW, int offX, int stepX) {
    const int last = std::min(W - 2 * stepX, W - windowW + offX - stepX);
    return last < 0 ? -1 : last / stepX * stepX;
}

const GIMG<float>* energyOf(const CNLBase& nl, int count) {
    return count > 1 ? nl.energySum.get() : nl.ssi[0].get();
}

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
      windowRows(rowsEnd > 0 ? (rowsEnd + rowStride - 1) / rowStride : 0),
      bandCount((windowRows + kRowsPerBand - 1) / kRowsPerBand),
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
      energy(energyOf(filter, count)),
      direct(directSearch(count, wW, wH)),
      paddedRow(direct ? directReadWidth(searchW, pw, sX) : 0),
      sharedX0(sharedFirstWindow(offX, sX)),
      sharedX1(sharedLastWindow(W, wW, offX, sX)),
      extW(searchW + sX),
      extFloats(static_cast<std::size_t>(searchH) * static_cast<std::size_t>(extW)),
      shared{{pw, ph}, kSharedRefs, sX, 2, sY, -offX - sX, extW, {-offY, -offY - sY}, searchH},
      sharing(sharedX0 <= sharedX1 && kitShiftCorrWorkFloats(shared) > 0),
      completed(static_cast<std::size_t>(bandCount), nullptr),
      isCompleted(static_cast<std::size_t>(bandCount), 0),
      failures(static_cast<std::size_t>(bandCount)) {}

void NLBlockSearch::referenceSpectrum(float* S, int p, int rx, int ry) const {
    kitZero_32f(S, static_cast<int>(transformFloats));
    for (int j = 0; j < ph; ++j) {
        const float* src = guides[p]->pixel(rx, ry + ph - 1 - j);
        float* dst = S + static_cast<std::size_t>(j) * pad;
        for (int i = 0; i < pw; ++i) dst[i] = src[pw - 1 - i];
    }
    fftwf_execute_dft_r2c(fwd, S, reinterpret_cast<fftwf_complex*>(S));
}

void NLBlockSearch::referenceSpectra(SearchBuffers& buf, int x, int y, bool carry) const {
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

void NLBlockSearch::correlation(SearchBuffers& buf, int a, int c) const {
    // The transform is linear: the guides' products are summed before the one
    // inverse transform.
    auto spectrum = [](const FftwBuffer& b) { return reinterpret_cast<const kit32fc*>(b.get()); };
    float* const corr = buf.product.get();
    kitMul_32fc(spectrum(buf.refSpectra[a][c][0]), spectrum(buf.windowSpectrum[0]), reinterpret_cast<kit32fc*>(corr),
                complexCount);
    for (int p = 1; p < count; ++p) {
        kitMul_32fc(spectrum(buf.refSpectra[a][c][p]), spectrum(buf.windowSpectrum[p]),
                    reinterpret_cast<kit32fc*>(buf.term.get()), complexCount);
        kitAdd_32f_I(buf.term.get(), corr, 2 * complexCount);
    }
    fftwf_execute_dft_c2r(inv, reinterpret_cast<fftwf_complex*>(corr), corr);
}

void NLBlockSearch::directColumns(SearchBuffers& buf, GIMG<float>& D, int rx, int ry, int sx, int sy, float eTot,
                                  int u0, int n) const {
    const int rowBytes = paddedRow * static_cast<int>(sizeof(float));
    const ImSize patch{pw, ph};
    const ImSize search{n, searchH};
    float* const dst = D.pixel(u0, 0);
    for (int p = 0; p < count; ++p) {
        const bool last = p == count - 1;
        kitPatchCorr_32f_C1R(guides[p]->pixel(rx, ry), guides[p]->step, patch, buf.windowRows[p].data() + u0,
                             rowBytes, p > 0 ? dst : nullptr, D.step, last ? energy->pixel(sx + u0, sy) : nullptr,
                             energy->step, eTot, -2.0f, dst, D.step, search);
    }
}

void NLBlockSearch::directDistanceMap(SearchBuffers& buf, GIMG<float>& D, int a, int rx, int ry, int sx, int sy,
                                      float eTot, int shift, bool keep) const {
    // A cell's sums run in the same order wherever the cell lies in the block
    // kitPatchCorr_32f_C1R sums, so carried cells equal summed ones bit for bit.
    const std::size_t rowBytes = static_cast<std::size_t>(searchW) * sizeof(float);
    if (shift >= 0) {
        const float* from = buf.carried[a].data();
        for (int v = 0; v < searchH; ++v)
            std::memcpy(D.pixel(0, v), from + static_cast<std::size_t>(v) * searchW + shift,
                         rowBytes - static_cast<std::size_t>(shift) * sizeof(float));
        if (shift > 0) directColumns(buf, D, rx, ry, sx, sy, eTot, searchW - shift, shift);
    } else {
        directColumns(buf, D, rx, ry, sx, sy, eTot, 0, searchW);
    }
    if (keep) {
        float* to = buf.carried[a].data();
        for (int v = 0; v < searchH; ++v) std::memcpy(to + static_cast<std::size_t>(v) * searchW, D.pixel(0, v), rowBytes);
    }
    fillBeyondSearch(D, eTot, searchW, searchH);
}

void NLBlockSearch::searchWindow(SearchBuffers& buf, int x, int y, int prevSx, MapInfo* info) const {
    const int sx = std::min(std::max(0, x - offX), W - wW);
    const int sy = std::min(std::max(0, y - offY), H - wH);
    // The window as the maps read it: its rows (direct sums), or its spectra
    // with the references' (transforms).
    for (int p = 0; p < count; ++p) {
        if (direct) {
            kitCopy_32f_C1(guides[p]->pixel(sx, sy), guides[p]->step, buf.windowRows[p].data(),
                           paddedRow * static_cast<int>(sizeof(float)), window);
        } else {
            float* Fw = buf.windowSpectrum[p].get();
            kitCopy_32f_C1(guides[p]->pixel(sx, sy), guides[p]->step, Fw, padBytes, window);
            fftwf_execute_dft_r2c(fwd, Fw, reinterpret_cast<fftwf_complex*>(Fw));
        }
    }
    if (!direct) referenceSpectra(buf, x, y, prevSx >= 0);
    for (int a = 0; a < 2; ++a) {
        const int ry = std::min(y + a * sY, H - ph);
        for (int c = 0; c < 2; ++c) {
            const int rx = std::min(x + c * sX, W - pw);
            const float eTot = referenceEnergy(rx, ry);
            GIMG<float>& D = *buf.distance[2 * a + c];
            if (direct) {
                // The left reference is the last window's right one: its map
                // carries over, moved by the windows' offset.
                const int shift = c == 0 && prevSx >= 0 ? sx - prevSx : -1;
                directDistanceMap(buf, D, a, rx, ry, sx, sy, eTot, shift, c == 1);
            } else {
                correlation(buf, a, c);
                const float* corrStart = buf.product.get() + static_cast<std::size_t>(ph - 1) * pad + (pw - 1);
                distanceMap(D, energy->pixel(sx, sy), energy->step, eTot, corrStart, pad, corrScale, searchW,
                            searchH);
            }
            if (!D.guardIntact()) throw kErrImageGuard;
            info[2 * a + c] = MapInfo{rx, ry, sx, sy, eTot};
        }
    }
}

void NLBlockSearch::sharedMapsFrom(SearchBuffers& buf, int y, int i) const {
    const int refs = (sharedX1 - sharedX0) / sX + 2;  // references of the row's shared windows
    const int n = std::min(kSharedRefs, refs - i);
    // The last call's last reference is this call's first: its maps move to
    // the front and the call makes the others.
    int kept = 0;
    if (buf.sharedRow == y && buf.sharedCount > 0 && buf.sharedFirst + buf.sharedCount - 1 == i) {
        for (auto& m : buf.sharedMaps)
            std::memcpy(m.data(), m.data() + static_cast<std::size_t>(buf.sharedCount - 1) * extFloats,
                        extFloats * sizeof(float));
        kept = 1;
    }
    KitShiftGeometry g = shared;
    g.refCount = n - kept;
    const int rx = sharedX0 + (i + kept) * sX;
    const float* src[3] = {};  // guides of one size share one row step
    for (int p = 0; p < count; ++p) src[p] = guides[p]->pixel(rx, y);
    float* dst[2] = {buf.sharedMaps[0].data() + kept * extFloats, buf.sharedMaps[1].data() + kept * extFloats};
    if (g.refCount > 0 &&
        kitShiftCorr_32f_C1R(src, guides[0]->step, count, g, dst, extW * static_cast<int>(sizeof(float)),
                             static_cast<int>(extFloats), buf.sharedWork.data()) != kitStsNoErr)
        throw kErrKitRefused;
    buf.sharedRow = y;
    buf.sharedFirst = i;
    buf.sharedCount = n;
}

void NLBlockSearch::sharedWindow(SearchBuffers& buf, int x, int y, MapInfo* info) const {
    const int sx = x - offX, sy = y - offY;  // unclamped inside the shared range
    const int i = (x - sharedX0) / sX;       // the left reference's index
    if (buf.sharedRow != y || i < buf.sharedFirst || i + 1 >= buf.sharedFirst + buf.sharedCount)
        sharedMapsFrom(buf, y, i);
    for (int a = 0; a < 2; ++a) {
        const int ry = y + a * sY;
        for (int c = 0; c < 2; ++c) {
            const int rx = x + c * sX;
            const float eTot = referenceEnergy(rx, ry);
            // The reference's map covers displacements from -offX - sX on; this
            // window's candidates start (1 - c) sX columns into it.
            const float* corr = buf.sharedMaps[a].data() + static_cast<std::size_t>(i + c - buf.sharedFirst) * extFloats +
                                (1 - c) * sX;
            GIMG<float>& D = *buf.distance[2 * a + c];
            kitCorrDistance_32f_C1R(corr, extW * static_cast<int>(sizeof(float)), energy->pixel(sx, sy), energy->step,
                                    eTot, -2.0f, D.data, D.step, ImSize{searchW, searchH});
            fillBeyondSearch(D, eTot, searchW, searchH);
            if (!D.guardIntact()) throw kErrImageGuard;
            info[2 * a + c] = MapInfo{rx, ry, sx, sy, eTot};
        }
    }
}

void NLBlockSearch::searchBand(int b, SearchBuffers& buf, NLWork*& work) {
    work = nl.newWork();
    const int firstRow = b * kRowsPerBand;
    const int endRow = std::min(windowRows, firstRow + kRowsPerBand);
    for (int k = firstRow; k < endRow && !failed.load(std::memory_order_relaxed); ++k)
        searchRow(buf, rowStride * k, work);
}

void NLBlockSearch::searchRow(SearchBuffers& buf, int y, NLWork* work) {
    MapInfo info[4];
    const bool sharing = sharedRow(y);
    int prevSx = -1;  // the last window's origin when its maps were made window by window
    for (int x = 0; x <= W - 2 * sX; x += sX) {
        if (sharing && x >= sharedX0 && x <= sharedX1) {
            sharedWindow(buf, x, y, info);
            prevSx = -1;
        } else {
            searchWindow(buf, x, y, prevSx, info);
            prevSx = info[0].sx;
        }
        for (int m = 0; m < 4; ++m)
            nl.TFdoABlock(work, info[m].rx, info[m].ry, info[m].sx, info[m].sy, info[m].eTot, buf.distance[m].get());
    }
}

std::unique_ptr<SearchBuffers> NLBlockSearch::takeBuffers() {
    {
        std::lock_guard<std::mutex> hold(poolLock);
        if (!pool.empty()) {
            std::unique_ptr<SearchBuffers> buf = std::move(pool.back());
            pool.pop_back();
            return buf;
        }
    }
    return std::make_unique<SearchBuffers>(
        wW, wH, count, transformFloats, paddedRow, static_cast<std::size_t>(searchW) * static_cast<std::size_t>(searchH),
        sharing ? extFloats * kSharedRefs : 0, sharing ? static_cast<std::size_t>(kitShiftCorrWorkFloats(shared)) : 0);
}

void NLBlockSearch::giveBuffers(std::unique_ptr<SearchBuffers> buf) {
    std::lock_guard<std::mutex> hold(poolLock);
    pool.push_back(std::move(buf));
}

void NLBlockSearch::complete(int b, NLWork* work) {
    std::lock_guard<std::mutex> hold(freeLock);
    completed[b] = work;
    isCompleted[b] = 1;
    while (nextFree < bandCount && isCompleted[nextFree]) {
        const int f = nextFree++;
        NLWork* w = std::exchange(completed[f], nullptr);
        try {
            nl.freeWork(w);
        } catch (...) {
            if (!failures[f]) failures[f] = std::current_exception();
            failed.store(true);
        }
    }
}

void NLBlockSearch::bandTask(int b) {
    NLWork* work = nullptr;
    if (!failed.load(std::memory_order_relaxed)) {
        try {
            std::unique_ptr<SearchBuffers> buf = takeBuffers();
            searchBand(b, *buf, work);
            giveBuffers(std::move(buf));
        } catch (...) {
            failures[b] = std::current_exception();
            failed.store(true);
        }
    }
    complete(b, work);
}

void NLBlockSearch::run() {
    // A task never throws (bandTask keeps its band's failure), so every band
    // reaches complete() and every work record is freed.
    runTasksOnTeam(bandCount, [&](int b) { bandTask(b); });
    std::exception_ptr first;
    for (const auto& f : failures)
        if (f && !first) first = f;
    // Guard-row checks of the kept buffers (103), unless a band failed first.
    for (auto& buf : pool) {
        try {
            buf->release();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
}

}  // namespace

void searchBlocks(CNLBase& filter, GIMG<float>** guides, int count) { NLBlockSearch(filter, guides, count).run(); }
