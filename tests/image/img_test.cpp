// Image objects: layout, guard rows, heap fallback, region of interest, release
// rules, and the exception classes.
#include "image/img.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "image/exceptions.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAsan = true;
#else
constexpr bool kUnderAsan = false;
#endif

template <typename T>
std::uint32_t bitsOf(T v) {
    std::uint32_t b = 0;
    std::memcpy(&b, &v, sizeof(T));
    return b;
}

// Element i of the guard row.
template <typename Img>
typename Img::value_type* guardElement(const Img& img, int i) {
    auto* row = reinterpret_cast<unsigned char*>(img.data) + static_cast<std::ptrdiff_t>(img.step) * img.height;
    return reinterpret_cast<typename Img::value_type*>(row) + i;
}

template <typename Img>
void expectFresh(const Img& img, int width, int height, int step, std::uint32_t guardBits) {
    using T = typename Img::value_type;
    EXPECT_EQ(img.width, width);
    EXPECT_EQ(img.height, height);
    EXPECT_EQ(img.step, step);
    EXPECT_EQ(img.status, 1);
    EXPECT_EQ(img.roi, img.data);
    EXPECT_EQ(img.roiWidth, width);
    EXPECT_EQ(img.roiHeight, height);
    ASSERT_NE(img.data, nullptr);
    EXPECT_TRUE(img.ownedByKit);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(img.data) % 32, 0u);
    for (int i = 0; i < width; ++i) ASSERT_EQ(bitsOf<T>(*guardElement(img, i)), guardBits) << "element " << i;
    EXPECT_TRUE(img.guardIntact());
}

TEST(ImgLayout, EveryInstantiationAllocatesPaddedRowsAndWritesItsGuard) {
    // Row bytes rounded up to 32; the guard covers `width` elements of row `height`.
    expectFresh(GIMG<float>(100, 10), 100, 10, 416, 0x6D676EFFu);
    expectFresh(IMG3<float>(100, 10), 100, 10, 1216, 0x6D676EFFu);
    expectFresh(GIMG<unsigned char>(33, 3), 33, 3, 64, 0x6Du);
    expectFresh(IMG3<unsigned char>(11, 2), 11, 2, 64, 0x6Du);
    expectFresh(GIMG<short>(16, 4), 16, 4, 32, 0x6D6Eu);
    expectFresh(IMG3<short>(7, 1), 7, 1, 64, 0x6D6Eu);
    expectFresh(GIMG<unsigned short>(17, 2), 17, 2, 64, 0x6D6Fu);
}

TEST(ImgLayout, PixelAddressingFollowsStepAndChannels) {
    IMG3<float> img(5, 3);
    auto* base = reinterpret_cast<unsigned char*>(img.data);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(img.pixel(2, 1)), base + img.step + 2 * 3 * sizeof(float));
    // The rows can be written whole without touching the guard.
    for (int y = 0; y < img.height; ++y)
        for (int i = 0; i < img.width * 3; ++i) img.pixel(0, y)[i] = 1.0f;
    EXPECT_TRUE(img.guardIntact());
}

TEST(ImgLayout, ZeroWidthImageFallsBackToTheHeap) {
    // The kit refuses a zero-width row: step 16 from the heap, 6 rows, empty guard.
    GIMG<unsigned char> img(0, 5);
    EXPECT_NE(img.data, nullptr);
    EXPECT_FALSE(img.ownedByKit);
    EXPECT_EQ(img.step, 16);
    EXPECT_EQ(img.width, 0);
    EXPECT_EQ(img.height, 5);
    // The whole 16 x 6 block is ours (the sanitizer build checks the bounds).
    std::memset(img.data, 0, 16 * 6);
    EXPECT_TRUE(img.guardIntact());
    EXPECT_NO_THROW(img.release());
    EXPECT_EQ(img.data, nullptr);

    GIMG<float> tall(0, 0);
    EXPECT_FALSE(tall.ownedByKit);
    EXPECT_EQ(tall.step, 16);
}

TEST(ImgLayout, SizesTheIntStepCannotHoldAreRefused) {
    EXPECT_THROW(GIMG<float>(-1, 4), std::bad_alloc);
    EXPECT_THROW(GIMG<float>(4, -1), std::bad_alloc);
    // A row of 2^31 bytes or more has no int step: refused before any allocation.
    EXPECT_THROW(GIMG<float>(1 << 29, 1), std::bad_alloc);
    EXPECT_THROW(IMG3<float>(1 << 28, 1), std::bad_alloc);
}

TEST(ImgLayout, ExhaustedKitAndHeapGiveTheStandardAllocationFailure) {
    if (kUnderAsan) GTEST_SKIP() << "the sanitizer's allocator aborts on impossible sizes";
    // 2^30-byte rows by 2^20 + 1 rows: 2^50 bytes, more than either allocator has.
    EXPECT_THROW(GIMG<float>(1 << 28, 1 << 20), std::bad_alloc);
}

// Each element type, its guard broken at element width - 1 (detected) or at
// element width (past the guarded part, not detected).
template <typename Img>
void checkGuardBoundary(int width, int height) {
    using T = typename Img::value_type;
    T other;
    std::memset(&other, 0x11, sizeof other);
    {
        Img img(width, height);
        *guardElement(img, width - 1) = other;
        EXPECT_FALSE(img.guardIntact());
        try {
            img.release();
            ADD_FAILURE() << "broken guard not reported";
        } catch (int code) {
            EXPECT_EQ(code, 103);
        }
        EXPECT_EQ(img.data, nullptr);  // freed before the throw
        EXPECT_NO_THROW(img.release());
    }
    {
        Img img(width, height);
        *guardElement(img, width) = other;
        EXPECT_TRUE(img.guardIntact());
        EXPECT_NO_THROW(img.release());
    }
}

TEST(ImgGuard, LastGuardedElementIsCheckedAndTheNextIsNot) {
    checkGuardBoundary<GIMG<float>>(10, 3);
    checkGuardBoundary<GIMG<unsigned char>>(31, 2);
    checkGuardBoundary<GIMG<short>>(5, 5);
    checkGuardBoundary<GIMG<unsigned short>>(9, 1);
    checkGuardBoundary<IMG3<float>>(100, 10);  // element 99 = sample 0 of pixel 33
    checkGuardBoundary<IMG3<unsigned char>>(4, 2);
    checkGuardBoundary<IMG3<short>>(6, 3);
}

TEST(ImgGuard, FloatGuardIsComparedAsABitPattern) {
    GIMG<float> img(4, 2);
    // The same value with one more bit set compares unequal as a pattern.
    const std::uint32_t near = 0x6D676EFEu;
    std::memcpy(guardElement(img, 2), &near, 4);
    EXPECT_FALSE(img.guardIntact());
    EXPECT_THROW(img.release(), int);
}

TEST(ImgGuard, DestructorFreesABrokenImageWithoutThrowing) {
    // Normal scope exit: the buffer is freed (the leak checker of the sanitizer
    // build would report it otherwise) and nothing escapes.
    EXPECT_NO_THROW({
        GIMG<float> img(8, 4);
        *guardElement(img, 0) = 1.0f;
    });
    // Heap-allocated image behind a std::unique_ptr (whose destructor is noexcept).
    auto viaUniquePtr = [] {
        std::unique_ptr<IMG<short, 3>> img = std::make_unique<IMG3<short>>(3, 3);
        *guardElement(*img, 2) = 0;
    };
    EXPECT_NO_THROW(viaUniquePtr());
    // During unwinding of another exception: that exception arrives intact.
    try {
        IMG3<unsigned char> img(5, 5);
        *guardElement(img, 4) = 0;
        throw std::runtime_error("original");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "original");
    }
}

TEST(ImgGuard, ReleaseImagesFreesAllAndReportsOnce) {
    GIMG<float> a(4, 4);
    IMG3<unsigned char> b(4, 4);
    GIMG<short> c(4, 4);
    *guardElement(a, 3) = 0.0f;
    *guardElement(c, 0) = 0;
    GIMG<float>* none = nullptr;
    try {
        releaseImages(&a, none, &b, &c);
        ADD_FAILURE() << "broken guards not reported";
    } catch (int code) {
        EXPECT_EQ(code, 103);
    }
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(c.data, nullptr);

    GIMG<float> d(2, 2);
    EXPECT_NO_THROW(releaseImages(&d));
    EXPECT_EQ(d.data, nullptr);
}

TEST(ImgRoi, ShiftMovesOriginAndShrinksRegion) {
    GIMG<short> img(20, 6);
    ASSERT_EQ(img.step, 64);
    img.shiftRoi(3, 1);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(img.roi) - reinterpret_cast<unsigned char*>(img.data), 6 + 64);
    EXPECT_EQ(img.roiWidth, 17);
    EXPECT_EQ(img.roiHeight, 5);
    img.resetRoi();
    EXPECT_EQ(img.roi, img.data);
    EXPECT_EQ(img.roiWidth, 20);
    EXPECT_EQ(img.roiHeight, 6);

    img.shiftRoi(2, 0);
    img.shiftRoi(-2, 0);
    EXPECT_EQ(img.roi, img.data);
    EXPECT_EQ(img.roiWidth, 20);

    IMG3<float> rgb(10, 4);
    IMG<float, 3>& base = rgb;  // the operations are virtual in the base
    base.shiftRoi(1, 2);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(rgb.roi) - reinterpret_cast<unsigned char*>(rgb.data),
              12 + 2 * rgb.step);
    base.resetRoi();
    EXPECT_EQ(rgb.roi, rgb.data);
}

TEST(ImgFill, FillImageSetsTheRegionAndStoresTheStatus) {
    GIMG<float> img(6, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) img.pixel(x, y)[0] = -1.0f;
    img.shiftRoi(2, 1);
    img.roiWidth -= 2;
    img.roiHeight -= 1;
    EXPECT_EQ(fillImage(0.25f, &img), 0);
    EXPECT_EQ(img.status, 0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool inside = x >= 2 && x < 4 && y >= 1 && y < 4;
            EXPECT_EQ(img.pixel(x, y)[0], inside ? 0.25f : -1.0f) << x << "," << y;
        }
    EXPECT_TRUE(img.guardIntact());

    img.roiWidth = 0;  // the kit rejects an empty region: error stored, nothing written
    EXPECT_LT(fillImage(9.0f, &img), 0);
    EXPECT_LT(img.status, 0);
    EXPECT_EQ(img.pixel(2, 1)[0], 0.25f);
}

TEST(Exceptions, MemoryExceptionIsThrownByValueAndCaughtAsItsBase) {
    try {
        throw MemoryException();
    } catch (BException& e) {
        e.report();  // does nothing
        EXPECT_NE(dynamic_cast<MemoryException*>(&e), nullptr);
    }
    MemoryException a;
    MemoryException b(a);
    b.report();
    EXPECT_THROW(throw b, MemoryException);
}

}  // namespace
