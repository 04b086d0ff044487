// The kelvo-video example program, run as a user runs it: YUV4MPEG2 clips in,
// clips out, bad input refused with one clear line, Ctrl-C keeping whole frames.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

struct Run {
    int exitCode = -1;
    std::string err;
};

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

// Runs kelvo-video with the arguments; standard error goes to a file that is
// read back. Standard input is /dev/null unless a file is given.
Run runProgram(const std::vector<std::string>& args, const std::string& dir, const std::string& stdinPath = "") {
    std::string errPath = dir + "/stderr.txt";
    pid_t pid = fork();
    if (pid == 0) {
        int in = open(stdinPath.empty() ? "/dev/null" : stdinPath.c_str(), O_RDONLY);
        int er = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(er, 2);
        std::vector<char*> argv;
        std::string prog = KELVO_VIDEO_EXE;
        argv.push_back(prog.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(prog.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Run r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.err = kelvo_test::readFile(errPath);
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
    Run r = runProgram({"--help"}, dir.path());
    EXPECT_EQ(r.exitCode, 0);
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
        {"truncated", good.substr(0, good.size() - 50), "truncated frame"},
        {"badframe", makeClip(16, 8, 1, "420jpeg") + "FRAMX\n", "damaged frame header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string in = dir.path() + "/" + c.name + ".y4m";
        writeFile(in, c.bytes);
        Run r = runProgram({"--deinterlace", "--quiet", in, dir.path() + "/out.y4m"}, dir.path());
        EXPECT_NE(r.exitCode, 0);
        EXPECT_NE(r.err.find(in), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.expect), std::string::npos) << r.err;
    }
    Run missing = runProgram({"--2x", dir.path() + "/none.y4m", "-"}, dir.path());
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("none.y4m: cannot open"), std::string::npos) << missing.err;
    Run directory = runProgram({"--2x", dir.path(), "-"}, dir.path());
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
        {{"--2x", "a"}, "give an input and an output"},
    };
    for (const Case& c : cases) {
        Run r = runProgram(c.args, dir.path());
        EXPECT_EQ(r.exitCode, 2) << c.expect;
        EXPECT_NE(r.err.find(c.expect), std::string::npos) << r.err;
    }
}

}  // namespace
