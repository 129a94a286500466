// The keyboard decoder core: no I/O and no clock. Bytes are pushed in with
// the time they arrived (milliseconds on any steady scale); the core answers
// with a key, or with the time at which it decides unless another byte comes
// first. The live reader (key_read), tests, fuzzers and replays of recorded
// input each drive an instance of their own, deterministically. Not
// installed.
#ifndef TELLWICK_INPUT_DECODER_INTERNAL_H
#define TELLWICK_INPUT_DECODER_INTERNAL_H

#include <csignal>
#include <cstdint>

#include "input/answers_internal.h"
#include "input/key_forms_internal.h"
#include "keys/keys.h"

namespace tw::input {

// Room for the longest key or terminal answer any core hands out.
constexpr int kKeyBytes = 256;
// Time allowed for the byte after an ESC, and for each byte after that.
constexpr int64_t kSecondByteWait = 600;
constexpr int64_t kLaterByteWait = 60;

// Where a key's code came from. Byte: the byte itself or a rule on it (a
// plain byte, backquote, line feed, ESC ESC, a lone ESC; with key_modern
// also NUL as Ctrl-2). Alt, Termcap, Builtin: that table's row Key::row.
// Modern: a form of today's terminals (key_modern), Key::report when it
// read one. None: the code is 0.
enum class Source { Byte, Alt, Termcap, Builtin, Modern, None };

// Why a key's code is 0 (None for any other code). Signal: a report of the
// interrupt or quit key, which stands for its signal (Key::signal). Answer:
// the terminal's answer to a query (Key::answer), no key at all.
enum class Cause { None, NoByte, Nul, Suspend, Signal, Unknown, Answer };

struct Key {
  KeyCode code = 0;
  unsigned char bytes[kKeyBytes] = {};  // every byte the key consumed, NULs included
  int length = 0;
  uint64_t packed = 0;   // the first 8 bytes packed: what the echo shows
  bool echo = false;     // false for the keys returned before the echo and the decode
  int64_t first_ms = 0;  // arrival of the first and the last byte
  int64_t last_ms = 0;
  Source source = Source::None;
  int row = -1;  // index into key_alt_table, key_termcap_table or key_builtin_table
  Cause cause = Cause::None;
  // The Ctrl-Z byte, or a report of the suspend key: the live reader
  // raises SIGTSTP for it.
  bool suspend() const { return cause == Cause::Suspend; }
  // SIGINT or SIGQUIT for a report of the interrupt or quit key, which the
  // live reader raises; 0 for any other key.
  int signal = 0;
  // What the forms read of the sequence, when a form decided its code (also
  // when that is 0: a combination that no code names).
  bool reported = false;
  KeyReport report{};
  // With answers recognised: what the terminal answered (cause Answer), and
  // whether bytes was long enough for all of it.
  Answer answer = Answer::None;
  bool whole = true;
};

// The characters whose key reports stand for signals: the session's VINTR,
// VQUIT and VSUSP while its modes have signals on; -1 for none.
struct SignalChars {
  int interrupt = -1;
  int quit = -1;
  int suspend = -1;
};

// The core's answer.
//   Ready: a key is complete; read it with Core::key() before the next call.
//   Wait:  nothing yet; unless a byte comes first, call expire(deadline).
//   Idle:  no key begun; the next byte starts one.
// taken is false when the key ended before the byte push() got, which must
// then be pushed again: a byte later than the deadline, or with key_modern
// a byte other than [ and O right after ESC ESC (Alt-Esc).
struct Step {
  enum Kind { Idle, Wait, Ready } kind = Idle;
  int64_t deadline = 0;
  bool taken = true;
};

// Driving a core: push each byte with its arrival time; while the answer
// is Wait and no byte comes by its deadline, call expire(deadline). At the
// end of a recording, resume() then expire() until neither waits, so that
// a held-over ESC comes out too. Instances are independent; all of them
// read the same tables, key_use_termcap and key_modern.
class Core {
 public:
  Step push(unsigned char byte, int64_t time_ms);
  // No byte came until time_ms: ends a key whose deadline has passed.
  Step expire(int64_t time_ms);
  // A reader starts waiting for a key at time_ms. A held-over ESC begins
  // its sequence then (the wait for its next byte starts now, not when it
  // arrived); otherwise nothing changes.
  Step resume(int64_t time_ms);
  const Key &key() const { return key_; }
  // An ESC that ended the last sequence and begins the next key.
  bool pending_esc() const { return pending_esc_; }
  void set_pending_esc(bool pending) { pending_esc_ = pending; }
  // The characters whose key reports stand for signals; none until set.
  // The live reader sets the session's before every key.
  void set_signal_chars(const SignalChars &chars) { signal_chars_ = chars; }
  // Whether the terminal's answers to queries are told apart from keys (by
  // their form, late or not) and handed out with cause Answer; off until
  // set. Answers are longer than keys: up to kMaxAnswerBytes are consumed.
  void set_answers(bool on) { answers_ = on; }
  bool answers() const { return answers_; }

 private:
  void start(unsigned char byte, int64_t time_ms);
  Step begin_held(int64_t base_ms);
  Step first_byte(unsigned char byte, int64_t time_ms);
  Step finish();
  Step ready(KeyCode code, Source source, Cause cause, bool echo);
  Step answer_step(unsigned char byte, int64_t time_ms, bool &decided);

  Key key_;
  bool collecting_ = false;
  int64_t deadline_ = 0;
  bool pending_esc_ = false;
  int64_t esc_ms_ = 0;
  SignalChars signal_chars_;
  bool answers_ = false;
  AnswerScan scan_;
};

// The table search behind key_decode, with the row that matched.
struct Match {
  KeyCode code = 0;
  Source source = Source::None;
  int row = -1;
};
Match lookup(uint64_t packed);

}  // namespace tw::input

// The live reader's last key (the one key_read, getkey or key_poll just
// returned), with cause NoByte when nothing came within the wait.
const tw::input::Key &key_last(void);

#endif
