// The kelvo-video example program, run as a user runs it: YUV4MPEG2 clips in,
// clips out with the tags that still hold, bad input and contradictory flags
// refused with one clear line, a cut-off clip kept up to its last whole frame,
// a failed run leaving no output file, a closed output reported, Ctrl-C keeping
// whole frames.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

using kelvo_test::writeFile;

struct ProgramRun {
    int exitCode = -1;
    std::string err, out;
    long peakKiB = 0;  // the program's peak resident size
};

// Runs kelvo-video (or `program`) with the arguments; standard error goes to a
// file that is read back. Standard input is /dev/null unless a file is given.
// Standard output goes to a file too, or into a pipe nobody reads when
// `closedStdout` is set.
ProgramRun runProgram(const std::vector<std::string>& args, const std::string& dir, const std::string& stdinPath = "",
                      bool closedStdout = false, const std::string& program = KELVO_VIDEO_EXE) {
    std::string errPath = dir + "/stderr.txt", outPath = dir + "/stdout.txt";
    int pipeFds[2] = {-1, -1};
    if (closedStdout && pipe(pipeFds) != 0) return {};
    if (closedStdout) close(pipeFds[0]);
    pid_t pid = fork();
    if (pid == 0) {
        int in = open(stdinPath.empty() ? "/dev/null" : stdinPath.c_str(), O_RDONLY);
        int out = closedStdout ? pipeFds[1] : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int er = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(er, 2);
        std::vector<char*> argv;
        std::string prog = program;
        argv.push_back(prog.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(prog.c_str(), argv.data());
        _exit(127);
    }
    if (closedStdout) close(pipeFds[1]);
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    ProgramRun r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.peakKiB = usage.ru_maxrss;
    r.err = kelvo_test::readFile(errPath);
    r.out = kelvo_test::readFile(outPath);
    return r;
}

// A small clip: a diagonal ramp moving one sample a frame, with a colour cast.
std::string makeClip(int w, int h, int frames, const std::string& chroma, const std::string& extra = "") {
    bool c444 = chroma == "444";
    int cw = c444 ? w : (w + 1) / 2, ch = c444 ? h : (h + 1) / 2;
    std::string s = "YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) + " F25:1 Ip A1:1 C" + chroma + extra + "\n";
    for (int f = 0; f < frames; ++f) {
        s += "FRAME\n";
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) s += char(40 + ((x + f) * 7 + y * 3) % 160);
        for (int p = 0; p < 2; ++p)
            for (int y = 0; y < ch; ++y)
                for (int x = 0; x < cw; ++x) s += char(p ? 140 : 110);
    }
    return s;
}

// The clip with its header's tags after the size replaced by `tags`.
std::string withTags(std::string clip, const std::string& tags) {
    const size_t sizeEnd = clip.find(' ', clip.find(" H") + 1), eol = clip.find('\n');
    return clip.replace(sizeEnd + 1, eol - sizeEnd - 1, tags);
}

struct Clip {
    int w = 0, h = 0;
    std::string header;
    std::vector<std::string> frames;
};

Clip parseClip(const std::string& s) {
    Clip c;
    size_t eol = s.find('\n');
    if (eol == std::string::npos) return c;
    c.header = s.substr(0, eol);
    std::istringstream tokens(c.header);
    std::string t;
    bool c444 = false;
    while (tokens >> t) {
        if (t[0] == 'W') c.w = std::stoi(t.substr(1));
        if (t[0] == 'H') c.h = std::stoi(t.substr(1));
        if (t == "C444") c444 = true;
    }
    size_t cw = c444 ? c.w : (c.w + 1) / 2, ch = c444 ? c.h : (c.h + 1) / 2;
    size_t bytes = size_t(c.w) * c.h + 2 * cw * ch;
    size_t pos = eol + 1;
    while (pos < s.size()) {
        if (s.compare(pos, 6, "FRAME\n") != 0 || pos + 6 + bytes > s.size()) {
            c.frames.push_back("");  // damaged: shows up as an empty frame
            break;
        }
        c.frames.push_back(s.substr(pos + 6, bytes));
        pos += 6 + bytes;
    }
    return c;
}

TEST(KelvoVideoCli, HelpListsModesAndRanges) {
    kelvo_test::TempDir dir;
    ProgramRun r = runProgram({"--help"}, dir.path());
    EXPECT_EQ(r.exitCode, 0);
    for (const char* text : {"--2x", "--deinterlace-2x", "--noise ", "(0.5 to 255, 4)", "--slots", "(1 to 6, 3)"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
}

// Each bad input ends with one line naming the input and the cause, a
// non-zero exit, and nothing processed.
TEST(KelvoVideoCli, BadInputsFailWithOneClearLine) {
    kelvo_test::TempDir dir;
    std::string good = makeClip(16, 8, 2, "420jpeg");
    struct Case {
        const char* name;
        std::string bytes;
        const char* expect;
    } cases[] = {
        {"text", "hello, not a stream\n", "not a YUV4MPEG2 stream"},
        {"c422", "YUV4MPEG2 W16 H8 F25:1 C422\nFRAME\n", "C422"},
        {"c420p10", "YUV4MPEG2 W16 H8 F25:1 C420p10\nFRAME\n", "C420p10"},
        {"absurd", "YUV4MPEG2 W100000 H100000 C420jpeg\nFRAME\n", "out of range"},
        {"nosize", "YUV4MPEG2 F25:1\n", "no frame width"},
        {"norate", withTags(good, "Ip C420jpeg"), "no frame rate"},
        {"zerorate", withTags(good, "F0:0 Ip C420jpeg"), "F0:0 in the stream header is not a rate"},
        {"badframe", makeClip(16, 8, 1, "420jpeg") + "FRAMX\n", "damaged frame header"},
        {"cutfirst", good.substr(0, good.size() / 3), "holds no complete frame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string in = dir.path() + "/" + c.name + ".y4m";
        writeFile(in, c.bytes);
        ProgramRun r = runProgram({"--deinterlace", "--quiet", in, dir.path() + "/out.y4m"}, dir.path());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(in), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.expect), std::string::npos) << r.err;
        EXPECT_FALSE(kelvo_test::fileExists(dir.file("out.y4m")));
    }
    ProgramRun missing = runProgram({"--2x", dir.path() + "/none.y4m", "-"}, dir.path());
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("none.y4m: cannot open"), std::string::npos) << missing.err;
    ProgramRun directory = runProgram({"--2x", dir.path(), "-"}, dir.path());
    EXPECT_EQ(directory.exitCode, 1);
    EXPECT_NE(directory.err.find("is a directory"), std::string::npos) << directory.err;
}

TEST(KelvoVideoCli, BadArgumentsNameTheFlagAndRange) {
    kelvo_test::TempDir dir;
    struct Case {
        std::vector<std::string> args;
        const char* expect;
    } cases[] = {
        {{"--2x", "--noise", "inf", "a", "b"}, "--noise takes a number from 0.5 to 255"},
        {{"--2x", "--slots", "2.5", "a", "b"}, "--slots takes a whole number from 1 to 6"},
        {{"--2x", "--temporal-bias", "-0.1", "a", "b"}, "--temporal-bias"},
        {{"--2x", "--bogus", "a", "b"}, "unknown option"},
        {{"a", "b"}, "choose a mode"},
        {{"--2x", "--deinterlace", "a", "b"}, "choose one mode"},
        {{"--2x", "--frames", "0", "a", "b"}, "--frames takes a whole number from 1"},
        {{"--2x", "a", "b", "c"}, "too many file arguments"},
        {{"--deinterlace", "a", "b", "--noise"}, "--noise needs a value"},
        {{"--deinterlace", "--tff", "--bff", "a", "b"}, "--tff and --bff contradict each other"},
        {{"--2x", "--tff", "a", "b"}, "--tff sets the field order of deinterlacing, which --2x does not do"},
        {{"--2x", "--di-noise", "3", "a", "b"}, "--di-noise is a setting of the deinterlace stage"},
        {{"--deinterlace", "--grain", "2", "a", "b"}, "--grain is a setting of the 2x stage"},
        // A short command line gets the usage line and the hint, not the whole help.
        {{}, "Try 'kelvo-video --help'"},
        {{"--2x"}, "Try 'kelvo-video --help'"},
        {{"--2x", "a"}, "give an input and an output"},
    };
    for (const Case& c : cases) {
        ProgramRun r = runProgram(c.args, dir.path());
        EXPECT_EQ(r.exitCode, 2) << c.expect;
        EXPECT_NE(r.err.find(c.expect), std::string::npos) << r.err;
        EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    }
}

// A frame size whose run needs more memory than the limit (4096 MiB unless
// --max-memory sets another) is refused from the header alone: one line naming
// the input, the size and the limit, exit status 1, no output file, and no more
// memory than the program's start. Within the limit, a stream without a frame
// ends before the pipeline is made, touching no frame memory either.
TEST(KelvoVideoCli, FrameSizesBeyondTheMemoryLimitAreRefused) {
    kelvo_test::TempDir dir;
    const std::string huge = dir.file("huge.y4m"), big = dir.file("big.y4m"), out = dir.file("out.y4m");
    writeFile(huge, "YUV4MPEG2 W16384 H16384 F25:1\n");
    writeFile(big, "YUV4MPEG2 W4096 H4096 F25:1\n");
    const std::set<std::string> inputs = {"huge.y4m", "big.y4m", "stderr.txt", "stdout.txt"};
    for (const char* mode : {"--2x", "--deinterlace", "--deinterlace-2x"}) {
        SCOPED_TRACE(mode);
        ProgramRun r = runProgram({mode, huge, out}, dir.path());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(huge + ": 16384x16384 frames need about "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(std::string(" MiB with ") + mode + " on "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("more than the limit of 4096 MiB (--max-memory sets it"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_LT(r.peakKiB, 100 * 1024);
        EXPECT_EQ(dir.names(), inputs);
    }
    ProgramRun r = runProgram({"--deinterlace", "--tff", big, out}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(big + ": the stream holds no frame"), std::string::npos) << r.err;
    EXPECT_LT(r.peakKiB, 100 * 1024);
    EXPECT_EQ(dir.names(), inputs);

    // The limit is the user's: a small clip is refused below its need and runs
    // with the default.
    writeFile(dir.file("small.y4m"), makeClip(32, 16, 3, "420jpeg"));
    r = runProgram({"--2x", "--max-memory", "1", dir.file("small.y4m"), out}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("32x16 frames need about"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("more than the limit of 1 MiB"), std::string::npos) << r.err;
    EXPECT_FALSE(kelvo_test::fileExists(out));
    r = runProgram({"--2x", "--quiet", dir.file("small.y4m"), out}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(parseClip(kelvo_test::readFile(out)).frames.size(), 3u);
}

// The library's times are 32-bit: the program moves its time base every 2^28
// input frames and drops the pipeline's cache. A build that moves it every
// three frames writes the program's very bytes over a clip that crosses three
// moves, in every mode. With grain, whose pattern follows the library's time,
// the frames from the first move on differ: the moves do happen.
TEST(KelvoVideoCli, MovingTheTimeBaseKeepsTheOutput) {
    kelvo_test::TempDir dir;
    std::string clip = makeClip(40, 24, 10, "420jpeg");
    clip.replace(clip.find(" Ip "), 4, " It ");
    writeFile(dir.file("in.y4m"), clip);
    auto both = [&](const std::vector<std::string>& flags) {
        std::string outputs[2];
        for (int b = 0; b < 2; ++b) {
            std::vector<std::string> args = flags;
            args.insert(args.end(), {"--quiet", dir.file("in.y4m"), dir.file("out.y4m")});
            ProgramRun r = runProgram(args, dir.path(), "", false, b ? KELVO_VIDEO_REBASE3_EXE : KELVO_VIDEO_EXE);
            EXPECT_EQ(r.exitCode, 0) << r.err;
            outputs[b] = kelvo_test::readFile(dir.file("out.y4m"));
        }
        return std::pair{parseClip(outputs[0]), parseClip(outputs[1])};
    };
    for (const char* mode : {"--2x", "--deinterlace", "--deinterlace-2x"}) {
        SCOPED_TRACE(mode);
        const auto [plain, moved] = both({mode});
        EXPECT_EQ(plain.frames.size(), std::string(mode) == "--2x" ? 10u : 20u);
        EXPECT_TRUE(plain.header == moved.header && plain.frames == moved.frames);
    }
    const auto [plain, moved] = both({"--2x", "--grain", "8"});
    ASSERT_EQ(plain.frames.size(), 10u);
    ASSERT_EQ(moved.frames.size(), 10u);
    for (size_t f = 0; f < 10; ++f) EXPECT_EQ(plain.frames[f] == moved.frames[f], f < 3) << "frame " << f;
}

// The 2x mode on odd-sized 4:2:0 and on 4:4:4 clips: every frame comes out,
// twice the size, in the input's chroma format and rate.
TEST(KelvoVideoCli, TwoXKeepsFormatAndFrameCount) {
    kelvo_test::TempDir dir;
    for (const char* chroma : {"420jpeg", "444"}) {
        SCOPED_TRACE(chroma);
        std::string in = dir.file("in.y4m"), out = dir.file("out.y4m");
        writeFile(in, makeClip(33, 21, 5, chroma));
        ProgramRun r = runProgram({"--2x", "--quiet", in, out}, dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        Clip c = parseClip(kelvo_test::readFile(out));
        EXPECT_EQ(c.header, std::string("YUV4MPEG2 W66 H42 F25:1 Ip A1:1 C") + chroma);
        ASSERT_EQ(c.frames.size(), 5u);
        for (const std::string& f : c.frames) EXPECT_FALSE(f.empty());
    }
}

// With the lowest noise level and no pre- or post-sharpening the samples on
// the input grid are the input's own, to the bit (the colour transport loses
// nothing).
TEST(KelvoVideoCli, TwoXOnGridSamplesKeepTheInput) {
    kelvo_test::TempDir dir;
    std::string in = dir.file("in.y4m"), out = dir.file("out.y4m");
    writeFile(in, makeClip(40, 24, 7, "444"));
    ProgramRun r = runProgram({"--2x", "--quiet", "--noise", "0.5", "--pre-sharpen", "1", "--post-sharpen", "1", "-", out},
                              dir.path(), in);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Clip src = parseClip(kelvo_test::readFile(in));
    Clip dst = parseClip(kelvo_test::readFile(out));
    ASSERT_EQ(dst.frames.size(), src.frames.size());
    for (size_t f = 0; f < src.frames.size(); ++f) {
        int worst = 0;
        for (int y = 0; y < src.h; ++y)
            for (int x = 0; x < src.w; ++x) {
                int a = (unsigned char)src.frames[f][size_t(y) * src.w + x];
                int b = (unsigned char)dst.frames[f][size_t(2 * y) * dst.w + 2 * x];
                worst = std::max(worst, std::abs(a - b));
            }
        EXPECT_EQ(worst, 0) << "frame " << f;
    }
}

// A clip of `frames` frames from a function of (plane, x, y, frame) giving its
// samples: plane 0 luma, 1 Cb, 2 Cr at their own sizes.
template <typename Sample>
std::string clipOf(int w, int h, int frames, const std::string& chroma, const std::string& tags, Sample sample) {
    const bool c444 = chroma == "444";
    const int cw = c444 ? w : (w + 1) / 2, ch = c444 ? h : (h + 1) / 2;
    std::string s = "YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) + " F25:1 " + tags + " A1:1 C" +
                    chroma + "\n";
    for (int f = 0; f < frames; ++f) {
        s += "FRAME\n";
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < (p ? ch : h); ++y)
                for (int x = 0; x < (p ? cw : w); ++x) s += char(sample(p, x, y, f));
    }
    return s;
}

// Sample (x, y) of plane p of a frame parsed by parseClip.
unsigned char sampleAt(const Clip& c, const std::string& frame, bool c444, int p, int x, int y) {
    const size_t cw = c444 ? c.w : (c.w + 1) / 2, ch = c444 ? c.h : (c.h + 1) / 2;
    const size_t start = p == 0 ? 0 : size_t(c.w) * c.h + (p - 1) * cw * ch;
    return (unsigned char)frame[start + size_t(y) * (p ? cw : c.w) + x];
}

// Every sample of the input, sub-black and super-white luma and chroma to 0
// and 255 included, in video range and tagged full range: the rows of the field
// that each deinterlaced frame keeps come out bit-identical to the input's, in
// the luma and in the chroma (in 4:2:0 too, whose chroma row i belongs to field
// i mod 2). The clip changes everywhere from frame to frame, so the rebuilt
// rows are the library's.
TEST(KelvoVideoCli, DeinterlacingKeepsTheKeptRowsBitIdentical) {
    kelvo_test::TempDir dir;
    struct Case {
        const char* chroma;
        const char* tags;
        int w, h;
        int firstKept;  // rows of the field of each input frame's first output
    } cases[] = {
        {"420jpeg", "It", 34, 20, 0},
        {"420jpeg", "Ib", 34, 22, 1},  // a field with fewer chroma rows than the other
        {"420mpeg2", "Ib XCOLORRANGE=FULL", 34, 20, 1},
        {"444", "It XCOLORRANGE=FULL", 33, 21, 0},
        {"444", "Ib", 33, 21, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.chroma << " " << c.tags);
        std::string in = dir.file("in.y4m"), out = dir.file("out.y4m");
        std::uint32_t state = 12345;
        writeFile(in, clipOf(c.w, c.h, 5, c.chroma, c.tags, [&](int, int, int, int) {
                      state = state * 1664525u + 1013904223u;
                      return state >> 24;  // every byte, 0 and 255 included
                  }));
        ProgramRun r = runProgram({"--deinterlace", "--quiet", in, out}, dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        Clip src = parseClip(kelvo_test::readFile(in));
        Clip dst = parseClip(kelvo_test::readFile(out));
        if (std::string(c.tags).find("FULL") != std::string::npos) {
            EXPECT_NE(dst.header.find(" XCOLORRANGE=FULL"), std::string::npos) << dst.header;
        }
        ASSERT_EQ(dst.frames.size(), 2 * src.frames.size());
        const bool c444 = std::string(c.chroma) == "444";
        const int cw = c444 ? c.w : (c.w + 1) / 2, ch = c444 ? c.h : (c.h + 1) / 2;
        for (size_t k = 0; k < src.frames.size(); ++k)
            for (int f = 0; f < 2; ++f) {
                const int kept = f == 0 ? c.firstKept : 1 - c.firstKept;
                const std::string& a = src.frames[k];
                const std::string& b = dst.frames[2 * k + f];
                int differ = 0;
                for (int y = kept; y < c.h; y += 2)
                    for (int x = 0; x < c.w; ++x)
                        differ += sampleAt(src, a, c444, 0, x, y) != sampleAt(dst, b, c444, 0, x, y);
                for (int p = 1; p < 3; ++p)
                    for (int y = kept; y < ch; y += 2)
                        for (int x = 0; x < cw; ++x)
                            differ += sampleAt(src, a, c444, p, x, y) != sampleAt(dst, b, c444, p, x, y);
                EXPECT_EQ(differ, 0) << "input frame " << k << ", field " << f;
            }
    }
}

// Flat areas of a still picture at the ends of the 8-bit range and beyond
// video range (luma 0, 10, 245, 255; chroma 2 to 250) keep their values
// through every mode, in both chroma formats.
TEST(KelvoVideoCli, ExcursionsSurviveEveryModeInFlatAreas) {
    kelvo_test::TempDir dir;
    const int blocks[4][3] = {{0, 16, 240}, {255, 240, 16}, {10, 250, 5}, {245, 2, 128}};
    const int W = 48, H = 32;
    for (const char* chroma : {"420jpeg", "444"}) {
        const bool c444 = std::string(chroma) == "444";
        std::string in = dir.file("in.y4m"), out = dir.file("out.y4m");
        writeFile(in, clipOf(W, H, 6, chroma, "It XCOLORRANGE=FULL", [&](int p, int x, int y, int) {
                      const int pw = p == 0 || c444 ? W : W / 2, ph = p == 0 || c444 ? H : H / 2;
                      return blocks[2 * (2 * y / ph) + 2 * x / pw][p];
                  }));
        for (const char* mode : {"--deinterlace", "--2x", "--deinterlace-2x"}) {
            SCOPED_TRACE(testing::Message() << chroma << " " << mode);
            ProgramRun r = runProgram({mode, "--quiet", in, out}, dir.path());
            ASSERT_EQ(r.exitCode, 0) << r.err;
            Clip dst = parseClip(kelvo_test::readFile(out));
            ASSERT_FALSE(dst.frames.empty());
            for (size_t f = 0; f < dst.frames.size(); ++f) {
                int differ = 0;
                for (int p = 0; p < 3; ++p) {
                    const int pw = p == 0 || c444 ? dst.w : dst.w / 2, ph = p == 0 || c444 ? dst.h : dst.h / 2;
                    const int m = std::max(2, ph / 8);  // away from the blocks' edges
                    for (int b = 0; b < 4; ++b)
                        for (int y = (b / 2) * ph / 2 + m; y < (b / 2 + 1) * ph / 2 - m; ++y)
                            for (int x = (b % 2) * pw / 2 + m; x < (b % 2 + 1) * pw / 2 - m; ++x)
                                differ += sampleAt(dst, dst.frames[f], c444, p, x, y) != blocks[b][p];
                }
                EXPECT_EQ(differ, 0) << "output frame " << f;
            }
        }
    }
}

// Settings the 16-bit transport takes in coarser steps are named with the value
// applied: grain in steps of 4, the 2x noise level from 2 up.
TEST(KelvoVideoCli, SettingsAppliedOtherwiseAreNoted) {
    kelvo_test::TempDir dir;
    std::string in = dir.file("in.y4m");
    writeFile(in, makeClip(16, 8, 2, "420jpeg"));
    struct Case {
        std::vector<std::string> args;
        const char* note;  // nullptr: no note
    } cases[] = {
        {{"--2x", "--grain", "6"}, "--grain 6 is applied as 8"},
        {{"--deinterlace-2x", "--grain", "1"}, "--grain 1 is applied as 4"},
        {{"--2x", "--grain", "8"}, nullptr},
        {{"--2x", "--noise", "0.5"}, "--noise 0.5 is applied as 2"},
        {{"--2x", "--noise", "2"}, nullptr},
        {{"--2x", "--noise", "0.5", "--quiet"}, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(in);
        args.push_back(dir.file("out.y4m"));
        ProgramRun r = runProgram(args, dir.path());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        if (c.note) {
            EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err.find("note:"), std::string::npos) << r.err;
        }
    }
}

// The deinterlacing modes deliver one frame per field: twice the frames at
// twice the rate, progressive, at the input size or twice it.
TEST(KelvoVideoCli, DeinterlacingDoublesFramesAndRate) {
    kelvo_test::TempDir dir;
    std::string in = dir.file("in.y4m"), out = dir.file("out.y4m");
    std::string clip = makeClip(34, 20, 4, "420jpeg");
    clip.replace(clip.find(" Ip "), 4, " It ");
    writeFile(in, clip);
    struct Case {
        const char* mode;
        const char* header;
    } cases[] = {
        {"--deinterlace", "YUV4MPEG2 W34 H20 F50:1 Ip A1:1 C420jpeg"},
        {"--deinterlace-2x", "YUV4MPEG2 W68 H40 F50:1 Ip A1:1 C420jpeg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ProgramRun r = runProgram({c.mode, "--quiet", in, out}, dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        Clip result = parseClip(kelvo_test::readFile(out));
        EXPECT_EQ(result.header, c.header);
        ASSERT_EQ(result.frames.size(), 8u);
        for (const std::string& f : result.frames) EXPECT_FALSE(f.empty());
    }
}

// The program converts frames to and from the library's pixels on all its
// threads once a frame is large enough: the output is the same on one thread
// and on three, for both chroma formats and for odd sizes (a last chroma
// column and row of their own). The clip's colours change from sample to
// sample, so a row converted twice, skipped or with its neighbour's chroma
// shows.
TEST(KelvoVideoCli, OutputDoesNotDependOnTheThreadCount) {
    kelvo_test::TempDir dir;
    struct Case {
        int w, h;
        const char* chroma;
    } cases[] = {{320, 240, "420jpeg"}, {321, 241, "420jpeg"}, {257, 256, "444"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " C" + c.chroma);
        const bool c444 = std::string(c.chroma) == "444";
        const int cw = c444 ? c.w : (c.w + 1) / 2, ch = c444 ? c.h : (c.h + 1) / 2;
        std::string clip = "YUV4MPEG2 W" + std::to_string(c.w) + " H" + std::to_string(c.h) + " F25:1 It A1:1 C" +
                           c.chroma + "\n";
        std::uint32_t state = 12345;
        auto next = [&state] { return char((state = state * 1664525u + 1013904223u) >> 24); };
        for (int f = 0; f < 2; ++f) {
            clip += "FRAME\n";
            for (int i = 0; i < c.w * c.h + 2 * cw * ch; ++i) clip += next();
        }
        const std::string in = dir.file("in.y4m");
        writeFile(in, clip);
        std::string outputs[2];
        const char* threads[2] = {"1", "3"};
        for (int t = 0; t < 2; ++t) {
            setenv("OMP_NUM_THREADS", threads[t], 1);
            const std::string out = dir.file(std::string("out") + threads[t] + ".y4m");
            ProgramRun r = runProgram({"--deinterlace", "--quiet", in, out}, dir.path());
            ASSERT_EQ(r.exitCode, 0) << r.err;
            outputs[t] = kelvo_test::readFile(out);
        }
        unsetenv("OMP_NUM_THREADS");
        EXPECT_EQ(parseClip(outputs[0]).frames.size(), 4u);
        EXPECT_TRUE(outputs[0] == outputs[1]);
    }
}

// The output's header: the pixel aspect, the colour range and the chroma
// siting hold at either size; deinterlacing makes progressive frames at twice
// the rate, the 2x mode keeps the frames' own interlacing tag.
TEST(KelvoVideoCli, OutputHeaderCarriesTheTagsThatHold) {
    kelvo_test::TempDir dir;
    std::string in = dir.file("in.y4m"), out = dir.file("out.y4m");
    struct Case {
        const char* mode;
        const char* chroma;
        const char* tags;
        const char* header;
    } cases[] = {
        {"--2x", "420mpeg2", "F30000:1001 It A16:15 C420mpeg2 XCOLORRANGE=LIMITED",
         "YUV4MPEG2 W64 H32 F30000:1001 It A16:15 C420mpeg2 XCOLORRANGE=LIMITED"},
        {"--deinterlace", "420paldv", "F30000:1001 It A16:15 C420paldv XCOLORRANGE=LIMITED",
         "YUV4MPEG2 W32 H16 F60000:1001 Ip A16:15 C420paldv XCOLORRANGE=LIMITED"},
        {"--deinterlace-2x", "444", "F25:1 Ib A1:1 C444 XCOLORRANGE=FULL XUNKNOWN=1",
         "YUV4MPEG2 W64 H32 F50:1 Ip A1:1 C444 XCOLORRANGE=FULL"},
        {"--2x", "420jpeg", "F24:1 C420jpeg", "YUV4MPEG2 W64 H32 F24:1 C420jpeg"},
        // Twice the rate exactly, in lowest terms, at the ends of the rates a
        // header may give (each part up to 10^9).
        {"--deinterlace", "420jpeg", "F999999999:3 It C420jpeg", "YUV4MPEG2 W32 H16 F666666666:1 Ip C420jpeg"},
        {"--deinterlace", "420jpeg", "F999999999:1 It C420jpeg", "YUV4MPEG2 W32 H16 F1999999998:1 Ip C420jpeg"},
        {"--deinterlace-2x", "420jpeg", "F1000000000:999999999 It C420jpeg",
         "YUV4MPEG2 W64 H32 F2000000000:999999999 Ip C420jpeg"},
        {"--deinterlace", "420jpeg", "F25:2 It C420jpeg", "YUV4MPEG2 W32 H16 F25:1 Ip C420jpeg"},
        {"--deinterlace", "420jpeg", "F1:1000000000 It C420jpeg", "YUV4MPEG2 W32 H16 F1:500000000 Ip C420jpeg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tags);
        writeFile(in, withTags(makeClip(32, 16, 3, c.chroma), c.tags));
        ProgramRun r = runProgram({c.mode, "--quiet", in, out}, dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        Clip result = parseClip(kelvo_test::readFile(out));
        EXPECT_EQ(result.header, c.header);
        EXPECT_EQ(result.frames.size(), std::string(c.mode) == "--2x" ? 3u : 6u);
    }
}

// A stream cut off inside its last frame (in its data or in its FRAME line)
// ends the clip before that frame: every whole frame is processed and written,
// exactly as from the clip without the cut-off frame, stderr says the frame
// was dropped, and the exit is 0. From a file and from a pipe.
TEST(KelvoVideoCli, CutOffLastFrameKeepsEveryWholeFrame) {
    kelvo_test::TempDir dir;
    const std::string whole = makeClip(32, 16, 3, "420jpeg"), four = makeClip(32, 16, 4, "420jpeg");
    writeFile(dir.file("whole.y4m"), whole);
    ASSERT_EQ(runProgram({"--2x", "--quiet", dir.file("whole.y4m"), dir.file("expected.y4m")}, dir.path()).exitCode, 0);
    const std::string expected = kelvo_test::readFile(dir.file("expected.y4m"));
    ASSERT_EQ(parseClip(expected).frames.size(), 3u);
    struct Case {
        const char* name;
        std::string bytes;
        bool fromPipe;
    } cases[] = {
        {"in the data", four.substr(0, four.size() - 50), false},
        {"in the FRAME line", whole + "FRA", false},
        {"in the data, from standard input", four.substr(0, whole.size() + 9), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir.file("cut.y4m"), c.bytes);
        ProgramRun r = c.fromPipe ? runProgram({"--2x", "--quiet", "-", dir.file("out.y4m")}, dir.path(), dir.file("cut.y4m"))
                                  : runProgram({"--2x", "--quiet", dir.file("cut.y4m"), dir.file("out.y4m")}, dir.path());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find("frame 4: truncated frame"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("dropped; the clip ends with frame 3"), std::string::npos) << r.err;
        EXPECT_TRUE(kelvo_test::readFile(dir.file("out.y4m")) == expected);
    }
}

// A damaged stream (a FRAME marker missing after two frames) fails: exit 1,
// one line, no output file and no temporary file left, an existing output
// file unchanged; a good run then replaces it.
TEST(KelvoVideoCli, FailedRunLeavesNoFileAndExistingOneUnchanged) {
    kelvo_test::TempDir dir;
    const std::string good = makeClip(32, 16, 4, "420jpeg");
    const std::string damaged = makeClip(32, 16, 2, "420jpeg") + "FRAMX\n" + good.substr(good.find("FRAME\n") + 6);
    writeFile(dir.file("damaged.y4m"), damaged);
    writeFile(dir.file("good.y4m"), good);
    const std::set<std::string> inputs = {"damaged.y4m", "good.y4m", "stderr.txt", "stdout.txt"};

    ProgramRun r = runProgram({"--2x", "--quiet", dir.file("damaged.y4m"), dir.file("out.y4m")}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("frame 3: damaged frame header"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(dir.names(), inputs);

    writeFile(dir.file("out.y4m"), "precious");
    r = runProgram({"--2x", "--quiet", dir.file("damaged.y4m"), dir.file("out.y4m")}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(kelvo_test::readFile(dir.file("out.y4m")), "precious");
    r = runProgram({"--2x", "--quiet", dir.file("good.y4m"), dir.file("out.y4m")}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(parseClip(kelvo_test::readFile(dir.file("out.y4m"))).frames.size(), 4u);
    std::set<std::string> after = inputs;
    after.insert("out.y4m");
    EXPECT_EQ(dir.names(), after);
}

// A reader that goes away before the end is reported with one line and exit
// status 141, so a failing encoder downstream does not go unnoticed; with a
// number of frames asked for (--frames) the reader may take fewer.
TEST(KelvoVideoCli, ClosedOutputIsReportedUnlessFramesWereCounted) {
    kelvo_test::TempDir dir;
    std::string in = dir.file("in.y4m");
    writeFile(in, makeClip(32, 16, 4, "420jpeg"));
    ProgramRun r = runProgram({"--2x", "--quiet", in, "-"}, dir.path(), "", true);
    EXPECT_EQ(r.exitCode, 141) << r.err;
    EXPECT_NE(r.err.find("standard output: closed by the reader"), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    r = runProgram({"--2x", "--quiet", "--frames", "2", in, "-"}, dir.path(), "", true);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // --frames itself: the first two frames of the full run.
    r = runProgram({"--2x", "--quiet", "--frames", "2", in, dir.file("two.y4m")}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(runProgram({"--2x", "--quiet", in, dir.file("all.y4m")}, dir.path()).exitCode, 0);
    Clip two = parseClip(kelvo_test::readFile(dir.file("two.y4m")));
    Clip all = parseClip(kelvo_test::readFile(dir.file("all.y4m")));
    ASSERT_EQ(two.frames.size(), 2u);
    EXPECT_TRUE(two.frames[0] == all.frames[0] && two.frames[1] == all.frames[1]);
}

// Ctrl-C while frames are computed: the program stops after a whole frame,
// frees its pipeline and exits with 130, and the output file holds the whole
// frames. Started without a wait policy, it runs with passive waiting (the
// OpenMP runtime's spinning would slow it down on a busy machine).
TEST(KelvoVideoCli, InterruptKeepsWholeFrames) {
    kelvo_test::TempDir dir;
    std::string in = dir.file("in.y4m"), out = dir.file("out.y4m"), err = dir.file("err.txt");
    writeFile(in, makeClip(192, 144, 60, "420jpeg"));
    const size_t header = std::string("YUV4MPEG2 W384 H288 F25:1 Ip A1:1 C420jpeg\n").size();
    const size_t frame = 6 + 384 * 288 * 3 / 2;
    pid_t pid = fork();
    if (pid == 0) {
        int er = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(er, 2);
        unsetenv("OMP_WAIT_POLICY");
        std::string prog = KELVO_VIDEO_EXE;
        execl(prog.c_str(), prog.c_str(), "--2x", in.c_str(), out.c_str(), (char*)nullptr);
        _exit(127);
    }
    // Wait for the first frame (its progress line), then interrupt.
    for (int i = 0; i < 6000 && kelvo_test::readFile(err).find("frame 1/") == std::string::npos; ++i) usleep(5000);
    const std::string environ = kelvo_test::readFile("/proc/" + std::to_string(pid) + "/environ");
    EXPECT_NE(environ.find(std::string("OMP_WAIT_POLICY=passive") + '\0'), std::string::npos);
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130) << kelvo_test::readFile(err);
    struct stat st {};
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    size_t size = size_t(st.st_size);
    EXPECT_GE(size, header + frame);
    EXPECT_EQ((size - header) % frame, 0u) << size;
    EXPECT_LT(size, header + 60 * frame);
    EXPECT_NE(kelvo_test::readFile(err).find("interrupted"), std::string::npos);
    EXPECT_EQ(dir.names(), (std::set<std::string>{"in.y4m", "out.y4m", "err.txt"}));
}

// Interlaced 4:2:0: chroma row i belongs to field i mod 2. A clip whose two
// fields have different colours (field 0 blue-ish, field 1 red-ish, as on fast
// motion) deinterlaces into frames of the kept field's colour alone: the rows
// the library rebuilds take their colour from the kept field, not the other
// one (away from the top and bottom rows, which the library keeps from the
// frame). In both deinterlacing modes, for either field order.
TEST(KelvoVideoCli, DeinterlacedFramesTakeTheKeptFieldsColour) {
    kelvo_test::TempDir dir;
    const int W = 48, H = 32, cw = W / 2, ch = H / 2;
    const int colour[2][2] = {{60, 190}, {190, 60}};  // Cb, Cr of field 0 and of field 1
    for (const char* order : {"It", "Ib"}) {
        std::string in = dir.file("in.y4m"), out = dir.file("out.y4m");
        writeFile(in, clipOf(W, H, 5, "420jpeg", order, [&](int p, int x, int y, int f) {
                      return p == 0 ? 40 + ((x + 2 * f) * 5 + y * 3) % 160 : colour[y % 2][p - 1];
                  }));
        const int first = std::string(order) == "It" ? 0 : 1;  // the field each input frame's first output keeps
        for (const char* mode : {"--deinterlace", "--deinterlace-2x"}) {
            SCOPED_TRACE(testing::Message() << order << " " << mode);
            ProgramRun r = runProgram({mode, "--quiet", in, out}, dir.path());
            ASSERT_EQ(r.exitCode, 0) << r.err;
            Clip dst = parseClip(kelvo_test::readFile(out));
            ASSERT_EQ(dst.frames.size(), 10u);
            const int scale = dst.w / W, margin = 2 * scale;
            for (size_t k = 0; k < dst.frames.size(); ++k) {
                const int kept = k % 2 == 0 ? first : 1 - first;
                int worst = 0;
                for (int p = 1; p < 3; ++p)
                    for (int y = margin; y < ch * scale - margin; ++y)
                        for (int x = 0; x < cw * scale; ++x)
                            worst = std::max(worst, std::abs(sampleAt(dst, dst.frames[k], false, p, x, y) -
                                                             colour[kept][p - 1]));
                EXPECT_LE(worst, 1) << "output frame " << k;
            }
        }
    }
}

// The progress line counts the file's frames from its first one, and never
// past its total: --2x writes one frame per input frame, the deinterlacing
// modes two, --frames caps it; standard input redirected from a file is
// counted too.
TEST(KelvoVideoCli, ProgressLineEndsAtItsTotal) {
    kelvo_test::TempDir dir;
    std::string clip = makeClip(32, 16, 3, "420jpeg");
    clip.replace(clip.find(" Ip "), 4, " It ");
    writeFile(dir.file("in.y4m"), clip);
    struct Case {
        std::vector<std::string> args;
        bool fromPipe;  // standard input
        long last, total;
    } cases[] = {
        {{"--2x"}, false, 3, 3},
        {{"--deinterlace"}, false, 6, 6},
        {{"--deinterlace-2x", "--frames", "4"}, false, 4, 4},
        {{"--deinterlace"}, true, 6, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.args[0] << (c.fromPipe ? " from standard input" : ""));
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {c.fromPipe ? "-" : dir.file("in.y4m"), dir.file("out.y4m")});
        ProgramRun r = runProgram(args, dir.path(), c.fromPipe ? dir.file("in.y4m") : "");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        long last = 0;
        for (size_t at = r.err.find(": frame "); at != std::string::npos; at = r.err.find(": frame ", at + 1)) {
            long n = 0, total = 0;
            const int got = std::sscanf(r.err.c_str() + at, ": frame %ld/%ld", &n, &total);
            ASSERT_GE(got, 1) << r.err;
            EXPECT_EQ(got == 2 ? total : 0, c.total) << r.err;
            if (got == 2) {
                EXPECT_LE(n, total) << r.err;
            }
            last = n;
        }
        EXPECT_EQ(last, c.last) << r.err;
    }
}

// Every frame rate the program writes it reads back: deinterlacing doubles
// the rate exactly, in lowest terms, up to parts of 2^31 - 1 (what readers of
// the format parse), and the doubled stream goes through the program again. A
// rate whose double would not fit is refused from the header with one line,
// as is a header rate beyond that range.
TEST(KelvoVideoCli, EveryRateWrittenIsReadBack) {
    kelvo_test::TempDir dir;
    struct Case {
        const char* rate;
        const char* doubled;  // nullptr: refused
    } cases[] = {
        {"F999999999:1", "F1999999998:1"},
        {"F1000000000:1", "F2000000000:1"},
        {"F2147483647:2", "F2147483647:1"},
        {"F1073741823:1", "F2147483646:1"},
        {"F1073741824:1", nullptr},
        {"F2147483647:1", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const std::string in = dir.file("in.y4m"), once = dir.file("once.y4m"), again = dir.file("again.y4m");
        writeFile(in, withTags(makeClip(32, 16, 2, "420jpeg"), std::string(c.rate) + " It C420jpeg"));
        std::remove(once.c_str());
        ProgramRun r = runProgram({"--deinterlace", "--quiet", in, once}, dir.path());
        if (!c.doubled) {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_NE(r.err.find(std::string("twice the frame rate ") + c.rate + " is beyond"), std::string::npos)
                << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_FALSE(kelvo_test::fileExists(once));
            continue;
        }
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string header = parseClip(kelvo_test::readFile(once)).header;
        EXPECT_NE(header.find(std::string(" ") + c.doubled + " "), std::string::npos) << header;
        // Read back: the doubled stream through --2x keeps its rate.
        r = runProgram({"--2x", "--quiet", once, again}, dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(parseClip(kelvo_test::readFile(again)).header.find(std::string(" ") + c.doubled + " "),
                  std::string::npos);
    }
    writeFile(dir.file("big.y4m"), withTags(makeClip(32, 16, 2, "420jpeg"), "F2147483648:1 It C420jpeg"));
    ProgramRun r = runProgram({"--2x", "--quiet", dir.file("big.y4m"), dir.file("out.y4m")}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("frame rate F2147483648:1 in the stream header is out of range"), std::string::npos) << r.err;
}

// The memory a run needs grows with the threads it runs on (each holds work
// memory of its own): the estimate counts the OpenMP team's threads, so a
// frame size accepted on one thread can be refused on 32 under the same
// limit, and a run accepted on 32 threads stays below its limit.
TEST(KelvoVideoCli, MemoryEstimateCountsTheThreads) {
    kelvo_test::TempDir dir;
    std::string clip = makeClip(160, 96, 3, "420jpeg");
    clip.replace(clip.find(" Ip "), 4, " It ");
    writeFile(dir.file("in.y4m"), clip);
    // The estimate, read from the refusal under a limit of 1 MiB.
    auto estimate = [&](const char* threads) {
        setenv("OMP_NUM_THREADS", threads, 1);
        ProgramRun r = runProgram({"--deinterlace-2x", "--max-memory", "1", dir.file("in.y4m"), dir.file("out.y4m")},
                                  dir.path());
        unsetenv("OMP_NUM_THREADS");
        double mib = 0;
        const size_t at = r.err.find("need about ");
        if (at != std::string::npos) std::sscanf(r.err.c_str() + at, "need about %lf", &mib);
        EXPECT_NE(r.err.find(std::string(" on ") + threads + " thread"), std::string::npos) << r.err;
        return mib;
    };
    const double one = estimate("1"), many = estimate("32");
    ASSERT_GT(one, 0);
    EXPECT_GT(many, one + 31 * 2);  // at least 2 MiB a thread more
    const std::string limit = std::to_string(static_cast<long>(many) + 1);
    setenv("OMP_NUM_THREADS", "32", 1);
    ProgramRun r = runProgram({"--deinterlace-2x", "--quiet", "--max-memory", limit, dir.file("in.y4m"),
                               dir.file("out.y4m")},
                              dir.path());
    unsetenv("OMP_NUM_THREADS");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_LT(r.peakKiB, std::stol(limit) * 1024);
    // The same limit less a little refuses 32 threads and accepts one.
    const std::string lower = std::to_string(static_cast<long>(many) - 1);
    setenv("OMP_NUM_THREADS", "32", 1);
    r = runProgram({"--deinterlace-2x", "--quiet", "--max-memory", lower, dir.file("in.y4m"), dir.file("out.y4m")},
                   dir.path());
    EXPECT_EQ(r.exitCode, 1) << r.err;
    setenv("OMP_NUM_THREADS", "1", 1);
    r = runProgram({"--deinterlace-2x", "--quiet", "--max-memory", lower, dir.file("in.y4m"), dir.file("out.y4m")},
                   dir.path());
    unsetenv("OMP_NUM_THREADS");
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

}  // namespace
