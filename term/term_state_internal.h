// What the terminal layer keeps between calls: the session's, the output's
// and the description's own variables,
// in one object, so that one call puts all of them back as a fresh process
// has them. The public data of term.h (term_suspended, key_echo, ...) is not
// in here. Not installed.
#ifndef TELLWICK_TERM_STATE_INTERNAL_H
#define TELLWICK_TERM_STATE_INTERNAL_H

#include <signal.h>
#include <termios.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tw::term {

// The flags the signal handlers set, and the crash handler's arming: each a
// volatile object of its own, since as members of a structure they make
// gcc's analyzer check of the handlers (tests/analyzer) give up.
extern volatile sig_atomic_t pending_interrupt;
extern volatile sig_atomic_t pending_stop;
extern volatile sig_atomic_t pending_continue;
extern volatile sig_atomic_t pending_resize;
extern volatile sig_atomic_t pending_terminate;  // the signal number
extern volatile sig_atomic_t pending_redraw;     // a refresh lost bytes
extern volatile sig_atomic_t crash_armed;

// Besides those flags the signal handlers touch only the pipe's write end;
// the crash handler also reads the prepared restore (the found modes, the
// bytes and their descriptor), and only while crash_armed is set.
struct Session {
  termios saved_modes{};
  termios raw_modes{};
  bool have_modes = false;  // descriptor 0 is a terminal and its modes were read
  bool active = false;      // between term_start and term_end
  bool restored = false;    // the saved modes and the clear have gone out
  bool key_events = false;  // with key_modern: ask for releases, repeats, all keys

  int wake_pipe[2] = {-1, -1};
  int lost_redraws = 0;  // redraws in a row that could not write
  bool in_safe_point = false;

  // What each installed signal had before, put back by term_end unless the
  // program has since installed something of its own.
  struct sigaction previous[NSIG] = {};
  bool taken[NSIG] = {};
  void (*ours[NSIG])(int) = {};
  stack_t previous_stack{};
  bool stack_taken = false;

  // The key reports of key_modern: what term_start (or a probe) asks for
  // and what every way out takes back; waiting while term_probe_first holds
  // them back for a probe.
  std::array<char, 128> reports_on{};
  std::array<char, 128> reports_off{};
  bool reports_waiting = false;

  char restore_bytes[256] = {};
  std::size_t restore_len = 0;
  std::size_t reports_len = 0;  // the first part: the key reports taken back
  int restore_fd = -1;
  // Where a way out opens the output a second time, non-blocking ("" where
  // it must not: files), and the pieces it writes to restore_fd in when
  // that open fails: what a writable terminal or pipe takes at once.
  char quick_path[32] = {};
  std::size_t piece = 0;
};

struct Output {
  FILE *stream = nullptr;  // null: standard output
  int lost = 0;            // why bytes were lost before the flush (errno), 0 none
};

// What the terminal description gave: the keypad strings, decoded ("" for
// none). The capabilities lean output uses are lean output's own.
struct Description {
  std::array<char, 64> keypad_transmit{};
  std::array<char, 64> keypad_local{};
};

struct State {
  Session session;
  Output output;
  Description description;
};

extern State state;

// Gives back what a session left taken (the signal dispositions and the
// signal stack it installed, its pipe), then puts every variable above, the
// flags too, back to its start value, and lean output's state and the code
// page switch with it. For tests, between sessions; the terminal's modes are
// left as they are.
void reset();

}  // namespace tw::term

#endif
