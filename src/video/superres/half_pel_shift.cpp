/*
 * Implements halfPelShift for single planes and three-plane records. It rejects invalid phases,
 * copies for (0, 0), and otherwise runs shiftPlane on each plane over the (W - 1) x (H - 1) block
 * where every right or lower neighbour exists.
 */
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
        // temp takes the upper row's horizontal means and d the lower row's. meanInto then
        // averages temp into d, which gives the nested mean in the header's order.
        cand_steps::mean(s, shifted(s, 1, 0), t, r);
        cand_steps::mean(shifted(s, 0, 1), shifted(s, 1, 1), d, r);
        cand_steps::meanInto(Src<T>(t), d, r);
    } else {
        cand_steps::mean(s, shifted(s, px, py), d, r);
    }
}

}  // namespace

// Every plane of the record shifted alike; the (1, 1) scratch plane serves them all.
template <typename Record>
int halfPelShift(const Record& src, Record& dst, int px, int py) {
    using T = cand_steps::SampleOf<Record>;
    if (!validPhase(px, py)) return 0;
    if (px == 0 && py == 0) {
        copyImage(src, dst);
        return 1;
    }
    // Each output reads its right or lower neighbour, so an 8 x 6 source writes a 7 x 5 block.
    const ImSize r{src.width - 1, src.height - 1};
    if (cand_steps::emptyBlock(r)) return 1;
    Plane<T> temp;
    // Only (1, 1) needs temp, and that single allocation is shared by all planes of a record.
    if (px == 1 && py == 1) temp = Plane<T>(src.width, src.height);
    for (int k = 0; k < cand_steps::planeCount(src); ++k)
        shiftPlane(cand_steps::planeIn(src, k), cand_steps::planeOut(dst, k), r, px, py, &temp);
    return 1;
}

template int halfPelShift(const Plane<unsigned char>&, Plane<unsigned char>&, int, int);
template int halfPelShift(const Plane<short>&, Plane<short>&, int, int);
template int halfPelShift(const Planes3<unsigned char>&, Planes3<unsigned char>&, int, int);
template int halfPelShift(const Planes3<short>&, Planes3<short>&, int, int);
