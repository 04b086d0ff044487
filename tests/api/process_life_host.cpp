// A host program that lives the way real hosts do around a loaded library:
// it forks children that go on calling it, and it unloads it and loads it again.
//
//   process_life_host SCENARIO LIBRARY
//
// LIBRARY is the path of libkelvo.so or libkelvo_video.so, loaded with dlopen.
// Scenarios:
//   fork-idle     runs some work, leaves the library idle for 3 s (its idle
//                 release has run and waits for new work), forks; the child
//                 runs the same work again.
//   fork-busy     forks 40 times while four threads keep calling the library
//                 (video: checking a handle; still images: writing trace
//                 records); each child calls the same functions.
//   unload        runs work on a host thread that stays alive and on the
//                 thread team, unloads the library, lets that thread end,
//                 waits 3 s, then loads the library again and runs the work
//                 once more.
// Every child is waited for with a deadline and killed when it passes it.
// Exit status: 0 all went well, 1 a call failed, 2 a child hung, 3 a child
// failed; a crash ends the program with its signal.
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kelvo/kelvo_video.h"
#include "support/temp_dir.h"

namespace {

enum Exit { kOk = 0, kCallFailed = 1, kChildHung = 2, kChildFailed = 3 };

constexpr auto kChildDeadline = std::chrono::seconds(60);
constexpr auto kIdle = std::chrono::seconds(3);

using InitFn = ObjHandle* (*)(FrameSourceFunc, TileProgressFunc, void*, int32_t, int32_t, int32_t, int32_t, int32_t);
using ProcFn = int32_t (*)(ObjHandle*, void*, int32_t, void*, int32_t, int32_t, int32_t);
using FreeFn = int32_t (*)(ObjHandle*);
using GetIdFn = int32_t (*)(ObjHandle*);
using IsValidFn = int32_t (*)(ObjHandle*, int32_t);
using NoiseFn = int (*)(void*, int, int, int, int, NoiseInfo*);
using SetupFn = int (*)(int, const char*);

// Waits for a child until the deadline; kills a child that passes it.
Exit waitForChild(pid_t child) {
    const auto end = std::chrono::steady_clock::now() + kChildDeadline;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? kOk : kChildFailed;
        if (done < 0) return kChildFailed;
        if (std::chrono::steady_clock::now() >= end) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return kChildHung;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Runs `work` in a forked child, which exits with its result.
Exit inChild(int (*work)(void*), void* arg) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return kChildFailed;
    if (child == 0) _exit(work(arg));
    return waitForChild(child);
}

int frameSource(void*, int32_t time, void* buffer, int32_t step, int32_t w, int32_t h, int32_t* kind) {
    for (int y = 0; y < h; ++y) {
        auto* row = static_cast<unsigned char*>(buffer) + static_cast<std::ptrdiff_t>(y) * step;
        for (int x = 0; x < 4 * w; ++x) row[x] = static_cast<unsigned char>((x * 7 + y * 13 + time / 20 + (x ^ y)) & 255);
    }
    *kind = 1;
    return 0;
}

// The library and its handle of one kind (still or video) with its work.
struct Library {
    void* so = nullptr;
    bool video = false;
    InitFn init = nullptr;
    ProcFn proc = nullptr;
    FreeFn free = nullptr;
    GetIdFn getId = nullptr;
    IsValidFn isValid = nullptr;
    NoiseFn noise = nullptr;
    SetupFn setup = nullptr;

    bool load(const char* path) {
        so = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (so == nullptr) {
            std::fprintf(stderr, "dlopen: %s\n", dlerror());
            return false;
        }
        video = dlsym(so, "vkRezDIInit") != nullptr;
        init = reinterpret_cast<InitFn>(dlsym(so, "vkRezDIInit"));
        proc = reinterpret_cast<ProcFn>(dlsym(so, "vkRezDIProc"));
        free = reinterpret_cast<FreeFn>(dlsym(so, "ObjFree"));
        getId = reinterpret_cast<GetIdFn>(dlsym(so, "ObjGetId"));
        isValid = reinterpret_cast<IsValidFn>(dlsym(so, "ObjIsValid"));
        noise = reinterpret_cast<NoiseFn>(dlsym(so, "vkDenoiseEstNoise"));
        setup = reinterpret_cast<SetupFn>(dlsym(so, "vkSetupLib"));
        return noise != nullptr && setup != nullptr;
    }
};

Library lib;

// A few frames of a deinterlacing pipeline (video), or one noise measurement of
// a photo-sized image (still images): the blocks both use are kept for reuse
// and start the idle release; the frames run their tiles on the thread team.
bool work() {
    constexpr int w = 320, h = 240;
    if (lib.video) {
        ObjHandle* handle = lib.init(frameSource, nullptr, nullptr, 40, 0, w, h, KELVO_VIDEO_8U);
        if (handle == nullptr) return false;
        std::vector<unsigned char> frame(static_cast<std::size_t>(4) * w * h);
        bool ok = true;
        for (int k = 0; k < 3 && ok; ++k) ok = lib.proc(handle, nullptr, 400 + 20 * k, frame.data(), 4 * w, w, h) == 0;
        return lib.free(handle) == 1 && ok;
    }
    constexpr int sw = 800, sh = 600;
    std::vector<unsigned char> image(static_cast<std::size_t>(3) * sw * sh);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned char>((i * 37 + i / 2400 * 11) & 255);
    NoiseInfo info{};
    return lib.noise(image.data(), KELVO_FORMAT_RGB8, 3 * sw, sw, sh, &info) == KELVO_OK;
}

int childWork(void*) { return work() ? 0 : 1; }

int forkIdle() {
    if (!work()) return kCallFailed;
    std::this_thread::sleep_for(kIdle);
    const Exit child = inChild(childWork, nullptr);
    if (child != kOk) return child;
    return work() ? kOk : kCallFailed;  // the parent goes on as before
}

// What the busy threads and the children call: video, the handle checks;
// still images, the trace (a record written under its lock at each call).
struct Busy {
    ObjHandle* handle = nullptr;
    std::string traceDir;
};

bool touch(const Busy& b) {
    if (lib.video) return lib.getId(b.handle) == KELVO_REZDI_8U && lib.isValid(b.handle, KELVO_REZDI_8U) == 1;
    return lib.setup(KELVO_TRACE_LOG, b.traceDir.c_str()) == 1 && lib.setup(0, b.traceDir.c_str()) == 0;
}

int childTouch(void* arg) {
    const Busy& b = *static_cast<Busy*>(arg);
    return touch(b) && touch(b) ? 0 : 1;
}

int forkBusy() {
    kelvo_test::TempDir dir;
    Busy busy;
    busy.traceDir = dir.path();
    if (lib.video) {
        busy.handle = lib.init(frameSource, nullptr, nullptr, 40, 0, 64, 48, KELVO_VIDEO_8U);
        if (busy.handle == nullptr) return kCallFailed;
    }
    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            while (!stop.load(std::memory_order_relaxed))
                if (!touch(busy)) failed = true;
        });
    int result = kOk;
    for (int k = 0; k < 40 && result == kOk; ++k) {
        result = inChild(childTouch, &busy);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop = true;
    for (std::thread& t : threads) t.join();
    if (lib.video && lib.free(busy.handle) != 1) failed = true;
    if (result == kOk && failed) result = kCallFailed;
    return result;
}

int unload(const char* path) {
    // A host thread that uses the library (video: its tiles' blocks go to the
    // thread's pool) and stays alive past the unload.
    std::mutex m;
    std::condition_variable cv;
    bool worked = false, ok = false, mayEnd = false;
    std::thread host([&] {
        const bool done = work();
        std::unique_lock<std::mutex> lock(m);
        worked = true;
        ok = done;
        cv.notify_all();
        cv.wait(lock, [&] { return mayEnd; });
    });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return worked; });
    }
    if (!ok || !work()) {
        std::unique_lock<std::mutex> lock(m);
        mayEnd = true;
        cv.notify_all();
        lock.unlock();
        host.join();
        return kCallFailed;
    }
    dlclose(lib.so);
    lib = Library{};
    {
        std::lock_guard<std::mutex> lock(m);
        mayEnd = true;
    }
    cv.notify_all();
    host.join();  // the thread ends after the unload
    std::this_thread::sleep_for(kIdle);  // the idle release's time comes
    if (!lib.load(path)) return kCallFailed;
    if (!work()) return kCallFailed;
    dlclose(lib.so);
    return kOk;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s fork-idle|fork-busy|unload LIBRARY\n", argv[0]);
        return 64;
    }
    const std::string scenario = argv[1];
    if (!lib.load(argv[2])) return kCallFailed;
    int result = 64;
    if (scenario == "fork-idle")
        result = forkIdle();
    else if (scenario == "fork-busy")
        result = forkBusy();
    else if (scenario == "unload")
        result = unload(argv[2]);
    std::printf("%s %s: %s\n", scenario.c_str(), argv[2],
                result == kOk            ? "ok"
                : result == kCallFailed  ? "a call failed"
                : result == kChildHung   ? "a child hung"
                : result == kChildFailed ? "a child failed"
                                         : "unknown scenario");
    return result;
}
