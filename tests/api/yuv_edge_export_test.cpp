// vkYUVEdgeRGB seen from a host: the library is loaded with dlopen and the export
// resolved by name. The processing itself is covered by the unit tests; here: the
// call in place on host buffers, the host-argument checks, the trace record and
// the result of an internal failure.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "api/library_host.h"
#include "api/sample_buffer.h"
#include "support/temp_dir.h"

namespace {

using kelvo_test::LibraryHost;
using kelvo_test::readFile;
using kelvo_test::TempDir;

using EdgeFn = int (*)(int, void*, int, int, int, double, double, double, double, double, double, double, int, int,
                       double, double, double, int);
using SetupFn = int (*)(int, const char*);

// Grey-ish picture with a vertical step edge at x = 12 and light texture, 8-bit.
int pictureValue(int x, int y, int c) {
    const int base = x < 12 ? 60 : 180;
    return base + c * 10 + (x * 7 + y * 13 + c * 5) % 9;
}

// Three samples a pixel, `pad` samples after each row.
struct HostBuffer : kelvo_test::SampleBuffer {
    HostBuffer(bool sixteenBit, int w, int h, int pad) : SampleBuffer(sixteenBit, w, h, 3, pad, pictureValue) {}
};

class YuvEdgeExport : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host_.loaded()) << LibraryHost::error();
        edge_ = host_.get<EdgeFn>("vkYUVEdgeRGB");
        setDebugTrace_ = host_.get<SetupFn>("setDebugTrace");
        ASSERT_NE(edge_, nullptr);
        ASSERT_NE(setDebugTrace_, nullptr);
    }

    // Sharpening settings: detail x 2, edge gain 3, chroma blur, guided chroma.
    int sharpen(HostBuffer& b, int sixteen = -1) {
        return edge_(sixteen < 0 ? (b.sixteen ? 1 : 0) : sixteen, b.data(), b.rowStep, b.width, b.height, 2.0, 0.001,
                     1.5, 1.5, 3.0, 1.0, 1.0, 0, 0, 1.5, 1.5, 0.01, 0);
    }

    LibraryHost host_;
    EdgeFn edge_ = nullptr;
    SetupFn setDebugTrace_ = nullptr;
};

// In place: only the pixels' samples change; the step edge gets steeper (darker
// just before it, brighter just after); a 16-bit buffer holding the picture x 128
// gives the same floats, so its top bits are the 8-bit result.
TEST_F(YuvEdgeExport, SharpensInPlace) {
    HostBuffer b8(false, 25, 14, 5), b16(true, 25, 14, 2);
    const HostBuffer in8 = b8, in16 = b16;
    EXPECT_EQ(sharpen(b8), 1);
    EXPECT_EQ(sharpen(b16), 1);
    for (std::size_t i = 0; i < b8.size(); ++i)
        if (!b8.isSample(i)) {
            ASSERT_EQ(b8.get(i), in8.get(i)) << i;
        }
    for (std::size_t i = 0; i < b16.size(); ++i)
        if (!b16.isSample(i)) {
            ASSERT_EQ(b16.get(i), in16.get(i)) << i;
        }
    for (int c = 0; c < 3; ++c) {
        EXPECT_LT(b8.get(b8.index(11, 7, c)) + 10, in8.get(in8.index(11, 7, c))) << c;
        EXPECT_GT(b8.get(b8.index(12, 7, c)), in8.get(in8.index(12, 7, c)) + 10) << c;
    }
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 25; ++x)
            for (int c = 0; c < 3; ++c) ASSERT_EQ(b16.get(b16.index(x, y, c)) >> 7, b8.get(b8.index(x, y, c)));
}

// Settings that change nothing still pass the samples through the float YUV
// conversions and the truncating write-back: each grey sample stays or drops by
// one.
TEST_F(YuvEdgeExport, NeutralSettingsKeepTheSamples) {
    for (const bool sixteen : {false, true}) {
        HostBuffer b(sixteen, 17, 9, 3);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 17; ++x)
                for (int c = 1; c < 3; ++c) b.put(b.index(x, y, c), b.get(b.index(x, y, 0)));
        const HostBuffer in = b;
        EXPECT_EQ(edge_(sixteen, b.data(), b.rowStep, 17, 9, 1.0, 0.01, 0.3, 0.3, 1.0, 0.0, 0.0, 0, 0, 0.0, 0.0, 0.01,
                        0),
                  1);
        for (std::size_t i = 0; i < b.size(); ++i) {
            const int d = static_cast<int>(in.get(i)) - static_cast<int>(b.get(i));
            ASSERT_TRUE(d == 0 || (d == 1 && b.isSample(i))) << i << " " << in.get(i) << " -> " << b.get(i);
        }
    }
}

// Host arguments that cannot describe a buffer: -3 and nothing touched.
TEST_F(YuvEdgeExport, RefusesArgumentsThatCannotDescribeTheBuffer) {
    struct Case {
        const char* what;
        bool nullPixels;
        int rowStep, width, height;
    };
    const Case cases[] = {
        {"null pixels", true, 30, 10, 4},      {"negative width", false, 30, -1, 4},
        {"negative height", false, 30, 10, -2}, {"row step short", false, 29, 10, 4},
        {"row step negative", false, -30, 10, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostBuffer b(false, 10, 4, 0);
        const HostBuffer before = b;
        EXPECT_EQ(edge_(0, c.nullPixels ? nullptr : b.data(), c.rowStep, c.width, c.height, 2.0, 0.001, 1.5, 1.5, 3.0,
                        1.0, 1.0, 1, 1, 1.5, 1.5, 0.01, 0),
                  KELVO_ERR_BAD_JOB);
        EXPECT_EQ(b.s8, before.s8);
    }
    // One row needs no row step; an empty image needs no buffer.
    HostBuffer row(false, 10, 1, 0);
    const HostBuffer rowBefore = row;
    EXPECT_EQ(edge_(0, row.data(), 0, 10, 1, 2.0, 0.001, 1.5, 1.5, 3.0, 1.0, 1.0, 0, 0, 1.5, 1.5, 0.01, 0), 1);
    EXPECT_NE(row.s8, rowBefore.s8);
    EXPECT_EQ(edge_(0, nullptr, 0, 0, 7, 2.0, 0.001, 1.5, 1.5, 3.0, 1.0, 1.0, 0, 0, 1.5, 1.5, 0.01, 0), 1);
    EXPECT_EQ(edge_(1, nullptr, 0, 9, 0, 2.0, 0.001, 1.5, 1.5, 3.0, 1.0, 1.0, 0, 0, 1.5, 1.5, 0.01, 0), 1);
}

// A softness of 0 or below keeps the edge map finite; work planes beyond what
// the allocator can give are an internal failure, reported as -1000 with nothing
// of the buffer written.
TEST_F(YuvEdgeExport, SoftnessZeroAndInternalFailure) {
    HostBuffer b(false, 16, 12, 0);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
            for (int c = 0; c < 3; ++c) b.put(b.index(x, y, c), x < 8 ? 100 : 101);  // flat areas
    EXPECT_EQ(edge_(0, b.data(), b.rowStep, 16, 12, 2.0, 0.0, 1.5, 1.5, 3.0, 0.0, 0.0, 0, 0, 0.0, 0.0, 0.01, 0), 1);
    EXPECT_EQ(edge_(0, b.data(), b.rowStep, 16, 12, 2.0, -1.0, 1.5, 1.5, 3.0, 0.0, 0.0, 0, 0, 0.0, 0.0, 0.01, 0), 1);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x)
            for (int c = 0; c < 3; ++c) ASSERT_NEAR(static_cast<int>(b.get(b.index(x, y, c))), 100, 3) << x << "," << y;

    std::uint8_t pixel[3] = {7, 8, 9};
    EXPECT_EQ(edge_(0, pixel, 3, 800000000, 1, 2.0, 0.001, 1.5, 1.5, 3.0, 1.0, 1.0, 0, 0, 1.5, 1.5, 0.01, 0),
              KELVO_ERR_FAILURE);
    EXPECT_EQ(pixel[0], 7);
}

// One record per call while trace bit 0 is set, with the arguments and the result
// (the pixel address in hexadecimal); none at other masks.
TEST_F(YuvEdgeExport, TraceRecordDescribesTheCall) {
    TempDir dir;
    const std::string log = dir.file("vktrace_log.txt");
    HostBuffer b(false, 12, 8, 2);
    EXPECT_EQ(sharpen(b), 1);
    EXPECT_EQ(setDebugTrace_(2, dir.path().c_str()), 0);
    EXPECT_EQ(sharpen(b), 1);
    EXPECT_FALSE(kelvo_test::fileExists(log));

    ASSERT_EQ(setDebugTrace_(1, dir.path().c_str()), 1);  // records 0 and 1
    const std::string setup = readFile(log);
    EXPECT_EQ(edge_(0, b.data(), b.rowStep, 12, 8, 2.5, 0.0001, 1.25, 0.75, 3.0, 1.0, 0.5, -2, 9, 1.5, 0.5, 0.125, 77),
              1);
    EXPECT_EQ(edge_(1, nullptr, 9, 3, 3, 1e300, -1e300, 1e300, 1e300, 1e300, 1e300, 1e300, 0, 0, 1e300, 1e300, 1e300,
                    -4),
              KELVO_ERR_BAD_JOB);
    char first[512];
    std::snprintf(first, sizeof first,
                  "<<<<2: F: vkYUVEdgeRGB\n -- 0 %lx 38 12 8  2.500000 0.000100 1.250000 0.750000 3.000000 1.000000 "
                  "0.500000  -2 9  1.500000 0.500000 0.125000 77  rc=1 \n>>>>\n",
                  static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(b.data())));
    const std::string text = readFile(log);
    ASSERT_EQ(text.substr(0, setup.size() + std::string(first).size()), setup + first);
    // Doubles too long for the record are cut at its 511 characters.
    const std::string second = text.substr(setup.size() + std::string(first).size());
    EXPECT_EQ(second.rfind("<<<<3: F: vkYUVEdgeRGB\n -- 1 0 9 3 3  1000000000", 0), 0u) << second;
    EXPECT_EQ(second.size(), std::string("<<<<3: F: vkYUVEdgeRGB\n -- ").size() + 511 + std::string(" \n>>>>\n").size());
}

}  // namespace
