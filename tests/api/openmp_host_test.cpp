// Both libraries in a host that is an OpenMP program itself and shares the
// OpenMP runtime with them: the host's callbacks run on the calling thread,
// outside any parallel region of the library and under no lock another call or
// the host can hold, so the host may use OpenMP, its own critical sections, the
// library (another handle) and fork() inside them; and a child forked after the
// host ran teams of its own works.
//
// Each scenario runs in a forked child process that loads the library itself
// (a fresh OpenMP runtime state) and is waited for with a deadline, so that a
// deadlock fails the test instead of stalling the run.
#include <gtest/gtest.h>
#include <omp.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "api/video_host.h"
#include "support/child_deadline.h"
#include "support/enhance_host.h"

namespace {

using kelvo_test::awaitChild;
using kelvo_test::ChildEnd;
using kelvo_test::EnhanceHost;
using kelvo_test::HostImage;
using kelvo_test::LibraryHost;
using kelvo_test::Tune;

constexpr auto kDeadline = std::chrono::seconds(240);
constexpr int kThreads = 4;

// Runs scenario() in a child process; how the child ended.
template <typename Scenario>
ChildEnd inChild(Scenario scenario) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return ChildEnd::kFailed;
    if (child == 0) {
        omp_set_num_threads(kThreads);
        bool ok = false;
        try {
            ok = scenario();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "scenario threw: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "scenario threw\n");
        }
        _exit(ok ? 0 : 1);
    }
    return awaitChild(child, kDeadline);
}

// What a host does with OpenMP inside a callback: legal outside any region,
// each of these runs the whole loop on the calling thread, and a region of its
// own gets the threads it asks for. False when the callback runs inside a
// region of the library.
bool hostOpenMpWorks() {
    if (omp_in_parallel()) return false;
    std::vector<int> v(1000, 0);
#pragma omp for nowait
    for (int i = 0; i < 1000; ++i) v[static_cast<std::size_t>(i)] = 1;
#pragma omp for
    for (int i = 0; i < 1000; ++i) v[static_cast<std::size_t>(i)] += 1;
#pragma omp barrier
    std::atomic<int> team{0};
#pragma omp parallel num_threads(2)
    {
#pragma omp single
        team = omp_get_num_threads();
    }
    for (int x : v)
        if (x != 2) return false;
    return team == 2;
}

// ---- still images ---------------------------------------------------------------------------

// A host whose callbacks run `inside` (their answer is false when the host
// found something wrong) around malloc and free.
struct StillHost {
    std::function<bool()> inside;
    std::atomic<bool> wrong{false};
    int calls = 0;

    void run() {
        ++calls;
        if (inside && !inside()) wrong = true;
    }
    static void* alloc(std::size_t size, void* user) {
        static_cast<StillHost*>(user)->run();
        return std::malloc(size);
    }
    static void release(void* block, void* user) {
        static_cast<StillHost*>(user)->run();
        std::free(block);
    }
    static int progress(int, int, void* user) {
        static_cast<StillHost*>(user)->run();
        return 1;
    }
};

// vkKelvoRgb3 with a mild enhancement on a picture large enough for a team.
int enhanceRgb3(EnhanceHost& lib, StillHost& host, const Tune& tune = kelvo_test::mildTune()) {
    HostImage src(640, 480, KELVO_FORMAT_RGB8), dst(640, 480, KELVO_FORMAT_RGB8);
    src.fillPicture();
    KelvoJob job = lib.jobFor(KELVO_FORMAT_RGB8, src, dst);
    job.alloc = StillHost::alloc;
    job.free = StillHost::release;
    job.progress = StillHost::progress;
    job.user = &host;
    return lib.rgb3(&job, tune);
}

// vkKelvoRgb in place on an image wide enough for its tiles.
int enhanceRgbTiled(EnhanceHost& lib, StillHost& host) {
    HostImage img(2400, 48, KELVO_FORMAT_RGB8);
    img.fillPicture();
    EnhanceHost::RgbCall call = lib.callFor(img);
    call.alloc = StillHost::alloc;
    call.free = StillHost::release;
    call.progress = StillHost::progress;
    call.user = &host;
    return lib.rgb(call, kelvo_test::mildTune());
}

// The progress, allocation and free callbacks of both enhancement exports run
// outside the library's parallel regions: a host's orphaned worksharing loop
// runs whole there, a barrier passes, and a region of the host's gets a team.
TEST(OpenMpHost, StillImageCallbacksMayUseOpenMp) {
    EXPECT_EQ(inChild([] {
                  EnhanceHost lib;
                  if (!lib.loaded()) return false;
                  StillHost host;
                  host.inside = hostOpenMpWorks;
                  Tune withPrePass = kelvo_test::mildTune();
                  withPrePass.jpegStrength = 0.3f;  // the intermediate image and its blocks
                  const bool ok = enhanceRgb3(lib, host) == KELVO_OK && enhanceRgb3(lib, host, withPrePass) == KELVO_OK &&
                                  enhanceRgbTiled(lib, host) == KELVO_OK;
                  return ok && host.calls >= 8 && !host.wrong;
              }),
              ChildEnd::kSucceeded);
}

// A child forked inside a callback goes on with the call and finishes it, as
// the parent does (the child runs its regions on its own thread).
TEST(OpenMpHost, ChildForkedInsideAStillImageCallbackFinishesTheCall) {
    // The callback call that forks, counted from 1: vkKelvoRgb3's allocation of
    // its strip, its progress report and its free; vkKelvoRgb's first progress
    // report and the one after its first tile.
    struct Fork {
        bool tiled;
        int at;
    };
    for (const Fork f : {Fork{false, 1}, Fork{false, 2}, Fork{false, 3}, Fork{true, 1}, Fork{true, 6}}) {
        EXPECT_EQ(inChild([f] {
                      EnhanceHost lib;
                      if (!lib.loaded()) return false;
                      StillHost host;
                      pid_t child = -1;
                      host.inside = [&] {
                          if (host.calls == f.at) child = fork();
                          return true;
                      };
                      const int result = f.tiled ? enhanceRgbTiled(lib, host) : enhanceRgb3(lib, host);
                      host.calls = -1000;  // no more forks
                      const bool ok = result == KELVO_OK && enhanceRgb3(lib, host) == KELVO_OK && !host.wrong;
                      if (child == 0) _exit(ok ? 0 : 1);
                      return ok && child > 0 && awaitChild(child, kDeadline) == ChildEnd::kSucceeded;
                  }),
                  ChildEnd::kSucceeded)
            << (f.tiled ? "vkKelvoRgb" : "vkKelvoRgb3") << ", fork at callback " << f.at;
    }
}

// A child forked after the host ran a team of its own (the runtime's threads
// stay behind in the parent), before the library ran any, works.
bool forkAfterHostTeam(const char* path) {
    LibraryHost lib(path);
    auto noise = lib.get<int (*)(void*, int, int, int, int, NoiseInfo*)>("vkDenoiseEstNoise");
    if (noise == nullptr) return false;
    std::atomic<int> seen{0};
#pragma omp parallel num_threads(kThreads)
    seen += 1;
    const pid_t child = fork();
    HostImage img(640, 480, KELVO_FORMAT_RGB8);
    img.fillPicture();
    NoiseInfo info{};
    const bool ok = noise(img.data(), KELVO_FORMAT_RGB8, img.step(), 640, 480, &info) == KELVO_OK;
    if (child == 0) _exit(ok ? 0 : 1);
    return ok && seen == kThreads && child > 0 && awaitChild(child, kDeadline) == ChildEnd::kSucceeded;
}

TEST(OpenMpHost, ChildForkedAfterAHostTeamWorks) {
    for (const char* path : {KELVO_SO_PATH, KELVO_VIDEO_SO_PATH})
        EXPECT_EQ(inChild([path] { return forkAfterHostTeam(path); }), ChildEnd::kSucceeded) << path;
}

// ---- video ----------------------------------------------------------------------------------

constexpr int kW = 320, kH = 240;

// One video host: the library, and what its callbacks do.
class VideoHost {
public:
    VideoHost() : lib_(KELVO_VIDEO_SO_PATH) {
        init_ = lib_.get<kelvo_test::InitFn>("vkRezDIInit");
        proc_ = lib_.get<kelvo_test::ProcFn>("vkRezDIProc");
        free_ = lib_.get<kelvo_test::FreeFn>("ObjFree");
    }
    bool loaded() const { return init_ != nullptr && proc_ != nullptr && free_ != nullptr; }

    // What a pipeline's callbacks run; false when the host found something wrong.
    struct Stream {
        std::function<bool()> onTile;
        std::function<bool()> onFrame;
        std::atomic<bool> wrong{false};
        int tiles = 0;
    };

    ObjHandle* open(Stream& s) { return init_(source, tile, &s, 40, 0, kW, kH, KELVO_VIDEO_8U); }
    int frame(ObjHandle* h, Stream& s, int k) {
        std::vector<unsigned char> out(static_cast<std::size_t>(4) * kW * kH);
        return proc_(h, &s, 400 + 20 * k, out.data(), 4 * kW, kW, kH);
    }
    bool close(ObjHandle* h) { return free_(h) == 1; }

private:
    static int source(void* user, int32_t time, void* buffer, int32_t step, int32_t w, int32_t h, int32_t* kind) {
        auto& s = *static_cast<Stream*>(user);
        if (s.onFrame && !s.onFrame()) s.wrong = true;
        for (int y = 0; y < h; ++y) {
            auto* row = static_cast<unsigned char*>(buffer) + static_cast<std::ptrdiff_t>(y) * step;
            for (int x = 0; x < 4 * w; ++x) row[x] = static_cast<unsigned char>((x * 7 + y * 13 + time / 20) & 255);
        }
        *kind = 1;
        return 0;
    }
    static int tile(void* user) {
        auto& s = *static_cast<Stream*>(user);
        ++s.tiles;
        if (s.onTile && !s.onTile()) s.wrong = true;
        return 0;
    }

    LibraryHost lib_;
    kelvo_test::InitFn init_ = nullptr;
    kelvo_test::ProcFn proc_ = nullptr;
    kelvo_test::FreeFn free_ = nullptr;
};

// Runs `frames` frames of a new pipeline whose callbacks do what `s` says.
bool runStream(VideoHost& v, VideoHost::Stream& s, int frames) {
    ObjHandle* h = v.open(s);
    if (h == nullptr) return false;
    bool ok = true;
    for (int k = 0; k < frames && ok; ++k) ok = v.frame(h, s, k) == 0;
    return v.close(h) && ok && !s.wrong;
}

// The frame source and the tile callback run outside the library's regions.
TEST(OpenMpHost, VideoCallbacksMayUseOpenMp) {
    EXPECT_EQ(inChild([] {
                  VideoHost v;
                  VideoHost::Stream s;
                  s.onTile = hostOpenMpWorks;
                  s.onFrame = hostOpenMpWorks;
                  return v.loaded() && runStream(v, s, 3) && s.tiles > 0;
              }),
              ChildEnd::kSucceeded);
}

// A stream of two frames inside the host's unnamed critical section.
bool streamInCritical(VideoHost& v) {
    VideoHost::Stream s;
    bool ok = false;
#pragma omp critical
    ok = runStream(v, s, 2);
    return ok;
}

bool countInCritical(std::atomic<int>& count) {
#pragma omp critical
    ++count;
    return true;
}

// The host's own unnamed critical section: around Proc (on one thread and on
// each thread of a team of the host's), and inside the tile callback; the
// library's work on `threads` threads.
bool criticalSections(int threads) {
    omp_set_num_threads(threads);
    VideoHost v;
    if (!v.loaded()) return false;
    const bool ok = streamInCritical(v);
    std::atomic<int> done{0};
#pragma omp parallel num_threads(2)
    done += streamInCritical(v) ? 1 : 0;
    VideoHost::Stream inside;
    std::atomic<int> entered{0};
    inside.onTile = [&] { return countInCritical(entered); };
    return ok && done == 2 && runStream(v, inside, 2) && entered == inside.tiles;
}

TEST(OpenMpHost, HostCriticalSectionsAroundAndInsideVideoCalls) {
    for (const int threads : {1, kThreads})
        EXPECT_EQ(inChild([threads] { return criticalSections(threads); }), ChildEnd::kSucceeded) << threads;
}

// A tile callback that computes frames of another pipeline.
TEST(OpenMpHost, VideoTileCallbackDrivesAnotherHandle) {
    EXPECT_EQ(inChild([] {
                  VideoHost v;
                  if (!v.loaded()) return false;
                  VideoHost::Stream other;
                  ObjHandle* h = v.open(other);
                  if (h == nullptr) return false;
                  int frames = 0;
                  VideoHost::Stream driver;
                  driver.onTile = [&] { return v.frame(h, other, frames++) == 0; };
                  return runStream(v, driver, 2) && v.close(h) && frames == driver.tiles && frames > 0;
              }),
              ChildEnd::kSucceeded);
}

// A pipeline on its own thread whose first tile callback holds it until the
// main thread lets it go; the main thread goes on once it is held.
class HeldStream {
public:
    explicit HeldStream(VideoHost& v) {
        stream_.onTile = [this] {
            std::unique_lock<std::mutex> lock(m_);
            held_ = true;
            cv_.notify_all();
            return cv_.wait_for(lock, std::chrono::seconds(60), [this] { return released_; });
        };
        thread_ = std::thread([this, &v] { ok_ = runStream(v, stream_, 1); });
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [this] { return held_; });
    }
    // Lets the pipeline go on; whether its frame was computed (false when it
    // was held for a minute).
    bool release() {
        {
            const std::lock_guard<std::mutex> lock(m_);
            released_ = true;
        }
        cv_.notify_all();
        thread_.join();
        return ok_;
    }

private:
    VideoHost::Stream stream_;
    std::mutex m_;
    std::condition_variable cv_;
    bool held_ = false, released_ = false, ok_ = false;
    std::thread thread_;
};

// Handles run independently: while one pipeline's tile callback waits, another
// pipeline on another thread computes its frames (the waiting callback would
// hold them up for ever if the two shared a lock).
TEST(OpenMpHost, WaitingTileCallbackHoldsUpNoOtherHandle) {
    EXPECT_EQ(inChild([] {
                  VideoHost v;
                  if (!v.loaded()) return false;
                  HeldStream slow(v);
                  VideoHost::Stream fast;
                  const bool fastOk = runStream(v, fast, 3);
                  return slow.release() && fastOk;
              }),
              ChildEnd::kSucceeded);
}

// fork() inside a tile callback and inside the frame source, the child letting
// the call finish; and fork() on one thread while another is inside a tile
// callback, the child starting a pipeline of its own.
TEST(OpenMpHost, VideoChildrenForkedAroundCallbacksWork) {
    EXPECT_EQ(inChild([] {
                  VideoHost v;
                  if (!v.loaded()) return false;
                  bool ok = true;
                  for (int where = 0; where < 2 && ok; ++where) {
                      pid_t child = -1;
                      VideoHost::Stream s;
                      auto forkOnce = [&] {
                          if (child < 0) child = fork();
                          return true;
                      };
                      (where == 0 ? s.onTile : s.onFrame) = forkOnce;
                      const bool done = runStream(v, s, 2);
                      if (child == 0) _exit(done ? 0 : 1);
                      ok = done && child > 0 && awaitChild(child, kDeadline) == ChildEnd::kSucceeded;
                  }
                  if (!ok) return false;

                  HeldStream held(v);
                  std::fflush(nullptr);
                  const pid_t child = fork();
                  if (child == 0) {
                      VideoHost::Stream own;
                      _exit(runStream(v, own, 2) ? 0 : 1);
                  }
                  const bool heldOk = held.release();
                  return heldOk && child > 0 && awaitChild(child, kDeadline) == ChildEnd::kSucceeded;
              }),
              ChildEnd::kSucceeded);
}

}  // namespace
