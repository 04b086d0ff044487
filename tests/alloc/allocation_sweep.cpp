// Allocation failure at every point of small calls of each still-image export.
//
// The interposed allocator (failing_allocator.h) numbers the allocations the
// library (and the JPEG library it drives) asks for during one call. A normal
// call gives the count N and the expected output; then, for every k in 1..N, a
// forked child repeats the call with allocation k failing. Each child must
// return the call's success value only with the output of the normal call, any
// other value only from the call's documented failures, and must give back every
// block it counted. Crashes and stray writes end the child (the sanitizer build
// checks every access), which fails the test too.
//
// The first call of a process is swept too: there the library also builds its
// process-wide state (the block cache, the pools' registry, the page arena, the
// idle release), some of it on paths that release memory. Those children are
// forked from a process that has loaded the library but not called it, and may
// keep the blocks the normal first call keeps for the rest of the process, no
// more. The video library's first call (a pipeline made, one frame, released)
// is swept the same way.
//
// The team runtime does not survive fork once its threads run, so the library
// is loaded with a team of one thread; results do not depend on the count.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "alloc/failing_allocator.h"
#include "api/library_host.h"
#include "api/sample_buffer.h"
#include "kelvo/kelvo_video.h"

namespace {

using kelvo_test::LibraryHost;
using kelvo_test::SampleBuffer;

using NoiseFn = int (*)(void*, int, int, int, int, NoiseInfo*);
using Rgb3Fn = int (*)(const KelvoJob*, int, float, float, float, float, float, float, float, float, float, float,
                       float, float, float, float, float, float, float, const NoiseInfo*, float, float, int);
using RgbFn = int (*)(void*, int, int, int, int, int, AllocFunc, FreeFunc, ProgressFunc, void*, float, float, float,
                      float, float, float, float, float, float, float, float, float, float, float, float, float, float,
                      const NoiseInfo*, float, float, int);
using DeJpegFn = int (*)(int, void*, int, int, int, int, unsigned char, int, int, int);
using EdgeFn = int (*)(int, void*, int, int, int, double, double, double, double, double, double, double, int, int,
                       double, double, double, int);

// Failures a call may answer when memory runs out inside it: exhausted memory
// (-1000), a JPEG compressed-data buffer (401 - 1000), a kit vector (108 - 1000),
// transform buffers (107 - 1000, 111 - 1000).
const std::set<int> kMemoryFailures = {-1000, -599, -892, -893, -889};

const NoiseInfo kNoise = {{0.45f, 0.03f, 0.0f, 0.45f, 0.0105f, 0.0f}};

// Picture with edges, gradients and texture, so that every stage has work.
int picture(int x, int y, int c) { return (x * 7 + y * 3 + c * 50 + ((x / 5 + y / 3) % 2) * 60 + (x * y) % 17) % 256; }

void* hostAlloc(std::size_t size, void*) { return std::malloc(size); }
void hostFree(void* block, void*) { std::free(block); }

// One export call on fresh copies of its input: returns its result and leaves
// the bytes it wrote in `out`.
struct SweepCase {
    std::string name;
    int success;             // the result of a call that did its work
    std::set<int> failures;  // documented results of a call that ran out of memory
    std::function<int(std::vector<unsigned char>& out)> call;
};

enum ChildCode { kChildOk = 0, kChildBadResult = 10, kChildWrongOutput = 11, kChildLeak = 12, kChildNoFailure = 13 };

struct SweepFigures {
    long points = 0;     // allocations counted in the normal call
    long completed = 0;  // points at which the call still succeeded
    long reported = 0;   // points at which it answered a failure
    std::vector<std::string> faults;
};

// The normal first call, in a child of the calling process (which stays as it
// was, the library not yet called): its result, output and tally come back
// through a pipe.
struct FirstCall {
    int result = 0;
    kelvo_test::Tally tally;
    std::vector<unsigned char> out;
    bool ok = false;
};

FirstCall firstCallInChild(const SweepCase& c) {
    FirstCall fc;
    int fds[2];
    if (pipe(fds) != 0) return fc;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::vector<unsigned char> out;
        kelvo_test::arm(0);
        const int r = c.call(out);
        const kelvo_test::Tally t = kelvo_test::disarm();
        const long header[4] = {r, t.counted, t.live, static_cast<long>(out.size())};
        bool written = write(fds[1], header, sizeof header) == static_cast<ssize_t>(sizeof header);
        for (std::size_t done = 0; written && done < out.size();) {
            const ssize_t n = write(fds[1], out.data() + done, out.size() - done);
            written = n > 0;
            done += written ? static_cast<std::size_t>(n) : 0;
        }
        _exit(written ? 0 : 1);
    }
    close(fds[1]);
    long header[4] = {};
    bool read_ok = pid > 0 && read(fds[0], header, sizeof header) == static_cast<ssize_t>(sizeof header);
    if (read_ok) {
        fc.out.resize(static_cast<std::size_t>(header[3]));
        for (std::size_t done = 0; read_ok && done < fc.out.size();) {
            const ssize_t n = read(fds[0], fc.out.data() + done, fc.out.size() - done);
            read_ok = n > 0;
            done += read_ok ? static_cast<std::size_t>(n) : 0;
        }
    }
    close(fds[0]);
    int status = 0;
    const bool exited = pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    fc.ok = read_ok && exited;
    fc.result = static_cast<int>(header[0]);
    fc.tally.counted = header[1];
    fc.tally.live = header[2];
    return fc;
}

// firstCall: sweep the process's first call (children forked before the
// library was called, each may keep what the normal first call keeps); else a
// later call (after a warm-up call, nothing may be kept).
SweepFigures sweep(const SweepCase& c, bool firstCall = false) {
    SweepFigures f;
    std::vector<unsigned char> expected;
    kelvo_test::Tally normal;
    if (firstCall) {
        const FirstCall fc = firstCallInChild(c);
        EXPECT_TRUE(fc.ok) << c.name << ": the normal first call did not come back";
        EXPECT_EQ(fc.result, c.success) << c.name << ": normal first call";
        expected = fc.out;
        normal = fc.tally;
    } else {
        std::vector<unsigned char> again;
        EXPECT_EQ(c.call(expected), c.success) << c.name << ": warm-up call";  // one-time set-up happens here
        kelvo_test::arm(0);
        const int rc = c.call(again);
        normal = kelvo_test::disarm();
        EXPECT_EQ(rc, c.success) << c.name;
        EXPECT_EQ(again, expected) << c.name << ": the normal call does not repeat";
        EXPECT_EQ(normal.live, 0) << c.name << ": the normal call keeps blocks";
    }
    EXPECT_GT(normal.counted, 0) << c.name << ": no allocation counted";
    f.points = normal.counted;
    const long mayKeep = firstCall ? normal.live : 0;

    std::fflush(nullptr);
    for (long k = 1; k <= normal.counted; ++k) {
        const pid_t pid = fork();
        if (pid == 0) {
            std::vector<unsigned char> out;
            kelvo_test::arm(k);
            const int r = c.call(out);
            const kelvo_test::Tally t = kelvo_test::disarm();
            int code = kChildOk;
            if (!t.failed)
                code = kChildNoFailure;
            else if (r == c.success)
                code = out == expected ? kChildOk : kChildWrongOutput;
            else if (c.failures.count(r) == 0)
                code = kChildBadResult;
            if (code == kChildOk && t.live > mayKeep) code = kChildLeak;
            if (code != kChildOk)
                std::fprintf(stderr, "%s, allocation %ld failing: result %d, %ld blocks kept\n", c.name.c_str(), k, r,
                             t.live);
            // Result 1 or a failure: the parent counts which.
            _exit(code != kChildOk ? code : (r == c.success ? 0 : 1));
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid) {
            f.faults.push_back("fork failed at " + std::to_string(k));
            break;
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) <= 1) {
            (WEXITSTATUS(status) == 0 ? f.completed : f.reported) += 1;
            continue;
        }
        f.faults.push_back("allocation " + std::to_string(k) + ": " +
                           (WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                              : "signal " + std::to_string(WTERMSIG(status))));
    }
    return f;
}

class AllocationSweep : public ::testing::Test {
protected:
    void SetUp() override { load(KELVO_SO_PATH, "libkelvo.so"); }

    void load(const char* path, const char* name) {
        // One thread: the team runtime must not have started threads before fork.
        setenv("OMP_NUM_THREADS", "1", 1);
        host_ = std::make_unique<LibraryHost>(path);
        ASSERT_TRUE(host_->loaded()) << LibraryHost::error();
        const char* parts[] = {name, "libjpeg.so"};
        ASSERT_GE(kelvo_test::watchObjects(parts, 2), 2);
    }

    template <typename Fn>
    Fn get(const char* name) {
        Fn fn = host_->get<Fn>(name);
        EXPECT_NE(fn, nullptr) << name;
        return fn;
    }

    static void run(const std::vector<SweepCase>& cases, bool firstCall = false) {
        for (const SweepCase& c : cases) {
            const SweepFigures f = sweep(c, firstCall);
            std::printf("%s: %ld allocation points, %ld still done, %ld reported\n", c.name.c_str(), f.points,
                        f.completed, f.reported);
            EXPECT_TRUE(f.faults.empty())
                << c.name << ": " << f.faults.size() << " faults, first " << (f.faults.empty() ? "" : f.faults.front());
            EXPECT_GT(f.reported, 0) << c.name << ": no failure ever reached the result";
        }
    }

    std::unique_ptr<LibraryHost> host_;
};

std::vector<unsigned char> bytesOf(const SampleBuffer& b) {
    const auto* p = b.sixteen ? reinterpret_cast<const unsigned char*>(b.s16.data()) : b.s8.data();
    return std::vector<unsigned char>(p, p + b.size() * (b.sixteen ? 2 : 1));
}

SweepCase noiseCase(NoiseFn measure, int format, int width, int height) {
    return {"vkDenoiseEstNoise format " + std::to_string(format) + ", " + std::to_string(width) + " x " +
                std::to_string(height),
            KELVO_OK, kMemoryFailures, [=](std::vector<unsigned char>& out) {
                SampleBuffer b(format == 3, width, height, 3, 2, picture);
                NoiseInfo info{};
                const int rc = measure(b.data(), format, b.rowStep * (format == 3 ? 2 : 1), b.width, b.height, &info);
                const auto* p = reinterpret_cast<const unsigned char*>(&info);
                out.assign(p, p + sizeof info);
                return rc;
            }};
}

TEST_F(AllocationSweep, NoiseMeasurement) {
    const NoiseFn measure = get<NoiseFn>("vkDenoiseEstNoise");
    run({noiseCase(measure, 1, 40, 24), noiseCase(measure, 3, 40, 24)});
}

// The first call of a process, on an image whose work planes are large enough
// for the cache of large blocks: the cache, the page arena and the idle release
// are set up inside the swept call.
TEST_F(AllocationSweep, FirstNoiseMeasurementOfAProcess) {
    const NoiseFn measure = get<NoiseFn>("vkDenoiseEstNoise");
    run({noiseCase(measure, 1, 400, 300)}, true);
}

TEST_F(AllocationSweep, EnhancementJob) {
    const Rgb3Fn enhance = get<Rgb3Fn>("vkKelvoRgb3");
    struct Setup {
        const char* name;
        int format, width, height, denoiseMode;
        float jpegStrength;
    };
    // 8 bit, one block, non-local denoising and the JPEG stage; 16 bit, two
    // blocks in each pass, bilateral-grid denoising.
    const Setup setups[] = {{"vkKelvoRgb3 8-bit one block, non-local, JPEG", 1, 48, 40, 1, 0.5f},
                            {"vkKelvoRgb3 16-bit two blocks, bilateral", 3, 2000, 6, 0, 0.0f}};
    std::vector<SweepCase> cases;
    for (const Setup& s : setups) {
        cases.push_back({s.name, KELVO_OK, kMemoryFailures, [=](std::vector<unsigned char>& out) {
                             const bool sixteen = s.format == 3;
                             SampleBuffer src(sixteen, s.width, s.height, 3, 2, picture);
                             SampleBuffer dst(sixteen, s.width, s.height, 3, 2, picture);
                             const int bytes = sixteen ? 2 : 1;
                             KelvoJob job{};
                             job.format = s.format;
                             job.src = static_cast<const unsigned char*>(src.data());
                             job.srcStep = src.rowStep * bytes;
                             job.dst = static_cast<unsigned char*>(dst.data());
                             job.dstStep = dst.rowStep * bytes;
                             job.width = s.width;
                             job.height = s.height;
                             job.scale = 1;
                             job.alloc = hostAlloc;
                             job.free = hostFree;
                             const int rc = enhance(&job, 0, 0.3f, 40.0f, 0.3f, 0.3f, 0.0f, 0.0f, 0.08f, 12.0f, 0.9f,
                                                    1.3f, 1.4f, 0.2f, 30.0f, 1.15f, 0.9f, 0.01f, 0.3f, &kNoise, 0.3f,
                                                    s.jpegStrength, s.denoiseMode);
                             out = bytesOf(dst);
                             return rc;
                         }});
    }
    run(cases);
}

TEST_F(AllocationSweep, InPlaceEnhancement) {
    const RgbFn enhance = get<RgbFn>("vkKelvoRgb");
    struct Setup {
        const char* name;
        int format, width, height, denoiseMode;
        float jpegStrength;
    };
    // 8 bit (four samples a pixel) in one piece with non-local denoising and the
    // JPEG stage; 16 bit in two tiles with bilateral-grid denoising.
    const Setup setups[] = {{"vkKelvoRgb 8-bit one piece, non-local, JPEG", 5, 48, 40, 1, 0.5f},
                            {"vkKelvoRgb 16-bit two tiles, bilateral", 6, 2304, 4, 0, 0.0f}};
    std::vector<SweepCase> cases;
    for (const Setup& s : setups) {
        std::set<int> failures = kMemoryFailures;
        failures.insert(-1);  // the kit could not supply an accumulation plane
        cases.push_back({s.name, KELVO_OK, failures, [=](std::vector<unsigned char>& out) {
                             SampleBuffer b(s.format == 6, s.width, s.height, 4, 2, picture);
                             const int step = b.rowStep * (b.sixteen ? 2 : 1);
                             const int rc = enhance(b.data(), s.format, step, s.width, s.height, 1, nullptr, nullptr,
                                                    nullptr, nullptr, 0.3f, 40.0f, 0.3f, 0.3f, 0.0f, 0.0f, 0.08f, 12.0f,
                                                    0.9f, 1.3f, 1.4f, 0.2f, 30.0f, 1.15f, 0.9f, 0.01f, 0.3f, &kNoise,
                                                    0.3f, s.jpegStrength, s.denoiseMode);
                             out = bytesOf(b);
                             return rc;
                         }});
    }
    run(cases);
}

TEST_F(AllocationSweep, JpegArtefactRemoval) {
    const DeJpegFn removal = get<DeJpegFn>("vkDeJpeg");
    std::vector<SweepCase> cases;
    for (const bool sixteen : {false, true}) {
        cases.push_back({std::string("vkDeJpeg ") + (sixteen ? "16-bit" : "8-bit"), 16, kMemoryFailures,
                         [=](std::vector<unsigned char>& out) {
                             SampleBuffer b(sixteen, 21, 13, 3, 2, picture);
                             const int rc = removal(sixteen ? 1 : 0, b.data(), 3, b.rowStep, 21, 13, 60, 1, 2, 0);
                             out = bytesOf(b);
                             return rc;
                         }});
    }
    run(cases);
}

TEST_F(AllocationSweep, EdgeEnhancement) {
    const EdgeFn sharpen = get<EdgeFn>("vkYUVEdgeRGB");
    std::vector<SweepCase> cases;
    for (const bool sixteen : {false, true}) {
        cases.push_back({std::string("vkYUVEdgeRGB ") + (sixteen ? "16-bit" : "8-bit"), KELVO_OK, kMemoryFailures,
                         [=](std::vector<unsigned char>& out) {
                             SampleBuffer b(sixteen, 23, 17, 3, 3, picture);
                             const int rc = sharpen(sixteen ? 1 : 0, b.data(), b.rowStep, 23, 17, 2.0, 0.001, 1.5, 1.5,
                                                    3.0, 1.0, 1.0, 0, 0, 1.5, 1.5, 0.01, 0);
                             out = bytesOf(b);
                             return rc;
                         }});
    }
    run(cases);
}

// The video library's first call of a process: a pipeline made, one frame
// requested (its tiles' work planes cycle through the thread's block pool,
// whose first kept bytes start the idle release), the pipeline released. A
// call that runs out of memory answers with no handle or KELVO_VIDEO_FAILURE.
using VideoInitFn = ObjHandle* (*)(FrameSourceFunc, TileProgressFunc, void*, int32_t, int32_t, int32_t, int32_t,
                                   int32_t);
using VideoProcFn = int32_t (*)(ObjHandle*, void*, int32_t, void*, int32_t, int32_t, int32_t);
using VideoFreeFn = int32_t (*)(ObjHandle*);

constexpr int kNoHandle = -1;       // the Init function answered no handle
constexpr int kHandleKept = -2;     // ObjFree did not release the handle

int videoSource(void*, int32_t time, void* buffer, int32_t step, int32_t w, int32_t h, int32_t* kind) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                static_cast<unsigned char*>(buffer)[static_cast<std::ptrdiff_t>(y) * step + 4 * x + c] =
                    static_cast<unsigned char>(picture(x + time / 40, y, c));
    *kind = 1;
    return 0;
}

class VideoAllocationSweep : public AllocationSweep {
protected:
    void SetUp() override { load(KELVO_VIDEO_SO_PATH, "libkelvo_video.so"); }
};

TEST_F(VideoAllocationSweep, FirstFrameOfAProcess) {
    struct Setup {
        const char* name;
        const char* init;
        const char* proc;
        int scale;
    };
    const Setup setups[] = {{"vkRezDIProc first frame", "vkRezDIInit", "vkRezDIProc", 1},
                            {"vkRez2XProc first frame", "vkRez2XInit", "vkRez2XProc", 2}};
    const VideoFreeFn release = get<VideoFreeFn>("ObjFree");
    std::vector<SweepCase> cases;
    for (const Setup& s : setups) {
        const VideoInitFn init = get<VideoInitFn>(s.init);
        const VideoProcFn proc = get<VideoProcFn>(s.proc);
        cases.push_back({s.name, KELVO_VIDEO_OK, {KELVO_VIDEO_FAILURE, kNoHandle}, [=](std::vector<unsigned char>& out) {
                             constexpr int w = 48, h = 32;
                             ObjHandle* handle = init(videoSource, nullptr, nullptr, 40, 0, w, h, KELVO_VIDEO_8U);
                             if (handle == nullptr) return kNoHandle;
                             const int ow = s.scale * w, oh = s.scale * h;
                             out.assign(static_cast<std::size_t>(4) * ow * oh, 7);
                             const int rc = proc(handle, nullptr, 400, out.data(), 4 * ow, ow, oh);
                             return release(handle) == 1 ? rc : kHandleKept;
                         }});
    }
    run(cases, true);
}

// A format a call does not process is answered before anything is sized or
// allocated (by the library or through the host's alloc), however large the
// image claims to be; nothing in the (tiny) buffers is touched.
struct HostCounts {
    int allocs = 0, progress = 0;
};
void* countingAlloc(std::size_t size, void* user) {
    ++static_cast<HostCounts*>(user)->allocs;
    return std::malloc(size);
}
int countingProgress(int, int, void* user) {
    ++static_cast<HostCounts*>(user)->progress;
    return 1;
}

TEST_F(AllocationSweep, FormatsNotProcessedAllocateNothing) {
    const Rgb3Fn enhance3 = get<Rgb3Fn>("vkKelvoRgb3");
    const RgbFn enhance = get<RgbFn>("vkKelvoRgb");
    const NoiseFn measure = get<NoiseFn>("vkDenoiseEstNoise");
    constexpr int kHuge = 1 << 20;  // a million pixels each way
    for (const int format : {0, 2, 4, 7, -1}) {
        SCOPED_TRACE(format);
        std::vector<unsigned char> src(16, 0x5A), dst(16, 0xA5);
        HostCounts counts;
        KelvoJob job{};
        job.format = format;
        job.src = src.data();
        job.srcStep = 3;
        job.dst = dst.data();
        job.dstStep = 3;
        job.width = kHuge;
        job.height = kHuge;
        job.scale = 1;
        job.alloc = countingAlloc;
        job.free = hostFree;
        job.progress = countingProgress;
        job.user = &counts;
        kelvo_test::arm(0);
        const int rc3 = enhance3(&job, 0, 0.3f, 40.0f, 0.3f, 0.3f, 0.0f, 0.0f, 0.08f, 12.0f, 0.9f, 1.3f, 1.4f, 0.2f,
                                 30.0f, 1.15f, 0.9f, 0.01f, 0.3f, &kNoise, 0.3f, 0.5f, 1);
        const kelvo_test::Tally t3 = kelvo_test::disarm();
        EXPECT_EQ(rc3, KELVO_OK);
        EXPECT_EQ(t3.counted, 0);
        EXPECT_EQ(counts.allocs, 0);
        EXPECT_EQ(counts.progress, 0);
        EXPECT_EQ(dst, std::vector<unsigned char>(16, 0xA5));

        kelvo_test::arm(0);
        const int rc = enhance(dst.data(), format, 3, kHuge, kHuge, 1, countingAlloc, hostFree, countingProgress,
                               &counts, 0.3f, 40.0f, 0.3f, 0.3f, 0.0f, 0.0f, 0.08f, 12.0f, 0.9f, 1.3f, 1.4f, 0.2f,
                               30.0f, 1.15f, 0.9f, 0.01f, 0.3f, &kNoise, 0.3f, 0.5f, 1);
        const kelvo_test::Tally t = kelvo_test::disarm();
        EXPECT_EQ(rc, KELVO_ERR_FORMAT);
        EXPECT_EQ(t.counted, 0);
        EXPECT_EQ(counts.allocs, 0);
        EXPECT_EQ(counts.progress, 1);  // (1, 100) comes first
        EXPECT_EQ(dst, std::vector<unsigned char>(16, 0xA5));

        NoiseInfo info{};
        kelvo_test::arm(0);
        EXPECT_EQ(measure(src.data(), format, 3, kHuge, kHuge, &info), KELVO_ERR_FORMAT);
        EXPECT_EQ(kelvo_test::disarm().counted, 0);
    }
}

}  // namespace
