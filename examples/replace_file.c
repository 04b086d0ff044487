/*
 * Output files replaced only by a complete result (see replace_file.h).
 */
#define _GNU_SOURCE /* realpath, mkstemp */

#include "replace_file.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Sets every field before any check, so replaceFileDiscard is harmless after a failed open: file
   stays null and exists stays 0 until a temporary file is really created. */
int replaceFileOpen(ReplaceFile* f, const char* name, char* why, size_t whySize) {
    f->name = name;
    f->file = NULL;
    f->direct = 0;
    f->exists = 0;
    f->temp[0] = '\0';
    /* The mask can only be read by setting it, so it is put straight back; a new output gets 0666
       less the mask, e.g. mask 022 gives 0644. */
    const mode_t mask = umask(0);
    umask(mask);
    mode_t mode = 0666 & ~mask;
    struct stat st;
    if (stat(name, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            snprintf(why, whySize, "is a directory");
            return 0;
        }
        /* A device or FIFO is written in place, since renaming a file over it would replace the
           node itself. */
        if (!S_ISREG(st.st_mode)) {
            f->direct = 1;
            f->file = fopen(name, "wb");
            if (f->file == NULL) snprintf(why, whySize, "%s", strerror(errno));
            return f->file != NULL;
        }
        /* Resolving a symbolic link puts the temporary file beside its target, so the rename
           replaces the target and leaves the link. */
        if (realpath(name, f->target) == NULL) {
            snprintf(why, whySize, "%s", strerror(errno));
            return 0;
        }
        mode = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        snprintf(why, whySize, "%s", strerror(errno));
        return 0;
    } else {
        if (strlen(name) >= sizeof f->target) {
            snprintf(why, whySize, "file name too long");
            return 0;
        }
        strcpy(f->target, name);
    }
    const char* slash = strrchr(f->target, '/');
    const int dirLength = slash == NULL ? 0 : (int)(slash - f->target) + 1;
    const char* base = f->target + dirLength;
    /* A hidden name in the same directory keeps the rename within one file system, e.g. out/a.y4m
       gives out/.a.y4m.XXXXXX. */
    snprintf(f->temp, sizeof f->temp, "%.*s.%s.XXXXXX", dirLength, f->target, base);
    const int fd = mkstemp(f->temp);
    if (fd < 0) {
        const int err = errno;
        /* the directory: "." for a bare name, "/" for the root */
        const int shown = dirLength == 0 ? 1 : dirLength == 1 ? 1 : dirLength - 1;
        /* For out/a.y4m dirLength is 4, so "out" is shown without its slash. */
        snprintf(why, whySize, "cannot create a file in %.*s: %s", shown, dirLength ? f->target : ".", strerror(err));
        return 0;
    }
    /* Set right after creation so a signal handler can remove the file from here on. */
    f->exists = 1;
    if (fchmod(fd, mode) != 0 || (f->file = fdopen(fd, "wb")) == NULL) {
        snprintf(why, whySize, "%s", strerror(errno));
        close(fd);
        replaceFileRemoveTemp(f);
        return 0;
    }
    return 1;
}

/* Clearing f->file first means a later replaceFileDiscard never closes the stream twice. */
int replaceFileCommit(ReplaceFile* f, char* why, size_t whySize) {
    FILE* file = f->file;
    f->file = NULL;
    int ok = fflush(file) == 0 && !ferror(file);
    if (ok && !f->direct) ok = fsync(fileno(file)) == 0;
    /* errno is kept before fclose, which may change it. */
    int err = errno;
    if (fclose(file) != 0 && ok) {
        ok = 0;
        err = errno;
    }
    if (!ok) {
        snprintf(why, whySize, "write failed: %s", strerror(err));
        return 0;
    }
    if (!f->direct) {
        if (rename(f->temp, f->target) != 0) {
            snprintf(why, whySize, "%s", strerror(errno));
            return 0;
        }
        /* Cleared so a later discard or signal handler does not unlink the temporary name once it
           has been renamed. */
        f->exists = 0;
    }
    return 1;
}

void replaceFileRemoveTemp(ReplaceFile* f) {
    if (f->exists) {
        f->exists = 0;
        unlink(f->temp);
    }
}

void replaceFileDiscard(ReplaceFile* f) {
    if (f->file != NULL) fclose(f->file);
    f->file = NULL;
    replaceFileRemoveTemp(f);
}
