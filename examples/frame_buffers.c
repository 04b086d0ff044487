#define _DEFAULT_SOURCE /* madvise's MADV_HUGEPAGE */
#include "frame_buffers.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#define HUGE_PAGE ((size_t)2 << 20)

void* frameBufferAlloc(size_t bytes) {
    if (bytes == 0 || bytes > SIZE_MAX - HUGE_PAGE) return NULL;
    const size_t rounded = (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    void* p = NULL;
    if (posix_memalign(&p, HUGE_PAGE, rounded) != 0) return NULL;
#ifdef MADV_HUGEPAGE
    madvise(p, rounded, MADV_HUGEPAGE); /* a hint: refused where the system has no huge pages */
#endif
    return p;
}

void frameBufferTouch(void* p, size_t bytes) {
    /* One 2 MB page a piece (threads touching one huge page would wait for
       each other), taken one at a time. */
    unsigned char* const start = (unsigned char*)p;
    unsigned char* const end = start + bytes;
    unsigned char* const first = (unsigned char*)((uintptr_t)start & ~(uintptr_t)(HUGE_PAGE - 1));
    const long pieces = bytes == 0 ? 0 : (long)((size_t)(end - first + HUGE_PAGE - 1) / HUGE_PAGE);
#pragma omp parallel for schedule(dynamic, 1) if (pieces > 1)
    for (long i = 0; i < pieces; ++i) {
        unsigned char* a = first + (size_t)i * HUGE_PAGE;
        unsigned char* b = a + HUGE_PAGE;
        if (a < start) a = start;
        if (b > end) b = end;
        memset(a, 0, (size_t)(b - a));
    }
}

void frameBufferFree(void* buffer) { free(buffer); }
