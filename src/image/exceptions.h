// Exception classes of the library.
//
// Processing code reports its failures by throwing plain `int` error codes (103
// image guard broken, 104 buffer guard broken, ...). The classes here cover the
// one failure that is not a code: plane or work-buffer memory that the kit's
// image allocator cannot supply, thrown by value as `MemoryException()`.
#pragma once

// Abstract base of the library's exception classes. Carries no data.
class BException {
public:
    BException() = default;
    BException(const BException&) = default;
    BException& operator=(const BException&) = default;
    virtual ~BException() = default;

    // Never called by the library; a handler may use it to describe the failure.
    virtual void report() = 0;
};

// Plane or work-buffer memory could not be obtained from the kit's allocator.
class MemoryException : public BException {
public:
    MemoryException() = default;
    MemoryException(const MemoryException&) = default;
    MemoryException& operator=(const MemoryException&) = default;
    ~MemoryException() override = default;

    void report() override {}
};
