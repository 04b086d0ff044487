/*
 * Implements lineDouble. Each kind of output sample is first built in its own block-sized
 * temporary plane with the candidate steps. The planes are then interleaved row by row, or sample
 * by sample, into the caller's output. Type 1 writes rows of w samples, and type 2 writes rows of
 * 2w.
 */
#include "video/superres/line_double.h"

#include <cstring>

#include "video/candidates/candidate_steps.h"

namespace {

using cand_steps::at;
using cand_steps::out;
using cand_steps::shifted;
using cand_steps::Src;

template <typename T>
const T* rowOf(const Plane<T>& p, int y) {
    return p.row(y);
}

template <typename T>
T* outRow(T* base, int step, int y) {
    return plane_detail::offsetBytes(base, static_cast<std::ptrdiff_t>(y) * step);
}

}  // namespace

template <typename T>
int lineDouble(const Plane<T>& src, int w, int h, int x, int y, T* dst, int dstStep, int type) {
    if (type != 1 && type != 2) return 0;
    const ImSize block{w, h};
    if (cand_steps::emptyBlock(block)) return 1;
    const Src<T> s = at(src, x, y);
    const Src<T> below = shifted(s, 0, 1);

    if (type == 1) {
        // a holds the block and b its vertical means. Row r of each goes to output rows 2r and 2r
        // + 1.
        Plane<T> a(w, h), b(w, h);
        cand_steps::copyRegion(s, out(a), block);
        cand_steps::mean(s, below, out(b), block);
        for (int r = 0; r < h; ++r) {
            std::memcpy(outRow(dst, dstStep, 2 * r), rowOf(a, r), sizeof(T) * static_cast<std::size_t>(w));
            std::memcpy(outRow(dst, dstStep, 2 * r + 1), rowOf(b, r), sizeof(T) * static_cast<std::size_t>(w));
        }
        return 1;
    }

    Plane<T> v(w, h), hm(w, h), q(w, h), a(w, h);
    const Src<T> right = shifted(s, 1, 0);
    cand_steps::mean(s, below, out(v), block);
    cand_steps::mean(s, right, out(hm), block);
    // q = horizontal means of the next row, then the mean with this row's.
    cand_steps::mean(below, shifted(s, 1, 1), out(q), block);
    cand_steps::meanInto(Src<T>(out(hm)), out(q), block);
    cand_steps::copyRegion(s, out(a), block);
    for (int j = 0; j < h; ++j) {
        T* even = outRow(dst, dstStep, 2 * j);
        T* odd = outRow(dst, dstStep, 2 * j + 1);
        const T *ar = rowOf(a, j), *hr = rowOf(hm, j), *vr = rowOf(v, j), *qr = rowOf(q, j);
        // Each source sample expands to a 2 x 2 cell. For i = 0, even[0] and even[1] take the
        // sample and its horizontal mean, and odd[0] and odd[1] take the vertical mean and q.
        for (int i = 0; i < w; ++i) {
            even[2 * i] = ar[i];
            even[2 * i + 1] = hr[i];
            odd[2 * i] = vr[i];
            odd[2 * i + 1] = qr[i];
        }
    }
    return 1;
}

template int lineDouble(const Plane<unsigned char>&, int, int, int, int, unsigned char*, int, int);
template int lineDouble(const Plane<short>&, int, int, int, int, short*, int, int);
