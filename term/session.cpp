// The terminal session: raw modes, signals, window size, suspension and the
// way back to the modes the terminal had.
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "desktop/desktop.h"
#include "term/session_internal.h"
#include "term/term.h"
#include "term/term_internal.h"
#include "util/diag.h"
#include "video/video.h"

volatile sig_atomic_t term_suspended = 0;

namespace {

constexpr int kDefaultRows = 24;
constexpr int kDefaultCols = 80;

// Room for a forced refresh of a 250 x 80 screen even when every cell has an
// attribute of its own, so that one refresh leaves in one write. Static, not
// heap: stdio flushes it during exit, after destructors have run.
char output_buffer[1 << 19];

termios saved_modes{};
termios raw_modes{};
bool have_modes = false;  // descriptor 0 is a terminal and its modes were read
bool active = false;      // between term_start and term_end
bool restored = false;    // the saved modes and the clear have gone out
bool at_exit_registered = false;

int wake_pipe[2] = {-1, -1};
volatile sig_atomic_t pending_interrupt = 0;
volatile sig_atomic_t pending_stop = 0;
volatile sig_atomic_t pending_continue = 0;
volatile sig_atomic_t pending_resize = 0;
bool in_safe_point = false;

constexpr int kCaught[] = {SIGHUP, SIGINT, SIGWINCH, SIGTSTP, SIGCONT};
struct sigaction previous[std::size(kCaught)];
bool handlers_installed = false;

// The handlers only record: everything they stand for runs in the main flow
// at term_safe_point, where the screen and stdio are not half-way through
// an operation.
void note(volatile sig_atomic_t &flag) {
  const int saved_errno = errno;
  flag = 1;
  if (wake_pipe[1] >= 0) {
    const char byte = 0;
    const ssize_t n = write(wake_pipe[1], &byte, 1);
    (void)n;  // a full pipe already guarantees a wake-up
  }
  errno = saved_errno;
}

void term_on_interrupt(int) { note(pending_interrupt); }
void term_on_stop(int) { note(pending_stop); }
void term_on_continue(int) { note(pending_continue); }
void term_on_resize(int) { note(pending_resize); }

// Handlers stay installed across deliveries: a handler that only records
// can take a second signal at any time, whereas a one-shot one would let a
// second stop or resize arriving before the safe point take the default
// action (a stop without the clear, then a second stop after fg; a lost
// resize).
void install(int sig, void (*handler)(int), struct sigaction *old) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  // Restarted calls keep a stdio write from failing half-way; the input
  // wait uses poll, which returns early on a signal whatever the flag.
  // Not a continue: a read that stopped the process from the background
  // must return to the wait when fg continues it, or the redraw waits for
  // a line typed in the shell's modes.
  sa.sa_flags = sig == SIGCONT ? 0 : SA_RESTART;
  (void)sigaction(sig, &sa, old);
}

void install_handlers() {
  if (handlers_installed) return;
  void (*const handlers[])(int) = {SIG_IGN, term_on_interrupt, term_on_resize, term_on_stop,
                                   term_on_continue};
  for (std::size_t i = 0; i < std::size(kCaught); ++i) install(kCaught[i], handlers[i], &previous[i]);
  handlers_installed = true;
}

void uninstall_handlers() {
  if (!handlers_installed) return;
  for (std::size_t i = 0; i < std::size(kCaught); ++i) (void)sigaction(kCaught[i], &previous[i], nullptr);
  handlers_installed = false;
}

void open_wake_pipe() {
  if (wake_pipe[0] >= 0) return;
  if (pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) wake_pipe[0] = wake_pipe[1] = -1;
}

void drain_wake_pipe() {
  char bytes[64];
  while (wake_pipe[0] >= 0 && read(wake_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

void apply(const termios &modes) {
  if (!have_modes) return;
  // A change from the background stops the process inside the call; the
  // continue then interrupts it, and the change must still be made.
  while (tcsetattr(0, TCSADRAIN, &modes) != 0 && errno == EINTR) {
  }
}

void flush_output() { (void)fflush(term_output()); }

// The one way back to the terminal as it was found; every way out (term_end,
// interrupt, exit from elsewhere) goes through here, and only once.
void restore_terminal() {
  if (restored) return;
  restored = true;
  term_cursor_visible(1);
  apply(saved_modes);
  term_clear();
  flush_output();
}

void restore_at_exit() {
  if (active && !term_suspended) restore_terminal();
}

int env_number(const char *name) {
  const char *text = std::getenv(name);
  if (text == nullptr) return 0;
  // atoi's reading, without its undefined behaviour on overflow.
  const long value = std::strtol(text, nullptr, 10);
  return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

[[noreturn]] void exit_interrupted() {
  // Put back even from the background: with SIGTTOU blocked the mode change
  // and the clear go through instead of stopping the process on its way out.
  sigset_t ttou;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  (void)sigprocmask(SIG_BLOCK, &ttou, nullptr);
  restore_terminal();
  std::exit(1);
}

void resume_if_foreground() {
  const bool foreground = term_foreground(0) != 0;
  if (!foreground) term_suspended = 1;
  if (term_suspended && foreground) {
    term_suspended = 0;
    apply(raw_modes);
    video_update(1);
  }
}

void stop() {
  term_suspended = 1;
  term_clear();
  flush_output();
  // Held blocked while the default disposition is in place, so that stops
  // arriving meanwhile merge into this one; the process stops when the mask
  // is lifted. In an orphaned process group the kernel drops the stop and
  // the process just goes on.
  sigset_t tstp, mask;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  (void)sigprocmask(SIG_BLOCK, &tstp, &mask);
  struct sigaction handler;
  install(SIGTSTP, SIG_DFL, &handler);
  pending_stop = 0;
  (void)raise(SIGTSTP);
  (void)sigprocmask(SIG_SETMASK, &mask, nullptr);
  (void)sigaction(SIGTSTP, &handler, nullptr);
  // Continued (or never stopped): the same as a continue signal.
  resume_if_foreground();
}

void resize() {
  int rows = 0;
  int cols = 0;
  term_window_size(0, 0, &rows, &cols);
  trace("got sigwinch; new dimensions are %d lines, %d columns\n", rows, cols);
  video_resize(rows, cols);
}

bool take(volatile sig_atomic_t &flag) {
  if (!flag) return false;
  flag = 0;
  return true;
}

}  // namespace

void term_window_size(int fd, int startup, int *rows, int *cols) {
  int r = 0;
  int c = 0;
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0) {
    r = ws.ws_row;
    c = ws.ws_col;
  } else {
    r = env_number("LINES");
    c = env_number("COLUMNS");
  }
  if (startup) {
    if (r <= 0 || c <= 0) {
      (void)fputs("warning: cannot determine terminal window dimensions; assuming 80 x 24\n", stderr);
      r = kDefaultRows;
      c = kDefaultCols;
    }
  } else {
    if (r <= 0) r = kDefaultRows;
    if (c <= 0) c = kDefaultCols;
  }
  *rows = std::min<int>(r, TERM_MAX_ROWS);
  *cols = std::min<int>(c, TERM_MAX_COLS);
}

int term_foreground(int fd) {
  // tcgetpgrp gives -1 on failure, which is nobody's group.
  return tcgetpgrp(fd) == getpgrp() ? 1 : 0;
}

int term_signal_fd(void) { return wake_pipe[0]; }

void term_safe_point(void) {
  if (in_safe_point) return;
  in_safe_point = true;
  for (;;) {
    // Drain first: a signal after this leaves a byte for the next wait.
    drain_wake_pipe();
    const bool interrupt = take(pending_interrupt);
    const bool stopped = take(pending_stop);
    const bool continued = take(pending_continue);
    const bool resized = take(pending_resize);
    if (!interrupt && !stopped && !continued && !resized) break;
    if (!active) continue;
    if (interrupt) exit_interrupted();
    if (stopped) stop();
    if (continued) resume_if_foreground();
    if (resized) resize();
  }
  in_safe_point = false;
}

void term_init(void) {
  // A refresh must fit the buffer to leave in one write. setvbuf is only
  // sure to work on a stream not yet used, so programs write nothing
  // through stdout before this; whatever they did write goes out first.
  (void)fflush(stdout);
  (void)setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
  pm_attach();
  term_describe();
}

void term_start(int mono) {
  __fpurge(stdin);
  (void)setvbuf(stdin, nullptr, _IONBF, 0);
  open_wake_pipe();
  install_handlers();
  if (!at_exit_registered) {
    at_exit_registered = std::atexit(restore_at_exit) == 0;
  }

  have_modes = tcgetattr(0, &raw_modes) == 0;
  saved_modes = raw_modes;
  raw_modes.c_iflag &= ~static_cast<tcflag_t>(ISTRIP | INLCR | IGNCR | ICRNL);
  raw_modes.c_cflag &= ~static_cast<tcflag_t>(CSIZE | HUPCL);
  raw_modes.c_cflag |= CS8;
  raw_modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw_modes.c_cc[VMIN] = 1;
  raw_modes.c_cc[VTIME] = 0;
  apply(raw_modes);

  int rows = 0;
  int cols = 0;
  term_window_size(0, 1, &rows, &cols);

  active = true;
  restored = false;
  term_suspended = 0;
  term_cursor_visible(0);
  term_mono = mono;
  video_resize(rows, cols);
}

void term_end(void) {
  if (active && !term_suspended) restore_terminal();
  active = false;
  uninstall_handlers();
  video_free();
}

void term_report(void) { trace("bytes written to terminal: %d\n", term_bytes_written); }

void term_check_resume(int *force) {
  if (term_suspended && term_foreground(0)) {
    *force = 1;
    term_suspended = 0;
    apply(raw_modes);
  }
}

int term_cursor_visible(int visible) {
  (void)visible;  // the session leaves the terminal's cursor as it is
  return 0;
}

term_signal_handler term_catch_signal(int sig, term_signal_handler handler) {
  struct sigaction sa {};
  struct sigaction old {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND | SA_NODEFER;
  if (sigaction(sig, &sa, &old) != 0) return SIG_ERR;
  return old.sa_handler;
}
