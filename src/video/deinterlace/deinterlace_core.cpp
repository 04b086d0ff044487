#include "video/deinterlace/deinterlace_core.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>

#include "image/plane_routines.h"
#include "image/sorted_insert.h"
#include "kit/kit.h"
#include "video/candidates/block_sad.h"
#include "video/candidates/candidate_buffers.h"
#include "video/candidates/motion_search.h"
#include "video/candidates/phase_filters.h"
#include "video/deinterlace/field_candidates.h"

namespace {

// Margin of the work window inside the fields.
constexpr int kMargin = 32;
// How far a sample's candidates look around it: the temporal 5 x 5 and the
// spatial 3 x 3 cost boxes leave a block's two outer rings unboxed, and the
// temporal companion pairs a block's last row with itself. A sample this far
// inside the refined area, or as far from its edge as from the window's, gets
// the candidates a whole-window pass gives it; the clamp and the blend work
// sample by sample.
constexpr int kRefineReach = 2;
// Origin and reach of the velocity search: its block starts 20 samples inside the
// fields and the search reaches 4 x 4 = 16 samples beyond it.
constexpr int kSearchOrigin = 20;
constexpr int kSearchRange = 4;

// Below this noise level the two-row mean is the result.
constexpr double kMinNoise = 0.50001;
// Biases (single precision) beyond which a pass is left out.
constexpr float kNoSpatialFrom = 0.95f;
constexpr float kNoTemporalUpTo = 0.05f;

constexpr int kSpatialOffsets[5] = {-2, -1, 0, 1, 2};
constexpr double kSpatialWeights[5] = {1.1, 1.0, 1.0, 1.0, 1.1};
// Weight of a deviation from the tile velocity, by its absolute size (columns and
// rows alike, temporal and third pass alike).
constexpr double kDeviationWeights[6] = {1.0, 1.0, 1.05, 1.1, 1.15, 1.2};
constexpr int kThirdPassColumns[4] = {-3, -1, 1, 3};

int roundedFactor(double weight, int scale) { return static_cast<int>(weight * scale + 0.499); }

int deviationFactor(int col, int row, int scale) {
    const double wc = kDeviationWeights[col], wr = kDeviationWeights[row];
    return roundedFactor(std::sqrt(wc * wc + wr * wr), scale);
}

// ---- per field type ---------------------------------------------------------------------
//
// The three members share one algorithm over their field type F: one-plane 8-bit
// and 16-bit fields, and three-plane 8-bit fields (Y, Cb, Cr) whose matching runs
// on luma while the colour planes follow the luma's choices.

using U8 = unsigned char;
using Field3 = Planes3<U8>;  // Y, Cb, Cr

// The sample type, the candidate buffer, how far the temporal pass deviates
// in columns (dx runs -reach .. reach) and whether a needed part limits the work
// (refinesPart) for each field type; candidate values are fields of that type.
template <typename T, typename Buffer, int reach, bool refinesPart>
struct CoreKindOf {
    using Sample = T;
    using BufferType = Buffer;
    static constexpr int kTemporalColumns = reach;
    static constexpr bool kRefinesPart = refinesPart;
};

template <typename F>
struct CoreKind;
template <>
struct CoreKind<Plane<U8>> : CoreKindOf<U8, CCandidates8u, 3, true> {};
template <>
struct CoreKind<Plane<short>> : CoreKindOf<short, CCandidates16s, 3, true> {};
template <>
struct CoreKind<Planes3<U8>> : CoreKindOf<U8, CCandidates8uP3, 4, false> {};

// A rectangle of a field by its edges: columns x0 .. x1 - 1, rows y0 .. y1 - 1.
struct Area {
    int x0, y0, x1, y1;

    static Area of(const ImRect& r) { return {r.x, r.y, r.x + r.width, r.y + r.height}; }
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    ImSize size() const { return {x1 - x0, y1 - y0}; }
    Area widened(int dx, int dy) const { return {x0 - dx, y0 - dy, x1 + dx, y1 + dy}; }
    Area clippedTo(const Area& a) const {
        return {std::max(x0, a.x0), std::max(y0, a.y0), std::min(x1, a.x1), std::min(y1, a.y1)};
    }
    // The smallest rectangle holding both (an empty one adds nothing).
    Area joined(const Area& a) const {
        if (a.empty()) return *this;
        if (empty()) return a;
        return {std::min(x0, a.x0), std::min(y0, a.y0), std::max(x1, a.x1), std::max(y1, a.y1)};
    }
};

// Arguments only the three-plane member takes: the cost-smoothing widths of the
// spatial and of the temporal candidates, and the chroma factor in 64ths.
struct ColourArgs {
    float spatialSigma = 0.0f;
    float temporalSigma = 0.0f;
    U8 chromaFactor = 0;
};

// trunc(64 x chromaWeight) as an 8-bit constant: the low byte of the truncated
// value (so 4.0 gives 0 and 4.5 gives 32); a value outside the int range (NaN
// included) truncates to INT_MIN, whose low byte is 0.
U8 chromaFactorOf(float chromaWeight) {
    const double v = 64.0 * static_cast<double>(chromaWeight);
    if (!(v > -2147483649.0 && v < 2147483648.0)) return 0;
    return static_cast<U8>(static_cast<unsigned>(static_cast<int>(v)) & 0xffu);
}

// The 3 x 3 Gaussian (the luma's, of three-plane fields) over an area inside
// the field's outer ring, each sample as the whole-field smoothing gives it.
void smooth(const Plane<U8>& src, Plane<U8>& dst, const Area& a) {
    if (!a.empty())
        kitFilterGauss_8u_C1(src.row(a.y0) + a.x0, src.step, dst.row(a.y0) + a.x0, dst.step, a.size(), kitMask3x3);
}
void smooth(const Plane<short>& src, Plane<short>& dst, const Area& a) {
    if (!a.empty())
        kitFilterGauss_16s_C1(src.row(a.y0) + a.x0, src.step, dst.row(a.y0) + a.x0, dst.step, a.size(), kitMask3x3);
}
void smooth(const Planes3<U8>& src, Plane<U8>& dst, const Area& a) {
    if (!a.empty())
        kitFilterGauss_8u_C1(src.row(0, a.y0) + a.x0, src.step, dst.row(a.y0) + a.x0, dst.step, a.size(),
                             kitMask3x3);
}

void rowMean(const Plane<U8>& f, Plane<U8>& dst, const Area& a) {
    kitAdd_8u_C1Sfs(f.row(a.y0) + a.x0, f.step, f.row(a.y0 + 1) + a.x0, f.step, dst.row(a.y0) + a.x0, dst.step,
                    a.size(), 1);
}
void rowMean(const Plane<short>& f, Plane<short>& dst, const Area& a) {
    kitAdd_16s_C1Sfs(f.row(a.y0) + a.x0, f.step, f.row(a.y0 + 1) + a.x0, f.step, dst.row(a.y0) + a.x0, dst.step,
                     a.size(), 1);
}

// Base estimate of B. One-plane members: the rounded mean of F0's rows r and
// r + 1 over an area that ends above B's last row. Three-plane member: the
// half-row phase filter of all three planes (the area is not read); the filter
// leaves B's outer 3 rows and columns, so they are replicated from the inside
// at once and B holds no unset sample on any way out.
template <typename T>
void baseEstimate(const Plane<T>& F0, Plane<T>& B, const Area& a) {
    const int w = F0.width, h = F0.height;
    if (B.width != w || B.height != h || !B.holds()) B.reallocate(w, h);
    if (!a.empty()) rowMean(F0, B, a);
}
void baseEstimate(const Planes3<U8>& F0, Planes3<U8>& B, const Area&) {
    phaseFilter_8u_P3(F0, B, 0, 1);
    replicateBorder(B, 3, 3, 3, 3);
}


void copyWindow(const U8* src, int srcStep, U8* dst, int dstStep, ImSize r) {
    kitCopy_8u_C1(src, srcStep, dst, dstStep, r);
}
void copyWindow(const short* src, int srcStep, short* dst, int dstStep, ImSize r) {
    kitCopy_16s_C1(src, srcStep, dst, dstStep, r);
}

// A = F0: over an area of the field when `whole` is false, else all of it
// (copyImage, which sizes A to F0). Three-plane fields are copied whole.
template <typename T>
void copyCurrent(const Plane<T>& F0, Plane<T>& A, const Area& a, bool whole) {
    if (whole) {
        copyImage(F0, A);
        return;
    }
    if (A.width != F0.width || A.height != F0.height || !A.holds()) A.reallocate(F0.width, F0.height);
    if (!a.empty()) copyWindow(F0.row(a.y0) + a.x0, F0.step, A.row(a.y0) + a.x0, A.step, a.size());
}
void copyCurrent(const Planes3<U8>& F0, Planes3<U8>& A, const Area&, bool) { copyImage(F0, A); }

// The tile velocity: the smoothed F0 for even distances, the smoothed base
// estimate (at the other field's rows) for odd ones.
template <typename T>
void velocity(const std::array<Plane<T>, 10>& g, ImSize block, bool within, int* vx, int* vy) {
    const FixedSearchImages<Plane<T>> images{&g[0], &g[1], {&g[2], &g[3], &g[4], &g[5]}, {&g[6], &g[7], &g[8], &g[9]}};
    searchVelocity(images, SearchArea{kSearchOrigin, kSearchOrigin, block, kSearchRange, kSearchRange, within}, vx,
                   vy);
}

// The window planes of one candidate.
template <typename F>
struct CandidatePlanes {
    using T = typename CoreKind<F>::Sample;
    Plane<T> cost, companion;
    F value;
    Plane<T> scratch;
    Plane<T> rows;  // work rows of the generators that insert row by row (sized at their first call)
    CandidatePlanes(int w, int h) : cost(w, h), companion(w, h), value(w, h), scratch(w, h) {}
};

// The spatial candidate into slots 0..last, as the temporal ones below.
void spatialCandidate(const Plane<U8>& cur, const Plane<U8>& curS, const Plane<U8>& lineS, ImSize size, int factor,
                      int bias, const ColourArgs&, int x, int y, int xA, int yA, int xB, int yB,
                      CandidatePlanes<Plane<U8>>& c, CCandidates8u& buffer, int last) {
    insertSpatialCandidate(cur, curS, lineS, &size, static_cast<U8>(factor), static_cast<U8>(bias), x, y, xA, yA, xB,
                           yB, buffer, 0, last, c.rows);
}
void spatialCandidate(const Plane<short>& cur, const Plane<short>& curS, const Plane<short>& lineS, ImSize size,
                      int factor, int bias, const ColourArgs&, int x, int y, int xA, int yA, int xB, int yB,
                      CandidatePlanes<Plane<short>>& c, CCandidates16s& buffer, int last) {
    insertSpatialCandidate(cur, curS, lineS, &size, static_cast<short>(factor), static_cast<short>(bias), x, y, xA,
                           yA, xB, yB, buffer, 0, last, c.rows);
}
void spatialCandidate(const Planes3<U8>& cur, const Plane<U8>& curS, const Plane<U8>& lineS, ImSize size, int factor,
                      int bias, const ColourArgs& colour, int x, int y, int xA, int yA, int xB, int yB,
                      CandidatePlanes<Planes3<U8>>& c, CCandidates8uP3& buffer, int last) {
    spatialCandidate_8u_P3(cur, curS, lineS, &size, colour.spatialSigma, colour.chromaFactor, static_cast<U8>(factor),
                           static_cast<U8>(bias), x, y, xA, yA, xB, yB, c.cost, c.companion, c.value, c.scratch);
    buffer.insertCandidate(c.cost, c.value, c.companion, 0, last);
}

// One reference of a temporal candidate: a field, its smoothed (luma) copy and
// the position of the window's first sample in it.
template <typename F>
struct Ref {
    const F& field;
    const Plane<typename CoreKind<F>::Sample>& smoothed;
    int x, y;
};

// The references of one temporal candidate: its value's field X, and Y and Z.
template <typename F>
struct TemporalHypothesis {
    Ref<F> X, Y, Z;
};

// Two temporal candidates of one factor, a then b, into slots 0..last: the
// one-plane members make them and insert them row by row together (their
// planes are never written), the three-plane member makes each one's planes,
// then inserts them.
// (within: every smoothed sample lies within 32768 consecutive values, see
// smoothedWithinSpan.)
template <typename T>
void temporalCandidates(const Plane<T>&, const Plane<T>& curS, const Plane<T>& lineS, ImPoint at, ImSize size,
                        int factor, const ColourArgs&, const TemporalHypothesis<Plane<T>>& a,
                        const TemporalHypothesis<Plane<T>>& b, CandidatePlanes<Plane<T>>& c,
                        typename CoreKind<Plane<T>>::BufferType& buffer, int last, bool within) {
    const auto refs = [](const TemporalHypothesis<Plane<T>>& h) {
        return TemporalRefs<T>{h.X.field, h.X.smoothed, h.X.x,        h.X.y, h.Y.smoothed,
                               h.Y.x,     h.Y.y,        h.Z.smoothed, h.Z.x, h.Z.y};
    };
    insertTemporalCandidates(curS, lineS, at.x, at.y, &size, static_cast<T>(factor), refs(a), refs(b), buffer, 0,
                             last, c.rows, within);
}
void temporalCandidates(const Planes3<U8>& cur, const Plane<U8>& curS, const Plane<U8>& lineS, ImPoint at,
                        ImSize size, int factor, const ColourArgs& colour, const TemporalHypothesis<Planes3<U8>>& a,
                        const TemporalHypothesis<Planes3<U8>>& b, CandidatePlanes<Planes3<U8>>& c,
                        CCandidates8uP3& buffer, int last, bool) {
    for (const TemporalHypothesis<Planes3<U8>>* h : {&a, &b}) {
        const Ref<Planes3<U8>>&X = h->X, &Y = h->Y, &Z = h->Z;
        temporalCandidate_8u_P3(cur, curS, lineS, at.x, at.y, &size, colour.temporalSigma, colour.chromaFactor,
                                static_cast<U8>(factor), X.field, X.smoothed, X.x, X.y, Y.field, Y.smoothed, Y.x, Y.y,
                                Z.field, Z.smoothed, Z.x, Z.y, c.cost, c.companion, c.value, c.scratch);
        buffer.insertCandidate(c.cost, c.value, c.companion, 0, last);
    }
}

// trunc(noiseLevel) saturated to the sample type (noiseLevel >= 0.50001 here).
template <typename T>
int noiseBias(float noiseLevel) {
    constexpr float top = static_cast<float>(std::numeric_limits<T>::max());
    return noiseLevel >= top ? static_cast<int>(std::numeric_limits<T>::max()) : static_cast<int>(noiseLevel);
}

// True when the field holds at least w x h samples.
template <typename T>
bool holdsField(const Plane<T>& p, int w, int h) {
    return p.data != nullptr && p.width >= w && p.height >= h && p.holds();
}
bool holdsField(const Planes3<U8>& p, int w, int h) {
    return p.plane0 != nullptr && p.width >= w && p.height >= h && p.holds();
}

// Clamps the slots' values between the current rows above and below each
// missing sample of the refined area at `at`. The one-plane members bound each
// sample; the three-plane member moves whole colours by their luma, the row
// below winning ties. The 8-bit planes reuse the companion plane as the compare
// mask, the 16-bit member has a mask of its own.
void clampToCurrentRows(const Plane<U8>& F0, CandidatePlanes<Plane<U8>>& c, CCandidates8u& buffer, ImPoint at,
                        ImSize win, int last) {
    Plane<U8>& lower = c.cost;
    Plane<U8> upper(win.width, win.height);
    copyWindow(F0.row(at.y + 1) + at.x, F0.step, lower.data, lower.step, win);
    updateMin(F0, at.x, at.y, lower, c.companion);
    copyWindow(F0.row(at.y + 1) + at.x, F0.step, upper.data, upper.step, win);
    updateMax(F0, at.x, at.y, upper, c.companion);
    buffer.clampCandidates(lower, upper, 0, last);
}
void clampToCurrentRows(const Plane<short>& F0, CandidatePlanes<Plane<short>>& c, CCandidates16s& buffer, ImPoint at,
                        ImSize win, int last) {
    Plane<short>& lower = c.cost;
    Plane<short> upper(win.width, win.height);
    Plane<U8> mask(win.width, win.height);
    copyWindow(F0.row(at.y + 1) + at.x, F0.step, lower.data, lower.step, win);
    updateMin(F0, at.x, at.y, lower, mask);
    copyWindow(F0.row(at.y + 1) + at.x, F0.step, upper.data, upper.step, win);
    updateMax(F0, at.x, at.y, upper, mask);
    buffer.clampCandidates(lower, upper, 0, last);
}
void clampToCurrentRows(const Planes3<U8>& F0, CandidatePlanes<Planes3<U8>>& c, CCandidates8uP3& buffer, ImPoint at,
                        ImSize win, int last) {
    Planes3<U8>& lower = c.value;
    Planes3<U8> upper(win.width, win.height);
    for (int k = 0; k < 3; ++k) {
        copyWindow(F0.row(k, at.y + 1) + at.x, F0.step, lower.plane(k), lower.step, win);
        copyWindow(F0.row(k, at.y + 1) + at.x, F0.step, upper.plane(k), upper.step, win);
    }
    updateMinPixel(F0, at.x, at.y, lower, c.companion);
    updateMaxPixel(F0, at.x, at.y, upper, c.companion);
    buffer.clampCandidates(lower, upper, 0, last);
}

// showConfidence: the buffer's confidence plane replaces the refined area (at
// `at`) of the one-plane outputs, and of plane 2 (the second chroma plane) of
// the three-plane ones.
template <typename T>
void showConfidencePlane(const Plane<T>& conf, Plane<T>& out, ImPoint at, ImSize win) {
    copyWindow(conf.data, conf.step, out.row(at.y) + at.x, out.step, win);
}
void showConfidencePlane(const Plane<U8>& conf, Planes3<U8>& out, ImPoint at, ImSize win) {
    copyWindow(conf.data, conf.step, out.row(2, at.y) + at.x, out.step, win);
}

// Where one call works (field coordinates). `whole`: no needed part (or a
// three-plane field): A and B cover the field, the window is refined and every
// field is smoothed inside its outer ring. Otherwise A and B cover the part,
// the part widened by kRefineReach is refined (clipped to the window; nothing
// when the part misses it), the base estimate covers what the part, the
// refinement and the smoothing read, and each field is smoothed only where the
// velocity search or the refining passes read it.
struct CoreAreas {
    bool whole;
    Area out;               // A, and B's samples the caller reads
    Area refined;           // the candidates, the clamp and the blend
    Area base;              // the base estimate (above B's last row)
    Area smoothed[10];      // F0, the base estimate, P1..P4, N1..N4
};

// The search block of the velocity, widened by the search's reach at `distance`
// intervals: every sample the search reads in a field that far away.
Area searchArea(int w, int h, int distance) {
    const int reach = distance * kSearchRange;
    return Area{kSearchOrigin, kSearchOrigin, w - kSearchOrigin, h - kSearchOrigin}.widened(reach, reach);
}

template <typename F>
CoreAreas coreAreas(int w, int h, const ImRect& needed, bool temporalOn) {
    const Area field{0, 0, w, h}, inner{1, 1, w - 1, h - 1};
    const Area window{kMargin, kMargin, w - kMargin, h - kMargin};
    const Area none{0, 0, 0, 0};
    CoreAreas a{};
    a.whole = !CoreKind<F>::kRefinesPart || needed.width <= 0 || needed.height <= 0;
    if (a.whole) {
        a.out = field;
        a.refined = window;
        a.base = Area{0, 0, w, h - 1};
        for (Area& s : a.smoothed) s = inner;
        return a;
    }
    a.out = Area::of(needed).clippedTo(field);
    if (a.out.empty()) a.out = none;
    a.refined = a.out.empty() ? none : a.out.widened(kRefineReach, kRefineReach).clippedTo(window);
    if (a.refined.empty()) a.refined = none;
    for (Area& s : a.smoothed) s = none;
    if (!a.refined.empty()) {
        const Area search = temporalOn ? searchArea(w, h, 0) : none;
        // the spatial pass reads F0 up to two columns aside and one row below
        a.smoothed[0] = search.joined(a.refined.widened(2, 1)).clippedTo(inner);
        a.smoothed[1] = search.joined(a.refined).clippedTo(inner);
        // The passes read a reference k intervals away at most k (range + c)
        // columns and k (range + 2) rows off (c the widest column deviation; the
        // third pass adds 3 columns and 1 row over two intervals, 6 and 1 over
        // four), so within k (range + c) + 1 both ways. (The search's own
        // reach holds that for the one-plane members' window margin.)
        for (int i = 2; temporalOn && i < 10; ++i) {
            const int k = (i - 2) % 4 + 1;
            const int reach = k * (kSearchRange + CoreKind<F>::kTemporalColumns) + 1;
            a.smoothed[i] = searchArea(w, h, k).joined(a.refined.widened(reach, reach)).clippedTo(inner);
        }
    }
    a.base = a.out.joined(a.refined).joined(a.smoothed[1].widened(1, 1)).clippedTo(Area{0, 0, w, h - 1});
    return a;
}

// Whether every sample of the smoothed fields G over the areas smoothed (all
// that the candidates read) lies within 32768 consecutive values: then no
// difference of two of them saturates, and the 16-bit temporal candidates make
// theirs in fewer steps. (8-bit ones never saturate: not asked.)
template <typename T>
bool smoothedWithinSpan(const std::array<Plane<T>, 10>& G, const CoreAreas& a) {
    if constexpr (sizeof(T) != 2) {
        return false;
    } else {
        int lo = 32767, hi = -32768;
        for (std::size_t i = 0; i < G.size(); ++i) {
            const Area& s = a.smoothed[i];
            if (!s.empty()) block_sad::widenRange(G[i].row(s.y0) + s.x0, G[i].step, s.size(), &lo, &hi);
        }
        return hi - lo <= 32767;
    }
}

// The arguments only the three-plane member reads, from the settings.
ColourArgs colourArgsOf(const DeinterlaceSettings& s) {
    ColourArgs colour;
    colour.spatialSigma = s.sigmas != nullptr ? s.sigmas[0] : 0.0f;
    colour.temporalSigma = s.sigmas != nullptr ? s.sigmas[1] : 0.0f;
    colour.chromaFactor = chromaFactorOf(s.chromaWeight);
    return colour;
}

}  // namespace

template <typename F>
int deinterlaceCore(const FieldWindow<F>& window, F& A, F& B, const DeinterlaceSettings& settings) {
    using T = typename CoreKind<F>::Sample;
    using R = Ref<F>;
    using Hyp = TemporalHypothesis<F>;
    const float noiseLevel = settings.noiseLevel;
    const int candidates = settings.candidates;
    const float temporalBias = settings.temporalBias;
    const int showConfidence = settings.showConfidence;
    const ColourArgs colour = colourArgsOf(settings);
    const F& F0 = window.current();
    const F& P1 = window.earlier(1);
    const F& P2 = window.earlier(2);
    const F& P4 = window.earlier(4);
    const F& N1 = window.later(1);
    const F& N2 = window.later(2);
    const F& N4 = window.later(4);

    const int w = F0.width, h = F0.height;
    const int W = w - 2 * kMargin, H = h - 2 * kMargin;
    bool usable = W >= 2 && H >= 2 && candidates >= 1 && candidates <= 6 && holdsField(F0, w, h);
    for (const F* r : window.fields) usable = usable && holdsField(*r, w, h);
    if (!usable) {
        copyImage(F0, A);
        copyImage(F0, B);
        return 0;
    }

    const bool temporalOn = temporalBias > kNoTemporalUpTo;
    const CoreAreas areas = coreAreas<F>(w, h, window.needed, temporalOn);
    copyCurrent(F0, A, areas.out, areas.whole);
    baseEstimate(F0, B, areas.base);
    if (!(static_cast<double>(noiseLevel) >= kMinNoise)) return 1;  // also NaN
    if (areas.refined.empty()) return 1;

    // Smoothed (luma) fields: F0, the base estimate, P1..P4, N1..N4.
    std::array<Plane<T>, 10> G;
    for (Plane<T>& g : G) g.reallocate(w, h);
    smooth(F0, G[0], areas.smoothed[0]);
    smooth(B, G[1], areas.smoothed[1]);
    for (std::size_t i = 1; i < 9; ++i) smooth(*window.fields[i], G[i + 1], areas.smoothed[i + 1]);
    const Plane<T>& G0 = G[0];
    const Plane<T>& GB = G[1];
    const Plane<T>& GP1 = G[2];
    const Plane<T>& GP2 = G[3];
    const Plane<T>& GP4 = G[5];
    const Plane<T>& GN1 = G[6];
    const Plane<T>& GN2 = G[7];
    const Plane<T>& GN4 = G[9];

    // The refined area: its size, and its first sample in every field.
    const ImSize win = areas.refined.size();
    const int ox = areas.refined.x0, oy = areas.refined.y0;
    typename CoreKind<F>::BufferType buffer(win.width, win.height, ox, oy, candidates, true, showConfidence != 0);
    CandidatePlanes<F> c(win.width, win.height);
    const int last = candidates - 1;
    const DeinterlaceFactors f = deinterlaceFactors(temporalBias);

    // Spatial pass: the two current-field samples at the ends of a line of slope a
    // through the missing sample, (x + a, r) above and (x - a, r + 1) below.
    if (temporalBias < kNoSpatialFrom) {
        const int bias = noiseBias<T>(noiseLevel);
        for (int i = 0; i < 5; ++i) {
            const int a = kSpatialOffsets[i];
            spatialCandidate(F0, G0, GB, win, f.spatial[i], bias, colour, ox, oy, ox + a, oy, ox - a, oy + 1, c,
                             buffer, last);
        }
    }

    // Clamp what is in the slots between the current rows above and below.
    clampToCurrentRows(F0, c, buffer, ImPoint{ox, oy}, win, last);

    if (temporalOn) {
        const bool within = smoothedWithinSpan(G, areas);
        int vx = 0, vy = 0;
        const ImSize searchBlock{w - 2 * kSearchOrigin, h - 2 * kSearchOrigin};
        velocity(G, searchBlock, within, &vx, &vy);  // it reads inside the smoothed areas
        const ImPoint at{ox, oy};
        constexpr int reach = CoreKind<F>::kTemporalColumns;

        // Motions (vx -+ dx, vy -+ dy) per field interval; the value comes from the
        // nearest other-parity field, whose row lies at the missing row's height.
        for (int dx = -reach; dx <= reach; ++dx)
            for (int dy = -2; dy <= 2; ++dy) {
                const int factor = f.temporal[dx + 4][dy + 2];
                temporalCandidates(F0, G0, GB, at, win, factor, colour,
                                   Hyp{R{P1, GP1, ox + dx - vx, oy + dy - vy},
                                       R{P2, GP2, ox + 2 * dx - 2 * vx, oy + 2 * dy - 2 * vy},
                                       R{N1, GN1, ox + vx - dx, oy + vy - dy}},
                                   Hyp{R{N1, GN1, ox + dx + vx, oy + dy + vy},
                                       R{N2, GN2, ox + 2 * dx + 2 * vx, oy + 2 * dy + 2 * vy},
                                       R{P1, GP1, ox - dx - vx, oy - dy - vy}},
                                   c, buffer, last, within);
            }

        // Third pass: the current-parity fields two intervals away, at half-sample
        // horizontal deviations k / 2 per interval, rows just above (j = 0) and
        // just below (j = 1) the missing row.
        for (int i = 0; i < 4; ++i) {
            const int k = kThirdPassColumns[i];
            const int factor = f.third[i];
            for (int j = 0; j <= 1; ++j) {
                temporalCandidates(F0, G0, GB, at, win, factor, colour,
                                   Hyp{R{P2, GP2, ox + k - 2 * vx, oy + j - 2 * vy},
                                       R{P4, GP4, ox + 2 * k - 4 * vx, oy - 1 + 2 * j - 4 * vy},
                                       R{N2, GN2, ox + 2 * vx - k, oy + 1 + 2 * vy - j}},
                                   Hyp{R{N2, GN2, ox + k + 2 * vx, oy + j + 2 * vy},
                                       R{N4, GN4, ox + 2 * k + 4 * vx, oy - 1 + 2 * j + 4 * vy},
                                       R{P2, GP2, ox - 2 * vx - k, oy + 1 - 2 * vy - j}},
                                   c, buffer, last, within);
            }
        }
    }

    buffer.blendCandidates(noiseLevel, settings.baseWeight, B, nullptr, 0, last);

    if (showConfidence != 0) {
        showConfidencePlane(buffer.confidence, B, ImPoint{ox, oy}, win);
        showConfidencePlane(buffer.confidence, A, ImPoint{ox, oy}, win);
    }
    return 1;
}

template int deinterlaceCore(const FieldWindow<Plane<U8>>&, Plane<U8>&, Plane<U8>&, const DeinterlaceSettings&);
template int deinterlaceCore(const FieldWindow<Plane<short>>&, Plane<short>&, Plane<short>&,
                             const DeinterlaceSettings&);
template int deinterlaceCore(const FieldWindow<Field3>&, Field3&, Field3&, const DeinterlaceSettings&);

DeinterlaceFactors deinterlaceFactors(float temporalBias) {
    // A pass that does not run at this bias gets the factors of scale 64.
    const bool scaledSpatial = temporalBias > 0.5f && temporalBias < kNoSpatialFrom;
    const bool scaledTemporal = temporalBias > kNoTemporalUpTo && temporalBias <= 0.5f;
    const int s = scaledSpatial ? static_cast<int>(2.0f * temporalBias * 64.0f) : 64;
    const int m = scaledTemporal ? static_cast<int>((1.0f - temporalBias) * 2.0f * 64.0f) : 64;

    DeinterlaceFactors f{};
    for (int i = 0; i < 5; ++i) f.spatial[i] = roundedFactor(kSpatialWeights[i], s);
    for (int dx = -4; dx <= 4; ++dx)
        for (int dy = -2; dy <= 2; ++dy) f.temporal[dx + 4][dy + 2] = deviationFactor(std::abs(dx), std::abs(dy), m);
    // The third pass takes its rows at a deviation of |j - 0.5| rounded, 0 for both.
    for (int i = 0; i < 4; ++i) f.third[i] = deviationFactor(std::abs(kThirdPassColumns[i]), 0, m);
    return f;
}
