// Candidates made as whole planes and inserted two at a time: a generator makes
// each candidate into the planes cost(), value() and companion() and hands them
// to insertCandidate as it would hand them to the buffer; every second
// candidate of one slot range, the two go into the buffer in one pass over its
// slots (insertCandidates), which gives the same slots as inserting them one
// after the other. flush() inserts a candidate still waiting for its partner;
// call it before the buffer is read.
#pragma once

#include "image/plane.h"
#include "kit/kit_types.h"

template <typename Buffer, typename Cost, typename Value>
class PairedInsertion {
public:
    PairedInsertion(Buffer& buffer, ImSize size)
        : buffer_(buffer),
          cost_{Plane<Cost>(size.width, size.height), Plane<Cost>(size.width, size.height)},
          value_{Value(size.width, size.height), Value(size.width, size.height)},
          companion_{Plane<Cost>(size.width, size.height), Plane<Cost>(size.width, size.height)} {}
    PairedInsertion(const PairedInsertion&) = delete;
    PairedInsertion& operator=(const PairedInsertion&) = delete;

    // The planes the next candidate is made into.
    Plane<Cost>& cost() { return cost_[waiting_]; }
    Value& value() { return value_[waiting_]; }
    Plane<Cost>& companion() { return companion_[waiting_]; }

    // Takes the candidate just made into cost(), value() and companion() (the
    // planes passed are those), for slots first..last.
    void insertCandidate(const Plane<Cost>&, const Value&, const Plane<Cost>&, int first, int last) {
        if (waiting_ == 0) {
            waiting_ = 1;
            first_ = first;
            last_ = last;
            return;
        }
        waiting_ = 0;
        if (first == first_ && last == last_) {
            buffer_.insertCandidates(cost_[0], value_[0], companion_[0], cost_[1], value_[1], companion_[1], first,
                                     last);
        } else {
            buffer_.insertCandidate(cost_[0], value_[0], companion_[0], first_, last_);
            buffer_.insertCandidate(cost_[1], value_[1], companion_[1], first, last);
        }
    }

    void flush() {
        if (waiting_ == 0) return;
        waiting_ = 0;
        buffer_.insertCandidate(cost_[0], value_[0], companion_[0], first_, last_);
    }

private:
    Buffer& buffer_;
    Plane<Cost> cost_[2];
    Value value_[2];
    Plane<Cost> companion_[2];
    int waiting_ = 0;  // candidates made and not yet inserted (0 or 1)
    int first_ = 0, last_ = 0;
};
