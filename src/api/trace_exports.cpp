// Trace configuration exports.
#include "api/export_guard.h"
#include "image/trace.h"
#include "kelvo/kelvo.h"

extern "C" int vkSetupLib(int level, const char* dir) {
    // A negative level leaves the trace settings unchanged and returns 0; setDebugTrace below
    // passes every level on.
    if (level < 0) return 0;
    return kelvo::guardedExport([&] { return setTrace(level, dir); });
}

extern "C" int setDebugTrace(int level, const char* dir) {
    return kelvo::guardedExport([&] { return setTrace(level, dir); });
}
