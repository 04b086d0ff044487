// Test memory that ends right before an inaccessible page, so that any read or
// write past its last byte faults at once.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <random>
#include <vector>

namespace kelvo_test {

// n bytes from a fixed-seed generator.
inline std::vector<unsigned char> randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<unsigned char> v(n);
    for (auto& b : v) b = static_cast<unsigned char>(rng() >> 24);
    return v;
}

// `bytes` usable bytes whose last byte is followed by an inaccessible page.
// data() is null (and the test fails) when the memory cannot be mapped.
class GuardedBytes {
public:
    explicit GuardedBytes(std::size_t bytes) : size_(bytes) {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t body = (bytes + page - 1) / page * page;
        mapped_ = body + page;
        void* p = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            ADD_FAILURE() << "mmap failed";
            return;
        }
        base_ = static_cast<unsigned char*>(p);
        if (mprotect(base_ + body, page, PROT_NONE) != 0) ADD_FAILURE() << "mprotect failed";
        data_ = base_ + body - bytes;
    }
    ~GuardedBytes() {
        if (base_) munmap(base_, mapped_);
    }
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    unsigned char* data() { return data_; }
    const unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::vector<unsigned char> bytes() const { return {data_, data_ + size_}; }

    // Fills with bytes from a fixed-seed generator.
    void fillRandom(unsigned seed) {
        const std::vector<unsigned char> v = randomBytes(size_, seed);
        if (size_) std::memcpy(data_, v.data(), size_);
    }

private:
    std::size_t size_;
    std::size_t mapped_ = 0;
    unsigned char* base_ = nullptr;
    unsigned char* data_ = nullptr;
};

}  // namespace kelvo_test
