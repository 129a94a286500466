/* Key codes and the two key-name tables. */
#ifndef TELLWICK_KEYS_H
#define TELLWICK_KEYS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* One key event: 0 no key, 1-255 a character byte, 256 + scan code an
   extended key. Every modified key has a code of its own. */
typedef int32_t KeyCode;

/* Named key codes. Printable characters 33-126 are their own codes ('a',
   '#'); the constants below name the control characters and every extended
   key (256 + the PC keyboard scan code). */
// clang-format off
enum {
  KEY_NONE = 0,

  KEY_CTRL_A = 1, KEY_CTRL_B = 2, KEY_CTRL_C = 3, KEY_CTRL_D = 4,
  KEY_CTRL_E = 5, KEY_CTRL_F = 6, KEY_CTRL_G = 7, KEY_CTRL_H = 8,
  KEY_CTRL_I = 9, KEY_CTRL_J = 10, KEY_CTRL_K = 11, KEY_CTRL_L = 12,
  KEY_CTRL_M = 13, KEY_CTRL_N = 14, KEY_CTRL_O = 15, KEY_CTRL_P = 16,
  KEY_CTRL_Q = 17, KEY_CTRL_R = 18, KEY_CTRL_S = 19, KEY_CTRL_T = 20,
  KEY_CTRL_U = 21, KEY_CTRL_V = 22, KEY_CTRL_W = 23, KEY_CTRL_X = 24,
  KEY_CTRL_Y = 25, KEY_CTRL_Z = 26,
  KEY_BACKSPACE = 8,
  KEY_TAB = 9,
  KEY_CTRL_ENTER = 10,
  KEY_ENTER = 13,
  KEY_ESC = 27,
  KEY_CTRL_BACKSLASH = 28,
  KEY_CTRL_RBRACKET = 29,
  KEY_CTRL_6 = 30,
  KEY_CTRL_MINUS = 31,
  KEY_SPACE = 32,
  KEY_CTRL_BACKSPACE = 127,

  /* First extended code: 256 + scan code. */
  KEY_EXTENDED = 256,

  KEY_ALT_Q = 272, KEY_ALT_W = 273, KEY_ALT_E = 274, KEY_ALT_R = 275,
  KEY_ALT_T = 276, KEY_ALT_Y = 277, KEY_ALT_U = 278, KEY_ALT_I = 279,
  KEY_ALT_O = 280, KEY_ALT_P = 281,
  KEY_ALT_A = 286, KEY_ALT_S = 287, KEY_ALT_D = 288, KEY_ALT_F = 289,
  KEY_ALT_G = 290, KEY_ALT_H = 291, KEY_ALT_J = 292, KEY_ALT_K = 293,
  KEY_ALT_L = 294,
  KEY_ALT_Z = 300, KEY_ALT_X = 301, KEY_ALT_C = 302, KEY_ALT_V = 303,
  KEY_ALT_B = 304, KEY_ALT_N = 305, KEY_ALT_M = 306,

  KEY_ALT_1 = 376, KEY_ALT_2 = 377, KEY_ALT_3 = 378, KEY_ALT_4 = 379,
  KEY_ALT_5 = 380, KEY_ALT_6 = 381, KEY_ALT_7 = 382, KEY_ALT_8 = 383,
  KEY_ALT_9 = 384, KEY_ALT_0 = 385,

  KEY_ALT_LBRACKET = 282, KEY_ALT_RBRACKET = 283, KEY_ALT_SEMICOLON = 295,
  KEY_ALT_APOSTROPHE = 296, KEY_ALT_BACKQUOTE = 297, KEY_ALT_BACKSLASH = 299,
  KEY_ALT_COMMA = 307, KEY_ALT_PERIOD = 308, KEY_ALT_SLASH = 309,
  KEY_ALT_EQUAL = 386, KEY_ALT_MINUS = 387,

  KEY_ALT_ESC = 257, KEY_ALT_BACKSPACE = 270, KEY_ALT_ENTER = 284,
  KEY_ALT_TAB = 421, KEY_ALT_SPACE = 424,
  KEY_ALT_NUM_ASTERISK = 311, KEY_ALT_NUM_MINUS = 330, KEY_ALT_NUM_PLUS = 334,
  KEY_ALT_NUM_SLASH = 420, KEY_ALT_NUM_ENTER = 422,

  KEY_CTRL_2 = 259, KEY_CTRL_TAB = 404,
  KEY_CTRL_NUM_MINUS = 398, KEY_CTRL_GOLD = 399, KEY_CTRL_NUM_PLUS = 400,
  KEY_CTRL_NUM_SLASH = 405, KEY_CTRL_NUM_ASTERISK = 406,

  KEY_SHIFT_TAB = 271, KEY_SHIFT_INSERT = 423,

  KEY_F1 = 315, KEY_F2 = 316, KEY_F3 = 317, KEY_F4 = 318, KEY_F5 = 319,
  KEY_F6 = 320, KEY_F7 = 321, KEY_F8 = 322, KEY_F9 = 323, KEY_F10 = 324,
  KEY_F11 = 389, KEY_F12 = 390,
  KEY_SHIFT_F1 = 340, KEY_SHIFT_F2 = 341, KEY_SHIFT_F3 = 342,
  KEY_SHIFT_F4 = 343, KEY_SHIFT_F5 = 344, KEY_SHIFT_F6 = 345,
  KEY_SHIFT_F7 = 346, KEY_SHIFT_F8 = 347, KEY_SHIFT_F9 = 348,
  KEY_SHIFT_F10 = 349, KEY_SHIFT_F11 = 391, KEY_SHIFT_F12 = 392,
  KEY_CTRL_F1 = 350, KEY_CTRL_F2 = 351, KEY_CTRL_F3 = 352, KEY_CTRL_F4 = 353,
  KEY_CTRL_F5 = 354, KEY_CTRL_F6 = 355, KEY_CTRL_F7 = 356, KEY_CTRL_F8 = 357,
  KEY_CTRL_F9 = 358, KEY_CTRL_F10 = 359, KEY_CTRL_F11 = 393,
  KEY_CTRL_F12 = 394,
  KEY_ALT_F1 = 360, KEY_ALT_F2 = 361, KEY_ALT_F3 = 362, KEY_ALT_F4 = 363,
  KEY_ALT_F5 = 364, KEY_ALT_F6 = 365, KEY_ALT_F7 = 366, KEY_ALT_F8 = 367,
  KEY_ALT_F9 = 368, KEY_ALT_F10 = 369, KEY_ALT_F11 = 395, KEY_ALT_F12 = 396,

  KEY_HOME = 327, KEY_UP = 328, KEY_PGUP = 329, KEY_LEFT = 331,
  KEY_GOLD = 332, KEY_RIGHT = 333, KEY_END = 335, KEY_DOWN = 336,
  KEY_PGDN = 337, KEY_INSERT = 338, KEY_DELETE = 339,

  KEY_CTRL_LEFT = 371, KEY_CTRL_RIGHT = 372, KEY_CTRL_END = 373,
  KEY_CTRL_PGDN = 374, KEY_CTRL_HOME = 375, KEY_CTRL_PGUP = 388,
  KEY_CTRL_UP = 397, KEY_CTRL_DOWN = 401, KEY_CTRL_INSERT = 402,
  KEY_CTRL_DELETE = 403,

  KEY_ALT_HOME = 407, KEY_ALT_UP = 408, KEY_ALT_PGUP = 409, KEY_ALT_LEFT = 411,
  KEY_ALT_RIGHT = 413, KEY_ALT_END = 415, KEY_ALT_DOWN = 416,
  KEY_ALT_PGDN = 417, KEY_ALT_INSERT = 418, KEY_ALT_DELETE = 419
};
// clang-format on

/* One entry of a name table. */
typedef struct KeyName {
  const char *name;
  KeyCode code;
} KeyName;

/* Configuration names ("ctrl-a", "alt-f12", "numenter"), several per code
   possible; the order is the order key_names reports and key_code prefers. */
extern const KeyName key_name_table[311];

/* Display names ("Ctrl-A", "Alt-F12"), one per named code, ascending by code. */
extern const KeyName key_display_table[271];

/* The configuration names of code, in table order, ended by a null pointer
   (first slot null when there is none). The list is static storage of this
   module: valid until the next call, which overwrites it; do not free it. */
const char **key_names(KeyCode code);

/* The display name of code (static constant text), or a null pointer when
   the code has none. */
const char *key_display_name(KeyCode code);

/* The code of a configuration name, compared ignoring the case of A-Z only;
   the first matching entry wins, so "a" gives 65. -1 when nothing matches.
   name must be a NUL-terminated string. */
KeyCode key_code(const char *name);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
