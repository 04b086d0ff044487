// Image and vector allocation: step rounding, alignment, usable size, and the
// two null answers callers rely on (refusal with step 0; out of memory with the
// rounded step written).
#include "kit/kit_memory.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>

namespace {

// Holds when the address is a multiple of 32, the alignment every block in this file is checked
// against.
bool aligned32(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 32 == 0; }

TEST(KitMemory, ImageStepIsRowBytesRoundedUpTo32AndBlockIsUsable) {
    struct Case {
        int rowBytes, rows, step;
    };
    // Each step is rowBytes rounded up to a multiple of 32: 33 gives 64, 12000 is already 375 × 32
    // so it stays, 12001 gives 12032, and 4 × 1023 = 4092 gives 4096.
    const Case cases[] = {{1, 1, 32},   {31, 2, 32},     {32, 3, 32},    {33, 1, 64},
                          {100, 7, 128}, {12000, 5, 12000}, {12001, 2, 12032}, {4 * 1023, 3, 4096}};
    for (const Case& c : cases) {
        // Starts at -7 so a step the call never wrote cannot pass.
        int step = -7;
        kit8u* p = kitMallocImage_8u_C1(c.rowBytes, c.rows, &step);
        ASSERT_NE(p, nullptr) << c.rowBytes << " x " << c.rows;
        EXPECT_EQ(step, c.step) << c.rowBytes;
        EXPECT_TRUE(aligned32(p));
        // Every byte of step x rows belongs to the block (the sanitizer build checks it).
        std::memset(p, 0xA5, static_cast<std::size_t>(step) * c.rows);
        EXPECT_EQ(p[static_cast<std::size_t>(step) * c.rows - 1], 0xA5);
        kitFreeImage(p);
    }
}

TEST(KitMemory, FloatImageCountsWidthInFloats) {
    int step = 0;
    kit32f* p = kitMallocImage_32f_C1(9, 4, &step);  // 36 bytes a row
    ASSERT_NE(p, nullptr);
    // Nine floats make 36 bytes, which rounds up to 64.
    EXPECT_EQ(step, 64);
    EXPECT_TRUE(aligned32(p));
    // The step is in bytes, so a row holds step / 4 = 16 floats, and only the first 9 are written.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x) p[y * (step / 4) + x] = static_cast<float>(x + y);
    kitFreeImage(p);
}

TEST(KitMemory, NonPositiveCountsAreRefusedWithStepZero) {
    // INT_MIN covers the most negative width the int argument allows.
    const int cases[][2] = {{0, 5}, {5, 0}, {-1, 5}, {5, -3}, {0, 0}, {INT_MIN, 1}};
    for (const auto& c : cases) {
        // Reset before each call, so each call must write 0 itself.
        int step = 12345;
        EXPECT_EQ(kitMallocImage_8u_C1(c[0], c[1], &step), nullptr) << c[0] << " x " << c[1];
        EXPECT_EQ(step, 0);
        step = 12345;
        EXPECT_EQ(kitMallocImage_32f_C1(c[0], c[1], &step), nullptr);
        EXPECT_EQ(step, 0);
    }
}

TEST(KitMemory, StepThatDoesNotFitAnIntIsRefused) {
    int step = 1;
    // INT_MAX bytes rounded up to 32 no longer fit an int. For floats, (INT_MAX / 4 + 1) × 4 bytes
    // already passes INT_MAX.
    EXPECT_EQ(kitMallocImage_8u_C1(INT_MAX, 1, &step), nullptr);
    EXPECT_EQ(step, 0);
    step = 1;
    EXPECT_EQ(kitMallocImage_32f_C1(INT_MAX / 4 + 1, 1, &step), nullptr);
    EXPECT_EQ(step, 0);
}

TEST(KitMemory, OutOfMemoryLeavesTheRoundedStep) {
    // 2^30 + 1 bytes a row by 2^20 rows: far beyond any memory.
    int step = 0;
    EXPECT_EQ(kitMallocImage_8u_C1((1 << 30) + 1, 1 << 20, &step), nullptr);
    // 2^30 + 1 rounds up to 2^30 + 32, and that step is reported although nothing is allocated.
    EXPECT_EQ(step, (1 << 30) + 32);
    step = 0;
    // 100000001 floats make 400000004 bytes, which rounds up to 12500001 × 32 = 400000032.
    EXPECT_EQ(kitMallocImage_32f_C1(100000001, 1 << 20, &step), nullptr);
    EXPECT_EQ(step, 400000032);
}

TEST(KitMemory, NullStepPointerAllocatesNothing) {
    // Without a place to report the step, both calls return null even for valid sizes.
    EXPECT_EQ(kitMallocImage_8u_C1(64, 2, nullptr), nullptr);
    EXPECT_EQ(kitMallocImage_32f_C1(64, 2, nullptr), nullptr);
}

TEST(KitMemory, VectorsAreAlignedAndSizedInElements) {
    for (int len : {1, 7, 32, 1001}) {
        kit8u* b = kitMalloc_8u(len);
        kit32f* f = kitMalloc_32f_L(len);
        kit32s* s = kitMalloc_32s(len);
        ASSERT_TRUE(b && f && s) << len;
        EXPECT_TRUE(aligned32(b) && aligned32(f) && aligned32(s));
        std::memset(b, 1, static_cast<std::size_t>(len));
        // The lengths count elements, so the float and int blocks are written over len × 4 bytes.
        std::memset(f, 2, static_cast<std::size_t>(len) * sizeof(kit32f));
        std::memset(s, 3, static_cast<std::size_t>(len) * sizeof(kit32s));
        kitFree(b);
        kitFree(f);
        kitFree(s);
    }
    for (int len : {0, -1, INT_MIN}) {
        EXPECT_EQ(kitMalloc_8u(len), nullptr);
        EXPECT_EQ(kitMalloc_32f_L(len), nullptr);
        EXPECT_EQ(kitMalloc_32s(len), nullptr);
    }
}

TEST(KitMemory, FreeAcceptsNull) {
    // Passes as long as neither call fails on a null block.
    kitFree(nullptr);
    kitFreeImage(nullptr);
}

}  // namespace
