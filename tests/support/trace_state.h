// Keeps the process-wide trace mask for one scope: the mask in force when the
// scope began comes back at its end, also when an assertion leaves the test
// early. Within the scope the test sets the mask and directory as it needs.
#pragma once

#include "image/trace.h"

namespace kelvo_test {

class TraceState {
public:
    TraceState() : saved_(getTraceMask()) {}
    // The directory stays as the scope set it: the trace state cannot be read
    // back, and with the mask restored (0 after load) nothing is written there.
    ~TraceState() { setTrace(saved_, nullptr); }
    TraceState(const TraceState&) = delete;
    TraceState& operator=(const TraceState&) = delete;

private:
    int saved_;
};

}  // namespace kelvo_test
