// The decoder core's code page stage. With a code page switched on, the
// bytes a terminal sends for one character (a UTF-8 sequence, a byte of a
// single-byte set, a report's character number) become one key: the page's
// byte for it, or 0 when the page lacks it. Bytes that make no character
// stay keys of their own, exactly as without the switch.
#include <cstdlib>
#include <cstring>
#include <span>

#include "codepage/codepage_seam.h"
#include "input/decoder_internal.h"

namespace tw::input {

namespace {

using tw::codepage::Tables;
using tw::codepage::TerminalKind;
using tw::codepage::Utf8Status;

constexpr std::size_t kPackedBytes = 8;

uint64_t pack(const unsigned char *bytes, int length) {
  uint64_t value = 0;
  for (int k = 0; k < length && k < static_cast<int>(kPackedBytes); ++k)
    value |= uint64_t{bytes[k]} << (8 * k);
  return value;
}

// kitty numbers its own keys (the keypad, the modifier keys) in the private
// use area: such a number is a key, not a character.
bool key_number(long c) { return c >= 0xE000 && c <= 0xF8FF; }

// The character number of a report in the forms that carry one, which the
// forms name "U+XXXX" when it is no ASCII key; kNoChar for any other report.
int32_t report_character(const KeyReport &r) {
  if (r.form != KeyForm::kitty && r.form != KeyForm::modify_other_keys) return kNoChar;
  if (std::strncmp(r.key, "U+", 2) != 0) return kNoChar;
  char *end = nullptr;
  const long c = std::strtol(r.key + 2, &end, 16);
  if (end == r.key + 2 || *end != '\0' || c < 0x80 || c > 0x10FFFF || key_number(c)) return kNoChar;
  return static_cast<int32_t>(c);
}

}  // namespace

// A first byte of 0x80 or above. Not taken (false): the byte is a key by
// itself as without the switch.
bool Core::char_first(unsigned char byte, int64_t time_ms, Step &step) {
  const Tables *tables = codepage::active();
  if (tables == nullptr) return false;
  switch (tables->terminal_kind()) {
    case TerminalKind::single_byte: {
      const int b = tables->from_terminal_byte(byte);
      if (b < 0) {
        step = ready(0, Source::None, Cause::NotInPage, true);
      } else {
        key_.character = tables->unicode(static_cast<unsigned char>(b));
        step = ready(b, Source::Char, Cause::None, true);
      }
      return true;
    }
    case TerminalKind::utf8:
      if (!char_begins(0, time_ms)) return false;
      step = {Step::Wait, deadline_, true};
      return true;
    case TerminalKind::other: return false;
  }
  return false;
}

// key_.bytes[from] has just arrived; when it may begin a UTF-8 sequence
// from a UTF-8 terminal, the core collects the rest of it.
bool Core::char_begins(int from, int64_t time_ms) {
  const Tables *tables = codepage::active();
  if (tables == nullptr || tables->terminal_kind() != TerminalKind::utf8) return false;
  const std::span<const unsigned char> lead{key_.bytes + from, 1};
  if (codepage::utf8_decode(lead).status != Utf8Status::partial) return false;
  char_ = true;
  char_from_ = from;
  char_ms_[0] = time_ms;
  collecting_ = true;
  deadline_ = time_ms + kLaterByteWait;
  return true;
}

Step Core::char_push(unsigned char byte, int64_t time_ms) {
  if (time_ms > deadline_) {
    Step step = char_cut();
    step.taken = false;
    return step;
  }
  key_.bytes[key_.length] = byte;
  const std::span<const unsigned char> sequence{
      key_.bytes + char_from_, static_cast<std::size_t>(key_.length + 1 - char_from_)};
  const codepage::Utf8 read = codepage::utf8_decode(sequence);
  if (read.status == Utf8Status::invalid) {
    // This byte does not continue the character: it begins the next key.
    Step step = char_cut();
    step.taken = false;
    return step;
  }
  char_ms_[key_.length - char_from_] = time_ms;
  ++key_.length;
  key_.packed = pack(key_.bytes, key_.length);
  key_.last_ms = time_ms;
  if (read.status == Utf8Status::partial) {
    deadline_ = time_ms + kLaterByteWait;
    return {Step::Wait, deadline_, true};
  }
  char_ = false;
  key_.character = static_cast<int32_t>(read.cp);
  if (char_from_ == 1) return ready(0, Source::None, Cause::AltChar, true);
  const Tables *tables = codepage::active();
  const int b = tables != nullptr ? tables->from_unicode(read.cp) : -1;
  if (b <= 0) return ready(0, Source::None, Cause::NotInPage, true);
  return ready(b, Source::Char, Cause::None, true);
}

// The sequence was cut: its first byte (after the ESC, if one came first)
// is the key it would be without the switch, and each continuation byte
// after it becomes a key of its own.
Step Core::char_cut() {
  char_ = false;
  const int keep = char_from_ + 1;
  held_count_ = key_.length - keep;
  held_next_ = 0;
  for (int i = 0; i < held_count_; ++i) {
    held_[i] = key_.bytes[keep + i];
    held_ms_[i] = char_ms_[1 + i];
  }
  key_.length = keep;
  key_.packed = pack(key_.bytes, keep);
  key_.last_ms = char_ms_[0];
  if (char_from_ == 0) return ready(key_.bytes[0], Source::Byte, Cause::None, true);
  return finish();
}

Step Core::held_key() {
  const unsigned char byte = held_[held_next_];
  const int64_t ms = held_ms_[held_next_];
  if (++held_next_ == held_count_) held_count_ = held_next_ = 0;
  start(byte, ms);
  return ready(byte, Source::Byte, Cause::None, true);
}

// A report with a character number (kitty's CSI 233 u, modifyOtherKeys'
// CSI 27;2;201 ~): alone or with Shift it is the character, which the
// terminal sent as the number it types; with Ctrl or Alt no code names it.
bool Core::char_report(Step &step) {
  const Tables *tables = codepage::active();
  if (tables == nullptr) return false;
  const int32_t c = report_character(key_.report);
  if (c == kNoChar || (key_.report.mods & ~unsigned{KEY_MOD_SHIFT}) != 0) return false;
  key_.character = c;
  const int b = tables->from_unicode(static_cast<char32_t>(c));
  key_.report.code = b > 0 ? b : 0;
  key_.row = -1;
  step = b > 0 ? ready(b, Source::Char, Cause::None, true)
               : ready(0, Source::None, Cause::NotInPage, true);
  return true;
}

}  // namespace tw::input
