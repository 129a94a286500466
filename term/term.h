/* The terminal: session, ANSI output, keyboard decoding and the terminal
   description. */
#ifndef TELLWICK_TERM_H
#define TELLWICK_TERM_H

#include <signal.h>
#include <stdint.h>

#include "../keys/keys.h"

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* ---- session ---- */
/* 1 while the process is stopped or not in the foreground of its terminal;
   output then writes nothing but the clear, and a refresh does nothing. */
extern volatile sig_atomic_t term_suspended;

/* First start-up stage, after the program's banner: gives standard output a
   large buffer of its own (setvbuf), so that a whole refresh leaves in one
   write; then pm_attach and term_describe (whose warnings go to standard
   error in the terminal's normal modes). Write nothing through stdout before
   it (setvbuf must come first), and whatever a program prints through
   stdout later stays in that buffer until the next refresh or fflush:
   fflush(stdout) before term_start and before printing after term_end. */
void term_init(void);

/* Second stage: unbuffered standard input, the signal handlers (below),
   raw modes on descriptor 0 (the found ones kept), with key_modern the
   key-report requests, the window size (warning and 24 x 80 when unknown;
   capped, see session_internal.h), term_mono = mono, and the screen planes
   through video_resize. A second call before term_end does nothing (no
   bytes, no mode change): term_end puts back the modes the first call
   found.

   Signals, from here until term_end:
   - SIGHUP is ignored; SIGINT (restore, exit status 1), SIGTSTP (clear,
     stop), SIGCONT (raw modes, redraw) and SIGWINCH (new size, redraw) are
     the session's whatever the program had installed: a SIGINT handler of
     its own is replaced, and comes back with term_end.
   - Every other signal whose default action ends the process, if it is at
     that default now (SIGTERM, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM,
     SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT, the
     real-time signals; the faults SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT,
     SIGTRAP, SIGSYS on an alternate stack unless the program has one):
     the terminal is put back, then the process ends as that signal would.
     A signal the program ignores or handles stays its own.
   - The handlers only record; the work runs at the next input wait or
     refresh. They do not restart what they interrupt, except SIGWINCH's:
     the program's own read, write, wait and the like fail with EINTR when
     one of them arrives (also SIGCONT after a stop), and a resize, like
     any handled signal, cuts a sleep, poll or select short.
   - On every way out but term_end (an ending signal, a fault, exit while
     the session runs) output stopped by XOFF is resumed, the modes go back
     at once and the restore is given at most a quarter of a second: a
     terminal that takes no output loses the restore, never the process. */
void term_start(int mono);

/* Shut-down: unless suspended, takes the key reports back, puts the saved
   modes back and writes the clear (once, also counting any earlier way
   out), waiting for a terminal that does not take it yet until an ending
   signal comes; puts every signal disposition it changed back (where the
   program has not installed one of its own since) and frees the screen
   planes in every case. An ending signal that arrived meanwhile then takes
   its default action. */
void term_end(void);

/* Passes the count of bytes written to the terminal to trace(). */
void term_report(void);

/* Called at the start of every refresh: when suspended and back in the
   foreground, leaves the suspended state, re-applies the raw modes and sets
   *force to 1; otherwise changes nothing. */
void term_check_resume(int *force);

/* Cursor show (1) and hide (0) requests; the session writes nothing for
   them and returns 0. */
int term_cursor_visible(int visible);

typedef void (*term_signal_handler)(int);
/* Installs handler for sig with one-shot semantics (SA_RESETHAND and
   SA_NODEFER, empty mask). Returns the previous handler, SIG_ERR when the
   installation fails. The session's own handlers stay installed instead. */
term_signal_handler term_catch_signal(int sig, term_signal_handler handler);

/* ---- output ---- */
/* Every byte to the terminal goes through these, into the output stream
   (standard output); only term_place_cursor flushes it. */

/* Nonzero: attributes rendered in monochrome (bold, reverse or plain);
   0 (the default): in colour. Set by term_start. */
extern int term_mono;
/* Total bytes passed to the output stream so far, write errors or not
   (wraps around rather than overflowing). */
extern int term_bytes_written;
/* Nonzero: a refresh sends only what brings the terminal from its shown
   state to the new one, with as few bytes as it can. Read by every refresh.
   Default 0: the runs and sequences described above. */
extern int term_lean_output;
/* ANSI colour number for each PC colour number 0-7. */
extern const int term_colour_map[8];

/* Writes the NUL-terminated string and counts it; never held back. */
void term_puts(const char *s);
/* ESC [ row+1 ; col+1 H (0-based arguments, any int); nothing while
   suspended. */
void term_goto(int row, int col);
/* Resets attributes and erases the screen; written also while suspended. */
void term_clear(void);
/* The rendering of the low byte of attribute (PC layout, blink not shown);
   nothing while suspended. */
void term_set_attr(int attribute);
/* Attribute *attr, position (row, col), then len bytes of text in one write;
   on a terminal with automatic margins the bottom-right cell is left out.
   Nothing while suspended; len <= 0 writes no text. */
void term_write_run(const char *text, int len, int row, int col, const char *attr);
/* term_goto, then flushes the output stream (the flush also while
   suspended). */
void term_place_cursor(int row, int col);

/* ---- code page ---- */

/* The program's code page: cells and keys stay bytes of it, and with a page
   set the terminal gets each byte as the character the page gives it, in
   the terminal's character set (the locale's, read from LC_ALL, LC_CTYPE or
   LANG now and at term_start; UTF-8 when they name none or one that cannot
   be loaded). NULL turns it off (the start value: every byte as it is) and
   returns 0; a single-byte set that iconv knows and whose 0x20-0x7E are
   ASCII (CP437, CP1252, KOI8-R, ...) turns it on and returns 0. Any other
   name (unknown, multi-byte such as UTF-8, not ASCII-compatible such as
   CP864) returns -1 with errno EINVAL and changes nothing. A change makes
   the next refresh a full one. Once called, TELLWICK_CODEPAGE no longer
   counts: term_start takes the page from it only before any call. */
int term_set_codepage(const char *name);
/* The code page's name as it was set, NULL while off. The library owns the
   copy; it lasts until the next term_set_codepage or term_start. */
const char *term_codepage(void);

/* ---- keyboard ---- */

/* One row of a key sequence table: the code and up to 8 input bytes, the
   bytes behind a shorter sequence zero (no terminator at 8 bytes). */
typedef struct KeySequence {
  KeyCode code;
  unsigned char seq[8];
} KeySequence;

/* ESC with one character (the Alt keys). key_decode searches this table,
   then key_termcap_table, then key_builtin_table; the first row whose bytes
   equal the input wins. */
extern const KeySequence key_alt_table[52];
/* Key strings of the terminal description, filled once by term_describe;
   a row the description lacks stays all zero and never matches. */
extern KeySequence key_termcap_table[22];
/* Common ANSI, xterm, linux-console and Sun sequences. */
extern const KeySequence key_builtin_table[84];
/* Nonzero: key_read draws "Key = <packed value in hex>" on row 79 (left out
   on screens with fewer than 80 rows, cut to the width). Default 1. */
extern int key_echo;
/* Nonzero: key_decode consults key_termcap_table. Default 1. */
extern int key_use_termcap;
/* Set when an ESC ended a sequence; the next key_read starts with it. */
extern int key_pending_esc;
/* Nonzero: the session asks the terminal for extended key reports and the
   decoder reads the forms today's terminals send for modified keys
   (sequences up to 32 bytes; the echo shows the first 8), gives Ctrl-2 for
   a NUL byte and Alt-Esc for ESC ESC, and a report of Ctrl with the
   interrupt, quit or suspend character has that character's effect (a
   report of Ctrl-Z suspends as the Ctrl-Z byte does, with the terminal's
   signals on or off). Set it before term_start. Default 0: input is decoded by the tables alone. */
extern int key_modern;

/* One byte 0-255 from descriptor 0, or 0 when none came within wait ms
   (wait 0 takes a byte that is already there; wait < 0 has no limit).
   Whatever is waiting on the descriptor is read at once into a buffer and
   handed out from there, so a caller that polls descriptor 0 itself does
   not see those bytes: ask term_input_pending instead. Deferred signal work
   runs while it waits, before any input, and the wait resumes. Never
   returns on end of input, a read error, a failed wait, or a wait without
   limit on a descriptor 0 that is not a terminal: it calls term_end and
   exits with status 0. */
int term_read_byte(int wait);
/* 1 when an input byte is waiting, read ahead into the buffer or ready on
   descriptor 0; 0 otherwise. Never waits. */
int term_input_pending(void);
/* Reads and decodes one key, the first byte within wait ms (< 0: no limit),
   an ESC sequence with 600 ms for its second byte and 60 ms for each later
   one, 8 bytes at most; a sequence ends at once where it is complete (a
   table row or a finished control sequence that no longer row continues),
   and what follows begins the next key. Line feed gives 13, backquote 27,
   two ESCs 27; Ctrl-Z suspends the program. 0 for no key, NUL, Ctrl-Z or
   an unknown sequence. */
KeyCode key_read(int wait);
/* key_read without a time limit: the key inspector's call. */
KeyCode getkey(void);
/* key_read with a zero wait: a key that is already waiting, else 0. */
KeyCode key_poll(void);
/* The code of a packed sequence: 127 is Delete (339), other values up to
   255 are themselves, longer ones come from the tables; 0 if none holds it. */
KeyCode key_decode(uint64_t packed);
/* Packs the first (at most 8) bytes of the NUL-terminated s, byte k in bits
   8k to 8k+7; bytes are taken as unsigned. */
uint64_t key_pack(const char *s);

/* ---- asking the terminal ---- */

/* What term_probe found out. Each query the terminal left unanswered is
   "not told": an empty text, -1, or for a mode 0. */
typedef struct TermProbe {
  /* 1: the primary device attributes came and ended the probe; 0: they did
     not come before the deadline ("no answer"). */
  int answered;
  /* Parameters of the primary and secondary device attributes as sent
     (digits and ';', "62;22", "1;4000;26"). */
  char primary[64];
  char secondary[64];
  /* The terminal's own name and version (XTVERSION), its bytes as sent but
     NUL: escape control characters before showing it. */
  char version[128];
  /* The kitty keyboard protocol's flags in force, and modifyOtherKeys'
     value; -1 not told. */
  int kitty_flags;
  int modify_other_keys;
  /* DEC private modes as DECRQM reports them: 1 set, 2 reset, 3 always
     set, 4 always reset, 0 not told. 1036 metaSendsEscape, 1039
     altSendsEscape, 1 application cursor keys, 66 application keypad. */
  int meta_sends_escape;
  int alt_sends_escape;
  int cursor_keys;
  int keypad;
  /* 1: the terminal decodes UTF-8 (a two-byte character took one cell);
     0: it took two; -1 not told. */
  int utf8;
} TermProbe;

/* Asks the terminal of a started session what it is and what its keyboard
   can do: sends the queries in one write (ending with the primary device
   attributes, which nearly every terminal answers) and reads the answers
   until that last one comes or wait_ms (at least 0) have passed. The cells
   and the cursor it uses for the UTF-8 test are put back. Keys typed
   meanwhile are kept and key_read returns them afterwards, in order; from
   now on answers are told apart from keys by their form, also late ones,
   and key_read skips them as no key. Fills *result (when not null) and
   returns 0 when the primary attributes came, 1 when the deadline passed
   first, -1 without asking: no session, suspended, or descriptor 0 not a
   terminal. With key_modern and term_probe_first, the session then asks
   for the key reports the terminal has (see term_probe_first). */
int term_probe(int wait_ms, TermProbe *result);

/* Nonzero: with key_modern, term_start asks for no key reports; the next
   term_probe asks for those the terminal has once it has its answers (the
   kitty protocol when the terminal told its flags, else modifyOtherKeys
   when it told its value, else both) and takes back exactly what it found
   (modifyOtherKeys put back to the value read, the kitty flags popped,
   keypad transmit left on where it was on). What the terminal did not tell
   is asked for and taken back as without a probe. Set it before
   term_start. Default 0: term_start asks for all of them. */
extern int term_probe_first;

/* ---- terminal description ---- */

/* A termcap key capability and the code whose sequence it gives. */
typedef struct TermKeyCap {
  char cap[3];
  KeyCode code;
} TermKeyCap;

/* The 22 key capabilities read at start-up: F1-F12, arrows, Home, End,
   PgDn, PgUp, Insert, Delete. */
extern const TermKeyCap term_key_caps[22];
/* 1 when the terminal has neither automatic ("am") nor semi-automatic
   ("YE") margins, so the bottom-right cell may be written. Default 0. */
extern int term_no_auto_margin;
/* Reads the termcap entry named by TERM: fills key_termcap_table and sets
   term_no_auto_margin. Warns on standard error and leaves both untouched
   when TERM is unset or has no entry. Called once, before term_start. */
void term_describe(void);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
