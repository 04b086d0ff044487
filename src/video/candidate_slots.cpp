// Ranked candidate slots: the fused insertion row loop and the slot set.
#include "video/candidate_slots.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "image/plane_routines.h"

namespace {

// The offset y * step is formed in ptrdiff_t, so a large row offset does not overflow int.
template <typename T>
T* rowOf(T* base, int step, int y) {
    return plane_detail::offsetBytes(base, static_cast<std::ptrdiff_t>(y) * step);
}

// Row by row, for k = count - 1 down to 0 over the whole row: the per-pixel
// sequence of the definition (every pixel is independent), written as selects so
// that the compiler turns each slot's pass into packed compares and blends.
template <typename T>
void selectAcross(const Plane<T>& cost, Plane<T>* slotCosts, const Planes3<T>& value, Planes3<T>* slotValues,
                  int count) {
    const int w = cost.width, h = cost.height;
    // No slots or an empty cost block leaves every slot untouched.
    if (count < 1 || w <= 0 || h <= 0) return;
    // Row pointers of all slots are gathered once per row, so the inner loops index arrays instead
    // of calling row().
    std::vector<T*> sc(static_cast<std::size_t>(count));
    std::vector<T*> sv(static_cast<std::size_t>(count) * 3);
    for (int y = 0; y < h; ++y) {
        const T* c = rowOf(cost.data, cost.step, y);
        const T* v[3] = {value.row(0, y), value.row(1, y), value.row(2, y)};
        for (int k = 0; k < count; ++k) {
            sc[static_cast<std::size_t>(k)] = slotCosts[k].row(y);
            for (int p = 0; p < 3; ++p) sv[static_cast<std::size_t>(3 * k + p)] = slotValues[k].row(p, y);
        }
        // Walking down from the last slot shifts every slot worse than c one place back and puts c
        // in the first such slot. With slot costs 2, 5, 9 and c = 4: slot 2 takes 4, then slot 1
        // passes 5 on to slot 2 and takes 4, and slot 0 keeps 2, giving 2, 4, 5. The strict <
        // means an equal cost never displaces a slot.
        for (int k = count - 1; k >= 0; --k) {
            T* __restrict__ sk = sc[static_cast<std::size_t>(k)];
            T* const* vk = &sv[static_cast<std::size_t>(3 * k)];
            // The last slot has no successor, so its old content is simply dropped.
            if (k + 1 < count) {
                T* __restrict__ sn = sc[static_cast<std::size_t>(k + 1)];
                T* const* vn = &sv[static_cast<std::size_t>(3 * (k + 1))];
                for (int p = 0; p < 3; ++p) {
                    const T* __restrict__ from = vk[p];
                    T* __restrict__ to = vn[p];
                    for (int x = 0; x < w; ++x) to[x] = c[x] < sk[x] ? from[x] : to[x];
                }
                // The values are moved before this cost update, and both updates come before sk
                // changes at the end of the pass, because each select tests c < sk against the old
                // sk.
                for (int x = 0; x < w; ++x) sn[x] = c[x] < sk[x] ? sk[x] : sn[x];
            }
            for (int p = 0; p < 3; ++p) {
                const T* __restrict__ from = v[p];
                T* __restrict__ to = vk[p];
                for (int x = 0; x < w; ++x) to[x] = c[x] < sk[x] ? from[x] : to[x];
            }
            // Written last: once sk becomes c, the test c < sk is false for this pixel.
            for (int x = 0; x < w; ++x) sk[x] = c[x] < sk[x] ? c[x] : sk[x];
        }
    }
}

}  // namespace

void selectAcross_8u(const Plane<unsigned char>& cost, Plane<unsigned char>* slotCosts,
                     const Planes3<unsigned char>& value, Planes3<unsigned char>* slotValues, int count,
                     Plane<unsigned char>&) {
    selectAcross(cost, slotCosts, value, slotValues, count);
}

void selectAcross_16s(const Plane<short>& cost, Plane<short>* slotCosts, const Planes3<short>& value,
                      Planes3<short>* slotValues, int count, Plane<unsigned char>&) {
    selectAcross(cost, slotCosts, value, slotValues, count);
}

template <typename T>
void CandidateSlots<T>::allocate(int count, int width, int height) {
    // count_ stays 0 until every slot has been reallocated and cleared.
    count_ = 0;
    // A negative count gives 0 slots, and a count above kMaxSlots is cut to the array size.
    const int n = std::clamp(count, 0, kMaxSlots);
    for (int k = 0; k < n; ++k) {
        costs_[k].reallocate(width, height);
        values_[k].reallocate(width, height);
        // For 8-bit samples no cost is below 0, so insert changes nothing until fillCosts sets the
        // starting cost.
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
    // One-byte sample types go to the 8-bit routine and all others to the 16-bit one; only
    // unsigned char and short are instantiated below.
    if constexpr (sizeof(T) == 1)
        selectAcross_8u(cost, costs_, value, values_, count_, mask);
    else
        selectAcross_16s(cost, costs_, value, values_, count_, mask);
}

// Explicit instantiations make these member definitions available to other files for both sample
// types.
template class CandidateSlots<unsigned char>;
template class CandidateSlots<short>;
