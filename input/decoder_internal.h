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
#include "term/term.h"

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
// read one. Char: with a code page switched on, the page's byte for the
// character the terminal sent (Key::character). None: the code is 0.
enum class Source { Byte, Alt, Termcap, Builtin, Modern, Char, None };

// Why a key's code is 0 (None for any other code). Signal: a report of the
// interrupt or quit key, which stands for its signal (Key::signal).
// NotInPage: a character the code page lacks (Key::character, or kNoChar
// for a single-byte terminal's byte). AltChar: ESC before a character, Alt
// with it, which no code names. Modifier: a report of a modifier or lock key
// on its own. Answer: the terminal's answer to a query (Key::answer), no key
// at all.
enum class Cause {
  None,
  NoByte,
  Nul,
  Suspend,
  Signal,
  Unknown,
  NotInPage,
  AltChar,
  Modifier,
  Answer
};

// Key::character when the key read no character.
constexpr int32_t kNoChar = -1;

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
  // The character the terminal sent, with a code page switched on (Source
  // Char, and Cause NotInPage or AltChar); kNoChar otherwise.
  int32_t character = kNoChar;
  // A press for everything but a report that says otherwise. The second
  // and later keys of a report that types several bytes (a character
  // beyond ASCII as its UTF-8 bytes, or text of several characters) have
  // its event too, and consume no bytes: length 0, no echo.
  KeyEvent event = KeyEvent::press;
  // What key_read returns: not a release, not a modifier key on its own.
  bool is_key() const { return event != KeyEvent::release && cause != Cause::Modifier; }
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
//          resume() may answer so too, with a further key of a report.
//   Wait:  nothing yet; unless a byte comes first, call expire(deadline).
//   Idle:  no key begun; the next byte starts one.
// taken is false when the key ended before the byte push() got, which must
// then be pushed again: a byte later than the deadline, with key_modern
// a byte other than [ and O right after ESC ESC (Alt-Esc), a byte that
// cuts a character's sequence, or one that finds bytes of a cut sequence
// still waiting to be keys.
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
  // Pushes bytes that all arrived at time_ms, in order, as push() would one
  // by one, until the core has a key or a byte is not taken; used is how
  // many were taken. The answer is that of the last byte pushed.
  Step push_run(const unsigned char *bytes, int count, int64_t time_ms, int &used) {
    if (idle() && (used = quick(bytes, count, time_ms)) != 0) return {Step::Ready, 0, true};
    return push_steps(bytes, count, time_ms, used);
  }
  // No key begun, none held over or waiting: resume() would change nothing.
  bool idle() const { return !collecting_ && !pending_esc_ && (held_count_ | queued_count_) == 0; }
  // While idle(), the keys that most runs begin with, as push_run() takes
  // them: a printable ASCII byte, which is its own code, and a whole
  // sequence of table rows. The bytes taken when a key is Ready; 0, with
  // nothing changed, for any other.
  int quick(const unsigned char *bytes, int count, int64_t time_ms) {
    const unsigned char byte = bytes[0];
    if (byte > ' ' && byte < 0x7f && byte != '`') {
      (void)plain(byte, time_ms);
      return 1;
    }
    // With answers recognised a sequence may be one: the steps decide.
    if (byte != KEY_ESC || count < 2 || key_modern || answers_) return 0;
    return table_run(bytes, count, time_ms);
  }
  // No byte came until time_ms: ends a key whose deadline has passed.
  Step expire(int64_t time_ms);
  // A reader starts waiting for a key at time_ms. A held-over ESC begins
  // its sequence then (the wait for its next byte starts now, not when it
  // arrived); a byte of a cut character sequence is Ready as its own key;
  // otherwise nothing changes.
  Step resume(int64_t time_ms) {
    if (queued_count_ > 0) return next_queued();
    if (held_count_ > 0 && !collecting_) return held_key();
    if (collecting_) return {Step::Wait, deadline_, true};
    if (pending_esc_) return begin_held(time_ms);
    return {};
  }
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
  Step step(unsigned char byte, int64_t time_ms);
  Step push_steps(const unsigned char *bytes, int count, int64_t time_ms, int &used);
  // What every key begins with but its bytes. Field by field: the bytes
  // behind the key's length are never read, and clearing the whole record
  // costs as much as decoding a plain key.
  void fresh(int64_t time_ms) {
    key_.first_ms = key_.last_ms = time_ms;
    key_.row = -1;
    key_.signal = 0;
    key_.reported = false;
    key_.character = kNoChar;
    key_.event = KeyEvent::press;
    key_.answer = Answer::None;
    key_.whole = true;
  }
  void start(unsigned char byte, int64_t time_ms) {
    key_.bytes[0] = byte;
    key_.length = 1;
    key_.packed = byte;
    fresh(time_ms);
    if (answers_) {
      if (byte == KEY_ESC)
        scan_.start();
      else
        scan_.reset();
    }
  }
  // A printable ASCII byte while no key is begun: what start() and ready()
  // leave for it.
  Step plain(unsigned char byte, int64_t time_ms) {
    start(byte, time_ms);
    key_.code = byte;
    key_.source = Source::Byte;
    key_.cause = Cause::None;
    key_.echo = true;
    return {Step::Ready, 0, true};
  }
  int table_run(const unsigned char *bytes, int count, int64_t time_ms);
  Step begin_held(int64_t base_ms);
  Step first_byte(unsigned char byte, int64_t time_ms);
  Step finish();
  Step ready(KeyCode code, Source source, Cause cause, bool echo);
  // The code page stage (char_keys.cpp), for bytes 0x80 and above while a
  // code page is switched on.
  bool char_first(unsigned char byte, int64_t time_ms, Step &step);
  bool char_begins(int from, int64_t time_ms);
  Step char_push(unsigned char byte, int64_t time_ms);
  Step char_cut();
  Step held_key();
  bool char_report(Step &step);
  // The codes of the bytes a report types; the first one is the key's code,
  // the others wait in queued_ and come out before any further byte is taken.
  KeyCode type_text();
  Step next_queued();
  Step answer_step(unsigned char byte, int64_t time_ms, bool &decided);
  friend struct TableRun;

  Key key_;
  KeyCode queued_[KEY_FORM_TEXT * 4] = {};
  int queued_count_ = 0;
  int queued_next_ = 0;
  bool collecting_ = false;
  int64_t deadline_ = 0;
  bool pending_esc_ = false;
  int64_t esc_ms_ = 0;
  SignalChars signal_chars_;
  // A character's UTF-8 sequence being collected, from key_.bytes[char_from_]
  // (0, or 1 after an ESC), each byte's arrival in char_ms_.
  bool char_ = false;
  int char_from_ = 0;
  int64_t char_ms_[4] = {};
  // The continuation bytes of a cut sequence, each still to be a key.
  unsigned char held_[3] = {};
  int64_t held_ms_[3] = {};
  int held_count_ = 0;
  int held_next_ = 0;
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

// The live reader's last key (the one key_read, getkey, key_poll or
// key_read_event just returned), with cause NoByte when nothing came within
// the wait.
const tw::input::Key &key_last(void);

// key_read that also returns releases and modifier keys on their own (code
// 0), for the inspector; key_last() says which event it was.
KeyCode key_read_event(int wait);

#endif
