// Load-time start-up of libkelvo.so: runs once when the library is loaded into a
// process (and never again; unloading does nothing).
#include "image/trace.h"
#include "kit/kit_cpu.h"
#include "kit/kit_parallel_policy.h"

namespace {

__attribute__((constructor)) void kelvoLibraryStart() {
    // Tracing off; the trace path is rebuilt from the initial directory.
    setTrace(0, nullptr);
    // The processor type and the dispatch choice are traced (silent at mask 0).
    traceInt("kitStaticInit", kitGetCpuType());
    traceInt("kitStaticInit", kitStaticInit());
    // Flush-to-zero and denormals-are-zero on the loading thread only; the thread
    // team's threads keep their own settings.
    kitSetFlushToZero(1, nullptr);
    kitSetDenormalsAreZero(1);
    // From now on a forked child knows whether its parent had threads (the
    // host's OpenMP teams among them) that a team in the child would wait for.
    watchForkedChildren();
}

}  // namespace
