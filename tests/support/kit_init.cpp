// Unit tests run on the code path the library picks at load, like a host would;
// kit tests force each path explicitly where they compare them.
#include "kit/kit_cpu.h"

namespace {
const int kDispatchChosen = kitStaticInit();
}  // namespace
