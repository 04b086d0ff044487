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
    /* Pieces of 256 KB, taken one at a time. */
    const long pieces = (long)((bytes + ((size_t)1 << 18) - 1) >> 18);
#pragma omp parallel for schedule(dynamic, 1) if (pieces > 1)
    for (long i = 0; i < pieces; ++i) {
        const size_t start = (size_t)i << 18;
        const size_t n = bytes - start < ((size_t)1 << 18) ? bytes - start : ((size_t)1 << 18);
        memset((unsigned char*)p + start, 0, n);
    }
}

void frameBufferFree(void* buffer) { free(buffer); }
