/*
 * How the example programs start (see program_start.h).
 */
#define _GNU_SOURCE /* setenv */

#include "program_start.h"

#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void preferPassiveWaiting(char** argv) {
    if (getenv("OMP_WAIT_POLICY") != NULL) return;
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return;
    self[n] = '\0'; /* the file itself, so the process keeps its name */
    if (setenv("OMP_WAIT_POLICY", "passive", 1) != 0) return;
    execv(self, argv);
    /* Not possible here: carry on with the runtime's default policy. */
}

void startProgram(char** argv, void (*onStop)(int)) {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigprocmask(SIG_BLOCK, &stops, NULL);
    preferPassiveWaiting(argv);

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = onStop;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; /* no restart */
    sigaction(SIGINT, &sa, NULL);
    sigaction(SIGTERM, &sa, NULL);
    signal(SIGPIPE, SIG_IGN);
    sigprocmask(SIG_UNBLOCK, &stops, NULL);
}
