/* Desktop services: window title, clipboard, drives, beep and sessions. */
#ifndef TELLWICK_DESKTOP_H
#define TELLWICK_DESKTOP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* 1 while the Presentation Manager is loaded and attached, 0 otherwise
   (always 0 on systems without it, such as Linux). */
extern int pm_available;
/* Loads PMWIN and PMSHAPI and looks up the nine entry points by ordinal;
   pm_available becomes 1 only when all were found. Failures are silent. */
void pm_load(void);
/* pm_load, then makes the process a Presentation Manager process with a
   message queue and finds its window-list entry; pm_available is 1 only when
   all of it succeeded. Call once at start-up, on the main thread. */
void pm_attach(void);
/* Formats a title like printf (bounded, never past the buffer), keeps its
   first 60 characters and makes it the title of the window and its
   window-list entry. Does nothing while pm_available is 0. */
void pm_set_title(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* Clipboard exchange with the clipboard server (tellwick-clipd). One
   exchange at a time per process: do not call these from two threads at
   once. Both wait without limit for a running server's answer. With a code
   page switched on (term_set_codepage, TELLWICK_CODEPAGE) the text crosses
   as UTF-8: put sends the page's characters, get gives them back as bytes
   of the page ('?' for a character it lacks or a byte that is not UTF-8). */

/* The clipboard text up to its first carriage return or line feed, as a new
   heap string the caller frees with free(); "" for an empty clipboard. Null
   when no server runs (at once, without waiting), when the server's data
   block cannot be reached, or when the heap is out. */
char *clip_get(void);
/* Hands `text` (null counts as "") to the server for the clipboard, line
   ends and all. 0 after a completed exchange; the system's non-zero error
   code at once when no server runs. A block that cannot be made leaves the
   clipboard as it was and is not reported. */
int clip_put(const char *text);

/* Drives are numbered from 0 for A. On Linux there is one drive, C (2),
   standing for the root of the file tree; it is always current. */

/* Sounds `frequency` Hz (37 to 32767) for `duration` ms and returns after it:
   the console speaker on a Linux console, the terminal bell on any other
   terminal. 0, or the system's error code (invalid frequency, no terminal). */
int sys_beep(int frequency, int duration);
/* Makes `drive` current; 0, or the system's error code for a drive that does
   not exist. */
int sys_set_drive(int drive);
/* The current drive (2 for C on Linux). */
int sys_get_drive(void);
/* Bit set of the existing drives, bit 0 for A (0x4 on Linux: C only). */
uint32_t sys_drive_map(void);
/* Starts `program` (a path, or a name looked up in PATH; no shell, no
   arguments) in the background in a session of its own, with standard input
   and output on /dev/null; it leaves no zombie behind. 0 when it started,
   the system's non-zero code when it could not be started. */
int sys_start_session(const char *program);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
