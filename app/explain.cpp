#include "app/explain.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <span>

#include "app/key_line.h"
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
    case tw::input::Source::None: return "none";
  }
  return "";
}

// The unknown sequence read by its syntax, for a code-0 line.
std::string explain_sequence(const tw::input::Key &key) {
  const std::span<const unsigned char> s = bytes_of(key);
  char text[256];
  const int n = key_form_explain(s, text, sizeof text);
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

std::string cause(const tw::input::Key &key) {
  switch (key.cause) {
    case tw::input::Cause::NoByte: return "no byte within the wait";
    case tw::input::Cause::Nul: return "a NUL byte";
    case tw::input::Cause::Suspend: return "the suspension (Ctrl-Z)";
    case tw::input::Cause::Signal: return "the interrupt or quit key, which stands for its signal";
    case tw::input::Cause::Unknown: return "unknown sequence " + explain_sequence(key);
    case tw::input::Cause::Answer:
      return std::string("a late answer of the terminal (") + answer_name(key.answer) + ")";
    case tw::input::Cause::None: return "";
  }
  return "";
}

}  // namespace

const Explainer::Parts &Explainer::parts(KeyCode code) {
  const bool cached = code >= 0 && static_cast<std::size_t>(code) < parts_.size();
  Parts &p = cached ? parts_[static_cast<std::size_t>(code)] : other_;
  if (!cached || p.code.empty()) p = {key_code_part(code), key_names_part(code)};
  return p;
}

std::string Explainer::line(const tw::input::Key &key) {
  std::string utf8;
  if (key.length == 1)
    utf8 = utf8_.feed(key.bytes[0]);
  else
    utf8_.reset();

  const Parts &p = parts(key.code);
  std::string line = p.code + bytes_notation(bytes_of(key));
  if (line.size() < p.code.size() + kBytesColumn) line.resize(p.code.size() + kBytesColumn, ' ');
  char ms[24];
  const auto end = std::to_chars(ms, ms + sizeof ms, key.last_ms - key.first_ms).ptr;
  line.append(static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, 4 - (end - ms))), ' ');
  line.append(ms, end);
  line += " ms  ";
  line += source(key);
  if (!p.names.empty()) line += "  " + p.names;
  if (!utf8.empty()) line += "  " + utf8;
  if (key.code == 0) line += "  " + cause(key);
  return line;
}

}  // namespace tw
