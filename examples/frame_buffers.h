/*
 * Frame buffers of the example programs. A frame buffer is first written page
 * by page, and each first touch of a 4 KB page is a page fault; these buffers
 * start on a 2 MB boundary and ask the system to back them with 2 MB pages
 * where it offers them, so that a first touch faults a 2 MB page at once.
 */
#ifndef KELVO_EXAMPLES_FRAME_BUFFERS_H
#define KELVO_EXAMPLES_FRAME_BUFFERS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A buffer of at least `bytes` bytes (contents undefined), or NULL when memory
 * runs out or bytes is 0. */
void* frameBufferAlloc(size_t bytes);

/* Writes zeros over `bytes` bytes from p on the OpenMP thread team, a 2 MB
 * page a thread: the first touches of a buffer that is then written on one
 * thread (a read from a file) are shared by the team. */
void frameBufferTouch(void* p, size_t bytes);

/* Releases a buffer of frameBufferAlloc; NULL is accepted. */
void frameBufferFree(void* buffer);

#ifdef __cplusplus
}
#endif

#endif
