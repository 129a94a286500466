// The one way to drive a decoder core: bytes from a source, each with the
// time it arrived, until the core has a key. The live reader, the offline
// modes, the tests and the fuzzer each bring a source of their own. Not
// installed.
#ifndef TELLWICK_INPUT_FEED_INTERNAL_H
#define TELLWICK_INPUT_FEED_INTERNAL_H

#include <cstdint>

#include "input/decoder_internal.h"

namespace tw::input {

// A source of bytes offers feed():
//   bool peek(int64_t until, unsigned char &byte, int64_t &ms)
//     the next byte, left in place, when one comes by until, and when it
//     came (ms); false when none does by then. A source may also hand out
//     a byte that came later than until: the core then ends the key before
//     it, and the byte waits in place for the next key.
//   void take()
//     the byte that peek gave is used up.
// Times are milliseconds on any steady scale.

// What one feed() ended with. key: a key is complete, read it with
// Core::key(); decided at `at` (the arrival of the byte that completed it,
// or the deadline that ran out). No key: no first byte came by until.
struct Fed {
  bool key = false;
  int64_t at = 0;
};

// The next key from source. A reader starts waiting at now (a held-over
// ESC begins its sequence then) and waits until `until` for a first byte;
// within a key, as long as the core's deadlines allow.
template <class Source>
Fed feed(Core &core, Source &source, int64_t now, int64_t until) {
  Step step = core.resume(now);
  if (step.kind == Step::Ready) return {true, now};  // a further key of the last report
  for (;;) {
    const bool within = step.kind == Step::Wait;
    unsigned char byte = 0;
    int64_t ms = 0;
    if (!source.peek(within ? step.deadline : until, byte, ms)) {
      if (!within) return {false, until};
      (void)core.expire(step.deadline);  // the deadline has come: the key is complete
      return {true, step.deadline};
    }
    step = core.push(byte, ms);
    if (step.taken) source.take();
    if (step.kind == Step::Ready) return {true, ms};
  }
}

}  // namespace tw::input

#endif
