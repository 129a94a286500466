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

/* Flushes the output stream so that no byte of a refresh is dropped: the
   stop and continue signals are held back while it writes, and a failed
   flush (or a write that failed earlier, when the buffer ran full) is
   handed to term_output_lost. */
void term_flush(void);

/* Called by term_flush when bytes could not be written (errno value err).
   An interrupted or would-block write has the screen redrawn in full at
   the next safe point; any other error of an active session restores the
   terminal and ends the program with status 1 and a message on standard
   error (or by a termination signal already pending, a broken pipe's
   SIGPIPE). Ignored on the way out and without a session. */
void term_output_lost(int err);

/* The terminal description's keypad transmit ("ks") and keypad local
   ("ke") strings, decoded; "" when the description lacks them, holds one
   longer than 63 bytes, or was not read. Set by term_describe. */
const char *term_keypad_transmit(void);
const char *term_keypad_local(void);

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
