// Turns everything thrown inside an exported function into its int result, so
// that no exception ever crosses into the host: an internal integer error e
// becomes e - 1000, anything else (exhausted memory, a MemoryException) -1000.
#pragma once

#include <new>

#include "image/exceptions.h"

namespace kelvo {

constexpr int kInternalErrorBase = -1000;

template <typename Body>
int guardedExport(Body&& body) noexcept {
    try {
        return body();
    } catch (int e) {
        return e + kInternalErrorBase;
    } catch (...) {
        return kInternalErrorBase;
    }
}

// For a job that runs another export as one of its stages: a negative result of
// that export is thrown again so that the job's own guard returns the same value
// (e - 1000 as the integer e, -1000 as a MemoryException).
[[noreturn]] inline void rethrowExportFailure(int result) {
    if (result > kInternalErrorBase) throw result - kInternalErrorBase;
    throw MemoryException();
}

}  // namespace kelvo
