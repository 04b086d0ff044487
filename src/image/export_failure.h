// The result an export gives for a failure inside it, and the way back: an
// internal integer error e becomes e - 1000, anything else (exhausted memory, a
// MemoryException) -1000. A job that runs another export as one of its stages
// throws that export's failure again, so that the job's own export returns the
// same value.
#pragma once

#include "image/exceptions.h"

namespace kelvo {

constexpr int kInternalErrorBase = -1000;

// Throws a negative export result again: e - 1000 as the integer e, -1000 as a
// MemoryException.
[[noreturn]] inline void rethrowExportFailure(int result) {
    if (result > kInternalErrorBase) throw result - kInternalErrorBase;
    throw MemoryException();
}

}  // namespace kelvo
