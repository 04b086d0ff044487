// vkDeJpeg seen from a host: the library is loaded with dlopen and the export
// resolved by name. The removal itself is covered by the unit tests; here: the
// call in place on host buffers, the host-argument checks, the trace record and
// the result of an internal failure.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "api/library_host.h"
#include "api/sample_buffer.h"
#include "support/temp_dir.h"

namespace {

using kelvo_test::LibraryHost;
using kelvo_test::readFile;
using kelvo_test::TempDir;

using DeJpegFn = int (*)(int, void*, int, int, int, int, unsigned char, int, int, int);
using SetupFn = int (*)(int, const char*);

// Samples 0..2 of a smooth colour picture with a hard edge and light noise,
// 8-bit values.
int pictureValue(int x, int y, int c) {
    const double base = 50.0 + 3.0 * x + 2.0 * y + 30.0 * c + (x > 20 ? 60.0 : 0.0);
    const double noise = static_cast<double>((x * 7919 + y * 104729 + c * 31) % 9) - 4.0;
    return static_cast<int>(std::fmin(255.0, std::fmax(0.0, base + noise)));
}

// Host buffer with `pixelStep` samples a pixel and `pad` samples after each row.
struct HostBuffer : kelvo_test::SampleBuffer {
    HostBuffer(bool sixteenBit, int w, int h, int ps, int pad) : SampleBuffer(sixteenBit, w, h, ps, pad, pictureValue) {}
};

class DeJpegExport : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host_.loaded()) << LibraryHost::error();
        deJpeg_ = host_.get<DeJpegFn>("vkDeJpeg");
        setDebugTrace_ = host_.get<SetupFn>("setDebugTrace");
        ASSERT_NE(deJpeg_, nullptr);
        ASSERT_NE(setDebugTrace_, nullptr);
    }

    LibraryHost host_;
    DeJpegFn deJpeg_ = nullptr;
    SetupFn setDebugTrace_ = nullptr;
};

// In place: only samples 0..2 change, they stay close to the input, and a 16-bit
// buffer holding the same picture x 128 gives the same average x 128 (with 16
// shifts both factors are exact): its top bits are the 8-bit result.
TEST_F(DeJpegExport, RemovesArtefactsInPlace) {
    HostBuffer b8(false, 40, 24, 4, 3), b16(true, 40, 24, 4, 5);
    const HostBuffer in8 = b8, in16 = b16;
    EXPECT_EQ(deJpeg_(0, b8.data(), 4, b8.rowStep, 40, 24, 60, 0x01, 2, 0), 16);
    EXPECT_EQ(deJpeg_(1, b16.data(), 4, b16.rowStep, 40, 24, 60, 0x01, 2, 0), 16);
    double diff = 0;
    int changed = 0;
    for (std::size_t i = 0; i < b8.size(); ++i) {
        if (!b8.isSample(i)) {
            ASSERT_EQ(b8.get(i), in8.get(i)) << i;
            continue;
        }
        diff += std::abs(static_cast<int>(b8.get(i)) - static_cast<int>(in8.get(i)));
        changed += b8.get(i) != in8.get(i);
    }
    EXPECT_GT(changed, 100);
    EXPECT_LT(diff / (40 * 24 * 3), 4.0);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x)
            for (int c = 0; c < 3; ++c) ASSERT_EQ(b16.get(b16.index(x, y, c)) >> 7, b8.get(b8.index(x, y, c)));
    for (std::size_t i = 0; i < b16.size(); ++i)
        if (!b16.isSample(i)) {
            ASSERT_EQ(b16.get(i), in16.get(i)) << i;
        }
}

// Host arguments that cannot describe a buffer: -3 and nothing touched.
TEST_F(DeJpegExport, RefusesArgumentsThatCannotDescribeTheBuffer) {
    struct Case {
        const char* what;
        bool nullPixels;
        int pixelStep, rowStep, width, height;
    };
    const Case cases[] = {
        {"null pixels", true, 3, 30, 10, 4},
        {"negative width", false, 3, 30, -1, 4},
        {"negative height", false, 3, 30, 10, -2},
        {"pixel step 2", false, 2, 30, 10, 4},
        {"pixel step negative", false, -3, 30, 10, 4},
        {"row step short", false, 3, 29, 10, 4},
        {"row step short, four samples", false, 4, 39, 10, 4},
        {"row step negative", false, 3, -30, 10, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostBuffer b(false, 10, 4, 4, 0);
        const HostBuffer before = b;
        EXPECT_EQ(deJpeg_(0, c.nullPixels ? nullptr : b.data(), c.pixelStep, c.rowStep, c.width, c.height, 50, 1, 1, 0),
                  KELVO_ERR_BAD_JOB);
        EXPECT_EQ(b.s8, before.s8);
    }
    // One row needs no row step; an empty image needs no buffer.
    HostBuffer row(false, 10, 1, 3, 0);
    EXPECT_EQ(deJpeg_(0, row.data(), 3, 0, 10, 1, 50, 1, 8, 0), 1);
    EXPECT_EQ(deJpeg_(0, nullptr, 3, 0, 0, 7, 50, 1, 2, 0), 16);
    EXPECT_EQ(deJpeg_(1, nullptr, 3, 0, 9, 0, 50, 1, 1, 0), 64);
    // A shift step below 1 acts as 1.
    EXPECT_EQ(deJpeg_(0, nullptr, 3, 0, 0, 0, 50, 1, 0, 0), 64);
    EXPECT_EQ(deJpeg_(0, nullptr, 3, 0, 0, 0, 50, 1, -9, 0), 64);
}

// Work images beyond what the allocator can give: an internal failure, reported
// as -1000; nothing of the buffer is read or written.
TEST_F(DeJpegExport, InternalFailureBecomesAResult) {
    std::uint8_t pixel[3] = {7, 8, 9};
    EXPECT_EQ(deJpeg_(0, pixel, 3, 3, 800000000, 1, 50, 1, 8, 0), KELVO_ERR_FAILURE);
    EXPECT_EQ(pixel[0], 7);
}

// One record per call while trace bit 0 is set, with the arguments and the result
// (the pixel address in hexadecimal); none at other masks.
TEST_F(DeJpegExport, TraceRecordDescribesTheCall) {
    TempDir dir;
    const std::string log = dir.file("vktrace_log.txt");
    HostBuffer b(false, 20, 10, 3, 2);
    // Mask 0 and mask 2 (debug images only): nothing is written.
    EXPECT_EQ(deJpeg_(0, b.data(), 3, b.rowStep, 20, 10, 50, 1, 4, 0), 4);
    EXPECT_EQ(setDebugTrace_(2, dir.path().c_str()), 0);
    EXPECT_EQ(deJpeg_(0, b.data(), 3, b.rowStep, 20, 10, 50, 1, 4, 0), 4);
    EXPECT_FALSE(kelvo_test::fileExists(log));

    ASSERT_EQ(setDebugTrace_(1, dir.path().c_str()), 1);  // records 0 and 1
    const std::string setup = readFile(log);
    EXPECT_EQ(deJpeg_(0, b.data(), 3, b.rowStep, 20, 10, 77, 0x12, 4, -5), 4);
    EXPECT_EQ(deJpeg_(1, nullptr, 2, 9, 3, 3, 200, 0, 1, 42), KELVO_ERR_BAD_JOB);
    char first[512], second[512];
    std::snprintf(first, sizeof first, "<<<<2: F: vkDeJpeg\n -- 0 %lx 3 62 20 10  77 18 4 -5  rc=4 \n>>>>\n",
                  static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(b.data())));
    std::snprintf(second, sizeof second, "<<<<3: F: vkDeJpeg\n -- 1 0 2 9 3 3  200 0 1 42  rc=-3 \n>>>>\n");
    EXPECT_EQ(readFile(log), setup + first + second);
}

}  // namespace
