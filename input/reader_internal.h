// The byte reader's side for the key reader and tests (not installed): one
// read per burst from descriptor 0 into a buffer, bytes handed out of it.
#ifndef TELLWICK_INPUT_READER_INTERNAL_H
#define TELLWICK_INPUT_READER_INTERNAL_H

#include <cstdint>

namespace tw::input {

// No time limit for peek(), and no wait at all.
constexpr int64_t kForever = INT64_MAX;
constexpr int64_t kNoWait = INT64_MIN;

// Milliseconds on the steady clock, rounded up, so that a deadline drawn
// from a stamp is never reached early.
int64_t clock_ms();

// The next input byte, left in place, or -1 when none came by the time
// until (on clock_ms). Waits only when the buffer is empty: on descriptor 0
// and the session's signal pipe, the signals' work first. With kForever
// and descriptor 0 not a terminal, on end of input, a read error or a
// failed wait it calls term_end and exits with status 0.
int peek(int64_t until);
// The bytes read ahead, in order, and when the read that brought them
// returned; count 0 when the buffer is empty.
struct Ahead {
  const unsigned char *bytes;
  int count;
  int64_t stamp;
};
Ahead ahead();
// Takes n of the bytes read ahead (peek's byte is the first).
void take(int n = 1);
// A byte is in the buffer or ready on descriptor 0.
bool pending();
// Called with the bytes of every read of descriptor 0 and the time the read
// returned, before any of them is handed out: a recording of the input
// exactly as it was read. Null (the default) for none.
using Tap = void (*)(const unsigned char *bytes, int count, int64_t stamp);
void set_tap(Tap tap);

}  // namespace tw::input

#endif
