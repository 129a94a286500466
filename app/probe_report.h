// What `tellwick --probe` prints: the terminal's answers to the library's
// probe in plain words, and what --modern then asks of it.
#pragma once

#include <string>

#include "term/term.h"

namespace tw {

// What the report needs besides the probe: TERM, whether its entry was
// found and has a keypad transmit string, and whether the environment says
// a multiplexer (tmux, screen) runs in between.
struct ProbeContext {
  std::string term;
  bool term_set = false;
  bool entry_found = false;
  bool keypad_transmit = false;
  bool multiplexer = false;
  int wait_ms = 0;
};

// The terminal's entry: whether TERM names one, its keypad transmit and its
// alternate screen strings ("" for none). Read through terminfo; call it
// before term_init.
struct TermEntry {
  bool found = false;
  std::string keypad_transmit, enter_alternate, leave_alternate;
};
TermEntry read_term_entry(const char *term);

// The report: one line per fact, "not told" where the terminal left a
// query unanswered and "no answer" for all of them when it did not answer
// at all (outcome is term_probe's result).
std::string probe_report(const TermProbe &probe, int outcome, const ProbeContext &context);

// A terminal's own text as it can be shown: every control byte, every byte
// above 126 and the backslash escaped.
std::string shown_text(const char *text);

// The terminal's name from its own answer ("kitty 0.26.5" for
// "kitty(0.26.5)"), "" when it gave none.
std::string terminal_name(const TermProbe &probe);

// For --bytes: "TERM=xterm-256color, but the terminal says it is kitty
// 0.26.5; TERM=xterm-kitty fits" when the terminal named itself as one
// whose entry TERM is not; "" otherwise.
std::string term_fit_hint(const std::string &term, const TermProbe &probe);

}  // namespace tw
