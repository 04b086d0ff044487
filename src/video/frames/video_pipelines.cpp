#include "video/frames/video_pipelines.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "kit/kit_block_cache.h"
#include "kit/kit_block_pool.h"

namespace {

constexpr int k2XWindow = 7;
constexpr int kDIWindow = 5;
constexpr int kRezDISources = 7;     // five for the window, two spare
constexpr int kRezDI2XSources = 11;  // the windows of seven deinterlaced frames
constexpr int kRezDI2XFields = 7;

// A float setting counts as changed beyond its tolerance, an int at all.
bool moved(float now, float stored, double tolerance) { return std::fabs(now - stored) > tolerance; }

bool changed2X(const Params2X& now, const Params2X& stored) {
    return moved(now.noiseLevel, stored.noiseLevel, 0.1) ||
           moved(now.noiseLevelCosited, stored.noiseLevelCosited, 0.1) ||
           moved(now.temporalBias, stored.temporalBias, 0.05) || moved(now.preSharpen, stored.preSharpen, 0.02) ||
           moved(now.postSharpen, stored.postSharpen, 0.02) || now.candidateSlots != stored.candidateSlots ||
           now.chromaMode != stored.chromaMode || now.grain != stored.grain;
}

bool changedDI(const ParamsDI& now, const ParamsDI& stored) {
    return now.oddFieldFirst != stored.oddFieldFirst || now.candidates != stored.candidates ||
           moved(now.noiseLevel, stored.noiseLevel, 0.05) || moved(now.baseWeight, stored.baseWeight, 0.01) ||
           moved(now.temporalBias, stored.temporalBias, 0.05);
}

// The 2x noise level is never below 0.5.
Params2X raisedNoise(Params2X p) {
    if (p.noiseLevel < 0.5f) p.noiseLevel = 0.5f;
    return p;
}

template <typename T>
CFrameYUVfromARGB<T>& sourceAt(const FrameList& list, int i) {
    return static_cast<CFrameYUVfromARGB<T>&>(*list[i]);
}

// Appends n source frames (their planes not yet allocated) to the list.
template <typename T>
void addSources(FrameList& list, int n, const PipelineSetup& s) {
    for (int i = 0; i < n; ++i) list.add(std::make_unique<CFrameYUVfromARGB<T>>(s.tolerance, s.source, s.userData));
}

// The frames of a pipeline: `output` first (the largest), then every frame of the lists.
template <typename T>
std::vector<CFrameP<T>*> pipelineFrames(CFrameP<T>& output, std::initializer_list<const FrameList*> lists) {
    std::vector<CFrameP<T>*> frames{&output};
    for (const FrameList* list : lists)
        for (int i = 0; i < list->count; ++i) frames.push_back(static_cast<CFrameP<T>*>((*list)[i]));
    return frames;
}

// Allocates the planes of a pipeline's frames: `output` at outputScale times the
// input size, the frames of the lists at the input size. Their memory is not
// touched here: blackenOnce fills it at the first request.
template <typename T>
void allocatePipelinePlanes(CFrameP<T>& output, int outputScale, std::initializer_list<const FrameList*> lists,
                            const PipelineSetup& s) {
    std::vector<FramePlanesSize<T>> frames;
    for (CFrameP<T>* f : pipelineFrames(output, lists)) {
        const int scale = f == &output ? outputScale : 1;
        frames.push_back({f, scale * s.width, scale * s.height});
    }
    allocateFramePlanes(frames.data(), static_cast<int>(frames.size()));
}

// Fills the planes of a pipeline's frames with black before its first request
// reads any of them, so that no frame ever delivers or reads memory it has not
// written; `done` is then set.
template <typename T>
void blackenOnce(bool& done, CFrameP<T>& output, std::initializer_list<const FrameList*> lists) {
    if (done) return;
    const std::vector<CFrameP<T>*> frames = pipelineFrames(output, lists);
    fillPlanesBlackOnTeam(frames.data(), static_cast<int>(frames.size()));
    done = true;
}

template <typename T>
void setSourceUser(const FrameList& list, void* userData) {
    for (int i = 0; i < list.count; ++i) sourceAt<T>(list, i).userData = userData;
}

template <typename T>
void setSourcePrefilter(const FrameList& list, int chromaMedian, int interlaced) {
    for (int i = 0; i < list.count; ++i) {
        auto& f = sourceAt<T>(list, i);
        f.chromaMedian = chromaMedian;
        f.interlaced = interlaced;
    }
}

// Grain of the delivered frame: 16-bit samples take it x 128 (wrapping, as the
// noise takes the low 16 bits).
template <typename T>
int grainFor(int grain) {
    if constexpr (sizeof(T) == 1) {
        return grain;
    } else {
        return static_cast<int>(static_cast<unsigned int>(grain) * 128u);
    }
}

// Brings the output frame to `time` and delivers it; the output frame is left
// uncached when an exception passes.
template <typename T>
int deliver(CFrameP<T>& output, int time, void* pixels, int step, int width, int height, int grain) {
    // The frame computations cycle their work planes through the pools.
    const BlockPoolScope pool;
    try {
        const int status = output.computeAt(time);
        if (status == KELVO_VIDEO_OK) output.convertARGB(pixels, step, width, height, 1, grain);
        return status;
    } catch (...) {
        output.time = kNothingCached;
        throw;
    }
}

}  // namespace

Params2X defaultParams2X() { return Params2X{4.0f, 0.0f, 0.65f, 1.1f, 1.1f, 3, 1, 0, 0}; }

ParamsDI defaultParamsDI() { return ParamsDI{1, 2, 4.0f, 0.03f, 0.65f}; }

bool pipelineSizeFits(int width, int height) {
    if (width <= 0 || height <= 0) return false;
    const std::int64_t w = width, h = height;
    // ARGB rows of 16-bit pixels, 2x rows, three-plane blocks of 2x planes, and
    // 2x planes whose sample count fits an int.
    return 8 * w <= INT_MAX - 64 && 6 * h <= INT_MAX && 4 * w * h <= INT_MAX;
}

// ---- Rez2X -------------------------------------------------------------------------

template <typename T>
Rez2XObj<T>::Rez2XObj(const PipelineSetup& s) : depend(s.period, k2XWindow) {
    addSources<T>(inputs, k2XWindow, s);
    output = std::make_unique<CFrame2XP<T>>(s.tolerance, &inputs, &depend, &params, s.progress, s.userData);
    allocatePipelinePlanes<T>(*output, 2, {&inputs}, s);
}

template <typename T>
int Rez2XObj<T>::proc(void* userData, int time, void* pixels, int step, int width, int height) {
    blackenOnce<T>(planesBlack, *output, {&inputs});
    setSourceUser<T>(inputs, userData);
    output->userData = userData;
    return deliver<T>(*output, time, pixels, step, width, height, grainFor<T>(params.grain));
}

template <typename T>
void Rez2XObj<T>::setParams(int period, Params2X p) {
    if (period > 0) depend.period = period;
    p = raisedNoise(p);
    if (changed2X(p, params)) output->time = kNothingCached;
    if (p.chromaMedian != params.chromaMedian)
        for (int i = 0; i < inputs.count; ++i) inputs[i]->time = kNothingCached;
    params = p;
    setSourcePrefilter<T>(inputs, p.chromaMedian, 0);
}

// ---- RezDI -------------------------------------------------------------------------

template <typename T>
RezDIObj<T>::RezDIObj(const PipelineSetup& s) : depend(s.period, kDIWindow) {
    addSources<T>(inputs, kRezDISources, s);
    output = std::make_unique<CFrameDIP<T>>(s.tolerance, &inputs, &depend, &settings, s.progress, s.userData);
    allocatePipelinePlanes<T>(*output, 1, {&inputs}, s);
}

template <typename T>
int RezDIObj<T>::proc(void* userData, int time, void* pixels, int step, int width, int height) {
    blackenOnce<T>(planesBlack, *output, {&inputs});
    setSourceUser<T>(inputs, userData);
    output->userData = userData;
    return deliver<T>(*output, time, pixels, step, width, height, 0);
}

template <typename T>
void RezDIObj<T>::setParams(int period, ParamsDI p) {
    if (period > 0) depend.period = period;
    if (changedDI(p, params)) output->time = kNothingCached;
    params = p;
    settings = settingsOf(p);
}

// ---- RezDI2X -----------------------------------------------------------------------

template <typename T>
RezDI2XObj<T>::RezDI2XObj(const PipelineSetup& s) : dependDI(s.period, kDIWindow), depend2X(s.period / 2, k2XWindow) {
    addSources<T>(inputs, kRezDI2XSources, s);
    for (int i = 0; i < kRezDI2XFields; ++i)
        fields.add(std::make_unique<CFrameDIP<T>>(s.tolerance, &inputs, &dependDI, &settingsDI, s.progress,
                                                  s.userData));
    output = std::make_unique<CFrame2XP<T>>(s.tolerance, &fields, &depend2X, &params2X, s.progress, s.userData);
    allocatePipelinePlanes<T>(*output, 2, {&inputs, &fields}, s);
}

template <typename T>
int RezDI2XObj<T>::proc(void* userData, int time, void* pixels, int step, int width, int height) {
    blackenOnce<T>(planesBlack, *output, {&inputs, &fields});
    setSourceUser<T>(inputs, userData);
    for (int i = 0; i < fields.count; ++i) static_cast<CFrameDIP<T>&>(*fields[i]).userData = userData;
    output->userData = userData;
    return deliver<T>(*output, time, pixels, step, width, height, grainFor<T>(params2X.grain));
}

template <typename T>
void RezDI2XObj<T>::setParams(int period, ParamsDI di, Params2X p) {
    if (period > 0) {
        dependDI.period = period;
        depend2X.period = period / 2;
    }
    p = raisedNoise(p);
    if (changed2X(p, params2X)) output->time = kNothingCached;
    if (changedDI(di, paramsDI)) {
        for (int i = 0; i < fields.count; ++i) fields[i]->time = kNothingCached;
        output->time = kNothingCached;
    }
    // The prefilter changes every source frame, and through them everything.
    if (p.chromaMedian != params2X.chromaMedian) output->invalidate();
    paramsDI = di;
    settingsDI = settingsOf(di);
    params2X = p;
    setSourcePrefilter<T>(inputs, p.chromaMedian, 1);
}

void releaseWorkMemory() { blockCacheRelease(); }

// ---- creation ----------------------------------------------------------------------

std::unique_ptr<VideoPipeline> makePipeline(int typeId, const PipelineSetup& s) {
    switch (typeId) {
        case KELVO_REZ2X_8U: return std::make_unique<Rez2XObj<unsigned char>>(s);
        case KELVO_REZ2X_16S: return std::make_unique<Rez2XObj<short>>(s);
        case KELVO_REZDI_8U: return std::make_unique<RezDIObj<unsigned char>>(s);
        case KELVO_REZDI_16S: return std::make_unique<RezDIObj<short>>(s);
        case KELVO_REZDI2X_8U: return std::make_unique<RezDI2XObj<unsigned char>>(s);
        case KELVO_REZDI2X_16S: return std::make_unique<RezDI2XObj<short>>(s);
        default: return nullptr;
    }
}

template class Rez2XObj<unsigned char>;
template class Rez2XObj<short>;
template class RezDIObj<unsigned char>;
template class RezDIObj<short>;
template class RezDI2XObj<unsigned char>;
template class RezDI2XObj<short>;
