// Trace records and debug images, byte for byte.
#include "image/trace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/trace_state.h"

namespace {

using kelvo_test::readFile;
using kelvo_test::TempDir;
using kelvo_test::TraceState;

// The running record number is process-wide; read it from a record.
int nextNumber(const TempDir& dir) {
    // setTrace with mask 1 writes a record to vktrace_log.txt. stoi reads the digits after the
    // last "<<<<" and stops at the colon, so adding 1 gives the number the next record or dump
    // takes.
    setTrace(1, dir.path().c_str());
    const std::string log = readFile(dir.file("vktrace_log.txt"));
    // The last record is "<<<<N: setTrace - traceMask: ..."
    const auto pos = log.rfind("<<<<");
    return std::stoi(log.substr(pos + 4)) + 1;
}

// Zero-pads to four digits, e.g. 7 becomes "0007", as the image file names expect.
std::string number4(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d", n);
    return buf;
}

// The comment line every dumped image carries after its magic line.
const std::string kHeaderComment = "# Created by VK for debugging\n";

// Each call returns 1 and takes the next number in turn. traceHex prints lowercase hex with no
// prefix or padding.
TEST(TraceRecords, FormatsAndNumbering) {
    TempDir dir;
    const TraceState trace;
    int n = nextNumber(dir);
    const std::string log0 = readFile(dir.file("vktrace_log.txt"));
    EXPECT_EQ(traceStr("F: x", "a b"), 1);
    EXPECT_EQ(traceInt("value", -42), 1);
    EXPECT_EQ(traceHex("handle", 0xdeadbeefcafe1234ull), 1);
    const std::string expected = "<<<<" + std::to_string(n) + ": F: x\n -- a b \n>>>>\n" + "<<<<" +
                                 std::to_string(n + 1) + ": value -42 \n>>>>\n" + "<<<<" +
                                 std::to_string(n + 2) + ": handle deadbeefcafe1234 \n>>>>\n";
    EXPECT_EQ(readFile(dir.file("vktrace_log.txt")), log0 + expected);
    EXPECT_EQ(getTraceMask(), 1);
}

// With mask 2, trace records are suppressed (traceInt returns 0) but dumps still take numbers. A
// null directory keeps the one set earlier. The following setTrace record getting n+1 shows the
// dump used up n.
TEST(TraceRecords, DumpTakesANumberWithMaskTwoOnly) {
    TempDir dir;
    const TraceState trace;
    const int n = nextNumber(dir);
    setTrace(2, nullptr);
    EXPECT_EQ(traceInt("silent", 1), 0);
    const unsigned char px[3] = {1, 2, 3};
    EXPECT_EQ(dumpPPM(px, 1, 1, 3, 3, 0, 1), 1);
    EXPECT_TRUE(kelvo_test::fileExists(dir.file("img_" + number4(n) + ".ppm")));
    setTrace(3, nullptr);  // records n+1 and n+2
    const std::string log = readFile(dir.file("vktrace_log.txt"));
    EXPECT_NE(log.find("<<<<" + std::to_string(n + 1) + ": setTrace - traceFile: "), std::string::npos);
}

// One dumpPPM call: sample type, red/blue swap flag, pixel step in samples, and the bytes expected
// after the header.
struct PpmCase {
    const char* name;
    int sampleType;
    int swapRB;
    int pixelStep;
    std::string expectedBody;
};

TEST(DebugImages, PpmHeaderAndSamples) {
    // Two rows of two pixels; rows 16 bytes apart; pixels 4 samples apart.
    std::vector<std::uint8_t> img8(32, 0);
    const std::uint8_t p8[2][2][3] = {{{1, 2, 3}, {4, 5, 6}}, {{7, 8, 9}, {10, 11, 12}}};
    for (int r = 0; r < 2; ++r)
        for (int k = 0; k < 2; ++k)
            for (int c = 0; c < 3; ++c) img8[r * 16 + k * 4 + c] = p8[r][k][c];
    // Row step 16 is in bytes for both buffers: 8 elements of 16 bits make 16 bytes. The expected
    // 16-bit bytes equal each sample shifted right by 7 with its low byte kept: 1000 gives 7,
    // 32767 gives 255, 32768 gives 0 and 65535 gives 255.
    std::vector<std::uint16_t> img16(16, 0);
    const std::uint16_t p16[2][2][3] = {{{0, 127, 128}, {32767, 32768, 65535}},
                                        {{256, 384, 1000}, {7, 8, 9}}};
    for (int r = 0; r < 2; ++r)
        for (int k = 0; k < 2; ++k)
            for (int c = 0; c < 3; ++c) img16[r * 8 + k * 4 + c] = p16[r][k][c];

    const std::string body8 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const std::string body8swap = {3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10};
    const std::string body16 = {0, 0, 1, (char)255, 0, (char)255, 2, 3, 7, 0, 0, 0};
    const std::string body16swap = {1, 0, 0, (char)255, 0, (char)255, 7, 3, 2, 0, 0, 0};
    const PpmCase cases[] = {
        {"8-bit", 1, 0, 4, body8},         {"8-bit swapped", 1, 1, 4, body8swap},
        {"16-bit", 2, 0, 4, body16},       {"16-bit swapped", 2, 1, 4, body16swap},
        {"unknown sample type", 3, 0, 4, ""},
    };
    TempDir dir;
    const TraceState trace;
    for (const PpmCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = nextNumber(dir);
        setTrace(2, nullptr);
        // An unknown sample type still returns 1 and writes the header, but no samples.
        const void* data = c.sampleType == 2 ? static_cast<const void*>(img16.data()) : img8.data();
        EXPECT_EQ(dumpPPM(data, 2, 2, 16, c.pixelStep, c.swapRB, c.sampleType), 1);
        const std::string file = readFile(dir.file("img_" + number4(n) + ".ppm"));
        EXPECT_EQ(file, "P6\n" + kHeaderComment + "2 2\n255\n" + c.expectedBody);
    }
}

// The 8-bit image skips the 99 filler bytes with pixel step 2. Sample type 7 is read with the same
// 16-bit mapping. Two dumps in a row take n and n+1.
TEST(DebugImages, PgmHeaderAndSamples) {
    const std::uint8_t img8[] = {10, 99, 20, 99, 30, 99, 40, 99};  // pixel step 2, row step 4 bytes
    const std::uint16_t img16[] = {32768, 128, 65535, 0};          // pixel step 1, row step 4 bytes
    TempDir dir;
    const TraceState trace;
    int n = nextNumber(dir);
    setTrace(2, nullptr);
    EXPECT_EQ(dumpPGM(img8, 2, 2, 4, 2, 1), 1);
    EXPECT_EQ(readFile(dir.file("img_" + number4(n) + ".pgm")),
              "P5\n" + kHeaderComment + "2 2\n255\n" + std::string({10, 20, 30, 40}));
    EXPECT_EQ(dumpPGM(img16, 2, 2, 4, 1, 7), 1);
    EXPECT_EQ(readFile(dir.file("img_" + number4(n + 1) + ".pgm")),
              "P5\n" + kHeaderComment + "2 2\n255\n" + std::string({0, 1, (char)255, 0}));
}

// A missing directory makes both dumps return 0. A 4000-character directory makes dumpPPM and
// traceStr return 0 too.
TEST(DebugImages, UnwritableOrOverlongDirectoryGivesZero) {
    TempDir dir;
    const TraceState trace;
    const std::string missing = dir.path() + "/missing";
    const unsigned char px[3] = {1, 2, 3};
    setTrace(2, missing.c_str());
    EXPECT_EQ(dumpPPM(px, 1, 1, 3, 3, 0, 1), 0);
    EXPECT_EQ(dumpPGM(px, 1, 1, 3, 1, 1), 0);
    const std::string longDir(4000, 'x');
    setTrace(3, longDir.c_str());
    EXPECT_EQ(dumpPPM(px, 1, 1, 3, 3, 0, 1), 0);
    EXPECT_EQ(traceStr("a", "b"), 0);
}

// A symlink sits at the exact name the next dump will use. The dump returns 0 and the link's
// target keeps its contents.
TEST(DebugImages, DoesNotFollowASymbolicLink) {
    TempDir dir;
    const TraceState trace;
    const int n = nextNumber(dir);
    setTrace(2, nullptr);
    const std::string target = dir.file("target");
    { std::ofstream(target) << "keep"; }
    ASSERT_EQ(::symlink(target.c_str(), dir.file("img_" + number4(n) + ".ppm").c_str()), 0);
    const unsigned char px[3] = {1, 2, 3};
    EXPECT_EQ(dumpPPM(px, 1, 1, 3, 3, 0, 1), 0);
    EXPECT_EQ(readFile(target), "keep");
}

}  // namespace
