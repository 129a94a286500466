// Puts the terminal layer back as a fresh process has it, for tests.
#pragma once

#include "codepage/codepage_seam.h"
#include "input/input_seam.h"
#include "term/term.h"
#include "term/term_state_internal.h"
#include "term/testing/termcap_rows.h"
#include "video/lean/lean_seam.h"
#include "video/video.h"

namespace term_testing {

// Resets on entry and on exit: the layer's own state, lean output's (its
// capabilities, what it believes the terminal shows), the input readers'
// state, the code page switch, the public switches and tables that tests
// change and the screen planes (a session ends by freeing them). The output
// stream is part of the state, so a CapturedOutput must come after the guard.
class TermGuard {
 public:
  TermGuard() { reset(); }
  ~TermGuard() { reset(); }
  TermGuard(const TermGuard &) = delete;
  TermGuard &operator=(const TermGuard &) = delete;

  static void reset() {
    tw::term::reset();
    tw::lean::reset();
    tw::input::reset();
    tw::codepage::reset();
    video_free();
    term_suspended = 0;
    term_mono = 0;
    term_no_auto_margin = 0;
    term_lean_output = 0;
    term_bytes_written = 0;
    key_echo = 1;
    key_use_termcap = 1;
    key_modern = 0;
    term_probe_first = 0;
    key_pending_esc = 0;
    clear_termcap_table();
  }
};

}  // namespace term_testing
