// Benchmarks run on the code path the library picks at load.
#include "kit/kit_cpu.h"

namespace {
const int kDispatchChosen = kitStaticInit();
}  // namespace
