// vkKelvoRgb3 on fuzzed jobs: format, sizes, steps, scale, tune values, extras,
// cancel point and samples; source, destination and every block from the
// host's alloc sit between guard pages.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "enhance_tune.h"
#include "fuzz_input.h"
#include "guarded_host.h"
#include "host_image.h"
#include "kelvo/kelvo.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kelvo_fuzz::setUpTeam();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    // Formats 1 and 3 take half of the eight slots, so processed jobs come up as often as all the
    // others together; 5 counts among the others here.
    const int format = in.PickValueInArray({1, 3, 1, 3, 5, 0, 2, -7});
    const bool processed = format == 1 || format == 3;
    const int pixelBytes = format == 3 ? 6 : 3;
    kelvo_fuzz::HostGeometry src = kelvo_fuzz::readGeometry(in, pixelBytes, 72);
    kelvo_fuzz::HostGeometry dst = src;
    // The destination may get 0 to 7 more bytes a row than the source, so the two steps can
    // differ.
    dst.step = src.step + (in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(0, 7) : 0);
    // Only the height - 1 row gaps grow. For example, width 8, height 4 and source step 26 give 26
    // x 3 + 24 = 102 bytes, and an extra 5 adds 15, for 31 x 3 + 24 = 117.
    if (src.bytes > 0) dst.bytes = src.bytes + static_cast<std::size_t>(dst.step - src.step) * (src.height - 1);
    // Another format is answered before anything is allocated or read, at any size.
    if (!processed && in.ConsumeBool()) {
        // This allows up to 2^20 pixels a side with both buffers empty, so any read or write of
        // them faults; the step of 3 x 2^20 still fits an int.
        src.width = dst.width = in.ConsumeIntegralInRange<int>(1, 1 << 20);
        src.height = dst.height = in.ConsumeIntegralInRange<int>(1, 1 << 20);
        src.step = dst.step = src.width * 3;
        src.bytes = dst.bytes = 0;
    }
    // Scale 0 is drawn too, below the job record's minimum of 1.
    const int scale = in.ConsumeIntegralInRange<int>(0, 3);
    // One job in sixteen has no alloc or free callback.
    const bool withCallbacks = in.ConsumeIntegralInRange<int>(0, 15) != 0;
    kelvo_fuzz::HostUser host;
    // A value of 0 never cancels; 1 to 6 answers 0 at that progress report.
    host.cancelAt = in.ConsumeIntegralInRange<int>(0, 6);
    const kelvo_fuzz::EnhanceTune t = kelvo_fuzz::readTune(in);

    kelvo_fuzz::GuardedBlock source(src.bytes), destination(dst.bytes);
    const std::vector<std::uint8_t> rest = in.ConsumeRemainingBytes<std::uint8_t>();
    // Only the source takes the samples; the destination keeps the zeroed pages of its fresh
    // anonymous mapping.
    source.fill(rest.data(), rest.size());
    KelvoJob job{};
    job.format = format;
    job.src = source.data();
    job.srcStep = src.step;
    job.dst = destination.data();
    job.dstStep = dst.step;
    job.width = src.width;
    job.height = src.height;
    job.scale = scale;
    job.alloc = withCallbacks ? kelvo_fuzz::HostUser::alloc : nullptr;
    job.free = withCallbacks ? kelvo_fuzz::HostUser::free : nullptr;
    job.progress = kelvo_fuzz::HostUser::progress;
    job.user = &host;
    const int rc = vkKelvoRgb3(&job, t.detailMode, t.v[0], t.v[1], t.v[2], t.v[3], t.v[4], t.v[5], t.v[6], t.v[7],
                               t.v[8], t.v[9], t.v[10], t.v[11], t.v[12], t.v[13], t.v[14], t.v[15], t.denoiseStrength,
                               t.withNoise ? &t.noise : nullptr, t.detailRestore, t.jpegStrength, t.denoiseMode);
    // Every block the call took through alloc must be back by its return, including calls that
    // were cancelled or failed.
    if (host.heap.live() != 0) std::abort();  // a host block not given back
    // KELVO_ERR_NO_MEMORY and KELVO_ERR_FORMAT abort here, unlike in the vkKelvoRgb target, while
    // any code of -100 or below passes.
    if (!(rc == KELVO_OK || rc == KELVO_CANCELLED || rc == KELVO_ERR_BAD_JOB || rc <= -100)) std::abort();
    return 0;
}
