/*
 * Hands out a byte buffer from the host's alloc callback, or from the heap when alloc answers
 * null, with one guard byte after the usable bytes. release reads the guard, frees the block, then
 * throws on damage. releaseGuardedBuffer also nulls the caller's pointer and deletes the record
 * before throwing.
 */
#include "jobs/guarded_buffer.h"

#include <limits>
#include <new>

GuardedBuffer::GuardedBuffer(std::size_t n, AllocFunc allocCb, FreeFunc freeCb, void* userPtr)
    : alloc(allocCb), free(freeCb), user(userPtr) {
    if (alloc == nullptr || free == nullptr) throw kErrBufferAlloc;
    // n + 1 would wrap to 0 here.
    if (n == std::numeric_limits<std::size_t>::max()) throw std::bad_array_new_length();
    const std::size_t bytes = n + 1;
    void* block = alloc(bytes, user);
    if (block != nullptr) {
        // This flag decides whether freeBlock calls the host's free or operator delete.
        userAllocated = true;
    } else {
        block = ::operator new(bytes);  // std::bad_alloc when the heap is exhausted too
        userAllocated = false;
    }
    data = static_cast<unsigned char*>(block);
    data[n] = kBufferGuard;
    size = n;
}

GuardedBuffer::~GuardedBuffer() { freeBlock(); }

bool GuardedBuffer::guardIntact() const noexcept { return data == nullptr || data[size] == kBufferGuard; }

void GuardedBuffer::release() {
    if (data == nullptr) return;
    // The guard is read first because freeBlock nulls data.
    const bool intact = guardIntact();
    freeBlock();
    if (!intact) throw kErrBufferGuard;
}

void GuardedBuffer::freeBlock() noexcept {
    if (data == nullptr) return;
    if (userAllocated)
        free(data, user);
    else
        ::operator delete(data);
    data = nullptr;
}

void releaseGuardedBuffer(GuardedBuffer*& buffer) {
    if (buffer == nullptr) return;
    GuardedBuffer* b = buffer;
    buffer = nullptr;
    bool intact = true;
    try {
        b->release();
    } catch (int) {
        intact = false;
    }
    delete b;
    if (!intact) throw kErrBufferGuard;
}
