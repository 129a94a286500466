// The live key reader: bytes from the byte reader go through one decoder
// core, with the held-over ESC shared with key_pending_esc, the echo on
// row 79, the Ctrl-Z suspension and the signals of the keys that arrive as
// reports.
#include "input/decoder_internal.h"
#include "input/feed_internal.h"
#include "input/probe_internal.h"
#include "input/reader_internal.h"
#include "input/state_internal.h"
#include "term/term.h"
#include "term/term_seam.h"
#include "video/video.h"

#include <algorithm>
#include <cinttypes>
#include <csignal>
#include <cstdio>

extern "C" {
int key_echo = 1;
int key_pending_esc = 0;
}

namespace {

constexpr int kEchoRow = 79;

tw::input::Keys &keys = tw::input::state.keys;

// The echo's place is row 79, column 0: left out on shorter screens and cut
// to the width on narrower ones, so it never lands outside the planes.
void echo(uint64_t value) {
  if (!key_echo || video_rows() <= kEchoRow || video_cols() <= 0) return;
  char text[32];
  const int len = std::snprintf(text, sizeof text, "Key = %16" PRIx64, value);
  video_put_str(text, std::min(len, video_cols()), kEchoRow, 0);
  video_update(0);
}

// The byte reader's bytes for the core, handed over straight from its
// buffer by runs, since every byte of one read arrived together. No byte
// counts as arriving before the key read began, and a byte that came
// within a wait as arriving by its end.
class LiveBytes {
 public:
  explicit LiveBytes(int64_t start) : start_(start) {}

  bool run(int64_t until, const unsigned char *&bytes, int &count, int64_t &ms) {
    // Only an empty buffer needs the byte reader, and a wait without limit,
    // which asks whether the bytes came from a terminal.
    if (in_.next == in_.end || until == tw::input::kForever) {
      if (tw::input::peek(until) < 0) return false;
    }
    bytes = in_.buffer + in_.next;
    count = in_.end - in_.next;
    ms = std::max(in_.read_ms, start_);
    if (until != tw::input::kForever && until != tw::input::kNoWait) ms = std::min(ms, until);
    return true;
  }
  bool at_hand(int64_t until, const unsigned char *&bytes, int &count, int64_t &ms) {
    if (in_.next == in_.end || until == tw::input::kForever) return false;
    bytes = in_.buffer + in_.next;
    count = in_.end - in_.next;
    ms = std::max(in_.read_ms, start_);
    if (until != tw::input::kNoWait) ms = std::min(ms, until);
    return true;
  }
  void take(int n) { in_.next += n; }

 private:
  tw::input::Reader &in_ = tw::input::state.reader;
  int64_t start_;
};

// Feeds the core until it has a key; false when no first byte came by
// until.
bool next_key(int64_t start, int64_t until) {
  // Between calls the core is never inside a key; only a held-over ESC
  // begins one before the first byte.
  keys.live.set_pending_esc(key_pending_esc != 0);
  // The session's modes decide which reports stand for signals; the core
  // knows no session. Only key_modern reads reports.
  if (key_modern) {
    const TermSignalChars chars = term_signal_chars();
    keys.live.set_signal_chars({chars.interrupt, chars.quit, chars.suspend});
  }
  LiveBytes bytes(start);
  return tw::input::feed(keys.live, bytes, start, until).key;
}

// The key's effects as the call returns it: the signals the terminal
// driver would have raised for its byte (their work, for the stop: clear,
// stop, redraw on continue, runs at the safe point, so it is over before
// key_read returns), and the echo.
KeyCode deliver(const tw::input::Key &key) {
  const int sig = key.suspend() ? SIGTSTP : key.signal;
  if (sig != 0) {
    (void)std::raise(sig);
    term_safe_point();
  }
  if (key.echo) echo(key.packed);
  return key.code;
}

}  // namespace

namespace tw::input {

bool live_key(int64_t start, int64_t until) {
  const bool got = next_key(start, until);
  key_pending_esc = keys.live.pending_esc() ? 1 : 0;
  return got;
}

void hold(const Key &key) { keys.held.push_back(key); }

void show_answers(bool on) { keys.show_answers = on; }

}  // namespace tw::input

const tw::input::Key &key_last(void) {
  if (keys.from_held) return keys.held_key;
  return keys.got_key ? keys.live.key() : keys.no_key;
}

namespace {

// key_read and key_read_event: with events false, releases and modifier
// keys on their own are no keys and the wait goes on, counted from the
// call; so does it past the terminal's answers to queries.
[[gnu::noinline]] KeyCode read_key(int wait, bool events) {
  if (!keys.held.empty()) {
    keys.held_key = keys.held.front();
    keys.held.pop_front();
    keys.from_held = true;
    return deliver(keys.held_key);
  }
  keys.from_held = false;
  // Bytes already read arrived when their read returned; the clock is
  // asked only where a wait may begin (it costs as much as decoding a key).
  const tw::input::Reader &in = tw::input::state.reader;
  int64_t start = key_pending_esc || in.next == in.end ? tw::input::clock_ms() : in.read_ms;
  const int64_t until = wait < 0    ? tw::input::kForever
                        : wait == 0 ? tw::input::kNoWait
                                    : start + wait;
  for (;;) {
    const bool got = tw::input::live_key(start, until);
    keys.got_key = got;
    if (!got) {
      keys.no_key.cause = tw::input::Cause::NoByte;
      keys.no_key.first_ms = keys.no_key.last_ms = std::max(start, until);
      return 0;
    }
    const tw::input::Key &key = keys.live.key();
    const bool skip =
        key.cause == tw::input::Cause::Answer ? !keys.show_answers : !events && !key.is_key();
    if (!skip) return deliver(key);
    start = std::max(start, key.last_ms);
  }
}

// The common key, whole in the bytes already read while nothing is held
// over or waiting: what read_key does with it, without its clock, feed and
// checks. False, with nothing changed, for any other.
[[gnu::always_inline]] inline bool quick_key(int wait, KeyCode &code) {
  tw::input::Reader &in = tw::input::state.reader;
  tw::input::Core &core = keys.live;
  // A wait without limit first asks whether the bytes came from a terminal.
  if (wait < 0 || key_pending_esc || in.next == in.end || !core.idle() || !keys.held.empty())
    return false;
  const int used = core.quick(in.buffer + in.next, in.end - in.next, in.read_ms);
  if (used == 0) return false;
  in.next += used;
  keys.from_held = false;
  keys.got_key = true;
  const tw::input::Key &key = core.key();
  // With the echo switched off, no call.
  if (key.echo && key_echo) echo(key.packed);
  code = key.code;
  return true;
}

}  // namespace

extern "C" KeyCode key_read(int wait) {
  if (KeyCode code = 0; quick_key(wait, code)) return code;
  return read_key(wait, false);
}

KeyCode key_read_event(int wait) { return read_key(wait, true); }

extern "C" KeyCode getkey(void) { return key_read(-1); }

extern "C" KeyCode key_poll(void) { return key_read(0); }
