/* Seams between the units of the terminal layer (not installed). */
#ifndef TELLWICK_TERM_INTERNAL_H
#define TELLWICK_TERM_INTERNAL_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The stream all terminal output goes to: standard output unless a test
   redirects it (a pipe, a pseudo-terminal, open_memstream). */
FILE *term_output(void);
void term_set_output(FILE *stream);

/* Read end of the session's self-pipe, or -1 before term_start. The input
   wait polls it beside descriptor 0. */
int term_signal_fd(void);

/* Runs the work of the signals that arrived since the last call (resize,
   stop, continue, interrupt) in the main flow. Called inside the input wait
   and at the start of every refresh; does nothing when nothing is pending
   or when it is already running. */
void term_safe_point(void);

#ifdef __cplusplus
}
#endif

#endif
