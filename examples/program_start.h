/*
 * How the example programs start: the OpenMP runtime with passive waiting,
 * and Ctrl-C (SIGINT) and SIGTERM handled by the program.
 */
#ifndef KELVO_EXAMPLES_PROGRAM_START_H
#define KELVO_EXAMPLES_PROGRAM_START_H

#ifdef __cplusplus
extern "C" {
#endif

/* Idle threads of the OpenMP runtime spin at every synchronisation by default;
 * when other programs keep some processors busy, that spinning makes a
 * multi-threaded run slower than a single-threaded one. The runtime reads its
 * wait policy once, when it loads (before main), so the program starts itself
 * once more with OMP_WAIT_POLICY=passive unless the user chose a policy.
 *
 * Then SIGINT and SIGTERM call onStop (without restarting an interrupted
 * read or write, so a blocked read returns and the program sees its flag) and
 * a closed pipe shows up as a write error instead of a signal. Until onStop is
 * in place, also across the new start, the two signals wait blocked. */
void startProgram(char** argv, void (*onStop)(int));

#ifdef __cplusplus
}
#endif

#endif
