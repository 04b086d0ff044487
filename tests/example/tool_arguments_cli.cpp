// The two example programs' command lines as a user meets them: a value flag
// works as "--flag v" and as "--flag=v" in both, numbers are decimal in both,
// both tell their version, kelvo-video warns when --2x is given an interlaced
// stream and refuses an output name that would hold a YUV4MPEG2 stream under
// another format's extension, writing nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

using kelvo_test::readFile;
using kelvo_test::TempDir;
using kelvo_test::writeFile;

struct ToolRun {
    int exitCode = -1;
    std::string err;
};

// Runs the program with the arguments as a child process: standard input from
// /dev/null, standard output into `dir`/stdout.bin, standard error read back.
ToolRun run(const std::string& program, const std::vector<std::string>& args, const std::string& dir) {
    const std::string errPath = dir + "/stderr.txt", outPath = dir + "/stdout.bin";
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<std::string> copy = args;
        std::string prog = program;
        std::vector<char*> argv{prog.data()};
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(prog.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ToolRun r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.err = readFile(errPath);
    return r;
}

int lines(const std::string& s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

// A 4:2:0 clip of a ramp moving one sample a frame, with the interlacing tag given.
std::string clip(int w, int h, int frames, const std::string& interlace) {
    std::string s = "YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) + " F25:1" +
                    (interlace.empty() ? "" : " I" + interlace) + " A1:1 C420jpeg\n";
    for (int f = 0; f < frames; ++f) {
        s += "FRAME\n";
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) s += char(40 + ((x + f) * 7 + y * 3) % 160);
        s.append(static_cast<size_t>(w / 2) * (h / 2), char(110));
        s.append(static_cast<size_t>(w / 2) * (h / 2), char(140));
    }
    return s;
}

// A small binary PPM with edges and gradients.
std::string ppm(int w, int h) {
    std::string s = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            s += char(30 + 190 * x / w);
            s += char(((x / 4 + y / 4) % 2) ? 200 : 50);
            s += char(40 + 150 * y / h);
        }
    return s;
}

TEST(ToolArguments, VideoWarnsOnceWhen2xIsGivenAnInterlacedStream) {
    TempDir dir;
    struct Case {
        std::string tag;
        bool quiet, warns;
    } cases[] = {{"t", false, true}, {"b", false, true}, {"p", false, false}, {"", false, false}, {"t", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("I" + c.tag + (c.quiet ? " --quiet" : ""));
        writeFile(dir.file("in.y4m"), clip(16, 16, 2, c.tag));
        std::vector<std::string> args = {"--2x", dir.file("in.y4m"), dir.file("out.y4m")};
        if (c.quiet) args.insert(args.begin() + 1, "--quiet");
        const ToolRun r = run(KELVO_VIDEO_EXE, args, dir.path());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const size_t at = r.err.find("warning");
        EXPECT_EQ(at != std::string::npos, c.warns) << r.err;
        if (at == std::string::npos) continue;
        // One line naming the tag and the mode that deinterlaces first.
        const size_t start = r.err.rfind('\n', at) + 1;  // 0 on the first line
        const std::string line = r.err.substr(start, r.err.find('\n', at) - start);
        EXPECT_NE(line.find("I" + c.tag), std::string::npos) << line;
        EXPECT_NE(line.find("--deinterlace-2x"), std::string::npos) << line;
        EXPECT_EQ(r.err.find("warning", at + 1), std::string::npos) << r.err;
    }
    // The deinterlacing modes have nothing to warn about.
    writeFile(dir.file("in.y4m"), clip(16, 16, 2, "t"));
    const ToolRun di = run(KELVO_VIDEO_EXE, {"--deinterlace-2x", dir.file("in.y4m"), dir.file("out.y4m")}, dir.path());
    EXPECT_EQ(di.exitCode, 0) << di.err;
    EXPECT_EQ(di.err.find("warning"), std::string::npos) << di.err;
}

// A value flag given as "--flag=v" runs exactly as "--flag v"; a bad value in
// either form is refused with one line naming the flag and exit status 2.
TEST(ToolArguments, BothToolsTakeFlagValueAndFlagSpaceValue) {
    TempDir dir;
    writeFile(dir.file("in.y4m"), clip(16, 16, 3, "p"));
    writeFile(dir.file("in.ppm"), ppm(48, 32));
    struct Case {
        const char* program;
        std::vector<std::string> joined, split;  // the same flags in the two forms
        const char* output;                      // output file name
    } same[] = {
        {KELVO_VIDEO_EXE, {"--post-sharpen=2", "--noise=8"}, {"--post-sharpen", "2", "--noise", "8"}, "out.y4m"},
        {KELVO_VIDEO_EXE, {"--frames=1"}, {"--frames", "1"}, "out.y4m"},
        {KELVO_ENHANCE_PATH, {"--sharpen=2.5", "--saturation=1.5"}, {"--sharpen", "2.5", "--saturation", "1.5"},
         "out.ppm"},
        {KELVO_ENHANCE_PATH, {"--quality=40"}, {"--quality", "40"}, "out.jpg"},
    };
    for (const Case& c : same) {
        SCOPED_TRACE(std::string(c.program) + " " + c.joined[0]);
        const bool video = std::string(c.program) == KELVO_VIDEO_EXE;
        const std::string in = dir.file(video ? "in.y4m" : "in.ppm"), out = dir.file(c.output);
        std::vector<std::string> base;
        if (video) base.push_back("--2x");
        base.push_back("--quiet");
        std::vector<std::string> joined = base, split = base, plain = base;
        joined.insert(joined.end(), c.joined.begin(), c.joined.end());
        split.insert(split.end(), c.split.begin(), c.split.end());
        for (auto* args : {&joined, &split, &plain}) args->insert(args->end(), {in, out});
        ToolRun r = run(c.program, joined, dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string joinedBytes = readFile(out);
        r = run(c.program, split, dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(readFile(out) == joinedBytes);
        r = run(c.program, plain, dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_FALSE(readFile(out) == joinedBytes) << "the flags should change the output";
    }

    struct Refused {
        const char* program;
        std::string arg, named;  // the argument, and what the message must name
    } refused[] = {
        {KELVO_VIDEO_EXE, "--noise=", "--noise"},
        {KELVO_VIDEO_EXE, "--noise=abc", "--noise"},
        {KELVO_VIDEO_EXE, "--slots=9", "--slots"},
        {KELVO_VIDEO_EXE, "--quiet=1", "--quiet"},
        {KELVO_VIDEO_EXE, "--2x=1", "--2x"},
        {KELVO_VIDEO_EXE, "--nosuch=1", "--nosuch"},
        {KELVO_ENHANCE_PATH, "--sharpen=", "--sharpen"},
        {KELVO_ENHANCE_PATH, "--quality=101", "--quality"},
        {KELVO_ENHANCE_PATH, "--quiet=1", "--quiet"},
        {KELVO_ENHANCE_PATH, "--nosuch=1", "--nosuch"},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(std::string(c.program) + " " + c.arg);
        const bool video = std::string(c.program) == KELVO_VIDEO_EXE;
        std::vector<std::string> args;
        if (video && c.arg != "--2x=1") args.push_back("--2x");
        args.insert(args.end(), {c.arg, dir.file(video ? "in.y4m" : "in.ppm"), dir.file(video ? "no.y4m" : "no.ppm")});
        const ToolRun r = run(c.program, args, dir.path());
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(lines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        EXPECT_FALSE(kelvo_test::fileExists(dir.file(video ? "no.y4m" : "no.ppm")));
    }
}

// kelvo-video writes YUV4MPEG2 whatever the output is called: a file name
// without the .y4m extension is refused before anything is read or written.
TEST(ToolArguments, VideoRefusesAnOutputNameThatIsNotY4m) {
    TempDir dir;
    writeFile(dir.file("in.y4m"), clip(16, 16, 2, "p"));
    struct Case {
        std::string out;
        bool accepted;
    } cases[] = {{"out.mp4", false}, {"out.mkv", false}, {"out", false}, {"out.y4m.part", false},
                 {"out.y4m", true},  {"OUT.Y4M", true},  {"-", true},    {"/dev/null", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const std::string out = c.out[0] == '-' || c.out[0] == '/' ? c.out : dir.file(c.out);
        const ToolRun r = run(KELVO_VIDEO_EXE, {"--2x", "--quiet", dir.file("in.y4m"), out}, dir.path());
        if (c.accepted) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            continue;
        }
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(lines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(".y4m"), std::string::npos) << r.err;
        // Nothing written: the directory holds the input and the captured streams only.
        EXPECT_EQ(dir.names(), (std::set<std::string>{"in.y4m", "stderr.txt", "stdout.bin"}));
        EXPECT_EQ(readFile(dir.file("stdout.bin")), "");
    }
    // A file written through standard output is a stream as well.
    const ToolRun r = run(KELVO_VIDEO_EXE, {"--2x", "--quiet", dir.file("in.y4m"), "-"}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dir.file("stdout.bin")).rfind("YUV4MPEG2 W32 H32", 0), 0u);
}

// An unsupported chroma format says how to convert it.
TEST(ToolArguments, VideoSaysHowToConvertAnUnsupportedChromaFormat) {
    TempDir dir;
    writeFile(dir.file("in.y4m"), "YUV4MPEG2 W16 H8 F25:1 C422\nFRAME\n");
    const ToolRun r = run(KELVO_VIDEO_EXE, {"--2x", dir.file("in.y4m"), dir.file("out.y4m")}, dir.path());
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(lines(r.err), 1) << r.err;
    EXPECT_NE(r.err.find("C422"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("-pix_fmt yuv420p"), std::string::npos) << r.err;
}

// Numbers on the command line follow one rule in both programs: decimal, with
// an optional sign, point and exponent, and nothing else around them. Each
// accepted form of 3 (a whole-number flag) runs as "3" does; hexadecimal,
// spaces before or after and partial numbers are refused with one line naming
// the flag, exit status 2.
TEST(ToolArguments, NumbersAreDecimalInBothTools) {
    TempDir dir;
    writeFile(dir.file("in.y4m"), clip(16, 16, 3, "p"));
    writeFile(dir.file("in.ppm"), ppm(48, 32));
    const struct {
        const char* program;
        const char* flag;  // a whole-number flag that takes 3
        const char* input;
        const char* output;
    } tools[] = {{KELVO_VIDEO_EXE, "--slots", "in.y4m", "out.y4m"}, {KELVO_ENHANCE_PATH, "--scale", "in.ppm", "out.ppm"}};
    const std::vector<std::string> accepted = {"+3", "3.", "3.0", "30e-1", ".3E1", "0003"};
    const std::vector<std::string> refused = {"0x3", " 3", "3 ", "3\t", "\t3", "+ 3", "3e", "e3", ".", "-", "",
                                              "3,0", "0x1p1", "inf", "nan", "1e999", "3.0.0", "3e+"};
    for (const auto& t : tools) {
        const bool video = std::string(t.program) == KELVO_VIDEO_EXE;
        auto args = [&](const std::string& value, const char* out) {
            std::vector<std::string> a;
            if (video) a.push_back("--2x");
            a.insert(a.end(), {"--quiet", t.flag, value, dir.file(t.input), dir.file(out)});
            return a;
        };
        ASSERT_EQ(run(t.program, args("3", t.output), dir.path()).exitCode, 0);
        const std::string expected = readFile(dir.file(t.output));
        for (const std::string& v : accepted) {
            SCOPED_TRACE(std::string(t.flag) + " \"" + v + "\"");
            const ToolRun r = run(t.program, args(v, t.output), dir.path());
            ASSERT_EQ(r.exitCode, 0) << r.err;
            EXPECT_TRUE(readFile(dir.file(t.output)) == expected);
        }
        for (const std::string& v : refused) {
            SCOPED_TRACE(std::string(t.flag) + " \"" + v + "\"");
            const ToolRun r = run(t.program, args(v, video ? "no.y4m" : "no.ppm"), dir.path());
            EXPECT_EQ(r.exitCode, 2) << r.err;
            EXPECT_EQ(lines(r.err), 1) << r.err;
            EXPECT_NE(r.err.find(t.flag), std::string::npos) << r.err;
        }
    }
}

// --version prints the program's name and version on standard output, and
// takes no value.
TEST(ToolArguments, BothToolsTellTheirVersion) {
    TempDir dir;
    for (const char* program : {KELVO_VIDEO_EXE, KELVO_ENHANCE_PATH}) {
        const std::string name = std::string(program).substr(std::string(program).rfind('/') + 1);
        SCOPED_TRACE(name);
        ToolRun r = run(program, {"--version"}, dir.path());
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::string out = readFile(dir.file("stdout.bin"));
        int major = -1, minor = -1, patch = -1;
        EXPECT_EQ(std::sscanf(out.c_str(), (name + " %d.%d.%d").c_str(), &major, &minor, &patch), 3) << out;
        EXPECT_EQ(lines(out), 1) << out;
        EXPECT_EQ(r.err, "");
        r = run(program, {"--version=1", "in", "out"}, dir.path());
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find("--version"), std::string::npos) << r.err;
    }
}

}  // namespace
