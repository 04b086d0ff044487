#include "video/superres/half_pel_shift.h"

#include "image/plane_routines.h"
#include "video/candidates/candidate_steps.h"

namespace {

using cand_steps::Dst;
using cand_steps::shifted;
using cand_steps::Src;

bool validPhase(int px, int py) { return (px == 0 || px == 1) && (py == 0 || py == 1); }

// One plane of a shift other than (0, 0); `temp` is at least W x H for (1, 1).
template <typename T>
void shiftPlane(Src<T> s, Dst<T> d, ImSize r, int px, int py, Plane<T>* temp) {
    if (px == 1 && py == 1) {
        const Dst<T> t = cand_steps::out(*temp);
        cand_steps::mean(s, shifted(s, 1, 0), t, r);
        cand_steps::mean(shifted(s, 0, 1), shifted(s, 1, 1), d, r);
        cand_steps::meanInto(Src<T>(t), d, r);
    } else {
        cand_steps::mean(s, shifted(s, px, py), d, r);
    }
}

// One plane of a record: the plane itself, or plane k of a three-plane image.
template <typename T>
constexpr int planesIn(const Plane<T>&) {
    return 1;
}
template <typename T>
constexpr int planesIn(const Planes3<T>&) {
    return 3;
}
template <typename T>
Src<T> planeAt(const Plane<T>& p, int) {
    return cand_steps::at(p, 0, 0);
}
template <typename T>
Src<T> planeAt(const Planes3<T>& p, int k) {
    return cand_steps::at(p, k, 0, 0);
}
template <typename T>
Dst<T> planeOut(const Plane<T>& p, int) {
    return cand_steps::out(p);
}
template <typename T>
Dst<T> planeOut(const Planes3<T>& p, int k) {
    return cand_steps::out(p, k);
}

// Every plane of the record shifted alike; the (1, 1) scratch plane serves them all.
template <typename T, template <typename> class Record>
int shiftRecord(const Record<T>& src, Record<T>& dst, int px, int py) {
    if (!validPhase(px, py)) return 0;
    if (px == 0 && py == 0) {
        copyImage(src, dst);
        return 1;
    }
    const ImSize r{src.width - 1, src.height - 1};
    if (cand_steps::emptyBlock(r)) return 1;
    Plane<T> temp;
    if (px == 1 && py == 1) temp = Plane<T>(src.width, src.height);
    for (int k = 0; k < planesIn(src); ++k) shiftPlane(planeAt(src, k), planeOut(dst, k), r, px, py, &temp);
    return 1;
}

}  // namespace

int halfPelShift_8u(const Plane<unsigned char>& src, Plane<unsigned char>& dst, int px, int py) {
    return shiftRecord(src, dst, px, py);
}
int halfPelShift_16s(const Plane<short>& src, Plane<short>& dst, int px, int py) {
    return shiftRecord(src, dst, px, py);
}
int halfPelShift_8u_P3(const Planes3<unsigned char>& src, Planes3<unsigned char>& dst, int px, int py) {
    return shiftRecord(src, dst, px, py);
}
int halfPelShift_16s_P3(const Planes3<short>& src, Planes3<short>& dst, int px, int py) {
    return shiftRecord(src, dst, px, py);
}
