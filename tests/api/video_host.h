// A host of libkelvo_video.so for the tests of the video interface: the library
// is loaded with dlopen and its exports resolved by name. A logging, counting
// frame source (a picture per time, an answer per time) and a counting tile
// progress callback show what each request pulls; HostFrame is an ARGB buffer
// of the host whose alpha samples carry a pattern that must survive.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "api/library_host.h"
#include "kelvo/kelvo_video.h"

namespace kelvo_test {

using InitFn = ObjHandle* (*)(FrameSourceFunc, TileProgressFunc, void*, int32_t, int32_t, int32_t, int32_t, int32_t);
using ProcFn = int32_t (*)(ObjHandle*, void*, int32_t, void*, int32_t, int32_t, int32_t);
using Rez2XParamFn = int32_t (*)(ObjHandle*, int32_t, float, float, float, float, float, int32_t, int32_t, int32_t,
                                 int32_t);
using RezDIParamFn = int32_t (*)(ObjHandle*, int32_t, int32_t, float, float, float, int32_t);
using RezDI2XParamFn = int32_t (*)(ObjHandle*, int32_t, int32_t, int32_t, float, float, float, float, float, float,
                                   float, float, int32_t, int32_t, int32_t, int32_t);
using ClearFn = void (*)(ObjHandle*);
using FreeFn = int32_t (*)(ObjHandle*);
using IsValidFn = int32_t (*)(ObjHandle*, int32_t);
using SetupFn = int (*)(int, const char*);

// What the frame source saw and how it answers; it is also the user value of
// the requests, so the tile progress callback counts into it too.
struct SourceLog {
    struct Call {
        void* user;
        int time;
        void* buffer;
        int step, width, height;
        bool kindGiven;
    };
    std::vector<Call> calls;
    int answer = 0;                       // answer for every time ...
    std::function<int(int)> answerFor;    // ... unless this gives one per time
    int kind = 1;                         // the kind the source reports
    bool sixteen = false;                 // the buffer holds 16-bit samples
    // Colour sample c (0 R, 1 G, 2 B) of pixel (x, y) of the frame at `time`, in
    // 8-bit units (x 128 into 16-bit buffers). Unset: every byte of the buffer 90.
    std::function<int(int time, int x, int y, int c)> picture;

    int progressCalls = 0;
    int progressAnswer = 0;  // answered on ask number stopAt (counted from 1) ...
    int stopAt = 0;          // ... and after it; 0: always 0

    std::vector<int> times() const {
        std::vector<int> t;
        for (const Call& c : calls) t.push_back(c.time);
        return t;
    }
};

inline int frameSource(void* user, int32_t time, void* buffer, int32_t step, int32_t w, int32_t h, int32_t* kind) {
    auto& log = *static_cast<SourceLog*>(user);
    log.calls.push_back({user, time, buffer, step, w, h, kind != nullptr});
    auto* bytes = static_cast<unsigned char*>(buffer);
    for (int y = 0; y < h; ++y) {
        unsigned char* row = bytes + static_cast<std::ptrdiff_t>(y) * step;
        if (!log.picture) {
            for (int i = 0; i < (log.sixteen ? 8 : 4) * w; ++i) row[i] = 90;
            continue;
        }
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const int v = log.picture(time, x, y, c);
                if (log.sixteen)
                    reinterpret_cast<std::uint16_t*>(row)[4 * x + 1 + c] = static_cast<std::uint16_t>(v * 128);
                else
                    row[4 * x + 1 + c] = static_cast<unsigned char>(v);
            }
    }
    *kind = log.kind;
    return log.answerFor ? log.answerFor(time) : log.answer;
}

inline int tileProgress(void* user) {
    auto& log = *static_cast<SourceLog*>(user);
    ++log.progressCalls;
    return log.stopAt != 0 && log.progressCalls >= log.stopAt ? log.progressAnswer : 0;
}

// The host's ARGB buffer of a request: width x height pixels of four 8-bit or
// 16-bit samples, rows padded by three pixels. Sample 0 of every pixel and the
// padding hold a pattern that a request must leave alone.
struct HostFrame {
    bool sixteen;
    int width, height, rowSamples;
    std::vector<std::uint16_t> s16;
    std::vector<std::uint8_t> s8;

    HostFrame(bool sixteenBit, int w, int h) : sixteen(sixteenBit), width(w), height(h), rowSamples(4 * w + 12) {
        const std::size_t n = static_cast<std::size_t>(rowSamples) * h;
        if (sixteen)
            s16.resize(n);
        else
            s8.resize(n);
        for (std::size_t i = 0; i < n; ++i) put(i, static_cast<unsigned>((i * 37 + 11) % 251));
    }
    void* data() { return sixteen ? static_cast<void*>(s16.data()) : static_cast<void*>(s8.data()); }
    int step() const { return rowSamples * (sixteen ? 2 : 1); }
    std::size_t size() const { return sixteen ? s16.size() : s8.size(); }
    unsigned get(std::size_t i) const { return sixteen ? s16[i] : s8[i]; }
    void put(std::size_t i, unsigned v) {
        if (sixteen)
            s16[i] = static_cast<std::uint16_t>(v);
        else
            s8[i] = static_cast<std::uint8_t>(v);
    }
    std::size_t index(int x, int y, int c) const {
        return static_cast<std::size_t>(y) * rowSamples + static_cast<std::size_t>(x) * 4 + c;
    }
    // Colour sample c (1 R, 2 G, 3 B) of pixel (x, y).
    unsigned at(int x, int y, int c) const { return get(index(x, y, c)); }
    // True while sample 0 of every pixel and the row padding hold the pattern.
    bool untouchedOutsideColour() const {
        for (std::size_t i = 0; i < size(); ++i) {
            const std::size_t inRow = i % rowSamples;
            const bool colour = inRow < static_cast<std::size_t>(4 * width) && inRow % 4 != 0;
            if (!colour && get(i) != (i * 37 + 11) % 251) return false;
        }
        return true;
    }
    bool operator==(const HostFrame& o) const { return s8 == o.s8 && s16 == o.s16; }
};

// Source and progress calls of one request.
struct Calls {
    int source = 0, progress = 0;
    bool operator==(const Calls&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Calls& c) {
    return os << c.source << "/" << c.progress;
}

// The exports of libkelvo_video.so, resolved once per test.
class VideoHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host_.loaded()) << LibraryHost::error();
        resolve(rez2XInit, "vkRez2XInit");
        resolve(rezDIInit, "vkRezDIInit");
        resolve(rezDI2XInit, "vkRezDI2XInit");
        resolve(rez2XProc, "vkRez2XProc");
        resolve(rezDIProc, "vkRezDIProc");
        resolve(rezDI2XProc, "vkRezDI2XProc");
        resolve(rez2XParam, "vkRez2XParam");
        resolve(rezDIParam, "vkRezDIParam");
        resolve(rezDI2XParam, "vkRezDI2XParam");
        resolve(rez2XClear, "vkRez2XClearCache");
        resolve(rezDIClear, "vkRezDIClearCache");
        resolve(rezDI2XClear, "vkRezDI2XClearCache");
        resolve(objFree, "ObjFree");
        resolve(objIsValid, "ObjIsValid");
        resolve(objGetId, "ObjGetId");
        resolve(setupLib, "vkSetupLib");
    }

    template <typename Fn>
    void resolve(Fn& fn, const char* name) {
        fn = host_.get<Fn>(name);
        ASSERT_NE(fn, nullptr) << name;
    }

    // Default settings through each Param function.
    int rez2XDefaults(ObjHandle* h, int period = 0, int chromaMedian = 1) {
        return rez2XParam(h, period, 4.0f, 0.0f, 0.65f, 1.1f, 1.1f, 3, chromaMedian, 0, 0);
    }
    int rezDIDefaults(ObjHandle* h, int period = 0) { return rezDIParam(h, 1, 2, 4.0f, 0.03f, 0.65f, period); }
    int rezDI2XDefaults(ObjHandle* h, int period = 0) {
        return rezDI2XParam(h, period, 1, 2, 4.0f, 0.03f, 0.65f, 4.0f, 0.0f, 0.65f, 1.1f, 1.1f, 3, 1, 0, 0);
    }

    // One request into `frame`: its status, and the calls it made into `calls`.
    static int request(ProcFn proc, ObjHandle* h, SourceLog& log, int time, HostFrame& frame, Calls* calls = nullptr) {
        const std::size_t sourceBefore = log.calls.size();
        const int progressBefore = log.progressCalls;
        const int status = proc(h, &log, time, frame.data(), frame.step(), frame.width, frame.height);
        if (calls != nullptr)
            *calls = {static_cast<int>(log.calls.size() - sourceBefore), log.progressCalls - progressBefore};
        return status;
    }

    LibraryHost host_{KELVO_VIDEO_SO_PATH};

public:
    InitFn rez2XInit = nullptr, rezDIInit = nullptr, rezDI2XInit = nullptr;
    ProcFn rez2XProc = nullptr, rezDIProc = nullptr, rezDI2XProc = nullptr;
    Rez2XParamFn rez2XParam = nullptr;
    RezDIParamFn rezDIParam = nullptr;
    RezDI2XParamFn rezDI2XParam = nullptr;
    ClearFn rez2XClear = nullptr, rezDIClear = nullptr, rezDI2XClear = nullptr;
    FreeFn objFree = nullptr, objGetId = nullptr;
    IsValidFn objIsValid = nullptr;
    SetupFn setupLib = nullptr;
};

}  // namespace kelvo_test
