// Plane records filled with one value or with seeded uniform integers.
#pragma once

#include <random>

#include "image/plane.h"

namespace kelvo_test {

// Every sample of p uniform in lo..hi, drawn from rng.
template <typename T>
void fillRandom(const Plane<T>& p, std::mt19937& rng, int lo, int hi) {
    std::uniform_int_distribution<int> d(lo, hi);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) p.row(y)[x] = static_cast<T>(d(rng));
}
template <typename T>
void fillRandom(const Planes3<T>& p, std::mt19937& rng, int lo, int hi) {
    std::uniform_int_distribution<int> d(lo, hi);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) p.row(k, y)[x] = static_cast<T>(d(rng));
}

// The same from a generator of its own, seeded with `seed`.
template <typename T>
void fillRandom(const Plane<T>& p, unsigned seed, int lo, int hi) {
    std::mt19937 rng(seed);
    fillRandom(p, rng, lo, hi);
}
template <typename T>
void fillRandom(const Planes3<T>& p, unsigned seed, int lo, int hi) {
    std::mt19937 rng(seed);
    fillRandom(p, rng, lo, hi);
}

// Every sample of the three planes v.
template <typename T>
void fillValue(const Planes3<T>& p, int v) {
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) p.row(k, y)[x] = static_cast<T>(v);
}

}  // namespace kelvo_test
