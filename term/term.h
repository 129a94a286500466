/* The terminal: session, ANSI output, keyboard decoding and the terminal
   description. */
#ifndef TELLWICK_TERM_H
#define TELLWICK_TERM_H

#include <signal.h>
#include <stdint.h>

#include "keys/keys.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- session ---- */
extern volatile sig_atomic_t term_suspended;
void term_init(void);
void term_start(int mono);
void term_end(void);
void term_report(void);
void term_check_resume(int *force);
int term_cursor_visible(int visible);
typedef void (*term_signal_handler)(int);
term_signal_handler term_catch_signal(int sig, term_signal_handler handler);

/* ---- output ---- */
extern int term_mono;
extern int term_bytes_written;
extern const int term_colour_map[8];
void term_puts(const char *s);
void term_goto(int row, int col);
void term_clear(void);
void term_set_attr(int attribute);
void term_write_run(const char *text, int len, int row, int col, const char *attr);
void term_place_cursor(int row, int col);

/* ---- keyboard ---- */
typedef struct KeySequence {
  KeyCode code;
  unsigned char seq[8];
} KeySequence;

extern const KeySequence key_alt_table[52];
extern KeySequence key_termcap_table[22];
extern const KeySequence key_builtin_table[84];
extern int key_echo;
extern int key_use_termcap;
extern int key_pending_esc;

int term_read_byte(int wait);
KeyCode key_read(int wait);
KeyCode getkey(void);
KeyCode key_poll(void);
KeyCode key_decode(uint64_t packed);
uint64_t key_pack(const char *s);

/* ---- terminal description ---- */
typedef struct TermKeyCap {
  char cap[3];
  KeyCode code;
} TermKeyCap;

extern const TermKeyCap term_key_caps[22];
extern int term_no_auto_margin;
void term_describe(void);

#ifdef __cplusplus
}
#endif

#endif
