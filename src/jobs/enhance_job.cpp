#include "jobs/enhance_job.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "jobs/block_walker.h"
#include "jobs/guarded_buffer.h"
#include "jobs/pixel_formats.h"
#include "jobs/prepass_stages.h"
#include "jobs/restore_detail.h"
#include "kit/kit_page_arena.h"
#include "kit/kit_parallel_policy.h"
#include "kit/kit_team_session.h"

namespace {

// The running progress of one job.
class Progress {
public:
    Progress(ProgressFunc fn, void* user) : fn_(fn), user_(user) {}

    void start(int total) {
        done_ = 0;
        total_ = total;
    }

    // Adds the increment and asks the host; false when it answers 0.
    bool advance(int increment) {
        done_ += increment;
        return fn_ == nullptr || fn_(done_, total_, user_) != 0;
    }

private:
    ProgressFunc fn_;
    void* user_;
    int done_ = 0;
    int total_ = 0;
};

// Progress increment of one block of a pass worth `share`.
int blockIncrement(int share, const BlockProcC3P3& walker) {
    const std::int64_t blocks = std::max<std::int64_t>(
        1, static_cast<std::int64_t>(walker.blocksX) * static_cast<std::int64_t>(walker.blocksY));
    return static_cast<int>(share / blocks);
}

int checkedStride(std::size_t stride) {
    if (stride > static_cast<std::size_t>(INT_MAX)) throw std::bad_array_new_length();
    return static_cast<int>(stride);
}

struct PrePassResult {
    bool cancelled = false;
    std::int64_t blocks = 0;  // blocks processed
};

// Walks the blocks of `walker`: asks the host's progress callback before each
// block, on the calling thread outside any parallel region, then runs
// process(block), the block's write-back and the next block's load in one team
// session (the session holds no host code). False when the host cancelled.
template <typename Process>
bool walkBlocks(BlockProcC3P3& walker, bool team, Progress& progress, int increment, const Process& process) {
    IMG3<float>* block = walker.nextBlock();
    while (block != nullptr) {
        if (!progress.advance(increment)) return false;
        kit::inTeamSession(team, [&] {
            process(block);
            walker.setBlock();
            block = walker.nextBlock();
        });
    }
    return true;
}

// The pre-pass from the source into the intermediate image.
PrePassResult runPrePass(const KelvoJob& job, const JobExtras& extras, GuardedBuffer& intermediate, int stride,
                         bool team, Progress& progress) {
    PrePassSettings settings;
    settings.jpegStrength = extras.jpegStrength;
    settings.denoiseStrength = extras.denoiseStrength;
    settings.noiseInfo = extras.noiseInfo;
    settings.denoiseMode = extras.denoiseMode;
    settings.scale = job.scale;

    PrePassResult result;
    BlockProcC3P3 walker;
    walker.init(job.format, job.src, job.srcStep, intermediate.data, stride, job.width, job.height, kPrePassBlock,
                kPrePassBlock, kPrePassOverlap, job.alloc, job.free, job.user);
    std::vector<std::unique_ptr<PrePassStage>> stages = makePrePassStages(settings);

    const bool nonLocal = extras.denoiseMode != 0;
    progress.start(nonLocal ? 40000 : 20000);
    const int increment = blockIncrement(nonLocal ? 30000 : 10000, walker);
    result.cancelled = !walkBlocks(walker, team, progress, increment, [&](IMG3<float>* block) {
        for (const auto& stage : stages) stage->process(block);
        ++result.blocks;
    });
    for (const auto& stage : stages) stage->finish();
    stages.clear();
    walker.release();
    return result;
}

// The main pass from `from` into the destination; false when cancelled.
bool runMainPass(const KelvoJob& job, const TuneParams& tune, const unsigned char* from, int fromStep,
                 bool afterPrePass, bool team, Progress& progress) {
    BlockProcC3P3 walker;
    walker.init(job.format, from, fromStep, job.dst, job.dstStep, job.width, job.height, kMainPassBlock,
                kMainPassBlock, kMainPassOverlap, job.alloc, job.free, job.user);
    if (!afterPrePass) progress.start(10000);
    const int increment = blockIncrement(10000, walker);
    const bool done = walkBlocks(walker, team, progress, increment, [&](IMG3<float>* block) {
        clampFullScale(block, job.format);
        tuneBlock(block, job.scale, tune);
    });
    walker.release();
    return done;
}

}  // namespace

int checkEnhanceJob(const KelvoJob* job, const JobExtras& extras) {
    if (job == nullptr) return KELVO_ERR_BAD_JOB;
    if (job->src == nullptr || job->dst == nullptr) return KELVO_ERR_BAD_JOB;
    if (job->srcStep <= 0 || job->dstStep <= 0 || job->width <= 0 || job->height <= 0) return KELVO_ERR_BAD_JOB;
    if (job->scale <= 0) return KELVO_ERR_BAD_JOB;
    // Rows of the two processed formats must not overlap: a shorter step would make
    // the last row reach past the buffer the host described.
    if (job->format == 1 || job->format == 3) {
        const std::int64_t rowBytes = static_cast<std::int64_t>(job->width) * 3 * bytesPerSample(job->format);
        if (job->srcStep < rowBytes || job->dstStep < rowBytes) return KELVO_ERR_BAD_JOB;
    }
    if (extras.denoiseStrength > kDenoiseThreshold && extras.noiseInfo == nullptr) return KELVO_ERR_BAD_JOB;
    return KELVO_OK;
}

bool prePassRuns(const JobExtras& extras) { return extras.jpegStrength > 0.01f || extras.denoiseStrength > 0.01f; }

std::size_t intermediateStride(int format, int width) {
    const std::size_t rowBytes = static_cast<std::size_t>(std::max(width, 0)) * 3 *
                                 static_cast<std::size_t>(bytesPerSample(format));
    return rowBytes / 4 * 4 + 4;
}

namespace {

int runJob(const KelvoJob& job, const TuneParams& tune, const JobExtras& extras, bool team) {
    Progress progress(job.progress, job.user);
    const bool prePass = prePassRuns(extras);
    // The blocks of both passes reuse the pages their predecessors emptied
    // instead of faulting fresh ones; they go back to the system at the end.
    const PageArenaHold keepPages;

    // Declared first, so that on an exception it is given back last.
    std::unique_ptr<GuardedBuffer> intermediate;
    int stride = 0;
    PrePassResult pre;
    if (prePass) {
        const std::size_t rowBytes = intermediateStride(job.format, job.width);
        stride = checkedStride(rowBytes);
        const std::size_t bytes = rowBytes * (static_cast<std::size_t>(job.height) + 2);
        intermediate = std::make_unique<GuardedBuffer>(bytes, job.alloc, job.free, job.user);
        pre = runPrePass(job, extras, *intermediate, stride, team, progress);
    }

    bool cancelled = pre.cancelled;
    if (!cancelled) {
        const unsigned char* from = prePass ? intermediate->data : job.src;
        const int fromStep = prePass ? stride : job.srcStep;
        cancelled = !runMainPass(job, tune, from, fromStep, prePass, team, progress);
    }
    if (!cancelled && pre.blocks > 0)
        restoreDetail(job.format, job.src, job.srcStep, intermediate->data, static_cast<std::size_t>(stride), job.dst,
                      job.dstStep, job.width, job.height, extras.detailRestore);

    if (intermediate) {
        intermediate->release();
        intermediate.reset();
    }
    return cancelled ? KELVO_CANCELLED : KELVO_OK;
}

}  // namespace

int runEnhanceJob(const KelvoJob& job, const TuneParams& tune, const JobExtras& extras) {
    // Another format is left untouched: answered before anything is sized or
    // allocated, whatever the image's size.
    if (job.format != 1 && job.format != 3) return KELVO_OK;
    // Both passes run a few thousand short parallel loops: the team is held for
    // each block's work instead of woken for each loop.
    const std::int64_t samples = static_cast<std::int64_t>(job.width) * job.height * 3;
    return runJob(job, tune, extras, worthATeam(samples));
}
