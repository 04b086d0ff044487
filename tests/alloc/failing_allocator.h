// An allocator interposed under the whole test process (malloc, calloc, realloc,
// the aligned forms and every operator new / delete) that can make one chosen
// allocation fail.
//
// Only allocations asked for directly by watched code count: code of the loaded
// objects whose file names were given to watchObjects (the library, and the JPEG
// library it drives, which handles its own failures). Allocations of the OpenMP
// runtime, FFTW, the C++ runtime and the test itself pass through untouched.
// While armed, counted allocations are numbered from 1; the one numbered failAt
// fails (null, or std::bad_alloc from a throwing operator new), and every
// counted block still live when the allocator is disarmed is reported.
#pragma once

namespace kelvo_test {

// Records the code of every loaded object whose path contains one of the parts.
// Returns the number of code ranges recorded.
int watchObjects(const char* const* nameParts, int count);

// Starts numbering counted allocations from 1; failAt 0 fails none.
void arm(long failAt);

struct Tally {
    long counted = 0;     // counted allocations while armed
    long live = 0;        // counted blocks not freed when disarmed
    bool failed = false;  // the allocation numbered failAt came
};

// Stops counting and tells what happened while armed.
Tally disarm();

}  // namespace kelvo_test
