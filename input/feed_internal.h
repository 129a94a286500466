// The one way to drive a decoder core: bytes from a source, each with the
// time it arrived, until the core has a key. The live reader, the offline
// modes, the tests and the fuzzer each bring a source of their own. Not
// installed.
#ifndef TELLWICK_INPUT_FEED_INTERNAL_H
#define TELLWICK_INPUT_FEED_INTERNAL_H

#include <concepts>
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
// A source that holds bytes which arrived together may offer, in place of
// peek() and take(), the same by runs:
//   bool run(int64_t until, const unsigned char *&bytes, int &count, int64_t &ms)
//     the next bytes, left in place (count at least 1), all of which came
//     at ms, as peek() would give them one by one; false as peek().
//   void take(int n)
//     the first n of them are used up.
// A run source may also offer
//   bool at_hand(int64_t until, const unsigned char *&bytes, int &count, int64_t &ms)
//     what run() would give when it has bytes without waiting or asking
//     anything; false when it would have to.
// Times are milliseconds on any steady scale.

// What one feed() ended with. key: a key is complete, read it with
// Core::key(); decided at `at` (the arrival of the byte that completed it,
// or the deadline that ran out). No key: no first byte came by until.
struct Fed {
  bool key = false;
  int64_t at = 0;
};

template <class Source>
concept RunSource = requires(Source &s, const unsigned char *&bytes, int &count, int64_t &ms) {
  { s.run(int64_t{}, bytes, count, ms) } -> std::same_as<bool>;
  s.take(count);
};

template <class Source>
concept HandSource = requires(Source &s, const unsigned char *&bytes, int &count, int64_t &ms) {
  { s.at_hand(int64_t{}, bytes, count, ms) } -> std::same_as<bool>;
};

template <class Source>
Fed feed_steps(Core &core, Source &source, int64_t now, int64_t until);
template <class Source>
[[gnu::noinline]] Fed feed_steps_apart(Core &core, Source &source, int64_t now, int64_t until) {
  return feed_steps(core, source, now, until);
}

// The next key from source. A reader starts waiting at now (a held-over
// ESC begins its sequence then) and waits until `until` for a first byte;
// within a key, as long as the core's deadlines allow.
template <class Source>
Fed feed(Core &core, Source &source, int64_t now, int64_t until) {
  if constexpr (HandSource<Source>) {
    // The common key, whole in the bytes at hand, in a few steps: what
    // feed_steps would do with it.
    const unsigned char *bytes = nullptr;
    int count = 0;
    int64_t ms = 0;
    int used = 0;
    if (core.idle() && source.at_hand(until, bytes, count, ms) &&
        (used = core.quick(bytes, count, ms)) != 0) {
      source.take(used);
      return {true, ms};
    }
    // Out of line, so that the common key needs few registers.
    return feed_steps_apart(core, source, now, until);
  } else {
    return feed_steps(core, source, now, until);
  }
}

// feed() byte by byte or run by run.
template <class Source>
Fed feed_steps(Core &core, Source &source, int64_t now, int64_t until) {
  Step step = core.resume(now);
  // A byte of a cut sequence, or a further key of the last report.
  if (step.kind == Step::Ready) return {true, now};
  for (;;) {
    const bool within = step.kind == Step::Wait;
    const unsigned char *bytes = nullptr;
    unsigned char byte = 0;
    int count = 1;
    int64_t ms = 0;
    bool got = false;
    if constexpr (RunSource<Source>) {
      got = source.run(within ? step.deadline : until, bytes, count, ms);
    } else {
      got = source.peek(within ? step.deadline : until, byte, ms);
      bytes = &byte;
    }
    if (!got) {
      if (!within) return {false, until};
      (void)core.expire(step.deadline);  // the deadline has come: the key is complete
      return {true, step.deadline};
    }
    if constexpr (RunSource<Source>) {
      int used = 0;
      step = core.push_run(bytes, count, ms, used);
      source.take(used);
    } else {
      step = core.push(byte, ms);
      if (step.taken) source.take();
    }
    if (step.kind == Step::Ready) return {true, ms};
  }
}

}  // namespace tw::input

#endif
