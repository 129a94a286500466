// The decoder core over arbitrary bytes and arrival times: every byte ends
// up in exactly one key, in order, and each key is consistent with itself.
// Runs with key_modern off and on (its reports up to 32 bytes, ESC ESC,
// the signal keys, kitty's event types, modifier keys, alternate keys and
// text, whose further keys consume nothing), and with the code page off, on
// for a UTF-8 terminal and on for a single-byte one. Input: two bytes that
// pick termcap strings and switches, then pairs of (byte, time step); a time
// step with its top bit set makes the byte lazy: handed out even after the
// core's deadline, for the core to hand back. The same bytes fed by runs
// give the same keys.
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codepage/codepage_seam.h"
#include "input/input_seam.h"
#include "term/term.h"

namespace {

using tw::input::Core;
using tw::input::Key;
using tw::input::Source;

// The usual interrupt, quit and suspend characters, so that reports of
// them take part.
constexpr tw::input::SignalChars kSignals = {3, 28, 26};

// 0 off, 1 CP437 for a UTF-8 terminal, 2 for an ISO-8859-1 one; the
// tables are built again only when the choice changes.
void use_codepage(int choice) {
  static int current = 0;
  if (choice == 3) choice = 1;
  if (choice == current) return;
  current = choice;
  if (choice == 0) {
    (void)tw::codepage::switch_to(nullptr);
    return;
  }
  setenv("LC_ALL", choice == 1 ? "C.UTF-8" : "en_US.ISO-8859-1", 1);
  if (tw::codepage::switch_to("CP437") != 0) std::abort();
}

std::vector<unsigned char> consumed;
int64_t last_end = 0;

// The keys a report of several characters still owes: they consume no
// bytes, and nothing else comes before them.
int owed = 0;
// An answer longer than a key's room keeps only its first bytes.
bool lossy = false;
// With answers recognised, a cursor position report that turns out to be
// none is a key of up to this many bytes.
bool answers = false;
constexpr int kLongestReport = 17;

void check(const Key &k) {
  if (k.length == 0) {
    // A further key of the last report's text.
    if (owed == 0 || !k.reported || k.echo || k.code <= 0 || k.code > 255 ||
        k.source != Source::Modern)
      std::abort();
    --owed;
    return;
  }
  if (owed != 0) std::abort();
  const bool answer = k.cause == tw::input::Cause::Answer;
  if (answer != (k.answer != tw::input::Answer::None)) std::abort();
  if (answer && (k.echo || k.reported || k.signal != 0)) std::abort();
  if (!k.whole) lossy = true;
  const int longest = std::max(key_modern ? KEY_FORM_MAX : 8, answers ? kLongestReport : 0);
  if (k.length < 1 || k.length > (answer ? tw::input::kKeyBytes : longest)) std::abort();
  uint64_t packed = 0;
  for (int i = 0; i < k.length && i < 8; ++i) packed |= uint64_t{k.bytes[i]} << (8 * i);
  if (packed != k.packed) std::abort();
  if (k.first_ms > k.last_ms || k.first_ms < last_end) std::abort();
  last_end = k.last_ms;
  if ((k.code == 0) != (k.cause != tw::input::Cause::None)) std::abort();
  const bool ctrl_z = k.length == 1 && k.bytes[0] == 26;
  // A character is one key of its bytes, which no table names.
  const bool character = k.source == Source::Char || k.cause == tw::input::Cause::NotInPage ||
                         k.cause == tw::input::Cause::AltChar;
  if (character && tw::codepage::active() == nullptr) std::abort();
  if (k.source == Source::Char && (k.code < 1 || k.code > 255)) std::abort();
  if (!key_modern) {
    if (k.echo && !character && k.code != key_decode(k.packed)) std::abort();
    if (k.suspend() != ctrl_z || k.signal != 0 || k.reported || k.source == Source::Modern)
      std::abort();
  } else {
    // A report stands for a signal only as Ctrl alone with its character.
    const int control = k.reported ? k.report.control : 0;
    if (k.signal != (control == kSignals.interrupt ? SIGINT
                     : control == kSignals.quit    ? SIGQUIT
                                                   : 0))
      std::abort();
    if (k.suspend() != (ctrl_z || control == kSignals.suspend)) std::abort();
    const KeyReport &r = k.report;
    // With a code page a character's report is its byte alone (Source::Char).
    const bool typed = k.reported && k.source != Source::Char &&
                       (r.text_count > 1 || (r.text_count == 1 && r.text[0] >= 0x80));
    if (typed && k.code != 0) {
      // The text's UTF-8 bytes, one key each.
      for (int i = 0; i < r.text_count; ++i)
        owed += r.text[i] < 0x80 ? 1 : r.text[i] < 0x800 ? 2 : r.text[i] < 0x10000 ? 3 : 4;
      --owed;
    } else if (k.reported && k.signal == 0 && !k.suspend() && r.code != k.code) {
      std::abort();
    }
    if (k.reported && (r.modifier != (k.cause == tw::input::Cause::Modifier) ||
                       r.event != k.event || (r.modifier && k.code != 0)))
      std::abort();
    if (k.reported && r.event == KeyEvent::release && (k.signal != 0 || k.suspend())) std::abort();
    if (k.source == Source::Modern && (k.row != -1 || k.code == 0)) std::abort();
  }
  consumed.insert(consumed.end(), k.bytes, k.bytes + k.length);
}

// The input's bytes at their times. A lazy byte is handed out even after
// the core's deadline (no expire came before it), so the core must hand it
// back once and take it for the next key.
class Input {
 public:
  Input(const uint8_t *data, size_t size) {
    int64_t now = 0;
    for (size_t i = 0; i + 1 < size; i += 2) {
      now += data[i + 1] & 0x7f ? (int64_t{data[i + 1] & 0x7f} * 10) : 0;
      bytes_.push_back({data[i], now, (data[i + 1] & 0x80) != 0});
    }
  }
  bool peek(int64_t until, unsigned char &byte, int64_t &ms) {
    if (next_ == bytes_.size()) return false;
    const Byte &b = bytes_[next_];
    if (!b.lazy && b.ms > until) return false;
    if (++handed_ > 2) std::abort();
    byte = b.byte;
    ms = b.ms;
    return true;
  }
  void take() {
    pushed_.push_back(bytes_[next_++].byte);
    handed_ = 0;
  }
  // When the reader asks for the next key: at once (at), or, before a
  // byte that is not lazy, no sooner than it comes.
  int64_t asks(int64_t at) const {
    if (next_ == bytes_.size() || bytes_[next_].lazy) return at;
    return std::max(at, bytes_[next_].ms);
  }
  const std::vector<unsigned char> &pushed() const { return pushed_; }
  bool all_taken() const { return next_ == bytes_.size(); }

 private:
  struct Byte {
    unsigned char byte;
    int64_t ms;
    bool lazy;
  };
  std::vector<Byte> bytes_;
  std::size_t next_ = 0;
  int handed_ = 0;
  std::vector<unsigned char> pushed_;
};

// The same bytes by runs, as a reader hands over the bytes of one read:
// the bytes that came at one time together, a lazy byte alone. The bytes
// of the next run are at hand unless it begins with a lazy byte, so the
// core's one-pass ways take part too.
class Runs {
 public:
  Runs(const uint8_t *data, size_t size) {
    int64_t now = 0;
    for (size_t i = 0; i + 1 < size; i += 2) {
      now += data[i + 1] & 0x7f ? (int64_t{data[i + 1] & 0x7f} * 10) : 0;
      bytes_.push_back(data[i]);
      ms_.push_back(now);
      lazy_.push_back((data[i + 1] & 0x80) != 0);
    }
  }
  bool run(int64_t until, const unsigned char *&bytes, int &count, int64_t &ms) {
    if (next_ == bytes_.size()) return false;
    if (!lazy_[next_] && ms_[next_] > until) return false;
    std::size_t end = next_ + 1;
    if (!lazy_[next_]) {
      while (end < bytes_.size() && !lazy_[end] && ms_[end] == ms_[next_]) ++end;
    }
    bytes = bytes_.data() + next_;
    count = static_cast<int>(end - next_);
    ms = ms_[next_];
    return true;
  }
  bool at_hand(int64_t until, const unsigned char *&bytes, int &count, int64_t &ms) {
    return next_ < bytes_.size() && !lazy_[next_] && run(until, bytes, count, ms);
  }
  void take(int n) { next_ += static_cast<std::size_t>(n); }
  int64_t asks(int64_t at) const {
    if (next_ == bytes_.size() || lazy_[next_]) return at;
    return std::max(at, ms_[next_]);
  }

 private:
  std::vector<unsigned char> bytes_;
  std::vector<int64_t> ms_;
  std::vector<bool> lazy_;
  std::size_t next_ = 0;
};

void same_key(const Key &a, const Key &b) {
  if (a.code != b.code || a.length != b.length ||
      std::memcmp(a.bytes, b.bytes, static_cast<std::size_t>(a.length)) != 0 ||
      a.packed != b.packed || a.echo != b.echo || a.first_ms != b.first_ms ||
      a.last_ms != b.last_ms || a.source != b.source || a.row != b.row || a.cause != b.cause ||
      a.signal != b.signal || a.reported != b.reported || a.character != b.character ||
      a.event != b.event || a.answer != b.answer || a.whole != b.whole)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  // A few termcap rows from the input, so that termcap rows that begin
  // other rows, or equal them, take part.
  for (KeySequence &row : key_termcap_table) std::memset(row.seq, 0, sizeof row.seq);
  const char *strings[] = {"\033[A1", "\033OA", "\033[", "\033[99;99~", "\033[1;5A", "\033O"};
  for (int i = 0; i < 6; ++i) {
    if (data[0] & (1 << i))
      std::memcpy(key_termcap_table[i].seq, strings[i], std::strlen(strings[i]));
  }
  key_use_termcap = data[1] & 1;
  key_modern = (data[1] >> 1) & 1;
  use_codepage((data[1] >> 2) & 3);
  answers = (data[1] >> 4) & 1;
  data += 2;
  size -= 2;

  consumed.clear();
  last_end = 0;
  owed = 0;
  lossy = false;
  Core core;
  core.set_signal_chars(kSignals);
  core.set_answers(answers);
  Input input(data, size);
  // Keys until the input is used up; at its end every wait runs out.
  std::vector<Key> keys;
  int64_t now = 0;
  for (tw::input::Fed fed; (fed = tw::input::feed(core, input, input.asks(now), INT64_MAX)).key;
       now = fed.at) {
    check(core.key());
    keys.push_back(core.key());
  }
  if (core.pending_esc() || owed != 0 || !input.all_taken() ||
      (!lossy && consumed != input.pushed()))
    std::abort();

  // By runs the same keys, field by field.
  Core by_runs;
  by_runs.set_signal_chars(kSignals);
  by_runs.set_answers(answers);
  Runs runs(data, size);
  std::size_t k = 0;
  now = 0;
  for (tw::input::Fed fed; (fed = tw::input::feed(by_runs, runs, runs.asks(now), INT64_MAX)).key;
       now = fed.at, ++k) {
    if (k == keys.size()) std::abort();
    same_key(by_runs.key(), keys[k]);
  }
  if (k != keys.size() || by_runs.pending_esc()) std::abort();
  return 0;
}
