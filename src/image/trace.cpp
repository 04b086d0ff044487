#include "image/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "image/error_codes.h"
#include "kit/kit_fork_lock.h"

namespace {

// Process-wide trace state. The directory and paths are held in std::string, so
// no directory a host passes can overflow anything; directories that fit the
// historical 512/256-byte buffers give exactly the same paths.
//
// Calls may come from several host threads at once (video pipelines run one per
// stream) and from the thread team: the record number, the paths and each
// record's file append are taken under one lock, so records neither interleave
// nor share a number. The mask is read without it.
struct TraceState {
    std::atomic<int> mask{0};
    std::string dir = "/tmp/";
    std::string file = "/tmp//vktrace_log.txt";
    int count = 0;
    // Recursive: setTrace writes its own records while holding it.
    std::recursive_mutex lock;
};

TraceState& state();
std::recursive_mutex& traceLock() { return state().lock; }

TraceState& state() {
    static TraceState s;
    // A child made by fork() gets a fresh lock (one writing a record at the fork
    // holds the parent's); registered with the state's first use, the start-up.
    static const bool forkHandled = kit::renewLockAcrossFork<traceLock>();
    (void)forkHandled;
    return s;
}

// Opens a file without following a symbolic link at the last path component (the
// default directory is world-writable), appending or truncating.
FILE* openNoFollow(const std::string& path, bool append) {
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) return nullptr;
    FILE* f = ::fdopen(fd, append ? "a" : "wb");
    if (!f) ::close(fd);
    return f;
}

template <typename... Args>
int writeRecord(const char* format, Args... args) {
    TraceState& s = state();
    if (!(s.mask & TRACE_LOG)) return 0;
    const std::lock_guard<std::recursive_mutex> hold(s.lock);
    FILE* f = openNoFollow(s.file, true);
    if (!f) return 0;
    std::fprintf(f, format, s.count, args...);
    ++s.count;
    std::fclose(f);
    return 1;
}

std::string numberedName(const char* extension) {
    TraceState& s = state();
    char number[32];
    std::snprintf(number, sizeof number, "img_%04d.%s", s.count, extension);
    return s.dir + "/" + number;
}

// Shared body of the two image writers: header, then `height` rows of
// samplesPerPixel x width bytes produced by fillRow(rowStart, rowBuffer).
template <typename FillRow>
int dumpImage(const char* magic, const char* extension, int width, int height, const void* data,
              int rowStep, int samplesPerPixel, FillRow fillRow) {
    TraceState& s = state();
    if (!(s.mask & TRACE_DUMP)) return 0;
    const std::lock_guard<std::recursive_mutex> hold(s.lock);
    std::string path = numberedName(extension);
    ++s.count;  // the number is taken even when the file cannot be opened
    FILE* f = openNoFollow(path, false);
    if (!f) return 0;
    std::fprintf(f, "%s\n", magic);
    std::fputs("# Created by VK for debugging\n", f);
    std::fprintf(f, "%d %d\n", width, height);
    std::fputs("255\n", f);
    const std::size_t rowBytes = static_cast<std::size_t>(width > 0 ? width : 0) * samplesPerPixel;
    auto* row = static_cast<unsigned char*>(std::malloc(rowBytes + 1000));
    if (!row) {
        std::fclose(f);
        throw kErrTraceRow;
    }
    const auto* base = static_cast<const unsigned char*>(data);
    for (int r = 0; r < height; ++r) {
        if (!fillRow(base + static_cast<std::ptrdiff_t>(r) * rowStep, row)) break;
        std::fwrite(row, 1, rowBytes, f);
    }
    std::free(row);
    std::fclose(f);
    return 1;
}

// A 16-bit sample as a debug-image byte: shifted right by 7, low 8 bits.
inline unsigned char sample16ToByte(std::uint16_t v) { return static_cast<unsigned char>(v >> 7); }

}  // namespace

int setTrace(int mask, const char* dir) {
    TraceState& s = state();
    const std::lock_guard<std::recursive_mutex> hold(s.lock);
    s.mask = mask;
    if (dir) s.dir = dir;
    s.file = s.dir + "/vktrace_log.txt";
    if (!(mask & TRACE_LOG)) return 0;
    traceStr("setTrace - traceFile: ", s.file.c_str());
    return traceInt("setTrace - traceMask: ", mask);
}

int traceStr(const char* msg, const char* text) {
    return writeRecord("<<<<%d: %s\n -- %s \n>>>>\n", msg ? msg : "", text ? text : "");
}

int traceInt(const char* msg, int value) { return writeRecord("<<<<%d: %s %d \n>>>>\n", msg ? msg : "", value); }

int traceHex(const char* msg, std::uint64_t value) {
    return writeRecord("<<<<%d: %s %lx \n>>>>\n", msg ? msg : "",
                       static_cast<unsigned long>(value));
}

int getTraceMask() { return state().mask; }

int dumpPPM(const void* data, int width, int height, int rowStep, int pixelStep, int swapRB,
            int sampleType) {
    return dumpImage("P6", "ppm", width, height, data, rowStep, 3,
                     [&](const unsigned char* rowStart, unsigned char* out) {
                         if (sampleType != 1 && sampleType != 2) return false;
                         const int first = swapRB ? 2 : 0;
                         const int dir = swapRB ? -1 : 1;
                         for (int k = 0; k < width; ++k) {
                             for (int c = 0; c < 3; ++c) {
                                 const std::ptrdiff_t idx =
                                     static_cast<std::ptrdiff_t>(k) * pixelStep + first + dir * c;
                                 if (sampleType == 1) {
                                     out[3 * k + c] = rowStart[idx];
                                 } else {
                                     std::uint16_t v;
                                     std::memcpy(&v, rowStart + 2 * idx, sizeof v);
                                     out[3 * k + c] = sample16ToByte(v);
                                 }
                             }
                         }
                         return true;
                     });
}

int dumpPGM(const void* data, int width, int height, int rowStep, int pixelStep, int sampleType) {
    return dumpImage("P5", "pgm", width, height, data, rowStep, 1,
                     [&](const unsigned char* rowStart, unsigned char* out) {
                         for (int k = 0; k < width; ++k) {
                             const std::ptrdiff_t idx = static_cast<std::ptrdiff_t>(k) * pixelStep;
                             if (sampleType == 1) {
                                 out[k] = rowStart[idx];
                             } else {
                                 std::uint16_t v;
                                 std::memcpy(&v, rowStart + 2 * idx, sizeof v);
                                 out[k] = sample16ToByte(v);
                             }
                         }
                         return true;
                     });
}
