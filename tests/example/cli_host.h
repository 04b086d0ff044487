// Runs the example program kelvo-enhance as a user does (a child process with
// its own stderr), and the small image files its tests feed it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace kelvo_test {

struct RunResult {
    int status = -1;   // exit status, or 128 + signal
    std::string err;   // everything written to stderr
    long peakKiB = 0;  // the program's peak resident size
};

// Reads the child's stderr into `err` until it contains `text` or ends.
inline bool readUntil(int fd, std::string& err, const std::string& text) {
    char buf[256];
    while (err.find(text) == std::string::npos) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        err.append(buf, static_cast<size_t>(n));
    }
    return true;
}

// Runs the program with args; `beforeExec` runs in the child (limits, or
// standard input and output from and to files: see fromAndTo).
// `whileRunning` runs in the parent after the start, with the child's pid,
// the read end of its stderr and the stderr text so far.
using WhileRunning = std::function<void(pid_t, int, std::string&)>;
inline RunResult runProgram(const std::vector<std::string>& args,
                            const std::function<void()>& beforeExec = {},
                            const WhileRunning& whileRunning = {}) {
    int pipeFds[2];
    RunResult r;
    if (::pipe(pipeFds) != 0) return r;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(KELVO_ENHANCE_PATH));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 2);
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, 1);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        if (beforeExec) beforeExec();
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    if (whileRunning) whileRunning(pid, pipeFds[0], r.err);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0) r.err.append(buf, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int wstatus = 0;
    struct rusage usage {};
    ::wait4(pid, &wstatus, 0, &usage);
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.peakKiB = usage.ru_maxrss;
    return r;
}

// A beforeExec that reads standard input from `in` and writes standard output
// to `out` (empty: standard input stays the test's, standard output /dev/null).
inline std::function<void()> fromAndTo(const std::string& in, const std::string& out) {
    return [in, out] {
        if (!in.empty()) ::dup2(::open(in.c_str(), O_RDONLY), 0);
        if (!out.empty()) ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    };
}

// An 8-bit RGB image, three samples a pixel.
struct Rgb8 {
    int width = 0, height = 0;
    std::vector<unsigned char> samples;
};

inline std::string ppm8(const Rgb8& im) {
    std::string s = "P6\n" + std::to_string(im.width) + " " + std::to_string(im.height) + "\n255\n";
    s.append(reinterpret_cast<const char*>(im.samples.data()), im.samples.size());
    return s;
}

// Reads an 8-bit binary PPM as written by kelvo-enhance; an empty image otherwise.
inline Rgb8 parsePpm8(const std::string& bytes) {
    Rgb8 im;
    int w = 0, h = 0, maxval = 0, used = 0;
    if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &w, &h, &maxval, &used) != 3 || maxval != 255) return im;
    const size_t need = static_cast<size_t>(w) * static_cast<size_t>(h) * 3;
    if (bytes.size() < static_cast<size_t>(used) + 1 + need) return im;
    im.width = w;
    im.height = h;
    im.samples.assign(bytes.begin() + used + 1, bytes.begin() + used + 1 + static_cast<long>(need));
    return im;
}

// A smooth colour test card with some edges: gradients, a disc and stripes.
inline Rgb8 testCard(int width, int height) {
    Rgb8 im{width, height, std::vector<unsigned char>(static_cast<size_t>(width) * height * 3)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &im.samples[(static_cast<size_t>(y) * width + x) * 3];
            const int dx = x - width / 2, dy = y - height / 2;
            const bool disc = dx * dx + dy * dy < (height * height) / 9;
            p[0] = static_cast<unsigned char>(30 + 190 * x / width);
            p[1] = static_cast<unsigned char>(disc ? 200 : 40 + 150 * y / height);
            p[2] = static_cast<unsigned char>(((x / 4) % 2) ? 170 : 60);
        }
    return im;
}

// Gaussian noise of the given sigma (8-bit steps), rounded and clipped.
inline Rgb8 withNoise(const Rgb8& clean, double sigma, unsigned seed) {
    Rgb8 out = clean;
    std::mt19937 gen(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    for (unsigned char& s : out.samples) {
        const double v = std::round(s + noise(gen));
        s = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    return out;
}

inline double psnr(const Rgb8& a, const Rgb8& b) {
    if (a.samples.size() != b.samples.size() || a.samples.empty()) return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < a.samples.size(); ++i) {
        const double d = static_cast<double>(a.samples[i]) - b.samples[i];
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(a.samples.size());
    return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

inline size_t lineCount(const std::string& s) {
    size_t n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

}  // namespace kelvo_test
