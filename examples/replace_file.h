/*
 * Output files of the example programs that are replaced only by a complete
 * result: the data goes to a temporary file beside the output (beside its
 * target when the output is a symbolic link to a file) that is renamed over it
 * on success, so a failed or interrupted run leaves no output file and an
 * existing one unchanged. A device or pipe (/dev/stdout, a FIFO) is written
 * directly.
 */
#ifndef KELVO_EXAMPLES_REPLACE_FILE_H
#define KELVO_EXAMPLES_REPLACE_FILE_H

#include <limits.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ReplaceFile {
    const char* name;             /* as given */
    char target[PATH_MAX];        /* what the temporary file is renamed to */
    char temp[PATH_MAX + 32];     /* the temporary file */
    volatile sig_atomic_t exists; /* the temporary file exists (a signal handler may remove it) */
    FILE* file;                   /* where to write */
    int direct;                   /* a device or pipe, written in place */
} ReplaceFile;

/* Checks the output location and opens the file to write. On failure returns
 * 0 with a one-line reason (without the name) in why. */
int replaceFileOpen(ReplaceFile* f, const char* name, char* why, size_t whySize);

/* Flushes, syncs and closes the file, then renames the temporary file over
 * the output. On failure returns 0 with the reason in why; the temporary file
 * is then still there for replaceFileDiscard. */
int replaceFileCommit(ReplaceFile* f, char* why, size_t whySize);

/* Closes the file and removes the temporary file (nothing once committed). */
void replaceFileDiscard(ReplaceFile* f);

/* Removes the temporary file only: safe in a signal handler. */
void replaceFileRemoveTemp(ReplaceFile* f);

#ifdef __cplusplus
}
#endif

#endif
