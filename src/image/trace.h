// Process-wide diagnostic facility: a trace mask, a text trace file of numbered
// records and debug image writers (PPM "P6", PGM "P5") into the trace directory.
//
// Nothing is written while the mask is 0, the state after the library loads.
// Safe to call from several threads at once: records are written whole, one
// at a time, each with its own number.
#pragma once

#include <cstdint>

enum TraceMaskBits : int {
    TRACE_LOG = 1,   // text records
    TRACE_DUMP = 2,  // debug images
};

// Sets the mask and, when dir is not null, the directory; rebuilds the trace file
// path "<dir>/vktrace_log.txt". With bit 0 set it records the path and the mask;
// returns 1 when the mask record was written, else 0.
int setTrace(int mask, const char* dir);

// Record writers: 1 when the record was appended, 0 when bit 0 is clear or the
// file cannot be opened.
int traceStr(const char* msg, const char* text);
int traceInt(const char* msg, int value);
int traceHex(const char* msg, std::uint64_t value);

int getTraceMask();

// Writes a three-sample image as "<dir>/img_NNNN.ppm" (bit 1 of the mask).
// rowStep in bytes, pixelStep in samples; sampleType 1 = 8-bit, 2 = 16-bit
// (written as sample >> 7, low byte), anything else writes the header only.
// Returns 1 when the file was written, 0 when bit 1 is clear or it cannot be opened;
// throws int 404 when the row buffer cannot be allocated.
int dumpPPM(const void* data, int width, int height, int rowStep, int pixelStep, int swapRB,
            int sampleType);

// One-sample twin of dumpPPM, "<dir>/img_NNNN.pgm"; sampleType 1 = 8-bit, any other
// value 16-bit.
int dumpPGM(const void* data, int width, int height, int rowStep, int pixelStep, int sampleType);
