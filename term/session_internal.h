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
   still unknown (zero, negative, not a number) makes both 24 x 80, and with
   startup 1 writes the warning to standard error (2: the size term_start
   will find, without its warning); with startup 0 each unknown one gets its
   default silently. Both results end within 1..TERM_MAX_ROWS and
   1..TERM_MAX_COLS. */
void term_window_size(int fd, int startup, int *rows, int *cols);

/* 1 when the foreground process group of the terminal on fd is the
   process's own group; 0 otherwise, also when the query fails. */
int term_foreground(int fd);

/* 1 from an ending signal (interrupt, termination) until the session's
   restore starts: what would be drawn meanwhile is moot and, on a terminal
   that takes no output, would hold the way out up, so output writes
   nothing and term_flush leaves the stream's bytes to the restore. */
int term_leaving(void);

/* 1 while a session runs, when fd is its output and a terminal, pipe or
   socket: one that can stop taking output. */
int term_may_stall(int fd);

/* The characters that make the terminal driver raise SIGINT, SIGQUIT and
   SIGTSTP in the modes term_start found (VINTR, VQUIT, VSUSP; usually 3,
   28 and 26). A key report of Ctrl with one of these keys stands for that
   byte: the decoder gives it the byte's effect. Each is -1 ("none") while
   those modes have signals off (no ISIG), when the character is disabled,
   and when no modes were saved (descriptor 0 not a terminal, no session
   started yet). Valid from term_start until the next term_start. */
typedef struct TermSignalChars {
  int interrupt;
  int quit;
  int suspend;
} TermSignalChars;
TermSignalChars term_signal_chars(void);

/* With key_modern on, also ask the terminal for key releases, repeats,
   modifier keys on their own and every key as a report with its text
   (kitty's flags 2, 8 and 16). For the inspector, which reads them with
   key_read_event; takes effect at the next term_start. */
void term_set_key_events(int on);

/* 1 when term_probe may ask the terminal: a session is active and not
   suspended, and descriptor 0 is a terminal whose modes were saved. */
int term_probe_allowed(void);

/* What a probe found, handed to the session once it has its answers (all
   "not told" when it could not ask): with key_modern and the key reports
   held back for it (term_probe_first), the session chooses them from this
   and asks for them. Otherwise nothing changes. */
struct TermProbe;
void term_probe_found(const struct TermProbe *found);

#ifdef __cplusplus
}
#endif

#endif
