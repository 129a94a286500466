/* Pieces of the terminal session that tests drive without a real session
   (not installed). The session itself calls them with descriptor 0. */
#ifndef TELLWICK_TERM_SESSION_INTERNAL_H
#define TELLWICK_TERM_SESSION_INTERNAL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Largest window the session hands to the screen; larger reports (a broken
   query, LINES=999999) are cut to these so the planes stay bounded. */
enum { TERM_MAX_ROWS = 1000, TERM_MAX_COLS = 2000 };

/* The window size of the terminal on fd: its size query, or LINES and
   COLUMNS when the query fails. With startup nonzero, a dimension that is
   still unknown (zero, negative, not a number) makes both 24 x 80 and writes
   the warning to standard error; otherwise each unknown one gets its default
   silently. Both results end within 1..TERM_MAX_ROWS and 1..TERM_MAX_COLS. */
void term_window_size(int fd, int startup, int *rows, int *cols);

/* 1 when the foreground process group of the terminal on fd is the
   process's own group; 0 otherwise, also when the query fails. */
int term_foreground(int fd);

#ifdef __cplusplus
}
#endif

#endif
