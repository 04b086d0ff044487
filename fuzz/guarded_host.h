// Host memory for the fuzz targets: every buffer handed to the library ends on
// an inaccessible page and starts right after another one, so that a single
// byte read or written outside it stops the run at once (the sanitizer cannot
// see past buffers it did not allocate). The alloc/free callbacks hand out the
// same kind of blocks.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>

namespace kelvo_fuzz {

class GuardedBlock {
public:
    // size bytes ending exactly at the trailing guard page (a 0-byte block too).
    explicit GuardedBlock(std::size_t size) : size_(size) {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t body = (size + page - 1) / page * page;
        total_ = body + 2 * page;
        void* m = mmap(nullptr, total_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) std::abort();
        base_ = static_cast<unsigned char*>(m);
        if (body > 0 && mprotect(base_ + page, body, PROT_READ | PROT_WRITE) != 0) std::abort();
        data_ = base_ + page + (body - size);
    }
    ~GuardedBlock() { munmap(base_, total_); }
    GuardedBlock(const GuardedBlock&) = delete;
    GuardedBlock& operator=(const GuardedBlock&) = delete;

    unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }

    // Fills the block from the fuzz input, repeating it (zeros when it is empty).
    void fill(const std::uint8_t* bytes, std::size_t n) {
        for (std::size_t i = 0; i < size_; ++i) data_[i] = n > 0 ? bytes[i % n] : 0;
    }

private:
    unsigned char* base_ = nullptr;
    unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t total_ = 0;
};

// Host memory over guarded blocks, as the alloc/free callbacks hand it out.
// Blocks larger than the limit are refused, as a host short of memory would.
class HostHeap {
public:
    static constexpr std::size_t kLimit = std::size_t{64} << 20;

    HostHeap() = default;
    HostHeap(const HostHeap&) = delete;
    HostHeap& operator=(const HostHeap&) = delete;
    ~HostHeap() {
        for (auto& [p, b] : blocks_) delete b;
    }

    void* allocate(std::size_t size) {
        if (size > kLimit) return nullptr;
        auto* b = new GuardedBlock(size);
        blocks_[b->data()] = b;
        return b->data();
    }

    void release(void* p) {
        const auto it = blocks_.find(static_cast<unsigned char*>(p));
        if (it == blocks_.end()) std::abort();  // not ours, or given back twice
        delete it->second;
        blocks_.erase(it);
    }

    std::size_t live() const { return blocks_.size(); }

private:
    std::map<unsigned char*, GuardedBlock*> blocks_;
};

}  // namespace kelvo_fuzz
