// The terminal session: raw modes, signals, window size, suspension and the
// way back to the modes the terminal had.
#include <fcntl.h>
#include <poll.h>
#include <stdio_ext.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include "codepage/codepage_seam.h"
#include "desktop/desktop.h"
#include "term/session_internal.h"
#include "term/term.h"
#include "term/term_internal.h"
#include "term/term_state_internal.h"
#include "util/diag.h"
#include "video/lean/lean_seam.h"
#include "video/video.h"

volatile sig_atomic_t term_suspended = 0;
int term_probe_first = 0;

namespace {

constexpr int kDefaultRows = 24;
constexpr int kDefaultCols = 80;
// How long a way out waits for a terminal that takes no output (flow
// stopped by XOFF, a reader that stalls): a stalled terminal costs this at
// most, never the process.
constexpr int64_t kRestoreMs = 250;

// Room for a forced refresh of a 250 x 80 screen even when every cell has an
// attribute of its own, so that one refresh leaves in one write. Static, not
// heap: stdio flushes it during exit, after destructors have run.
char output_buffer[1 << 19];
// The stack of the crash handler, when the program has set up none.
alignas(16) char crash_stack[1 << 16];

tw::term::Session &session = tw::term::state.session;

// Signals whose default action ends the process, beside SIGINT and SIGHUP:
// where the program left them at the default, the terminal is put back
// before the process dies by them. The real-time ones are added at run time.
constexpr int kEnding[] = {SIGQUIT, SIGTERM, SIGUSR1,   SIGUSR2, SIGPIPE, SIGALRM, SIGSTKFLT,
                           SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};
// Faults and aborts: the process cannot go on to a safe point, so their
// handler restores on its own, with only async-signal-safe calls.
constexpr int kCrash[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

constexpr char kClear[] = "\x1b[0m\x1b[2J";
// modifyOtherKeys level 2, then one push of kitty's flags: 1 disambiguate
// and 4 alternate keys (which key of the PC keyboard a character of another
// layout is on); with key events also 2 event types, 8 all keys as reports
// and 16 their text. The one pop takes either back; modifyOtherKeys' part
// comes first in the request and last in the undo.
constexpr std::string_view kModifyOtherKeysOn = "\x1b[>4;2m";
constexpr std::string_view kModifyOtherKeysOff = "\x1b[>4m";
constexpr std::string_view kKittyKeys = "\x1b[>5u";
constexpr std::string_view kKittyEvents = "\x1b[>31u";
constexpr std::string_view kKittyPop = "\x1b[<u";

// The handlers only record: everything they stand for runs in the main flow
// at term_safe_point, where the screen and stdio are not half-way through
// an operation.
void note(volatile sig_atomic_t &flag, int value = 1) {
  const int saved_errno = errno;
  flag = value;
  if (session.wake_pipe[1] >= 0) {
    const char byte = 0;
    const ssize_t n = write(session.wake_pipe[1], &byte, 1);
    (void)n;  // a full pipe already guarantees a wake-up
  }
  errno = saved_errno;
}

// For a way out: with SIGTTOU blocked a mode change or a write from the
// background goes through instead of stopping the process. Async-signal-safe.
void hold_ttou() {
  sigset_t ttou;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  (void)sigprocmask(SIG_BLOCK, &ttou, nullptr);
}

int64_t monotonic_ms() {
  timespec now{};
  (void)clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

// On a way out nobody may be left to type XON: output that flow control
// stopped goes on. TCOON alone restarts only what TCOOFF stopped; after a
// TCOOFF it restarts an XOFF's stop too. Async-signal-safe.
void resume_output() {
  for (const int fd : {0, session.restore_fd}) {
    if (fd < 0) continue;
    (void)tcflow(fd, TCOOFF);
    (void)tcflow(fd, TCOON);
  }
}

// Writes to the output without ever blocking in a write: through a
// non-blocking description of its own (the shell shares the one the
// program has, so its flags stay as they are), or in pieces that a
// writable terminal takes at once. Gives up at deadline (monotonic_ms);
// deadline -1 waits as long as the terminal needs, with the signal mask
// patient, until an ending signal arrives and sets one. Async-signal-safe
// with a deadline.
void write_by(int64_t deadline, const char *p, std::size_t n, const sigset_t *patient) {
  if (session.restore_fd < 0 || n == 0) return;
  const int quick = session.quick_path[0] != 0
                        ? open(session.quick_path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
                        : -1;
  const int fd = quick >= 0 ? quick : session.restore_fd;
  const std::size_t most = quick >= 0 ? n : session.piece;
  while (n > 0) {
    if (deadline < 0 && (tw::term::pending_terminate || patient == nullptr))
      deadline = monotonic_ms() + kRestoreMs;
    pollfd out{fd, POLLOUT, 0};
    int ready = 0;
    if (deadline < 0) {
      ready = ppoll(&out, 1, nullptr, patient);
    } else {
      const int64_t left = deadline - monotonic_ms();
      if (left <= 0) break;
      ready = poll(&out, 1, static_cast<int>(left));
    }
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t done = write(fd, p, std::min(n, most));
    if (done > 0) {
      p += done;
      n -= static_cast<std::size_t>(done);
    } else if (done == 0 || (errno != EAGAIN && errno != EINTR)) {
      break;  // nothing more can be done about a failed write here
    }
  }
  if (quick >= 0) (void)close(quick);
}

// Only async-signal-safe calls: output resumed, the found modes back at once
// (TCSANOW: a stalled terminal cannot hold it up) and the prepared restore
// written within the limit, at most once per session; while suspended,
// without the key reports' part (they went back with the suspension).
// SIGTTOU is blocked here for the ending signals' handler, which runs with
// it open (the crash handler has every signal blocked).
void restore_now() {
  if (!tw::term::crash_armed) return;
  hold_ttou();
  tw::term::crash_armed = 0;
  resume_output();
  if (session.have_modes) (void)tcsetattr(0, TCSANOW, &session.saved_modes);
  const std::size_t skip = term_suspended ? session.reports_len : 0;
  write_by(monotonic_ms() + kRestoreMs, session.restore_bytes + skip, session.restore_len - skip,
           nullptr);
}

void term_on_interrupt(int) { note(tw::term::pending_interrupt); }
void term_on_stop(int) { note(tw::term::pending_stop); }
void term_on_continue(int) { note(tw::term::pending_continue); }
void term_on_resize(int) { note(tw::term::pending_resize); }

// The work waits for the safe point like the interrupt's; a second ending
// signal while it still waits (a busy or blocked main flow) ends the process
// from here.
void term_on_terminate(int sig) {
  if (tw::term::pending_terminate == 0) {
    note(tw::term::pending_terminate, sig);
    return;
  }
  restore_now();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  (void)sigaction(sig, &dfl, nullptr);
  (void)raise(sig);  // blocked until the handler returns, then fatal
}

// Runs on its own stack with every signal blocked and the default action
// already back (SA_RESETHAND), so a fault in here ends the process at once.
void term_on_crash(int sig) {
  restore_now();
  (void)raise(sig);  // delivered as the handler returns: the same death
}

// Handlers stay installed across deliveries: a handler that only records
// can take a second signal at any time, whereas a one-shot one would let a
// second stop or resize arriving before the safe point take the default
// action (a stop without the clear, then a second stop after fg; a lost
// resize).
void install(int sig, void (*handler)(int), struct sigaction *old) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  // Only a resize restarts what it interrupts: the others must bring the
  // main flow to the safe point also from inside a read (a continue: the
  // read that stopped the process in the background; the driver's
  // interrupt, quit and suspend characters: they also discard the input
  // that made the read start). The output's flush keeps the continue and
  // the stop out of its writes; a refresh cut by an ending signal is moot,
  // and the restore's write holds them all off.
  sa.sa_flags = sig == SIGWINCH ? SA_RESTART : 0;
  (void)sigaction(sig, &sa, old);
}

void take_signal(int sig, void (*handler)(int)) {
  install(sig, handler, &session.previous[sig]);
  session.taken[sig] = true;
  session.ours[sig] = handler;
}

// Takes sig only where the program left it at the default action: a signal
// that it ignores or handles itself stays as it is.
bool at_default(int sig) {
  struct sigaction now {};
  return sigaction(sig, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) &&
         now.sa_handler == SIG_DFL;
}

// A handler that was on SIGBUS before the session may mend faults of its
// own (the desktop layer's does, for named objects cut under its mappings):
// the session goes over it and hands it every bus error first, with every
// signal blocked. Only one that it gave up to the default action, which then
// ends the process, gets the restore first.
void term_on_bus(int sig, siginfo_t *info, void *context) {
  const struct sigaction &below = session.previous[sig];
  if (below.sa_flags & static_cast<int>(SA_RESETHAND)) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    (void)sigaction(sig, &dfl, nullptr);
  }
  if (below.sa_flags & SA_SIGINFO)
    below.sa_sigaction(sig, info, context);
  else
    below.sa_handler(sig);
  struct sigaction now {};
  sigset_t pending;
  if (sigaction(sig, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) &&
      now.sa_handler == SIG_DFL &&
      (info->si_code > 0 || (sigpending(&pending) == 0 && sigismember(&pending, sig) == 1)))
    restore_now();
}

// Over a handler, not over an ignored SIGBUS.
void take_bus_over_handler(int sig) {
  struct sigaction &below = session.previous[sig];
  if (sigaction(sig, nullptr, &below) != 0 ||
      (!(below.sa_flags & SA_SIGINFO) && below.sa_handler == SIG_IGN))
    return;
  struct sigaction sa {};
  sa.sa_sigaction = term_on_bus;
  sigfillset(&sa.sa_mask);
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  if (sigaction(sig, &sa, nullptr) != 0) return;
  session.taken[sig] = true;
  session.ours[sig] = sa.sa_handler;  // the same pointer, seen through the union
}

void take_crash_signal(int sig) {
  if (!at_default(sig)) {
    if (sig == SIGBUS) take_bus_over_handler(sig);
    return;
  }
  struct sigaction sa {};
  sa.sa_handler = term_on_crash;
  sigfillset(&sa.sa_mask);  // also keeps SIGTTOU from stopping the restore
  sa.sa_flags = static_cast<int>(SA_ONSTACK | SA_RESETHAND);
  if (sigaction(sig, &sa, &session.previous[sig]) != 0) return;
  session.taken[sig] = true;
  session.ours[sig] = term_on_crash;
}

void install_handlers() {
  if (session.taken[SIGINT]) return;
  take_signal(SIGHUP, SIG_IGN);
  take_signal(SIGINT, term_on_interrupt);
  take_signal(SIGWINCH, term_on_resize);
  take_signal(SIGTSTP, term_on_stop);
  take_signal(SIGCONT, term_on_continue);
  for (int sig : kEnding)
    if (at_default(sig)) take_signal(sig, term_on_terminate);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
    if (at_default(sig)) take_signal(sig, term_on_terminate);

  // A stack overflow leaves no stack for the handler: it gets one of its
  // own unless the program has set one up.
  stack_t now{};
  if (sigaltstack(nullptr, &now) == 0 && (now.ss_flags & SS_DISABLE)) {
    stack_t stack{};
    stack.ss_sp = crash_stack;
    stack.ss_size = sizeof crash_stack;
    session.stack_taken = sigaltstack(&stack, &session.previous_stack) == 0;
  }
  for (int sig : kCrash) take_crash_signal(sig);
}

void uninstall_handlers() {
  for (int sig = 1; sig < NSIG; ++sig) {
    if (!session.taken[sig]) continue;
    struct sigaction now {};
    if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler == session.ours[sig])
      (void)sigaction(sig, &session.previous[sig], nullptr);
    session.taken[sig] = false;
  }
  stack_t now{};
  if (session.stack_taken && sigaltstack(nullptr, &now) == 0 && now.ss_sp == crash_stack)
    (void)sigaltstack(&session.previous_stack, nullptr);
  session.stack_taken = false;
}

void open_wake_pipe() {
  if (session.wake_pipe[0] >= 0) return;
  if (pipe2(session.wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0)
    session.wake_pipe[0] = session.wake_pipe[1] = -1;
}

void drain_wake_pipe() {
  char bytes[64];
  while (session.wake_pipe[0] >= 0 && read(session.wake_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

void apply(const termios &modes) {
  if (!session.have_modes) return;
  // A change from the background stops the process inside the call; the
  // continue then interrupts it, and the change must still be made.
  while (tcsetattr(0, TCSADRAIN, &modes) != 0 && errno == EINTR) {
  }
}

void flush_output() { term_flush(); }

void add_to_restore(std::string_view bytes) {
  const std::size_t n = std::min(bytes.size(), sizeof session.restore_bytes - session.restore_len);
  std::memcpy(session.restore_bytes + session.restore_len, bytes.data(), n);
  session.restore_len += n;
}

// The key reports asked for and taken back: a fixed room, cut rather than
// overrun (the description's keypad strings are at most 63 bytes).
class Reports {
 public:
  explicit Reports(std::array<char, 128> &room) : room_(room) { room_[0] = '\0'; }
  Reports &operator+=(std::string_view s) {
    const std::size_t n = std::min(s.size(), room_.size() - 1 - used_);
    std::memcpy(room_.data() + used_, s.data(), n);
    used_ += n;
    room_[used_] = '\0';
    return *this;
  }

 private:
  std::array<char, 128> &room_;
  std::size_t used_ = 0;
};

std::string_view kitty_push() { return session.key_events ? kKittyEvents : kKittyKeys; }

// Without a probe: every report today's terminals know, and their undo.
void plan_reports() {
  Reports on(session.reports_on);
  on += term_keypad_transmit();
  on += kModifyOtherKeysOn;
  on += kitty_push();
  Reports off(session.reports_off);
  off += kKittyPop;
  off += kModifyOtherKeysOff;
  off += term_keypad_local();
}

// After a probe: only what the terminal has, and back to what it had. A
// terminal that told its kitty flags has the protocol (its flags are
// pushed and popped); one that told modifyOtherKeys' value gets that value
// back rather than the reset, which some terminals take as level 0. Keypad
// transmit stays on at the end where the terminal had it on.
void plan_reports(const TermProbe &found) {
  const bool kitty = found.kitty_flags >= 0;
  const bool other_keys = !kitty && found.modify_other_keys >= 0;
  Reports on(session.reports_on);
  on += term_keypad_transmit();
  if (!kitty) on += kModifyOtherKeysOn;
  if (!other_keys) on += kitty_push();
  Reports off(session.reports_off);
  if (kitty) {
    off += kKittyPop;
  } else if (other_keys) {
    char value[32];
    (void)std::snprintf(value, sizeof value, "\x1b[>4;%dm", found.modify_other_keys);
    off += value;
  } else {
    off += kKittyPop;
    off += kModifyOtherKeysOff;
  }
  const auto set = [](int state) { return state == 1 || state == 3; };
  if (!(set(found.keypad) && set(found.cursor_keys))) off += term_keypad_local();
}

bool reports_asked() { return key_modern && !session.reports_waiting; }

// With extended key reports on: what term_start asks of the terminal, and
// what every way out or pause takes back first.
void reports_on() {
  if (!reports_asked()) return;
  term_puts(session.reports_on.data());
}

void reports_off() {
  if (!reports_asked()) return;
  term_puts(session.reports_off.data());
}

// What write_by needs, found while the session starts: a terminal or a
// pipe can stall (a file cannot), and /proc opens it once more.
void prepare_quick_output(int fd) {
  session.quick_path[0] = 0;
  session.piece = SIZE_MAX;
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) return;
  if (S_ISCHR(st.st_mode)) {
    if (isatty(fd)) session.piece = 1;
  } else if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    session.piece = PIPE_BUF;
  } else {
    return;
  }
  (void)std::snprintf(session.quick_path, sizeof session.quick_path, "/proc/self/fd/%d", fd);
}

// The crash handler's whole restore, prepared while the session starts;
// armed while the terminal may hold our modes or key reports.
void prepare_crash_restore() {
  session.restore_len = 0;
  if (reports_asked()) add_to_restore(session.reports_off.data());
  session.reports_len = session.restore_len;
  // Lean output resets its scroll region within each refresh; one cut
  // short must not leave it set.
  if (term_lean_output) add_to_restore(tw::lean::region_reset());
  add_to_restore(kClear);
  session.restore_fd = fileno(term_output());
  prepare_quick_output(session.restore_fd);
}

// The signals the session handles that cut into a write: all it took but
// the resize (which restarts what it interrupts) and the crash signals.
sigset_t cutting_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig = 1; sig < NSIG; ++sig)
    if (session.taken[sig] && sig != SIGWINCH && session.ours[sig] != term_on_crash &&
        sig != SIGBUS)
      sigaddset(&set, sig);
  return set;
}

// What the output stream holds, the restore last, sent by write_by: stdio's
// own flush would block on a terminal that takes nothing. A stream without
// a descriptor (a test's) is flushed as it is.
void send_held(int64_t deadline, const sigset_t *patient) {
  FILE *out = term_output();
#ifdef __GLIBC__
  if (fileno(out) >= 0 && fileno(out) == session.restore_fd) {
    write_by(deadline, out->_IO_write_base, __fpending(out), patient);
    __fpurge(out);
    return;
  }
#endif
  (void)patient;
  (void)deadline;
  flush_output();
}

// The one way back to the terminal as it was found; every way out (term_end,
// interrupt, termination signal, exit from elsewhere) goes through here, and
// only once. The key reports are on only while not suspended. term_end
// waits for the terminal as long as it needs (until an ending signal
// comes); the others (leaving) resume output stopped by XOFF, put the modes
// back at once and give the bytes at most kRestoreMs.
void restore_terminal(bool leaving) {
  if (session.restored) return;
  session.restored = true;
  if (!term_suspended) reports_off();
  term_cursor_visible(1);
  if (leaving) {
    resume_output();
    if (session.have_modes) (void)tcsetattr(0, TCSANOW, &session.saved_modes);
  } else {
    apply(session.saved_modes);
  }
  if (term_lean_output) term_puts(tw::lean::region_reset());
  term_clear();
  // There is no second chance for these bytes: a signal that comes while a
  // full or flow-stopped terminal holds them up arrives once they are out
  // (or given up), and finds nothing armed to restore a second time.
  const sigset_t held = cutting_signals();
  sigset_t mask;
  (void)sigprocmask(SIG_BLOCK, &held, &mask);
  if (leaving)
    send_held(monotonic_ms() + kRestoreMs, nullptr);
  else
    send_held(-1, &mask);
  tw::term::crash_armed = 0;
  (void)sigprocmask(SIG_SETMASK, &mask, nullptr);
}

void restore_at_exit() {
  if (session.active && !term_suspended) restore_terminal(true);
}

int env_number(const char *name) {
  const char *text = std::getenv(name);
  if (text == nullptr) return 0;
  // atoi's reading, without its undefined behaviour on overflow.
  const long value = std::strtol(text, nullptr, 10);
  return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

// Put back even from the background.
void restore_from_anywhere() {
  hold_ttou();
  restore_terminal(true);
}

[[noreturn]] void exit_interrupted() {
  restore_from_anywhere();
  std::exit(1);
}

// The process ends by sig itself, so that a shell or a supervisor sees the
// real cause (and SIGQUIT leaves its core where the system makes one).
[[noreturn]] void die_by(int sig) {
  restore_from_anywhere();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  (void)sigaction(sig, &dfl, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  (void)sigprocmask(SIG_UNBLOCK, &only, nullptr);
  (void)raise(sig);
  std::_Exit(128 + sig);  // a default action that did not end the process
}

// The terminal goes to the shell: the key reports back and, for a stop, the
// screen cleared, in one write (none when there is nothing to take back).
// Suspended only once that write is done, so that a way out meanwhile still
// takes the reports back.
void suspend(bool clear) {
  reports_off();
  if (clear && term_lean_output) term_puts(tw::lean::region_reset());
  if (clear) term_clear();
  if (clear || key_modern) flush_output();
  term_suspended = 1;
}

// The terminal is ours again: the raw modes and the key reports; the
// caller redraws.
void resume() {
  term_suspended = 0;
  // The shell and other programs had the terminal meanwhile.
  tw::lean::forget();
  apply(session.raw_modes);
  reports_on();
}

void resume_if_foreground() {
  const bool foreground = term_foreground(0) != 0;
  if (!foreground && !term_suspended) {
    // Stopped by a signal we never saw (SIGSTOP) and continued in the
    // background: the shell in front must not get extended reports.
    suspend(false);
  }
  if (term_suspended && foreground) {
    resume();
    video_update(1);
  } else if (foreground) {
    // A stop we never saw (SIGSTOP) lets the shell put its own modes back,
    // and write.
    apply(session.raw_modes);
    tw::lean::forget();
  }
}

void stop() {
  suspend(true);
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
  tw::term::pending_stop = 0;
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
  // Terminals differ in what they do with the cells and the cursor.
  tw::lean::forget();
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
      if (startup == 1)
        (void)fputs("warning: cannot determine terminal window dimensions; assuming 80 x 24\n",
                    stderr);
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

int term_signal_fd(void) { return session.wake_pipe[0]; }

int term_may_stall(int fd) {
  return session.active && fd >= 0 && fd == session.restore_fd && session.quick_path[0] != 0;
}

int term_leaving(void) {
  return session.active && !session.restored &&
         (tw::term::pending_terminate != 0 || tw::term::pending_interrupt != 0);
}

void term_safe_point(void) {
  if (session.in_safe_point) return;
  session.in_safe_point = true;
  for (;;) {
    // Drain first: a signal after this leaves a byte for the next wait.
    drain_wake_pipe();
    const int terminate = tw::term::pending_terminate;
    const bool interrupt = take(tw::term::pending_interrupt);
    const bool stopped = take(tw::term::pending_stop);
    const bool continued = take(tw::term::pending_continue);
    const bool resized = take(tw::term::pending_resize);
    const bool redraw = take(tw::term::pending_redraw);
    if (!terminate && !interrupt && !stopped && !continued && !resized && !redraw) break;
    if (!session.active) {
      tw::term::pending_terminate = 0;
      continue;
    }
    if (terminate) die_by(terminate);
    if (interrupt) exit_interrupted();
    if (stopped) stop();
    if (continued) resume_if_foreground();
    if (resized) resize();
    if (redraw && !term_suspended) {
      video_update(1);
      if (!tw::term::pending_redraw) session.lost_redraws = 0;
    }
  }
  session.in_safe_point = false;
}

void term_output_lost(int err) {
  if (!session.active || session.restored) return;
  // The bytes are gone, so the whole screen goes out again: after an
  // interrupted write (a handler of the program's own) as often as it takes,
  // after a write that would block (a descriptor set not to) a few times,
  // each once the terminal takes output again.
  constexpr int kMaxBlockedRedraws = 3;
  const bool blocked = err == EAGAIN || err == EWOULDBLOCK;
  if (err == EINTR || (blocked && session.lost_redraws < kMaxBlockedRedraws)) {
    if (blocked) {
      ++session.lost_redraws;
      pollfd out{fileno(term_output()), POLLOUT, 0};
      (void)poll(&out, 1, 1000);
    }
    note(tw::term::pending_redraw);
    return;
  }
  if (tw::term::pending_terminate) die_by(tw::term::pending_terminate);
  restore_from_anywhere();
  std::fprintf(stderr, "error: cannot write to the terminal: %s\n", std::strerror(err));
  std::exit(1);
}

void term_set_key_events(int on) { session.key_events = on != 0; }

TermSignalChars term_signal_chars(void) {
  TermSignalChars chars{-1, -1, -1};
  if (!session.have_modes || !(session.saved_modes.c_lflag & ISIG)) return chars;
  const auto character = [](cc_t c) { return c == _POSIX_VDISABLE ? -1 : int{c}; };
  chars.interrupt = character(session.saved_modes.c_cc[VINTR]);
  chars.quit = character(session.saved_modes.c_cc[VQUIT]);
  chars.suspend = character(session.saved_modes.c_cc[VSUSP]);
  return chars;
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
  // A second start would save the raw modes as the found ones.
  if (session.active) return;
  __fpurge(stdin);
  (void)setvbuf(stdin, nullptr, _IONBF, 0);
  open_wake_pipe();
  install_handlers();
  // Once per process: an exit handler cannot be taken back.
  [[maybe_unused]] static const bool at_exit_registered = std::atexit(restore_at_exit) == 0;

  session.have_modes = tcgetattr(0, &session.raw_modes) == 0;
  session.saved_modes = session.raw_modes;
  session.raw_modes.c_iflag &= ~static_cast<tcflag_t>(ISTRIP | INLCR | IGNCR | ICRNL);
  session.raw_modes.c_cflag &= ~static_cast<tcflag_t>(CSIZE | HUPCL);
  session.raw_modes.c_cflag |= CS8;
  session.raw_modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  session.raw_modes.c_cc[VMIN] = 1;
  session.raw_modes.c_cc[VTIME] = 0;
  session.reports_waiting = key_modern && term_probe_first;
  plan_reports();
  prepare_crash_restore();
  // The handler reads what was prepared only once it sees the flag.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  tw::term::crash_armed = 1;
  apply(session.raw_modes);
  reports_on();

  int rows = 0;
  int cols = 0;
  term_window_size(0, 1, &rows, &cols);

  session.active = true;
  session.restored = false;
  session.lost_redraws = 0;
  term_suspended = 0;
  term_cursor_visible(0);
  term_mono = mono;
  tw::codepage::at_start();  // before the first refresh: TELLWICK_CODEPAGE, the locale's set
  video_resize(rows, cols);
}

void term_end(void) {
  if (session.active && !term_suspended) restore_terminal(false);
  session.active = false;
  tw::term::crash_armed = 0;
  uninstall_handlers();
  video_free();
  // An ending signal that came while the session ended still ends the
  // process, now by its own default action.
  const int terminate = tw::term::pending_terminate;
  tw::term::pending_terminate = 0;
  if (terminate) (void)raise(terminate);
}

int term_probe_allowed(void) {
  return session.active && !term_suspended && session.have_modes ? 1 : 0;
}

void term_probe_found(const TermProbe *found) {
  if (!session.active || !key_modern || !session.reports_waiting) return;
  plan_reports(*found);
  session.reports_waiting = false;
  // The crash handler reads the restore only while it is armed.
  const sig_atomic_t armed = tw::term::crash_armed;
  tw::term::crash_armed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  prepare_crash_restore();
  std::atomic_signal_fence(std::memory_order_seq_cst);
  tw::term::crash_armed = armed;
  // While suspended they go out when the terminal is ours again.
  if (!term_suspended) {
    reports_on();
    flush_output();
  }
}

void term_report(void) { trace("bytes written to terminal: %d\n", term_bytes_written); }

void term_check_resume(int *force) {
  if (term_suspended && term_foreground(0)) {
    *force = 1;
    resume();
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
  sa.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
  if (sigaction(sig, &sa, &old) != 0) return SIG_ERR;
  return old.sa_handler;
}

namespace tw::term {

State state;
volatile sig_atomic_t pending_interrupt = 0;
volatile sig_atomic_t pending_stop = 0;
volatile sig_atomic_t pending_continue = 0;
volatile sig_atomic_t pending_resize = 0;
volatile sig_atomic_t pending_terminate = 0;
volatile sig_atomic_t pending_redraw = 0;
volatile sig_atomic_t crash_armed = 0;

void reset() {
  uninstall_handlers();
  for (const int fd : state.session.wake_pipe)
    if (fd >= 0) (void)close(fd);
  state = State{};
  tw::lean::reset();
  tw::codepage::reset();
  for (volatile sig_atomic_t *flag :
       {&pending_interrupt, &pending_stop, &pending_continue, &pending_resize, &pending_terminate,
        &pending_redraw, &crash_armed})
    *flag = 0;
}

}  // namespace tw::term
