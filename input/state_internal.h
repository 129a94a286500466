// What the byte reader and the key reader keep between calls, in one
// object, so that one call puts them back as a fresh process has them. The
// public data of term.h (key_echo, key_pending_esc, ...) is not in here.
// Not installed.
#ifndef TELLWICK_INPUT_STATE_INTERNAL_H
#define TELLWICK_INPUT_STATE_INTERNAL_H

#include <cstdint>
#include <deque>

#include "input/decoder_internal.h"
#include "input/reader_internal.h"

namespace tw::input {

struct Reader {
  unsigned char buffer[4096] = {};
  int next = 0;
  int end = 0;
  int64_t read_ms = 0;
  tw::input::Tap tap = nullptr;
  // Whether the buffer's bytes came from a terminal: -1 not asked (only
  // waits without limit need to know).
  int from_tty = -1;
};

struct Keys {
  tw::input::Core live;
  tw::input::Key no_key;
  bool got_key = false;  // the last key is live.key(), not no_key
  // Keys typed while a probe waited for its answers, to come before any
  // new one; the last key is held_key while it came from here.
  std::deque<tw::input::Key> held;
  tw::input::Key held_key;
  bool from_held = false;
  // The terminal's answers come out of key_read as keys of code 0 (cause
  // Answer) instead of being skipped: the inspector's --bytes shows them.
  bool show_answers = false;
};

struct State {
  Reader reader;
  Keys keys;
};

extern State state;

// Puts every variable above back to its start value. For tests, between
// sessions.
void reset();

}  // namespace tw::input

#endif
