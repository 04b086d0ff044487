// The pipeline objects: their frame graphs as built, and the parameter rules
// (what is stored, what each change makes uncached).
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "video/frames/video_pipelines.h"

namespace {

// Builds a setup with no frame source, so every request in these tests fails with
// KELVO_VIDEO_NO_SOURCE. The last two values are the frame size: the 2x output below is 12 wide
// and 8 high, and the deinterlace output is 6 wide.
PipelineSetup setup(int period) { return PipelineSetup{nullptr, nullptr, nullptr, period, 0, 6, 4}; }

// Marks every frame of a list as holding a result.
void cacheAll(const FrameList& list, int time) {
    // Any time other than kNothingCached counts as a held result, so the value only has to differ
    // from that marker.
    for (int i = 0; i < list.count; ++i) list[i]->time = time;
}

// True for an empty list as well, since the loop never runs.
bool allUncached(const FrameList& list) {
    for (int i = 0; i < list.count; ++i)
        if (list[i]->time != kNothingCached) return false;
    return true;
}

// Also true for an empty list, so for a list of count 0 this and allUncached both hold. For a
// non-empty list that is partly cached, both are false, which is what lets the tests tell "all
// dropped" from "some dropped".
bool noneUncached(const FrameList& list) {
    for (int i = 0; i < list.count; ++i)
        if (list[i]->time == kNothingCached) return false;
    return true;
}

TEST(VideoPipelines, GraphsAsBuilt) {
    Rez2XObj<unsigned char> r2(setup(10));
    // The output frame reads the source list and the parameters through pointers into the pipeline
    // object, so it sees every later setParams without being rebuilt.
    EXPECT_EQ(r2.inputs.count, 7);
    EXPECT_EQ(r2.depend.period, 10);
    EXPECT_EQ(r2.output->inputs, &r2.inputs);
    EXPECT_EQ(r2.output->params, &r2.params);
    // Both luma and chroma planes of the output double the 6x4 source: plane 2 is 8 high, so
    // chroma is kept at full resolution.
    EXPECT_EQ(r2.output->planes[0].width, 12);
    EXPECT_EQ(r2.output->planes[2].height, 8);
    EXPECT_EQ(r2.output->withChroma, 1);
    EXPECT_EQ(r2.params.chromaMedian, 1);
    // The pipeline stores chromaMedian 1, while its source frames still hold 0 after construction.
    EXPECT_EQ(static_cast<CFrameYUVfromARGB<unsigned char>*>(r2.inputs[0])->chromaMedian, 0);

    RezDIObj<short> di(setup(8));
    EXPECT_EQ(di.inputs.count, 7);
    EXPECT_EQ(di.depend.count, 5);
    EXPECT_EQ(di.output->planes[0].width, 6);

    RezDI2XObj<unsigned char> d2(setup(41));
    EXPECT_EQ(d2.inputs.count, 11);
    EXPECT_EQ(d2.fields.count, 7);
    EXPECT_EQ(d2.dependDI.period, 41);
    // The 2x stage runs on fields, so its period is half the frame period rounded down: 41 gives
    // 20.
    EXPECT_EQ(d2.depend2X.period, 20);
    EXPECT_EQ(d2.fields[6]->inputs, &d2.inputs);
    EXPECT_EQ(d2.fields[6]->depend, &d2.dependDI);
    EXPECT_EQ(d2.output->inputs, &d2.fields);
    EXPECT_EQ(d2.output->planes[0].width, 12);
}

// Every plane of every frame is allocated at its frame's size and, once the
// pipeline has had its first request, black in every sample (also at a size
// whose planes are filled on the thread team). The requests here fail at once
// (no frame source): the planes are filled before anything could read them.
template <typename T>
void expectBlackFrames(const FrameList& list, int width, int height, T y, T c, const char* what) {
    for (int f = 0; f < list.count; ++f) {
        // The dynamic_cast checks that each listed frame really has planes of sample type T. The
        // ASSERTs end only this helper, not the calling test.
        const auto* frame = dynamic_cast<const CFrameP<T>*>(list[f]);
        ASSERT_NE(frame, nullptr) << what;
        for (int i = 0; i < 3; ++i) {
            const Plane<T>& p = frame->planes[i];
            ASSERT_TRUE(p.data != nullptr && p.width == width && p.height == height) << what << " " << f << "/" << i;
            int wrong = 0;
            for (int yy = 0; yy < height; ++yy)
                for (int x = 0; x < width; ++x) wrong += p.row(yy)[x] != (i == 0 ? y : c);
            EXPECT_EQ(wrong, 0) << what << " frame " << f << " plane " << i;
        }
    }
}

TEST(VideoPipelines, EveryFrameHasBlackPlanesOfItsSizeFromTheFirstRequest) {
    const int w = 160, h = 96;
    const PipelineSetup s{nullptr, nullptr, nullptr, 4, 0, w, h};
    {
        Rez2XObj<unsigned char> r(s);
        EXPECT_FALSE(r.planesBlack);
        // The first request sets planesBlack even though it fails at once with
        // KELVO_VIDEO_NO_SOURCE.
        EXPECT_EQ(r.proc(nullptr, 100, nullptr, 0, 0, 0), KELVO_VIDEO_NO_SOURCE);
        EXPECT_TRUE(r.planesBlack);
        expectBlackFrames<unsigned char>(r.inputs, w, h, 16, 128, "2x sources");
        expectBlackFrames<unsigned char>(*r.output->inputs, w, h, 16, 128, "2x window");
        for (int i = 0; i < 3; ++i) EXPECT_EQ(r.output->planes[i].width, 2 * w);
        // Checks the last chroma sample of the doubled 2w x 2h output, the corner a size mix-up
        // would miss.
        EXPECT_EQ(r.output->planes[1].row(2 * h - 1)[2 * w - 1], 128);
    }
    {
        RezDIObj<short> r(s);
        EXPECT_EQ(r.proc(nullptr, 100, nullptr, 0, 0, 0), KELVO_VIDEO_NO_SOURCE);
        expectBlackFrames<short>(r.inputs, w, h, 2056, 16448, "deinterlace sources");
        EXPECT_EQ(r.output->planes[0].row(h - 1)[w - 1], 2056);
    }
    {
        RezDI2XObj<unsigned char> r(s);
        EXPECT_EQ(r.proc(nullptr, 100, nullptr, 0, 0, 0), KELVO_VIDEO_NO_SOURCE);
        expectBlackFrames<unsigned char>(r.inputs, w, h, 16, 128, "deinterlace-2x sources");
        expectBlackFrames<unsigned char>(r.fields, w, h, 16, 128, "deinterlace-2x fields");
        EXPECT_EQ(r.output->planes[2].height, 2 * h);
        EXPECT_EQ(r.output->planes[0].row(2 * h - 1)[0], 16);
    }
}

// The default noise level is 4.0. A value below 0.5, here 0.3, is stored as 0.5, and that large
// move drops the output.
TEST(VideoPipelines, Rez2XNoiseLevelIsRaisedAndChangesWithinToleranceKeepTheCache) {
    Rez2XObj<unsigned char> p(setup(10));
    Params2X v = defaultParams2X();
    p.output->time = 100;
    v.noiseLevel = 0.3f;
    p.setParams(0, v);
    EXPECT_EQ(p.params.noiseLevel, 0.5f);
    EXPECT_EQ(p.output->time, kNothingCached);  // 4.0 -> 0.5
    p.output->time = 100;
    v.noiseLevel = 0.55f;
    // A move from 0.5 to 0.55 is within tolerance: the new value is stored and the cached output
    // stays.
    p.setParams(0, v);
    EXPECT_EQ(p.params.noiseLevel, 0.55f);
    EXPECT_EQ(p.output->time, 100);
    // Two moves of 0.015 each: the stored value moves by 0.03, the cache stays.
    v.preSharpen = 1.115f;
    p.setParams(0, v);
    v.preSharpen = 1.13f;
    // Each change is measured against the last stored value. Two 0.015 steps therefore keep the
    // cache, while one step of 0.03 (see the next test) drops it.
    p.setParams(0, v);
    EXPECT_EQ(p.params.preSharpen, 1.13f);
    EXPECT_EQ(p.output->time, 100);
    EXPECT_EQ(p.depend.period, 10);
    // A negative period is ignored, and so is 0 (see the calls above), so only positive periods
    // replace the stored one.
    p.setParams(-5, v);
    EXPECT_EQ(p.depend.period, 10);
    p.setParams(25, v);
    EXPECT_EQ(p.depend.period, 25);
    EXPECT_EQ(p.output->time, 100);  // a period change drops nothing
}

// The table doubles as the tolerance map. noiseLevel +0.09 is kept but +0.2 is dropped, and
// temporalBias +0.04 is kept but +0.1 is dropped. chromaMedian drops only the source frames,
// because they apply the prefilter during conversion.
TEST(VideoPipelines, Rez2XWhatEachFieldInvalidates) {
    struct Case {
        const char* name;
        std::function<void(Params2X&)> change;
        bool output, sources;
    };
    const Case cases[] = {
        {"noiseLevel +0.1", [](Params2X& v) { v.noiseLevel += 0.09f; }, false, false},
        {"noiseLevel +0.2", [](Params2X& v) { v.noiseLevel += 0.2f; }, true, false},
        {"noiseLevelCosited", [](Params2X& v) { v.noiseLevelCosited = 0.2f; }, true, false},
        {"temporalBias small", [](Params2X& v) { v.temporalBias += 0.04f; }, false, false},
        {"temporalBias", [](Params2X& v) { v.temporalBias += 0.1f; }, true, false},
        {"preSharpen", [](Params2X& v) { v.preSharpen += 0.03f; }, true, false},
        {"postSharpen", [](Params2X& v) { v.postSharpen -= 0.03f; }, true, false},
        {"candidateSlots", [](Params2X& v) { v.candidateSlots = 4; }, true, false},
        {"chromaMode", [](Params2X& v) { v.chromaMode = 1; }, true, false},
        {"grain", [](Params2X& v) { v.grain = 1; }, true, false},
        {"chromaMedian", [](Params2X& v) { v.chromaMedian = 2; }, false, true},
        {"nothing", [](Params2X&) {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rez2XObj<short> p(setup(10));
        p.output->time = 100;
        cacheAll(p.inputs, 100);
        Params2X v = defaultParams2X();
        c.change(v);
        p.setParams(0, v);
        EXPECT_EQ(p.output->time == kNothingCached, c.output);
        // Each case needs the sources either all dropped or all kept; a partial drop fails both
        // helpers.
        EXPECT_EQ(c.sources ? allUncached(p.inputs) : noneUncached(p.inputs), true);
        // Stored all the same, and handed to every source frame.
        EXPECT_EQ(p.params.temporalBias, v.temporalBias);
        for (int i = 0; i < 7; ++i) {
            const auto* s = static_cast<CFrameYUVfromARGB<short>*>(p.inputs[i]);
            EXPECT_EQ(s->chromaMedian, v.chromaMedian);
            // The progressive 2x pipeline gives its sources interlaced 0, so their median runs on
            // whole frames.
            EXPECT_EQ(s->interlaced, 0);
        }
    }
}

TEST(VideoPipelines, RezDIWhatEachFieldInvalidates) {
    struct Case {
        const char* name;
        std::function<void(ParamsDI&)> change;
        bool output;
    };
    // Deinterlace tolerances: baseWeight +0.005 is kept but +0.02 is dropped, and noiseLevel +0.04
    // is kept but +0.1 is dropped.
    const Case cases[] = {
        {"oddFieldFirst", [](ParamsDI& v) { v.oddFieldFirst = 0; }, true},
        {"candidates", [](ParamsDI& v) { v.candidates = 3; }, true},
        {"noiseLevel small", [](ParamsDI& v) { v.noiseLevel += 0.04f; }, false},
        {"noiseLevel", [](ParamsDI& v) { v.noiseLevel += 0.1f; }, true},
        {"noiseLevel low", [](ParamsDI& v) { v.noiseLevel = 0.2f; }, true},
        {"baseWeight small", [](ParamsDI& v) { v.baseWeight += 0.005f; }, false},
        {"baseWeight", [](ParamsDI& v) { v.baseWeight += 0.02f; }, true},
        {"temporalBias", [](ParamsDI& v) { v.temporalBias = 0.8f; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RezDIObj<unsigned char> p(setup(8));
        p.output->time = 16;
        cacheAll(p.inputs, 16);
        ParamsDI v = defaultParamsDI();
        c.change(v);
        p.setParams(0, v);
        EXPECT_EQ(p.output->time == kNothingCached, c.output);
        EXPECT_TRUE(noneUncached(p.inputs));
        // Unlike the 2x pipeline, a low value such as 0.2 is stored unchanged.
        EXPECT_EQ(p.params.noiseLevel, v.noiseLevel);  // never raised here
        EXPECT_EQ(p.depend.period, 8);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(static_cast<CFrameYUVfromARGB<unsigned char>*>(p.inputs[i])->chromaMedian, 0);
    }
}

TEST(VideoPipelines, RezDI2XWhatEachGroupInvalidates) {
    struct Case {
        const char* name;
        std::function<void(ParamsDI&, Params2X&)> change;
        bool output, fields, sources;
    };
    // Changes cascade down the graph. A 2x setting drops only the output, a deinterlace setting
    // also drops the fields, and chromaMedian drops the sources as well.
    const Case cases[] = {
        {"2x setting", [](ParamsDI&, Params2X& v) { v.postSharpen = 2.0f; }, true, false, false},
        {"deinterlace setting", [](ParamsDI& d, Params2X&) { d.candidates = 1; }, true, true, false},
        {"chromaMedian", [](ParamsDI&, Params2X& v) { v.chromaMedian = 3; }, true, true, true},
        {"noise within tolerance", [](ParamsDI&, Params2X& v) { v.noiseLevel = 4.05f; }, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RezDI2XObj<short> p(setup(40));
        p.output->time = 100;
        cacheAll(p.fields, 100);
        // Sources and fields are given different times so that the checks do not rely on one
        // shared stamp.
        cacheAll(p.inputs, 80);
        ParamsDI d = defaultParamsDI();
        Params2X v = defaultParams2X();
        c.change(d, v);
        p.setParams(0, d, v);
        EXPECT_EQ(p.output->time == kNothingCached, c.output);
        EXPECT_TRUE(c.fields ? allUncached(p.fields) : noneUncached(p.fields));
        EXPECT_TRUE(c.sources ? allUncached(p.inputs) : noneUncached(p.inputs));
        for (int i = 0; i < 11; ++i) {
            const auto* s = static_cast<CFrameYUVfromARGB<short>*>(p.inputs[i]);
            EXPECT_EQ(s->chromaMedian, v.chromaMedian);
            // Sources here get interlaced 1, so their chroma median filters each field on its own.
            EXPECT_EQ(s->interlaced, 1);
        }
    }
    RezDI2XObj<unsigned char> p(setup(40));
    p.setParams(41, defaultParamsDI(), defaultParams2X());
    EXPECT_EQ(p.dependDI.period, 41);
    EXPECT_EQ(p.depend2X.period, 20);
    p.setParams(0, defaultParamsDI(), defaultParams2X());
    EXPECT_EQ(p.dependDI.period, 41);
    // A period of 1 leaves the field period 1/2 = 0.
    p.setParams(1, defaultParamsDI(), defaultParams2X());
    EXPECT_EQ(p.depend2X.period, 0);
    // The field-period check comes before the source check: with no source the request still
    // reports KELVO_VIDEO_NOT_IMPLEMENTED rather than KELVO_VIDEO_NO_SOURCE.
    EXPECT_EQ(p.proc(nullptr, 100, nullptr, 0, 0, 0), KELVO_VIDEO_NOT_IMPLEMENTED);  // no field period: no times
}

TEST(VideoPipelines, OnlyKnownTypeIdsAndSizesMakePipelines) {
    EXPECT_NE(makePipeline(KELVO_REZ2X_16S, setup(10)), nullptr);
    // An unknown type id returns null, not a default pipeline.
    EXPECT_EQ(makePipeline(12345, setup(10)), nullptr);
    // Width and height must both be at least 1. The upper limits come from int overflow of derived
    // sizes rather than a fixed cap, so 4096x2160 fits.
    EXPECT_TRUE(pipelineSizeFits(1, 1));
    EXPECT_TRUE(pipelineSizeFits(4096, 2160));
    EXPECT_FALSE(pipelineSizeFits(0, 5));
    EXPECT_FALSE(pipelineSizeFits(5, -1));
    EXPECT_FALSE(pipelineSizeFits(300000000, 1));  // 16-bit ARGB rows beyond an int
    EXPECT_FALSE(pipelineSizeFits(1, 400000000));  // three-plane blocks beyond an int
    EXPECT_FALSE(pipelineSizeFits(30000, 30000));  // 2x planes beyond an int of samples
}

}  // namespace
