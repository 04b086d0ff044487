// Waits between threads that spin a short while, then sleep: a waiter whose
// partner the system has held back (a busy machine) gives its processor back
// after kSpinBeforeSleepNs instead of spinning for as long as the partner is
// away, while a partner that answers within microseconds is seen at once.
//
// A count that one thread waits to see reach 0 (awaitZero) and others lower
// (countDown) sleeps and wakes on the count itself (std::atomic::wait). Each
// side writes its own word, then reads the other's: the waiter sets `waiting`
// and then reads the count, the others lower the count and then read
// `waiting`, all sequentially consistent, so one of the two always sees the
// other and no wake-up is lost.
#pragma once

#include <immintrin.h>

#include <atomic>
#include <cstdint>

#include "kit/kit_parallel_policy.h"

namespace kit {

// Longest a waiting thread spins before it sleeps.
inline constexpr std::int64_t kSpinBeforeSleepNs = 100'000;

// Whether done() turns true within kSpinBeforeSleepNs of spinning (the clock
// read every 64 turns).
template <typename Done>
bool spinUntil(const Done& done) {
    if (done()) return true;
    const std::int64_t until = teamClockNs() + kSpinBeforeSleepNs;
    for (int n = 1;; ++n) {
        _mm_pause();
        if (done()) return true;
        if (n % 64 == 0 && teamClockNs() > until) return false;
    }
}

// Lowers `count` by one and wakes the thread asleep in awaitZero on it when
// the count reached 0.
inline void countDown(std::atomic<int>& count, const std::atomic<bool>& waiting) {
    if (count.fetch_sub(1, std::memory_order_seq_cst) == 1 && waiting.load(std::memory_order_seq_cst))
        count.notify_one();
}

// Returns once `count` is 0: spins first, then sleeps with `waiting` set (one
// waiter a count).
inline void awaitZero(std::atomic<int>& count, std::atomic<bool>& waiting) {
    if (spinUntil([&] { return count.load(std::memory_order_acquire) == 0; })) return;
    waiting.store(true, std::memory_order_seq_cst);
    int n;
    while ((n = count.load(std::memory_order_seq_cst)) != 0) count.wait(n, std::memory_order_seq_cst);
    waiting.store(false, std::memory_order_relaxed);
}

}  // namespace kit
