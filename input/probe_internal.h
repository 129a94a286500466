// The live key reader's side for the probe and the inspector (not
// installed): keys taken from the live core one by one, keys held for
// later, and whether answers are shown.
#ifndef TELLWICK_INPUT_PROBE_INTERNAL_H
#define TELLWICK_INPUT_PROBE_INTERNAL_H

#include <cstdint>

#include "input/decoder_internal.h"

namespace tw::input {

// Feeds the live core (state.keys.live) from the byte reader until it has
// a key, with the held-over ESC shared with key_pending_esc; false when no
// first byte came by until. start: when the wait began.
bool live_key(int64_t start, int64_t until);

// A key that key_read returns before any new one, after those held before.
void hold(const Key &key);

// Whether key_read hands out the terminal's answers as keys of code 0
// (cause Answer) rather than skipping them. Off by default.
void show_answers(bool on);

}  // namespace tw::input

#endif
