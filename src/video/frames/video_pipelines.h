// The three video pipelines behind the interface's handles. Each is a fixed graph
// of frames built at creation:
//
//   Rez2XObj    7 source frames -> 2x frame (DependTimes2X, `period`)
//   RezDIObj    7 source frames (5 in the window, 2 spare) -> deinterlaced frame
//               (DependTimesDI, `period`)
//   RezDI2XObj  11 source frames -> 7 deinterlaced frames sharing one
//               DependTimesDI (`period`) -> 2x frame (DependTimes2X, `period` / 2)
//
// Every frame starts uncached with the pipeline's tolerance and three planes
// (input size; 2x frames twice the width and height), allocated at creation and
// filled with video-range black by the first request, before anything reads
// them: creating a pipeline touches none of its frames' memory. Source
// frames start without prefilter (`chromaMedian` 0) although the 2x settings'
// `chromaMedian` starts at 1: the first parameter call hands it on.
//
// proc stores the host's user value into every frame that calls a host callback,
// brings the output frame to the time and, on success, writes it into the
// host's ARGB buffer; its result is the request's status. An exception leaves the
// output frame uncached on its way out.
//
// The parameter members apply the rules of their pipeline: a period > 0 replaces
// the period(s); the 2x noise level is raised to at least 0.5; a change beyond a
// field's tolerance makes the frames computed from it uncached; the values are
// stored whatever they are. The deinterlace settings are converted to the
// frames' record (settingsOf) here, once per parameter call.
#pragma once

#include <memory>

#include "kelvo/kelvo_video.h"
#include "video/frames/depend_times.h"
#include "video/frames/frame_2x.h"
#include "video/frames/frame_di.h"
#include "video/frames/frame_list.h"
#include "video/frames/source_frame.h"

Params2X defaultParams2X();
ParamsDI defaultParamsDI();

// Settings every Init function receives.
struct PipelineSetup {
    FrameSourceFunc source;
    TileProgressFunc progress;
    void* userData;
    int period;
    int tolerance;
    int width;
    int height;
};

// True when frames of width x height (and their 2x frames, work planes and ARGB
// transfer buffers) can be described with the kit's int sizes.
bool pipelineSizeFits(int width, int height);

// Gives the kept work memory of the kit's allocator (the cache of large blocks
// and the per-thread pools of the tiles' planes) back to the system; the
// pipelines do so on ClearCache and once freed.
void releaseWorkMemory();

class VideoPipeline {
public:
    // Runs after the derived pipeline has released its frames.
    virtual ~VideoPipeline() { releaseWorkMemory(); }
    virtual int proc(void* userData, int time, void* pixels, int step, int width, int height) = 0;
    virtual void clearCache() = 0;
};

template <typename T>
class Rez2XObj : public VideoPipeline {
public:
    Params2X params = defaultParams2X();
    DependTimes2X depend;
    FrameList inputs;
    std::unique_ptr<CFrame2XP<T>> output;
    bool planesBlack = false;  // the frames' planes have been filled (first request)

    explicit Rez2XObj(const PipelineSetup& s);
    int proc(void* userData, int time, void* pixels, int step, int width, int height) override;
    void clearCache() override {
        output->invalidate();
        releaseWorkMemory();
    }
    void setParams(int period, Params2X p);
};

template <typename T>
class RezDIObj : public VideoPipeline {
public:
    ParamsDI params = defaultParamsDI();
    SettingsDI settings = settingsOf(params);  // what the frame reads, made from `params`
    DependTimesDI depend;
    FrameList inputs;
    std::unique_ptr<CFrameDIP<T>> output;
    bool planesBlack = false;  // the frames' planes have been filled (first request)

    explicit RezDIObj(const PipelineSetup& s);
    int proc(void* userData, int time, void* pixels, int step, int width, int height) override;
    void clearCache() override {
        output->invalidate();
        releaseWorkMemory();
    }
    void setParams(int period, ParamsDI p);
};

template <typename T>
class RezDI2XObj : public VideoPipeline {
public:
    FrameList inputs;
    ParamsDI paramsDI = defaultParamsDI();
    SettingsDI settingsDI = settingsOf(paramsDI);  // what the deinterlaced frames read
    DependTimesDI dependDI;
    FrameList fields;
    Params2X params2X = defaultParams2X();
    DependTimes2X depend2X;
    std::unique_ptr<CFrame2XP<T>> output;
    bool planesBlack = false;  // the frames' planes have been filled (first request)

    explicit RezDI2XObj(const PipelineSetup& s);
    int proc(void* userData, int time, void* pixels, int step, int width, int height) override;
    void clearCache() override {
        output->invalidate();
        releaseWorkMemory();
    }
    void setParams(int period, ParamsDI di, Params2X p);
};

// The pipeline of a handle type id (KELVO_REZ2X_8U ...), or null for another id.
// Throws MemoryException / std::bad_alloc when memory runs out.
std::unique_ptr<VideoPipeline> makePipeline(int typeId, const PipelineSetup& s);

extern template class Rez2XObj<unsigned char>;
extern template class Rez2XObj<short>;
extern template class RezDIObj<unsigned char>;
extern template class RezDIObj<short>;
extern template class RezDI2XObj<unsigned char>;
extern template class RezDI2XObj<short>;
