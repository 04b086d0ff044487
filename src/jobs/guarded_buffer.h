// A byte buffer from the host's allocation callback, with a guard byte.
//
// The buffer holds size + 1 bytes; the last one is the guard 0x6D ("m"), checked
// when the buffer is released. Both host callbacks are required (integer error 100
// otherwise, before `alloc` is called). When `alloc` answers null the bytes come
// from the library's heap instead, and go back there: `free` is only ever called
// for blocks that `alloc` returned.
//
// Release gives the block back in every case and only then reports a damaged
// guard (integer error 104), so a host never loses memory to a guard failure.
// The destructor frees a block that was not released and never throws.
#pragma once

#include <cstddef>

#include "image/error_codes.h"
#include "kelvo/kelvo.h"

inline constexpr unsigned char kBufferGuard = 0x6D;

struct GuardedBuffer {
    unsigned char* data = nullptr;  // size + 1 bytes; data[size] is the guard
    std::size_t size = 0;           // usable bytes, also the index of the guard byte
    bool userAllocated = false;     // the bytes came from `alloc` (else from the heap)
    AllocFunc alloc = nullptr;
    FreeFunc free = nullptr;
    void* user = nullptr;

    // n usable bytes through the host's callbacks (heap when `alloc` answers
    // null). Throws 100 when either callback is missing, std::bad_alloc when
    // the heap is exhausted too (or n + 1 does not fit a size_t).
    GuardedBuffer(std::size_t n, AllocFunc allocCb, FreeFunc freeCb, void* userPtr);

    // Frees the block when it was not released; never throws.
    ~GuardedBuffer();

    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    // True when the guard byte still holds 0x6D (or the block is gone).
    bool guardIntact() const noexcept;

    // Checks the guard, gives the block back (host or heap, as allocated), sets
    // `data` to null, then throws 104 when the guard was damaged. A second call
    // does nothing.
    void release();

private:
    void freeBlock() noexcept;
};

// Releases *buffer (guard check), deletes the record and nulls the pointer, all
// before a guard failure (104) is thrown. Null is accepted.
void releaseGuardedBuffer(GuardedBuffer*& buffer);
