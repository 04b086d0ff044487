// The library's internal error numbers: processing code throws them as plain
// ints, and an export turns a number e into its result e - 1000.
#pragma once

inline constexpr int kErrBufferAlloc = 100;     // a host allocation callback is missing
inline constexpr int kErrImageGuard = 103;      // an image guard (or a work-record guard word) was overwritten
inline constexpr int kErrBufferGuard = 104;     // a byte buffer's guard byte was overwritten
inline constexpr int kErrGridGuard = 104;       // a bilateral grid's guard word was overwritten
inline constexpr int kErrFftPlan = 106;         // a transform plan could not be made
inline constexpr int kErrFftAlloc = 107;        // a transform buffer could not be allocated
inline constexpr int kErrKitAlloc = 108;        // a kit vector buffer could not be allocated
inline constexpr int kErrKitRefused = 109;      // a kit operation refused work that had to be done
inline constexpr int kErrFftThreadAlloc = 111;  // a per-thread transform buffer could not be allocated
inline constexpr int kErrJpegBuffer = 401;      // a compressed-data buffer was not obtained
inline constexpr int kErrTraceRow = 404;        // no row buffer for writing a trace image
