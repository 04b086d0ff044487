// Ranked candidate slots: the fused insertion row loop and the slot set.
#include "video/candidates/candidate_slots.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "image/plane_routines.h"

namespace {

template <typename T>
T* rowOf(T* base, int step, int y) {
    return plane_detail::offsetBytes(base, static_cast<std::ptrdiff_t>(y) * step);
}

// mask[x] = all ones where cost[x] < slot[x], else 0.
template <typename T>
void lessMask(const T* __restrict__ cost, const T* __restrict__ slot, T* __restrict__ mask, int w) {
    for (int x = 0; x < w; ++x) mask[x] = static_cast<T>(T{0} - static_cast<T>(cost[x] < slot[x]));
}

// to[x] = from[x] where the mask is set.
template <typename T>
void blendRow(const T* __restrict__ from, T* __restrict__ to, const T* __restrict__ mask, int w) {
    for (int x = 0; x < w; ++x) to[x] = static_cast<T>((from[x] & mask[x]) | (to[x] & ~mask[x]));
}

// Row by row, for k = count - 1 down to 0 over the whole row: the per-pixel
// sequence of the definition (every pixel is independent). The compare of slot k
// is taken once, before slot k moves down and takes the candidate.
}  // namespace

template <typename T>
void selectAcross(const Plane<T>& cost, Plane<T>* slotCosts, const Planes3<T>& value, Planes3<T>* slotValues,
                  int count, Plane<unsigned char>&) {
    const int w = cost.width, h = cost.height;
    if (count < 1 || w <= 0 || h <= 0) return;
    std::vector<T> mask(static_cast<std::size_t>(w));
    for (int y = 0; y < h; ++y) {
        const T* c = rowOf(cost.data, cost.step, y);
        for (int k = count - 1; k >= 0; --k) {
            T* sk = slotCosts[k].row(y);
            lessMask(c, sk, mask.data(), w);
            if (k + 1 < count) {
                for (int p = 0; p < 3; ++p)
                    blendRow(slotValues[k].row(p, y), slotValues[k + 1].row(p, y), mask.data(), w);
                blendRow(sk, slotCosts[k + 1].row(y), mask.data(), w);
            }
            for (int p = 0; p < 3; ++p) blendRow(value.row(p, y), slotValues[k].row(p, y), mask.data(), w);
            blendRow(c, sk, mask.data(), w);
        }
    }
}

template void selectAcross(const Plane<unsigned char>&, Plane<unsigned char>*, const Planes3<unsigned char>&,
                           Planes3<unsigned char>*, int, Plane<unsigned char>&);
template void selectAcross(const Plane<short>&, Plane<short>*, const Planes3<short>&, Planes3<short>*, int,
                           Plane<unsigned char>&);

template <typename T>
void CandidateSlots<T>::allocate(int count, int width, int height) {
    count_ = 0;
    const int n = std::clamp(count, 0, kMaxSlots);
    for (int k = 0; k < n; ++k) {
        costs_[k].reallocate(width, height);
        values_[k].reallocate(width, height);
        fillPlane(T{0}, costs_[k]);
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < height; ++y) std::fill_n(values_[k].row(p, y), width, T{0});
    }
    count_ = n;
}

template <typename T>
void CandidateSlots<T>::fillCosts(T cost) {
    for (int k = 0; k < count_; ++k) fillPlane(cost, costs_[k]);
}

template <typename T>
void CandidateSlots<T>::insert(const Plane<T>& cost, const Planes3<T>& value, Plane<unsigned char>& mask) {
    selectAcross(cost, costs_, value, values_, count_, mask);
}

template class CandidateSlots<unsigned char>;
template class CandidateSlots<short>;
