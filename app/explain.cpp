/*
 * Puts a decoded key into words: event_line() gives the short form, Explainer::line() the long one
 * with bytes, time taken, source, names, character and, for code 0, the cause. Small helpers turn
 * single fields of the key into text, and line() leaves out names and character when they are
 * empty. Text that depends on the code page comes from the one active at the time of the call. An
 * Explainer keeps state between calls, the cached parts and the UTF-8 character being gathered, so
 * it has to get the keys in the order they came.
 */
#include "app/explain.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <span>

#include "app/key_line.h"
#include "codepage/codepage_seam.h"
#include "input/input_seam.h"
#include "term/term.h"

namespace tw {

namespace {

// Wide enough for the keys people press most (\e[15;5~ is 8 columns), so
// that the columns after it line up.
constexpr std::size_t kBytesColumn = 10;

std::span<const unsigned char> bytes_of(const tw::input::Key &key) {
  return {key.bytes, static_cast<std::size_t>(key.length)};
}

const char *form_name(KeyForm form) {
  switch (form) {
    case KeyForm::xterm: return "xterm";
    case KeyForm::modify_other_keys: return "modifyOtherKeys";
    case KeyForm::kitty: return "kitty";
    case KeyForm::rxvt: return "rxvt-unicode";
    case KeyForm::keypad: return "keypad";
    case KeyForm::esc_byte: return "ESC+byte";
  }
  return "";
}

std::string source(const tw::input::Key &key) {
  switch (key.source) {
    case tw::input::Source::Byte: return "byte";
    case tw::input::Source::Alt: return "alt table";
    case tw::input::Source::Termcap:
      // The row's code names the capability that filled it.
      for (const TermKeyCap &cap : term_key_caps) {
        // key.row indexes key_termcap_table; a negative one names no row, so it is tested before
        // the lookup, and the plain "termcap" below is then the answer.
        if (key.row >= 0 && cap.code == key_termcap_table[key.row].code)
          return std::string("termcap ") + cap.cap;
      }
      return "termcap";
    case tw::input::Source::Builtin: return "built-in";
    case tw::input::Source::Modern:
      // ESC in front of a whole sequence is rxvt-unicode's Alt, whatever
      // read the sequence after it.
      if (key.length > 2 && key.bytes[0] == 0x1B && key.bytes[1] == 0x1B)
        return "modern rxvt-unicode";
      if (key.reported) return std::string("modern ") + form_name(key.report.form);
      return "modern";
    case tw::input::Source::Char:
      return key.reported ? std::string("code page, modern ") + form_name(key.report.form)
                          : "code page";
    case tw::input::Source::None: return "none";
  }
  return "";
}

std::string character_name(int32_t c) {
  char name[16];
  // %04X pads to four digits and grows when needed: 0xE9 gives U+00E9, 0x1F600 gives U+1F600.
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
  return name;
}

// The code page in force, by the name it was asked for.
std::string page_name() {
  const tw::codepage::Tables *tables = tw::codepage::active();
  return tables != nullptr ? tables->name() : "the code page";
}

std::string not_in_page(const tw::input::Key &key) {
  if (key.character != tw::input::kNoChar)
    return character_name(key.character) + " is not in " + page_name();
  // A single-byte terminal's byte: its character has no byte in the page.
  const tw::codepage::Tables *tables = tw::codepage::active();
  char byte[8];
  std::snprintf(byte, sizeof byte, "0x%02X", key.length > 0 ? key.bytes[0] : 0);
  return std::string("the terminal's byte ") + byte +
         (tables != nullptr ? " (" + tables->terminal() + ")" : "") + " is not in " + page_name();
}

// With a code page on: the character a code of 128-255 stands for, or the
// one that was typed.
std::string character(const tw::input::Key &key) {
  const tw::codepage::Tables *tables = tw::codepage::active();
  if (tables == nullptr) return "";
  // A typed character goes by its own number, before the code is looked at; the table is asked
  // only for codes of 128 to 255, and codes outside that range give an empty text.
  if (key.source == tw::input::Source::Char && key.character != tw::input::kNoChar)
    return character_name(key.character);
  if (key.code < 128 || key.code > 255) return "";
  const int32_t c = tables->unicode(static_cast<unsigned char>(key.code));
  return c == tw::codepage::kNone ? "" : character_name(c);
}

// The unknown sequence read by its syntax, for a code-0 line.
std::string explain_sequence(const tw::input::Key &key) {
  const std::span<const unsigned char> s = bytes_of(key);
  char text[256];
  const int n = key_form_explain(s, text, sizeof text);
  // A count past the buffer is cut to 255, so the copy stays inside text; 0 or less gives an empty
  // string.
  return n > 0 ? std::string(text,
                             std::min<std::size_t>(static_cast<std::size_t>(n), sizeof text - 1))
               : "";
}

const char *answer_name(tw::input::Answer answer) {
  using tw::input::Answer;
  switch (answer) {
    case Answer::Primary: return "primary device attributes";
    case Answer::Secondary: return "secondary device attributes";
    case Answer::Version: return "its name and version";
    case Answer::KittyFlags: return "the kitty keyboard flags";
    case Answer::ModifyOtherKeys: return "modifyOtherKeys' value";
    case Answer::Mode: return "a mode's state";
    case Answer::CursorPosition: return "the cursor position";
    case Answer::Bad: return "cut, too long or unreadable";
    case Answer::None: break;
  }
  return "";
}

// Says why a key has code 0; line() asks for it in that case only.
std::string cause(const tw::input::Key &key) {
  switch (key.cause) {
    case tw::input::Cause::NoByte: return "no byte within the wait";
    case tw::input::Cause::Nul: return "a NUL byte";
    case tw::input::Cause::Suspend: return "the suspension (Ctrl-Z)";
    case tw::input::Cause::Signal: return "the interrupt or quit key, which stands for its signal";
    case tw::input::Cause::Unknown: return "unknown sequence " + explain_sequence(key);
    case tw::input::Cause::NotInPage: return not_in_page(key);
    case tw::input::Cause::AltChar:
      return "Alt with " + character_name(key.character) + ", which no code names";
    case tw::input::Cause::Modifier:
      return std::string(key.report.key) + " on its own: a modifier key has no code";
    case tw::input::Cause::Answer:
      return std::string("a late answer of the terminal (") + answer_name(key.answer) + ")";
    case tw::input::Cause::None: return "";
  }
  return "";
}

// The marks bring their own two blanks, so a press adds nothing to the line.
const char *event_mark(const tw::input::Key &key) {
  switch (key.event) {
    case KeyEvent::press: return "";
    case KeyEvent::repeat: return "  repeat";
    case KeyEvent::release: return "  release";
  }
  return "";
}

}  // namespace

std::string event_line(const tw::input::Key &key) {
  // A modifier on its own has no code to tell it by, so the code part for 0 is followed by the
  // key's name from the report.
  std::string line = key.cause == tw::input::Cause::Modifier ? key_code_part(0) + key.report.key
                                                             : key_line(key.code);
  return line + event_mark(key);
}

// Builds the texts once for each code from 0 up to kCached. For other codes the reference points
// at other_, which the next such call overwrites, so it has to be used before asking again.
const Explainer::Parts &Explainer::parts(KeyCode code) {
  if (parts_.empty()) parts_.resize(kCached);
  const bool cached = code >= 0 && static_cast<std::size_t>(code) < kCached;
  Parts &p = cached ? parts_[static_cast<std::size_t>(code)] : other_;
  // An empty code text marks a slot not filled yet; other_ is filled anew each time.
  if (!cached || p.code.empty()) p = {key_code_part(code), key_names_part(code)};
  return p;
}

std::string Explainer::line(const tw::input::Key &key) {
  // With a code page on, characters are keys of their own: the bytes of
  // one typed byte by byte are no longer put together here.
  std::string utf8 = character(key);
  // Single bytes are fed to utf8_ while no code page is on; anything else resets it, or a
  // character begun before an escape sequence would be joined to a byte after it.
  if (tw::codepage::active() == nullptr && key.length == 1)
    utf8 = utf8_.feed(key.bytes[0]);
  else
    utf8_.reset();

  const Parts &p = parts(key.code);
  std::string line = p.code + bytes_notation(bytes_of(key));
  // Pads a short notation to the column; a longer one is kept whole and pushes the rest to the
  // right.
  if (line.size() < p.code.size() + kBytesColumn) line.resize(p.code.size() + kBytesColumn, ' ');
  char ms[24];
  const auto end = std::to_chars(ms, ms + sizeof ms, key.last_ms - key.first_ms).ptr;
  // Right-aligns the time in four columns: 7 gets three blanks, 1234 none. Without max a longer
  // number would give a negative count, which the cast would make huge.
  line.append(static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, 4 - (end - ms))), ' ');
  line.append(ms, end);
  line += " ms  ";
  line += source(key);
  if (!p.names.empty()) line += "  " + p.names;
  if (!utf8.empty()) line += "  " + utf8;
  if (key.code == 0) line += "  " + cause(key);
  return line + event_mark(key);
}

}  // namespace tw
