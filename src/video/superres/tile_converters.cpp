/*
 * Moves samples between planes for the 2x tile path. fillBordered cuts bordered tiles from a
 * source by copying the part inside it and replicating the margins. The PhaseRows row kernel
 * interleaves the phase planes into a 2x plane, run through kit::runRows for tile writes and whole
 * merges alike. Each entry point checks the extents it will reach before writing, so a failed
 * check leaves the destination untouched. splitPhases reverses the merge with a plain loop.
 */
#include "video/superres/tile_converters.h"

#include <cstddef>
#include <cstdint>

#include "image/argb_convert.h"
#include "image/plane_routines.h"
#include "kit/kit.h"
#include "kit/kit_engine.h"
#include "video/superres/tile_span.h"

namespace {

using std::int64_t;

template <typename T>
bool holdsArea(const Plane<T>& p) {
    return p.width > 0 && p.height > 0 && p.holds();
}

template <typename T>
bool covers(const Plane<T>& p, int64_t w, int64_t h) {
    // A zero or negative extent reaches nothing, so any plane covers it, even one without data;
    // otherwise the plane needs data and storage and must be at least w x h. The int64_t extents
    // let callers pass doubled sizes without int overflow.
    return w <= 0 || h <= 0 || (p.data != nullptr && p.holds() && p.width >= w && p.height >= h);
}

using plane_detail::sampleAt;

void copyRect(const kit8u* s, int ss, kit8u* d, int ds, ImSize r) { kitCopy_8u_C1(s, ss, d, ds, r); }
void copyRect(const kit16s* s, int ss, kit16s* d, int ds, ImSize r) { kitCopy_16s_C1(s, ss, d, ds, r); }

// Fills dst from the source (sw x sh) through fill(sx, sy, dstX, dstY, w, h),
// which writes the source region at (sx, sy) into dst at (dstX, dstY), then
// replicates the margins.
template <typename T, typename Fill>
int fillBordered(int sw, int sh, int x, int y, Plane<T>& dst, Fill fill) {
    // A zero-area destination returns 1 before the source is checked, so this holds even for an
    // empty source.
    if (dst.width <= 0 || dst.height <= 0) return 1;
    if (!dst.holds() || sw <= 0 || sh <= 0) return 0;
    // Per axis, the span gives the source start, the destination offset and length of the copied
    // run, and the margins before and after it, which replicateBorder then fills from that run.
    const TileSpan cols = borderedSpan(x, dst.width, sw);
    const TileSpan rows = borderedSpan(y, dst.height, sh);
    fill(cols.src0, rows.src0, cols.before, rows.before, cols.count, rows.count);
    replicateBorder(dst, rows.before, rows.after, cols.before, cols.after);
    return 1;
}

template <typename T>
int getTileBorderedPlane(const Plane<T>& src, int x, int y, Plane<T>& dst) {
    if (!holdsArea(src)) return 0;
    return fillBordered(src.width, src.height, x, y, dst, [&](int sx, int sy, int dx, int dy, int w, int h) {
        copyRect(sampleAt(src.data, src.step, sx, sy), src.step, sampleAt(dst.data, dst.step, dx, dy), dst.step,
                 ImSize{w, h});
    });
}

// Output rows 2i and 2i + 1 from row i of the phases: each output row
// interleaves its two phases (px = 0 at even columns, 1 at odd ones), cols[px]
// samples of each from (srcX, srcY + i), at column 2x of output row 2(y + i) + py;
// rows[py] rows of each row phase.
template <typename T>
struct PhaseRows {
    const Plane<T>* const* phases;
    int srcX, srcY;
    T* dst;
    int dstStep;
    int x, y;
    int cols[2], rows[2];

    KIT_INLINE void operator()(int i) const {
        for (int py = 0; py < 2; ++py) {
            // When rows[1] < rows[0], the last row i writes only output row 2(y + i), from phases
            // (0,0) and (1,0).
            if (i >= rows[py]) continue;
            const Plane<T>& pa = *phases[2 * py];
            const Plane<T>& pb = *phases[2 * py + 1];
            const T* __restrict a = sampleAt(pa.data, pa.step, srcX, srcY + i);
            const T* __restrict b = sampleAt(pb.data, pb.step, srcX, srcY + i);
            T* __restrict d = sampleAt(dst, dstStep, 2 * x, 2 * (y + i) + py);
            // The two phases of a row can differ in length at the output's right edge: the common
            // n columns are interleaved, then the longer phase's rest is written alone; cols {4,
            // 3} writes columns 0..5 in the loop and column 6 from a[3].
            const int n = cols[0] < cols[1] ? cols[0] : cols[1];
            for (int j = 0; j < n; ++j) {
                d[2 * j] = a[j];
                d[2 * j + 1] = b[j];
            }
            for (int j = n; j < cols[0]; ++j) d[2 * j] = a[j];
            for (int j = n; j < cols[1]; ++j) d[2 * j + 1] = b[j];
        }
    }
};

template <typename T>
void runPhaseRows(const PhaseRows<T>& k) {
    // Each call for input row i writes two output rows, so the row count is the larger of the two;
    // bytes is the size of those two output rows.
    const int height = k.rows[0] > k.rows[1] ? k.rows[0] : k.rows[1];
    const std::size_t bytes = static_cast<std::size_t>(k.cols[0] + k.cols[1]) * 2 * sizeof(T);
    kit::runRows(k, height, bytes, kit::Split::elementwise);
}

template <typename T>
int putPhaseTilePlanes(const Plane<T>* const phases[4], int srcX, int srcY, Plane<T>& dst, int x, int y, int w, int h) {
    // The tile's origin must fall inside the output; a w or h reaching past the edge is clipped
    // per phase by phaseSpan rather than rejected.
    if (x < 0 || y < 0 || 2 * static_cast<int64_t>(x) >= dst.width || 2 * static_cast<int64_t>(y) >= dst.height ||
        !dst.holds())
        return 0;
    int cols[2], rows[2];
    for (int ph = 0; ph < 2; ++ph) {
        cols[ph] = phaseSpan(x, w, dst.width, ph);
        rows[ph] = phaseSpan(y, h, dst.height, ph);
    }
    // The spans come first because covers needs the per-phase counts: phase k must reach srcX +
    // cols[k & 1] by srcY + rows[k >> 1].
    if (srcX < 0 || srcY < 0) return 0;
    for (int k = 0; k < 4; ++k)
        if (!covers(*phases[k], static_cast<int64_t>(srcX) + cols[k & 1], static_cast<int64_t>(srcY) + rows[k >> 1]))
            return 0;
    runPhaseRows(PhaseRows<T>{phases, srcX, srcY, dst.data, dst.step, x, y, {cols[0], cols[1]}, {rows[0], rows[1]}});
    return 1;
}

template <typename T>
int mergePhasePlanes(const Plane<T>* const phases[4], Plane<T>& dst) {
    const int pw = phases[0]->width, ph = phases[0]->height;
    if (!covers(dst, 2 * static_cast<int64_t>(pw), 2 * static_cast<int64_t>(ph))) return 0;
    for (int k = 0; k < 4; ++k)
        if (!covers(*phases[k], pw, ph)) return 0;
    // Empty phases pass the checks above and write nothing.
    if (pw <= 0 || ph <= 0) return 1;
    runPhaseRows(PhaseRows<T>{phases, 0, 0, dst.data, dst.step, 0, 0, {pw, pw}, {ph, ph}});
    return 1;
}

}  // namespace

int getTileBordered(const Plane<short>& src, int x, int y, Plane<short>& dst) {
    return getTileBorderedPlane(src, x, y, dst);
}

int getTileBordered(const Plane<unsigned char>& src, int x, int y, Plane<unsigned char>& dst) {
    return getTileBorderedPlane(src, x, y, dst);
}

int getTileBordered(const unsigned char* argb, int step, int width, int height, int x, int y,
                    Plane<unsigned char>& dst) {
    if (argb == nullptr) return 0;
    return fillBordered(width, height, x, y, dst, [&](int sx, int sy, int dx, int dy, int w, int h) {
        argbToGrey_8u(plane_detail::offsetBytes(argb, static_cast<std::ptrdiff_t>(sy) * step) + 4 * sx, step,
                      sampleAt(dst.data, dst.step, dx, dy), dst.step, ImSize{w, h});
    });
}

int putPhaseTile(const Plane<short>& p00, const Plane<short>& p10, const Plane<short>& p01, const Plane<short>& p11,
                 int srcX, int srcY, Plane<short>& dst, int x, int y, int w, int h) {
    const Plane<short>* const phases[4] = {&p00, &p10, &p01, &p11};
    return putPhaseTilePlanes(phases, srcX, srcY, dst, x, y, w, h);
}

int putPhaseTile(const Plane<unsigned char>& p00, const Plane<unsigned char>& p10, const Plane<unsigned char>& p01,
                 const Plane<unsigned char>& p11, int srcX, int srcY, Plane<unsigned char>& dst, int x, int y, int w,
                 int h) {
    const Plane<unsigned char>* const phases[4] = {&p00, &p10, &p01, &p11};
    return putPhaseTilePlanes(phases, srcX, srcY, dst, x, y, w, h);
}

int splitPhases(const Plane<unsigned char>& src, Plane<unsigned char>& p00, Plane<unsigned char>& p10,
                Plane<unsigned char>& p01, Plane<unsigned char>& p11) {
    const int pw = p00.width, ph = p00.height;
    // The source must be exactly twice the phase size; phase (px, py) then takes every second
    // sample of row 2i + py, starting at column px.
    if (static_cast<int64_t>(src.width) != 2 * static_cast<int64_t>(pw) ||
        static_cast<int64_t>(src.height) != 2 * static_cast<int64_t>(ph) || !covers(src, src.width, src.height))
        return 0;
    Plane<unsigned char>* const phases[4] = {&p00, &p10, &p01, &p11};
    for (int k = 0; k < 4; ++k)
        if (!covers(*phases[k], pw, ph)) return 0;
    for (int k = 0; k < 4; ++k) {
        const int px = k & 1, py = k >> 1;
        for (int i = 0; i < ph; ++i) {
            const unsigned char* s = src.row(2 * i + py) + px;
            unsigned char* d = phases[k]->row(i);
            for (int j = 0; j < pw; ++j) d[j] = s[2 * j];
        }
    }
    return 1;
}

int mergePhases(const Plane<short>& p00, const Plane<short>& p10, const Plane<short>& p01, const Plane<short>& p11,
                Plane<short>& dst) {
    const Plane<short>* const phases[4] = {&p00, &p10, &p01, &p11};
    return mergePhasePlanes(phases, dst);
}

int mergePhases(const Plane<unsigned char>& p00, const Plane<unsigned char>& p10, const Plane<unsigned char>& p01,
                const Plane<unsigned char>& p11, Plane<unsigned char>& dst) {
    const Plane<unsigned char>* const phases[4] = {&p00, &p10, &p01, &p11};
    return mergePhasePlanes(phases, dst);
}
