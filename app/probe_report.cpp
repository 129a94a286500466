/*
 * Turns the terminal's answers to the probe into a report of six labelled lines, and reads the few
 * terminfo strings that the session around the probe needs. probe_report chooses the word for a
 * missing answer once, from the outcome, and hands it to the helpers that build the text of single
 * lines. The terminal's name and the TERM hint are built by functions of their own, which --bytes
 * uses for its hint row as well. Text that came from the terminal or from TERM is escaped before
 * it is put into a line.
 */
#include "app/probe_report.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Last: term.h of ncurses defines a macro for every capability name.
#include <term.h>

namespace tw {

namespace {

// probe_report picks these by index, so a label that moves must move there too.
constexpr const char *kLabels[] = {"terminal", "TERM", "UTF-8", "key reports", "Alt", "--modern"};
// Must stay above the longest label: "key reports" has 11 characters and gets three blanks, while
// one over 14 would be cut by the resize.
constexpr int kLabelWidth = 14;

std::string line(const char *label, const std::string &text) {
  std::string l = label;
  l.resize(kLabelWidth, ' ');
  return l + text + "\n";
}

// tigetstr's "not a string capability" is the pointer (char *)-1.
std::string capability(const char *name) {
  const char *s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<char *>(-1))  // NOLINT(performance-no-int-to-ptr)
    return "";
  // Returned as a std::string, a copy that outlives the entry freed by del_curterm.
  return s;
}

// States are numbered as in a mode report (DECRPM): 1 set, 2 reset, 3 and 4 the same but
// permanent. 0 is neither, so "not set" does not mean reset.
bool set(int state) { return state == 1 || state == 3; }
bool reset(int state) { return state == 2 || state == 4; }

// Terminals that name themselves, and the entry that fits each; a TERM
// that begins with one of the others fits too (xterm-256color in XTerm).
struct Fit {
  const char *name;  // as the terminal gives it, up to its version
  const char *entry;
  // Null when only the exact entry fits.
  const char *also;
};
constexpr Fit kFits[] = {
    {"kitty", "xterm-kitty", nullptr},   {"XTerm", "xterm-256color", "xterm"},
    {"tmux", "tmux-256color", "screen"}, {"foot", "foot", nullptr},
    {"WezTerm", "wezterm", nullptr},     {"iTerm2", "xterm-256color", "xterm"},
};

// The character after the name must end it, so "footer 1" is not taken for foot. Reading
// version[n] stays inside the string, since the n characters before it have just matched.
const Fit *fit_of(const TermProbe &p) {
  for (const Fit &f : kFits) {
    const std::size_t n = std::strlen(f.name);
    if (std::strncmp(p.version, f.name, n) == 0 &&
        (p.version[n] == '(' || p.version[n] == ' ' || p.version[n] == '\0'))
      return &f;
  }
  return nullptr;
}

// A null prefix begins nothing, which lets Fit::also be passed as it is.
bool begins(const std::string &s, const char *prefix) {
  return prefix != nullptr && s.compare(0, std::strlen(prefix), prefix) == 0;
}

// A multiplexer answers for itself: tmux and screen by name, or by their
// secondary attributes' first number (84 'T', 83 'S').
bool multiplexer_answered(const TermProbe &p, const ProbeContext &c) {
  // atoi stops at the first character that is no digit, so "84;0;0" gives 84.
  const int kind = std::atoi(p.secondary);
  return c.multiplexer || std::strncmp(p.version, "tmux", 4) == 0 ||
         std::strncmp(p.version, "screen", 6) == 0 ||
         (p.secondary[0] != '\0' && (kind == 84 || kind == 83));
}

std::string terminal_line(const TermProbe &p, int outcome, const ProbeContext &c) {
  if (outcome != 0)
    return "no answer within " + std::to_string(c.wait_ms) +
           " ms (not even to the primary device attributes)";
  const std::string name = terminal_name(p);
  std::string text = name.empty() ? std::string("not told (it does not give its name)")
                                  : name + " (its own answer)";
  if (multiplexer_answered(p, c)) text += "; a multiplexer answered, not the terminal outside it";
  text += p.secondary[0] != '\0' ? "; secondary attributes " + shown_text(p.secondary)
                                 : std::string("; secondary attributes: not told");
  return text;
}

// Without a keypad answer the line says so, but an unanswered cursor-key mode is simply left out.
std::string term_line(const TermProbe &p, const char *untold, const ProbeContext &c) {
  std::string text = c.term_set ? shown_text(c.term.c_str()) : std::string("(unset)");
  text += c.entry_found ? ": entry found" : ": no entry";
  text += "; keypad mode: ";
  if (p.keypad == 0)
    text += untold;
  else
    text += set(p.keypad) ? "application" : "numeric";
  if (p.cursor_keys != 0)
    text += set(p.cursor_keys) ? ", cursor keys application" : ", cursor keys normal";
  const std::string fit = term_fit_hint(c.term, p);
  // The line already starts with TERM's value, so the hint is cut down to what follows it. The
  // phrase must stay the same as in term_fit_hint: if it is not found, substr throws.
  if (!fit.empty()) text += "; " + fit.substr(fit.find("the terminal says"));
  return text;
}

std::string utf8_line(const TermProbe &p, const char *untold) {
  if (p.utf8 == 1) return "decoded";
  if (p.utf8 == 0) return "not decoded (a two-byte character took two cells)";
  return std::string(untold) + " (no cursor position answer)";
}

// 0 is a real answer here (supported, nothing switched on); only a negative value means that none
// came.
std::string reports_line(const TermProbe &p, const char *untold) {
  std::string text = p.kitty_flags >= 0 ? "kitty keyboard protocol (flags now " +
                                              std::to_string(p.kitty_flags) + ")"
                                        : std::string("kitty keyboard protocol: ") + untold;
  text += p.modify_other_keys >= 0
              ? "; modifyOtherKeys (value now " + std::to_string(p.modify_other_keys) + ")"
              : std::string("; modifyOtherKeys: ") + untold;
  return text;
}

// The order matters: either mode being set settles it, and only then does a missing
// metaSendsEscape count. The last return is left for metaSendsEscape reset with altSendsEscape
// unanswered, such as states 2 and 0.
std::string alt_line(const TermProbe &p, const char *untold) {
  if (set(p.meta_sends_escape)) return "an ESC prefix (metaSendsEscape set)";
  if (set(p.alt_sends_escape)) return "an ESC prefix (altSendsEscape set)";
  if (p.meta_sends_escape == 0)
    return std::string(untold) + " (the terminal does not answer for metaSendsEscape)";
  if (reset(p.alt_sends_escape))
    return "no ESC prefix told (metaSendsEscape and altSendsEscape reset: Alt may set the "
           "eighth bit)";
  return std::string("no ESC prefix told (metaSendsEscape reset; altSendsEscape ") + untold + ")";
}

// What the session chooses from the same answers (term_probe_first).
std::string modern_line(const TermProbe &p, const ProbeContext &c) {
  std::string text = "asks for: ";
  // The kitty protocol is preferred when both were told.
  if (p.kitty_flags >= 0)
    text += "kitty keyboard protocol";
  else if (p.modify_other_keys >= 0)
    text += "modifyOtherKeys";
  else
    text += "kitty keyboard protocol and modifyOtherKeys (the terminal told neither)";
  if (c.keypad_transmit) text += "; keypad transmit";
  return text;
}

}  // namespace

TermEntry read_term_entry(const char *term) {
  TermEntry e;
  int err = 0;
  // Passing &err makes setupterm return on an unknown entry; with a null pointer it would print a
  // message and exit the program.
  if (term == nullptr || *term == '\0' || setupterm(term, STDOUT_FILENO, &err) != 0) return e;
  e.found = true;
  e.keypad_transmit = capability("smkx");
  e.enter_alternate = capability("smcup");
  e.leave_alternate = capability("rmcup");
  (void)del_curterm(cur_term);
  return e;
}

std::string shown_text(const char *text) {
  std::string out;
  // Read as unsigned, so that bytes from 0x80 up compare as large values and not as negative ones.
  // ESC [ 0xC3 comes out as \e[\xc3.
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != 0; ++p) {
    if (*p == '\\') {
      // Doubled, so that a backslash in the text can't be mistaken for the start of an escape.
      out += "\\\\";
    } else if (*p == 0x1B) {
      out += "\\e";
    } else if (*p < 0x20 || *p > 0x7E) {
      char hex[8];
      (void)std::snprintf(hex, sizeof hex, "\\x%02x", *p);
      out += hex;
    } else {
      out += static_cast<char>(*p);
    }
  }
  return out;
}

std::string terminal_name(const TermProbe &p) {
  std::string v = p.version;
  // "kitty(0.26.5)", "XTerm(379)": the name and the version apart.
  const std::size_t open = v.find('(');
  // Only one closing pair at the very end is taken apart; other forms stay as they came. For
  // "kitty(0.26.5)" open is 5 and the size 13, so 6 characters are taken from position 6:
  // "0.26.5".
  if (open != std::string::npos && open > 0 && v.back() == ')' &&
      v.find('(', open + 1) == std::string::npos)
    v = v.substr(0, open) + " " + v.substr(open + 1, v.size() - open - 2);
  return shown_text(v.c_str());
}

std::string term_fit_hint(const std::string &term, const TermProbe &p) {
  const Fit *f = fit_of(p);
  // No hint for a terminal that is not in the table, nor when TERM is the entry itself or begins
  // with the other accepted name: XTerm with TERM=xterm-color passes, kitty with the same TERM
  // does not.
  if (f == nullptr || term == f->entry || begins(term, f->also)) return "";
  return (term.empty() ? std::string("TERM is unset") : "TERM=" + shown_text(term.c_str())) +
         ", but the terminal says it is " + terminal_name(p) + "; TERM=" + f->entry + " fits";
}

std::string probe_report(const TermProbe &p, int outcome, const ProbeContext &c) {
  // With outcome 0 the terminal did answer, so a gap concerns that one query only.
  const char *untold = outcome == 0 ? "not told" : "no answer";
  std::string r;
  r += line(kLabels[0], terminal_line(p, outcome, c));
  r += line(kLabels[1], term_line(p, untold, c));
  r += line(kLabels[2], utf8_line(p, untold));
  r += line(kLabels[3], reports_line(p, untold));
  r += line(kLabels[4], alt_line(p, untold));
  r += line(kLabels[5], modern_line(p, c));
  return r;
}

}  // namespace tw
