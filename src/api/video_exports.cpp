// The video interface: Init, Proc, Param and ClearCache of the three pipelines,
// and the handle functions ObjFree, ObjIsValid and ObjGetId.
//
// No exception leaves these functions: Init releases what it built and returns
// null; Proc returns -1000 with the output frame uncached and the host's buffer
// untouched. Proc refuses a host buffer whose row step cannot hold its rows
// before any frame is computed; a null buffer asks for the computation alone,
// whatever its step. The Rez2X and RezDI2X functions and the handle functions write
// trace records; RezDI's write none.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>

#include "api/video_handles.h"
#include "image/trace.h"
#include "kelvo/kelvo_video.h"

namespace {

// Proc's result for anything the pipeline throws; the same -1000 the image exports give for a
// failure that is not an internal integer error.
constexpr int kInternalFailure = -1000;

// Pointer value as an unsigned long for a %lx trace field.
template <typename P>
unsigned long hexOf(P* p) {
    return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(p));
}

// The same for function pointers, such as the frame source and tile progress callbacks.
template <typename R, typename... A>
unsigned long hexOf(R (*fn)(A...)) {
    return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(fn));
}

// Type id of a pipeline family for a sample type: ids8 for KELVO_VIDEO_8U, ids16 for
// KELVO_VIDEO_16S, and 0 for any other, which initPipeline turns into a null handle before
// anything is built.
int typeIdFor(int ids8, int ids16, int sampleType) {
    return sampleType == KELVO_VIDEO_8U ? ids8 : (sampleType == KELVO_VIDEO_16S ? ids16 : 0);
}

ObjHandle* initPipeline(int typeId, const PipelineSetup& setup) noexcept {
    // The size check comes before construction, so a refused size never reaches makePipeline.
    if (typeId == 0 || !pipelineSizeFits(setup.width, setup.height)) return nullptr;
    try {
        // makePipeline runs first, as the argument. A throw from either call ends in null instead
        // of leaving this noexcept function, which would terminate the process.
        return registerPipeline(typeId, makePipeline(typeId, setup));
    } catch (...) {
        return nullptr;
    }
}

void traceInit(const char* message, FrameSourceFunc source, TileProgressFunc progress, void* userData, int period,
               int tolerance, int width, int height, int sampleType, ObjHandle* handle) {
    if (getTraceMask() == 0) return;
    char text[512];
    // period and tolerance are widened to long to match %ld; the handle, null on failure, is
    // printed as rc.
    std::snprintf(text, sizeof text, "%lx %lx %lx %ld %ld, %d, %d %d rc=%lx", hexOf(source), hexOf(progress),
                  hexOf(userData), static_cast<long>(period), static_cast<long>(tolerance), width, height, sampleType,
                  hexOf(handle));
    traceStr(message, text);
}

void traceProc(const char* message, ObjHandle* handle, void* userData, int time, void* pixels, int step, int width,
               int height, int status) {
    if (getTraceMask() == 0) return;
    char text[512];
    std::snprintf(text, sizeof text, "%lx %lx %ld %lx  %d %d %d - rc=%d", hexOf(handle), hexOf(userData),
                  static_cast<long>(time), hexOf(pixels), step, width, height, status);
    traceStr(message, text);
}

// Completes a Param trace text whose first `used` characters are written with
// the 2x settings and the result, and writes the record.
void traceParams2X(const char* message, char* text, std::size_t size, int used, const Params2X& p, int rc) {
    // A negative used (formatting error) or one at or past size (prefix truncated) restarts at the
    // buffer's start, so the record then holds only the 2x settings. With a 512-byte buffer and
    // used 530, the write begins at text[0].
    if (used < 0 || static_cast<std::size_t>(used) >= size) used = 0;
    std::snprintf(text + used, size - static_cast<std::size_t>(used), "%f %f %f %f %f   %d %d %d %d rc=%d",
                  static_cast<double>(p.noiseLevel), static_cast<double>(p.noiseLevelCosited),
                  static_cast<double>(p.temporalBias), static_cast<double>(p.preSharpen),
                  static_cast<double>(p.postSharpen), p.candidateSlots, p.chromaMedian, p.chromaMode, p.grain, rc);
    traceStr(message, text);
}

ObjHandle* init(int ids8, int ids16, const char* traceMessage, FrameSourceFunc source, TileProgressFunc progress,
                void* userData, int period, int tolerance, int width, int height, int sampleType) {
    // The handle is built before any tracing, so the record can show it, null on failure.
    ObjHandle* handle =
        initPipeline(typeIdFor(ids8, ids16, sampleType), {source, progress, userData, period, tolerance, width, height});
    // RezDI passes a null message and writes no Init record.
    if (traceMessage != nullptr) {
        // A throw while tracing is swallowed, so the built handle still reaches the host instead
        // of being lost.
        try {
            traceInit(traceMessage, source, progress, userData, period, tolerance, width, height, sampleType, handle);
        } catch (...) {
        }
    }
    return handle;
}

// A row step that cannot hold a row of the host's buffer: a negative step
// (bottom-up buffers are not supported), or one shorter than width pixels. A
// null buffer has no rows: its step is never used.
bool stepRefused(int typeId, int ids8, const void* pixels, int step, int width) {
    if (pixels == nullptr) return false;
    if (step < 0) return true;
    // Four samples a pixel: 4 bytes for the 8-bit family, 8 for the 16-bit one. The product is
    // 64-bit, so a large width cannot overflow. For width 1920 the 8-bit step must be at least
    // 7680, and the 16-bit step at least 15360.
    const std::int64_t pixelBytes = typeId == ids8 ? 4 : 8;
    // A width of 0 or less refuses no non-negative step.
    return width > 0 && step < pixelBytes * width;
}

int proc(ObjHandle* handle, int ids8, int ids16, void* userData, int time, void* pixels, int step, int width,
         int height) noexcept {
    // The handle is checked before stepRefused reads its typeId, so a bad handle yields
    // KELVO_VIDEO_BAD_HANDLE even when the step is also wrong.
    VideoPipeline* p = validPipeline(handle, {ids8, ids16});
    if (p == nullptr) return KELVO_VIDEO_BAD_HANDLE;
    if (stepRefused(handle->typeId, ids8, pixels, step, width)) return KELVO_VIDEO_BAD_BUFFER;
    try {
        return p->proc(userData, time, pixels, step, width, height);
    } catch (...) {
        return kInternalFailure;
    }
}

// ClearCache of a pipeline family; the trace record (if any) says whether the
// handle was valid.
void clearCache(ObjHandle* handle, int ids8, int ids16, const char* traceMessage) {
    VideoPipeline* p = validPipeline(handle, {ids8, ids16});
    // Nothing happens for an invalid handle, and the host gets no result either way.
    if (p != nullptr) p->clearCache();
    if (traceMessage != nullptr) traceInt(traceMessage, p != nullptr ? 1 : 0);
}

// The pipeline of a valid handle as its concrete class, or null.
template <template <typename> class Obj>
struct Typed {
    Obj<unsigned char>* p8 = nullptr;
    Obj<short>* p16 = nullptr;
    // Tells a valid handle from a refused one, so a typed result can be tested in an if.
    explicit operator bool() const { return p8 != nullptr || p16 != nullptr; }
};

template <template <typename> class Obj>
Typed<Obj> typed(ObjHandle* handle, int ids8, int ids16) {
    Typed<Obj> t;
    VideoPipeline* p = validPipeline(handle, {ids8, ids16});
    if (p == nullptr) return t;
    // With both ids given to validPipeline, a typeId other than ids8 is taken as ids16's, and the
    // pipeline is cast to the 16-bit class. The static_cast does no run-time check, so it depends
    // on typeId matching the object built.
    if (handle->typeId == ids8)
        t.p8 = static_cast<Obj<unsigned char>*>(p);
    else
        t.p16 = static_cast<Obj<short>*>(p);
    return t;
}

}  // namespace

// ---- Rez2X ---------------------------------------------------------------------------

extern "C" ObjHandle* vkRez2XInit(FrameSourceFunc source, TileProgressFunc progress, void* userData, int32_t period,
                                  int32_t tolerance, int32_t width, int32_t height, int32_t sampleType) {
    return init(KELVO_REZ2X_8U, KELVO_REZ2X_16S, "F: vkRez2XInit", source, progress, userData, period, tolerance,
                width, height, sampleType);
}

extern "C" int32_t vkRez2XProc(ObjHandle* handle, void* userData, int32_t time, void* pixels, int32_t step,
                               int32_t width, int32_t height) {
    // Sample kind of the debug image: 0 (header only) for a refused handle.
    int kind = 0;
    // kind is decided before proc runs, from the handle check alone: 1 for an 8-bit pipeline, 2
    // for a 16-bit one, 0 without a buffer.
    if (validPipeline(handle, {KELVO_REZ2X_8U, KELVO_REZ2X_16S}) != nullptr && pixels != nullptr)
        kind = handle->typeId == KELVO_REZ2X_8U ? 1 : 2;
    const int status = proc(handle, KELVO_REZ2X_8U, KELVO_REZ2X_16S, userData, time, pixels, step, width, height);
    // Only a frame the request wrote is shown: a refused or failed request left
    // the buffer as the host had it, and a refused row step cannot be walked.
    if (status != KELVO_VIDEO_OK) kind = 0;
    // Tracing and the debug image are wrapped, so nothing they throw replaces the status the host
    // gets.
    try {
        traceProc("F: vkRez2XProc - write ppm", handle, userData, time, pixels, step, width, height, status);
        // The host's buffer as a debug image, from its first colour sample.
        const void* first = nullptr;
        // Offset by one sample of the buffer's type: 1 byte for 8-bit, 2 bytes for 16-bit. A null
        // buffer stays null.
        if (pixels != nullptr)
            first = kind == 2 ? static_cast<const void*>(static_cast<const short*>(pixels) + 1)
                              : static_cast<const void*>(static_cast<const unsigned char*>(pixels) + 1);
        // dumpPPM is called whatever the trace mask or status; a non-zero kind only follows a
        // successful request.
        dumpPPM(first, width, height, step, 4, 0, kind);
    } catch (...) {
    }
    return status;
}

extern "C" int32_t vkRez2XParam(ObjHandle* handle, int32_t period, float noiseLevel, float noiseLevelCosited,
                                float temporalBias, float preSharpen, float postSharpen, int32_t candidateSlots,
                                int32_t chromaMedian, int32_t chromaMode, int32_t grain) {
    // Starts as a bad-handle result and becomes OK only when typed finds a Rez2X pipeline.
    int rc = KELVO_VIDEO_BAD_HANDLE;
    // The settings are gathered before the handle is checked, so the trace record shows them even
    // for a refused handle.
    const Params2X p{noiseLevel,     noiseLevelCosited, temporalBias, preSharpen, postSharpen,
                     candidateSlots, chromaMedian,      chromaMode,   grain};
    if (auto t = typed<Rez2XObj>(handle, KELVO_REZ2X_8U, KELVO_REZ2X_16S)) {
        // typed sets only one of p8 and p16, so only one setParams runs.
        if (t.p8) t.p8->setParams(period, p);
        if (t.p16) t.p16->setParams(period, p);
        rc = KELVO_VIDEO_OK;
    }
    if (getTraceMask() != 0) {
        char text[512];
        // The handle and period prefix; traceParams2X appends the rest after the used characters.
        const int used = std::snprintf(text, sizeof text, "%lx %d ", hexOf(handle), period);
        traceParams2X("F: vkRez2XParam", text, sizeof text, used, p, rc);
    }
    return rc;
}

extern "C" void vkRez2XClearCache(ObjHandle* handle) {
    clearCache(handle, KELVO_REZ2X_8U, KELVO_REZ2X_16S, "F: vkRez2XClearCache  =");
}

// ---- RezDI ---------------------------------------------------------------------------

extern "C" ObjHandle* vkRezDIInit(FrameSourceFunc source, TileProgressFunc progress, void* userData, int32_t period,
                                  int32_t tolerance, int32_t width, int32_t height, int32_t sampleType) {
    return init(KELVO_REZDI_8U, KELVO_REZDI_16S, nullptr, source, progress, userData, period, tolerance, width,
                height, sampleType);
}

extern "C" int32_t vkRezDIProc(ObjHandle* handle, void* userData, int32_t time, void* pixels, int32_t step,
                               int32_t width, int32_t height) {
    return proc(handle, KELVO_REZDI_8U, KELVO_REZDI_16S, userData, time, pixels, step, width, height);
}

extern "C" int32_t vkRezDIParam(ObjHandle* handle, int32_t oddFieldFirst, int32_t candidates, float noiseLevel,
                                float baseWeight, float temporalBias, int32_t period) {
    // Unlike the other Param functions, a bad handle returns before the settings are built.
    auto t = typed<RezDIObj>(handle, KELVO_REZDI_8U, KELVO_REZDI_16S);
    if (!t) return KELVO_VIDEO_BAD_HANDLE;
    const ParamsDI p{oddFieldFirst, candidates, noiseLevel, baseWeight, temporalBias};
    if (t.p8) t.p8->setParams(period, p);
    if (t.p16) t.p16->setParams(period, p);
    return KELVO_VIDEO_OK;
}

extern "C" void vkRezDIClearCache(ObjHandle* handle) {
    clearCache(handle, KELVO_REZDI_8U, KELVO_REZDI_16S, nullptr);
}

// ---- RezDI2X -------------------------------------------------------------------------

extern "C" ObjHandle* vkRezDI2XInit(FrameSourceFunc source, TileProgressFunc progress, void* userData,
                                    int32_t period, int32_t tolerance, int32_t width, int32_t height,
                                    int32_t sampleType) {
    return init(KELVO_REZDI2X_8U, KELVO_REZDI2X_16S, "F: vkRezDI2XInit", source, progress, userData, period,
                tolerance, width, height, sampleType);
}

extern "C" int32_t vkRezDI2XProc(ObjHandle* handle, void* userData, int32_t time, void* pixels, int32_t step,
                                 int32_t width, int32_t height) {
    const int status = proc(handle, KELVO_REZDI2X_8U, KELVO_REZDI2X_16S, userData, time, pixels, step, width, height);
    // traceProc runs after proc whatever the status and checks the trace mask itself. This family
    // writes no debug image.
    traceProc("F: vkRezDI2XProc", handle, userData, time, pixels, step, width, height, status);
    return status;
}

extern "C" int32_t vkRezDI2XParam(ObjHandle* handle, int32_t period, int32_t oddFieldFirst, int32_t candidates,
                                  float noiseLevelDI, float baseWeight, float temporalBiasDI, float noiseLevel,
                                  float noiseLevelCosited, float temporalBias, float preSharpen, float postSharpen,
                                  int32_t candidateSlots, int32_t chromaMedian, int32_t chromaMode, int32_t grain) {
    int rc = KELVO_VIDEO_BAD_HANDLE;
    const ParamsDI di{oddFieldFirst, candidates, noiseLevelDI, baseWeight, temporalBiasDI};
    const Params2X p{noiseLevel,     noiseLevelCosited, temporalBias, preSharpen, postSharpen,
                     candidateSlots, chromaMedian,      chromaMode,   grain};
    if (auto t = typed<RezDI2XObj>(handle, KELVO_REZDI2X_8U, KELVO_REZDI2X_16S)) {
        if (t.p8) t.p8->setParams(period, di, p);
        if (t.p16) t.p16->setParams(period, di, p);
        rc = KELVO_VIDEO_OK;
    }
    if (getTraceMask() != 0) {
        // Larger than the 2x buffer, since the prefix also carries the deinterlace settings: field
        // order, candidates and three floats.
        char text[640];
        const int used = std::snprintf(text, sizeof text, "%lx %d %d %d  %f %f %f  ", hexOf(handle), period,
                                       oddFieldFirst, candidates, static_cast<double>(noiseLevelDI),
                                       static_cast<double>(baseWeight), static_cast<double>(temporalBiasDI));
        traceParams2X("F: vkRezDI2XParam", text, sizeof text, used, p, rc);
    }
    return rc;
}

extern "C" void vkRezDI2XClearCache(ObjHandle* handle) {
    clearCache(handle, KELVO_REZDI2X_8U, KELVO_REZDI2X_16S, "F: vkRezDI2XClearCache");
}

// ---- handles -------------------------------------------------------------------------

extern "C" int32_t ObjFree(ObjHandle* handle) {
    int rc = 0;
    try {
        // 1 when releasePipeline reports the handle released, 0 otherwise.
        rc = releasePipeline(handle) ? 1 : 0;
    } catch (...) {
        // A throw during release is recorded with the handle's address and reported as 0, not
        // passed to the host.
        traceHex("F: vkObjFree trapped! data_p=", reinterpret_cast<std::uintptr_t>(handle));
        rc = 0;
    }
    traceInt("F: ObjFree  rc=", rc);
    return rc;
}

extern "C" int32_t ObjIsValid(ObjHandle* handle, int32_t typeId) {
    traceInt("F: ObjIsValid  id=", typeId);
    // The handle's typeId is read only after validPipeline accepts it, since && stops at a failed
    // check. A valid handle whose typeId differs gives 0.
    const int rc = validPipeline(handle) != nullptr && handle->typeId == typeId ? 1 : 0;
    traceInt("F: ObjIsValid  rc=", rc);
    return rc;
}

extern "C" int32_t ObjGetId(ObjHandle* handle) {
    // 0 stands for no valid handle, the same value typeIdFor gives for an unknown sample type.
    const int rc = validPipeline(handle) != nullptr ? handle->typeId : 0;
    traceInt("F: ObjGetId  rc=", rc);
    return rc;
}
