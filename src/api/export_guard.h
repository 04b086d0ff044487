// Turns everything thrown inside an exported function into its int result, so
// that no exception ever crosses into the host: an internal integer error e
// becomes e - 1000, anything else (exhausted memory, a MemoryException) -1000.
#pragma once

#include <new>

#include "image/export_failure.h"

namespace kelvo {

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

}  // namespace kelvo
