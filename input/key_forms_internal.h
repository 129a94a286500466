// The forms today's terminals send for modified keys, read from the bytes of
// one sequence (not installed). Pure: no I/O, no clock, no state; the
// decoder core calls it only while key_modern is on.
//
// How the core uses it, for a sequence s that begins with ESC:
//
//  1. Collecting. key_form_syntax(s) after each byte says whether s is a
//     whole sequence by its syntax (complete: answer at once, unless a row
//     of the tables in use is longer and begins with s), could still become
//     one (partial: wait as usual) or cannot (invalid). ESC ESC is partial
//     here; what it becomes is the core's own rule (below).
//  2. ESC ESC [ ... and ESC ESC O ...: rxvt-unicode puts an ESC in front of
//     a whole sequence for Alt. Decode s without its first byte by steps 3
//     to 5 and return key_form_alt() of that code (0 stays 0).
//  3. key_form_override(s): nonzero means that code, before any table
//     (CSI Z is Shift-Tab, CSI P to CSI S are F1 to F4).
//  4. The tables, in their order, exactly as without key_modern. They hold
//     sequences of at most 8 bytes, so consult them only for those.
//  5. key_form_read(s): when it reads s, its code (0 for a combination
//     that no code names); when it does not, 0 as for any unknown sequence.
//
// The report's control byte is for the signal keys: while the saved modes
// have signals on, a report whose control equals their VINTR, VQUIT or
// VSUSP character has the effect of that byte (the interrupt, the quit,
// the suspension of the Ctrl-Z byte) instead of giving its code; a report
// of Ctrl-Z (control 26) suspends as that byte does, signals on or off.
//
// Left to the core, not read here: the NUL byte gives Ctrl-2 (259); ESC ESC
// with nothing after it within 60 ms gives Alt-Esc (257), a second ESC
// later than 60 ms stays one Esc; ESC ESC followed at once by [ or O is
// step 2; a sequence is at most KEY_FORM_MAX bytes (the echo and the tables
// still see the first 8).
#ifndef TELLWICK_INPUT_KEY_FORMS_INTERNAL_H
#define TELLWICK_INPUT_KEY_FORMS_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <span>

#include "keys/keys.h"

// Longest sequence the core collects with key_modern on; modifyOtherKeys
// and kitty reports are longer than the 8 bytes of the tables.
enum { KEY_FORM_MAX = 32 };

// Modifier bits of a report, the modifier parameter less one. Caps Lock (64)
// and Num Lock (128) are dropped when reading: they say nothing about the key.
enum : unsigned {
  KEY_MOD_SHIFT = 1,
  KEY_MOD_ALT = 2,
  KEY_MOD_CTRL = 4,
  KEY_MOD_SUPER = 8,  // also xterm's Meta
  KEY_MOD_HYPER = 16,
  KEY_MOD_META = 32,
};

// Which terminals' form a report came in.
enum class KeyForm {
  xterm,              // CSI 1;m A..S, SS3 [m] A..S, CSI n[;m] ~, CSI Z
  modify_other_keys,  // xterm's CSI 27;m;k ~
  kitty,              // CSI k[;m] u (also xterm's formatOtherKeys), CSI P..S
  rxvt,               // rxvt-unicode's CSI n ^ $ @ and SS3 a..d
  keypad,             // SS3 [m] j..y M X, the keypad in application mode
  esc_byte,           // ESC and the key's byte, as Alt comes where Backspace sends ^H
};

// What happened to the key (kitty's "report event types"): a report that
// says nothing is a press.
enum class KeyEvent { press, repeat, release };

// Most characters one report types (kitty's "report associated text").
enum { KEY_FORM_TEXT = 8 };

// What key_form_read found.
struct KeyReport {
  KeyCode code;   // the code of the key with these modifiers, 0 if none names it
  char key[16];   // the key: "Up", "F5", "Tab", "keypad *", "a", "U+00E9"
  unsigned mods;  // KEY_MOD_ bits, lock bits dropped
  KeyForm form;
  int control;  // Ctrl alone with a character key: the control byte it
                // gives (3 Ctrl-C, 26 Ctrl-Z, 28 Ctrl-\) on a press or a
                // repeat; else 0
  KeyEvent event;
  bool modifier;  // a modifier or lock key on its own (Left Shift, Caps
                  // Lock): code 0, and never a key for key_read
  // The key's own character as the report gave it (0 for other keys), and
  // the character of the key at its place on the US PC layout when the
  // report says it (kitty's "report alternate keys"), else 0. With Ctrl or
  // Alt the base key decides unless the character is an ASCII letter.
  long character;
  long base;
  // Plain and Shift reports of a character key: the characters it types,
  // from the report's text when it has one. code is the first one's code
  // when that is ASCII and 0 otherwise; the core turns each into keys.
  int text_count;
  uint32_t text[KEY_FORM_TEXT];
};

enum class KeySyntax { partial, complete, invalid };

// Whether s (bytes from an ESC on) is one whole sequence: ESC and one byte;
// CSI, parameter bytes, intermediate bytes and a final byte (also the linux
// console's CSI [ X and rxvt-unicode's CSI n $); SS3, digits and ';', a
// final byte; ESC in front of a CSI or SS3 one. invalid when s does not
// begin with ESC or holds bytes that no sequence can (a control byte inside
// a CSI, anything after the final byte).
KeySyntax key_form_syntax(std::span<const unsigned char> s);

// Reads s when it is exactly one sequence in a form of KeyForm; fills *out
// and returns true. False (and *out untouched) for anything else: other
// syntax, private markers, subparameters other than kitty's (key:shifted:
// base, modifiers:event, the text's characters), more than three
// parameters, a modifier parameter outside 1..256, an event other than 1 to
// 3, numbers beyond Unicode, text that is not printable characters.
bool key_form_read(std::span<const unsigned char> s, KeyReport *out);

// The code that key_modern gives s before the tables: Shift-Tab (271) for
// CSI Z, F1 to F4 for CSI P, Q, R, S without parameters; 0 for anything else.
KeyCode key_form_override(std::span<const unsigned char> s);

// The code of Alt with the key whose code is given, as a table or a form
// gave it for the sequence after a leading ESC; 0 where no code names that
// combination (a code that already holds a modifier, Gold, most characters).
// A character code counts as the keypad key that gives it, as only the
// keypad forms give characters from a sequence: 42 gives Alt-* 311.
KeyCode key_form_alt(KeyCode code);

// Writes a one-line explanation of s into buf as snprintf does (at most
// size - 1 bytes and a NUL; nothing when size is 0, buf may then be null)
// and returns the length of the whole text. It names s by its syntax and
// says what it is: "CSI 1;5 A: Ctrl+Up as xterm sends it; tellwick --modern
// reads it", or for a sequence no form reads "CSI 200 ~: not a key known
// here (parameters 200, final byte ~)".
int key_form_explain(std::span<const unsigned char> s, char *buf, std::size_t size);

#endif
