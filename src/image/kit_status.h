// Kit operations that need memory of their own (tap and look-up tables, window
// tables, per-row scratch) answer kitStsMemAllocErr, with nothing written, when
// that memory cannot be had. Skipping the operation would hand back a plausible
// but wrong picture, so callers pass such statuses through requireKitMemory,
// which turns the shortage into the library's MemoryException.
#pragma once

#include "image/error_codes.h"
#include "image/exceptions.h"
#include "kit/kit.h"

// Throws MemoryException when `status` is kitStsMemAllocErr; returns it otherwise.
inline int requireKitMemory(int status) {
    if (status == kitStsMemAllocErr) throw MemoryException();
    return status;
}

// For operations whose result the caller cannot do without (a resized frame that
// is delivered next): throws MemoryException for kitStsMemAllocErr and the int
// kErrKitRefused for any other error status (nothing was written); returns
// success and warnings.
inline int requireKitSuccess(int status) {
    requireKitMemory(status);
    if (status < 0) throw kErrKitRefused;
    return status;
}
