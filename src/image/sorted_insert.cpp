/*
 * Wraps the kit's 16-bit and 8-bit compare and masked-copy calls under common names, then builds
 * each selection from pairs of them. A compare writes a 0/255 mask over the area, and a masked
 * copy moves samples only where that mask is set. Every compare overwrites the one mask plane, so
 * each masked copy must follow the compare whose result it uses. The public functions only choose
 * the element type and the comparison operator.
 */
#include "image/sorted_insert.h"

#include "kit/kit.h"

namespace {

int compare(const short* a, int as, const short* b, int bs, unsigned char* m, int ms, ImSize r, KitCmpOp op) {
    return kitCompare_16s_C1(a, as, b, bs, m, ms, r, op);
}
int compare(const unsigned char* a, int as, const unsigned char* b, int bs, unsigned char* m, int ms, ImSize r,
            KitCmpOp op) {
    return kitCompare_8u_C1(a, as, b, bs, m, ms, r, op);
}
int copyMasked(const short* s, int ss, short* d, int ds, ImSize r, const unsigned char* m, int ms) {
    return kitCopyMasked_16s_C1(s, ss, d, ds, r, m, ms);
}
int copyMasked(const unsigned char* s, int ss, unsigned char* d, int ds, ImSize r, const unsigned char* m, int ms) {
    return kitCopyMasked_8u_C1(s, ss, d, ds, r, m, ms);
}

using plane_detail::sampleAt;

template <typename T>
void insert(const Plane<T>& v, Plane<T>* list, int n, Plane<unsigned char>& mask) {
    const ImSize size = v.size();
    // Walking down from the top lets each entry move up before v overwrites it; for list {2, 5, 9}
    // and v 4, 4 first lands at k 2, then 5 moves up and 4 lands at k 1, and since 4 < 2 fails the
    // result is {2, 4, 5}.
    for (int k = n - 1; k >= 0; --k) {
        compare(v.data, v.step, list[k].data, list[k].step, mask.data, mask.step, size, kitCmpLess);
        // The top entry has no slot above it, so at k = n-1 it is only replaced.
        if (k < n - 1)
            copyMasked(list[k].data, list[k].step, list[k + 1].data, list[k + 1].step, size, mask.data, mask.step);
        // This copy must come after the shift, or list[k] would be lost before it moves up.
        copyMasked(v.data, v.step, list[k].data, list[k].step, size, mask.data, mask.step);
    }
}

template <typename T>
void update(const Plane<T>& src, int x, int y, Plane<T>& acc, Plane<unsigned char>& mask, KitCmpOp op) {
    const ImSize size = acc.size();
    // The window starts at (x, y) in src but keeps src's step, so it reads an acc-sized block of
    // src.
    const T* window = sampleAt(src.data, src.step, x, y);
    // The comparison is strict, so where the window equals acc the mask is 0 and acc keeps its
    // sample.
    compare(window, src.step, acc.data, acc.step, mask.data, mask.step, size, op);
    copyMasked(window, src.step, acc.data, acc.step, size, mask.data, mask.step);
}

void updatePixel(const Planes3<unsigned char>& src, int x, int y, Planes3<unsigned char>& acc,
                 Plane<unsigned char>& mask, KitCmpOp op) {
    const ImSize size = acc.size();
    // Only plane 0 is compared; the same mask then drives all three copies, so a pixel's samples
    // move together.
    compare(sampleAt(src.plane0, src.step, x, y), src.step, acc.plane0, acc.step, mask.data, mask.step, size, op);
    for (int k = 0; k < 3; ++k)
        copyMasked(sampleAt(src.plane(k), src.step, x, y), src.step, acc.plane(k), acc.step, size, mask.data,
                   mask.step);
}

}  // namespace

void insertSorted(const Plane<short>& v, Plane<short>* list, int n, Plane<unsigned char>& mask) {
    insert(v, list, n, mask);
}
void insertSorted(const Plane<unsigned char>& v, Plane<unsigned char>* list, int n, Plane<unsigned char>& mask) {
    insert(v, list, n, mask);
}

void updateMin(const Plane<short>& src, int x, int y, Plane<short>& acc, Plane<unsigned char>& mask) {
    update(src, x, y, acc, mask, kitCmpLess);
}
void updateMin(const Plane<unsigned char>& src, int x, int y, Plane<unsigned char>& acc,
               Plane<unsigned char>& mask) {
    update(src, x, y, acc, mask, kitCmpLess);
}
void updateMax(const Plane<short>& src, int x, int y, Plane<short>& acc, Plane<unsigned char>& mask) {
    update(src, x, y, acc, mask, kitCmpGreater);
}
void updateMax(const Plane<unsigned char>& src, int x, int y, Plane<unsigned char>& acc,
               Plane<unsigned char>& mask) {
    update(src, x, y, acc, mask, kitCmpGreater);
}

void updateMinPixel(const Planes3<unsigned char>& src, int x, int y, Planes3<unsigned char>& acc,
                    Plane<unsigned char>& mask) {
    updatePixel(src, x, y, acc, mask, kitCmpLess);
}
void updateMaxPixel(const Planes3<unsigned char>& src, int x, int y, Planes3<unsigned char>& acc,
                    Plane<unsigned char>& mask) {
    updatePixel(src, x, y, acc, mask, kitCmpGreater);
}
