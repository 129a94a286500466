// The session pieces that run without a real session: window-size rules,
// the foreground test, the signal installer, and start/end on a
// pseudo-terminal standing in for descriptor 0.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "term/session_internal.h"
#include "term/term.h"
#include "term/term_internal.h"
#include "term/testing/captured_output.h"
#include "term/testing/term_guard.h"
#include "video/video.h"

namespace {

const std::string kWarning =
    "warning: cannot determine terminal window dimensions; assuming 80 x 24\n";

struct Pty {
  int master = -1;
  int slave = -1;
  Pty(int rows, int cols) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) std::abort();
  }
  ~Pty() {
    close(master);
    close(slave);
  }
};

void set_env(const char *name, const char *value) {
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

struct SizeCase {
  int pty_rows, pty_cols;  // -1: the query fails (not a terminal)
  const char *lines, *columns;
  int start_rows, start_cols;
  bool warns;
  int resize_rows, resize_cols;
};

constexpr SizeCase kSizes[] = {
    {30, 100, "50", "60", 30, 100, false, 30, 100},
    // A query that succeeds with a zero is not helped by the variables.
    {0, 100, "50", "60", 24, 80, true, 24, 100},
    {40, 0, nullptr, nullptr, 24, 80, true, 40, 80},
    {-1, -1, nullptr, nullptr, 24, 80, true, 24, 80},
    {-1, -1, "50", nullptr, 24, 80, true, 50, 80},
    {-1, -1, nullptr, "132", 24, 80, true, 24, 132},
    {-1, -1, "50", "132", 50, 132, false, 50, 132},
    {-1, -1, "-5", "100", 24, 80, true, 24, 100},
    {-1, -1, "abc", "12abc", 24, 80, true, 24, 12},
    {-1, -1, " \t40", "+70", 40, 70, false, 40, 70},
    {-1, -1, "99999999999999999999", "-99999999999999999999", 24, 80, true, 1000, 80},
    {-1, -1, "2147483647", "2147483648", 1000, 2000, false, 1000, 2000},
    {65535, 65535, nullptr, nullptr, 1000, 2000, false, 1000, 2000},
    {1, 1, nullptr, nullptr, 1, 1, false, 1, 1},
};

TEST(WindowSize, QueryThenVariablesThenDefaults) {
  for (const SizeCase &c : kSizes) {
    SCOPED_TRACE(testing::Message()
                 << c.pty_rows << "x" << c.pty_cols << " LINES=" << (c.lines ? c.lines : "-")
                 << " COLUMNS=" << (c.columns ? c.columns : "-"));
    std::optional<Pty> pty;
    int fd = -1;
    if (c.pty_rows >= 0) {
      pty.emplace(c.pty_rows, c.pty_cols);
      fd = pty->slave;
    } else {
      fd = open("/dev/null", O_RDONLY);
    }
    set_env("LINES", c.lines);
    set_env("COLUMNS", c.columns);
    int rows = -7, cols = -7;
    testing::internal::CaptureStderr();
    term_window_size(fd, 1, &rows, &cols);
    const std::string start_err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rows, c.start_rows);
    EXPECT_EQ(cols, c.start_cols);
    EXPECT_EQ(start_err, c.warns ? kWarning : "");

    testing::internal::CaptureStderr();
    term_window_size(fd, 0, &rows, &cols);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(rows, c.resize_rows);
    EXPECT_EQ(cols, c.resize_cols);
    if (!pty) close(fd);
  }
  unsetenv("LINES");
  unsetenv("COLUMNS");
}

TEST(Foreground, OnlyWhenTheTerminalsGroupIsOurs) {
  const int null_fd = open("/dev/null", O_RDONLY);
  EXPECT_EQ(term_foreground(null_fd), 0);
  close(null_fd);
  {
    Pty pty(24, 80);  // not our controlling terminal: the query fails
    EXPECT_EQ(term_foreground(pty.slave), 0);
  }
  // A child that leads a session on its own terminal is in the foreground;
  // its child in a group of its own is not, until it takes the terminal.
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int code = term_foreground(0) == 1 ? 0 : 1;
    const pid_t inner = fork();
    if (inner == 0) {
      setpgid(0, 0);
      int c = term_foreground(0) == 0 ? 0 : 2;
      signal(SIGTTOU, SIG_IGN);
      tcsetpgrp(0, getpgrp());
      if (term_foreground(0) != 1) c = 4;
      _exit(c);
    }
    int status = 0;
    waitpid(inner, &status, 0);
    _exit(code | (WIFEXITED(status) ? WEXITSTATUS(status) : 8));
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  close(master);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: leader not in the foreground, 2: background group in "
                                       "the foreground, 4: group that took the terminal not in it";
}

volatile sig_atomic_t caught = 0;
volatile sig_atomic_t blocked_inside = -1;

void count_signal(int) {
  sigset_t now;
  sigprocmask(SIG_BLOCK, nullptr, &now);
  blocked_inside = sigismember(&now, SIGUSR1);
  caught = caught + 1;
}

TEST(CatchSignal, OneShotAndNotBlockedWhileRunning) {
  signal(SIGUSR1, SIG_IGN);
  EXPECT_EQ(term_catch_signal(SIGUSR1, count_signal), SIG_IGN);
  raise(SIGUSR1);
  EXPECT_EQ(caught, 1);
  EXPECT_EQ(blocked_inside, 0);
  struct sigaction now {};
  sigaction(SIGUSR1, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);  // back at the default after one delivery
  EXPECT_EQ(term_catch_signal(SIGKILL, count_signal), SIG_ERR);
  signal(SIGUSR1, SIG_DFL);
}

TEST(Session, CursorRequestsWriteNothing) {
  EXPECT_EQ(term_cursor_visible(0), 0);
  EXPECT_EQ(term_cursor_visible(1), 0);
}

// term_start and term_end with a pseudo-terminal as descriptor 0 and the
// output in memory.
class SessionOnPty : public testing::Test {
 protected:
  void SetUp() override {
    saved_stdin_ = dup(0);
    ASSERT_EQ(dup2(pty_.slave, 0), 0);
    tcgetattr(pty_.slave, &found_);
  }
  void TearDown() override {
    dup2(saved_stdin_, 0);
    close(saved_stdin_);
  }

  Pty pty_{30, 100};
  int saved_stdin_ = -1;
  termios found_{};
  term_testing::TermGuard guard_;
  term_testing::CapturedOutput out_;
};

TEST_F(SessionOnPty, RawModesExactlyAndTheFoundOnesBack) {
  term_start(1);
  EXPECT_EQ(term_mono, 1);
  EXPECT_EQ(video_rows(), 30);
  EXPECT_EQ(video_cols(), 100);
  EXPECT_GE(term_signal_fd(), 0);
  termios raw{};
  tcgetattr(pty_.slave, &raw);
  EXPECT_EQ(raw.c_iflag, found_.c_iflag & ~tcflag_t{ISTRIP | INLCR | IGNCR | ICRNL});
  EXPECT_EQ(raw.c_oflag, found_.c_oflag);
  EXPECT_EQ(raw.c_cflag, (found_.c_cflag & ~tcflag_t{CSIZE | HUPCL}) | CS8);
  EXPECT_EQ(raw.c_lflag, found_.c_lflag & ~tcflag_t{ICANON | ECHO});
  EXPECT_NE(raw.c_lflag & ISIG, 0u);
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  EXPECT_EQ(raw.c_cc[VTIME], 0);
  struct sigaction hup {};
  sigaction(SIGHUP, nullptr, &hup);
  EXPECT_EQ(hup.sa_handler, SIG_IGN);

  (void)out_.take();
  term_end();
  termios back{};
  tcgetattr(pty_.slave, &back);
  EXPECT_EQ(back.c_iflag, found_.c_iflag);
  EXPECT_EQ(back.c_cflag, found_.c_cflag);
  EXPECT_EQ(back.c_lflag, found_.c_lflag);
  EXPECT_EQ(out_.take(), "\x1b[0m\x1b[2J");
  sigaction(SIGHUP, nullptr, &hup);
  EXPECT_EQ(hup.sa_handler, SIG_DFL);  // dispositions back as found

  // A second end writes nothing more.
  term_end();
  EXPECT_EQ(out_.take(), "");
}

bool same_modes(const termios &a, const termios &b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// A second start would take the raw modes for the found ones, and the end
// would then leave the terminal raw.
TEST_F(SessionOnPty, ASecondStartBeforeTheEndDoesNothing) {
  key_modern = 1;
  term_start(1);
  termios raw{};
  tcgetattr(pty_.slave, &raw);
  ASSERT_FALSE(same_modes(raw, found_));
  (void)out_.take();
  winsize ws{};
  ws.ws_row = 12;
  ws.ws_col = 40;
  ioctl(pty_.master, TIOCSWINSZ, &ws);

  term_start(0);
  EXPECT_EQ(out_.take(), "");
  EXPECT_EQ(term_mono, 1);
  EXPECT_EQ(video_rows(), 30);
  termios now{};
  tcgetattr(pty_.slave, &now);
  EXPECT_TRUE(same_modes(now, raw));

  term_end();
  tcgetattr(pty_.slave, &now);
  EXPECT_TRUE(same_modes(now, found_));
  EXPECT_EQ(out_.take(), "\x1b[<u\x1b[>4m\x1b[0m\x1b[2J");
}

TEST_F(SessionOnPty, EndWhileSuspendedWritesNothingAndLeavesTheModes) {
  term_start(1);
  termios raw{};
  tcgetattr(pty_.slave, &raw);
  (void)out_.take();
  term_suspended = 1;
  term_end();
  EXPECT_EQ(out_.take(), "");
  termios now{};
  tcgetattr(pty_.slave, &now);
  EXPECT_EQ(now.c_lflag, raw.c_lflag);
  tcsetattr(pty_.slave, TCSANOW, &found_);
}

TEST_F(SessionOnPty, ResumeOnlyInTheForeground) {
  term_start(1);
  term_suspended = 1;
  int force = 0;
  term_check_resume(&force);  // the pty is not our controlling terminal
  EXPECT_EQ(force, 0);
  EXPECT_EQ(term_suspended, 1);
  term_suspended = 0;
  term_end();
}

TEST_F(SessionOnPty, ResizeSignalIsHandledAtTheSafePointOnly) {
  testing::internal::CaptureStderr();
  term_start(1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  winsize ws{};
  ws.ws_row = 12;
  ws.ws_col = 40;
  ioctl(pty_.master, TIOCSWINSZ, &ws);
  raise(SIGWINCH);
  // Recorded, not done: the planes keep their size until the safe point.
  EXPECT_EQ(video_rows(), 30);
  pollfd p{term_signal_fd(), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  (void)out_.take();
  term_safe_point();
  EXPECT_EQ(video_rows(), 12);
  EXPECT_EQ(video_cols(), 40);
  // Redrawn at the new size, and the pipe is drained.
  EXPECT_NE(out_.take().find("\x1b[12;1H"), std::string::npos);
  EXPECT_EQ(poll(&p, 1, 0), 0);
  term_end();
}

TEST_F(SessionOnPty, InterruptAtTheSafePointRestoresAndExitsWithOne) {
  EXPECT_EXIT(
      {
        term_start(1);
        raise(SIGINT);
        term_safe_point();
        _exit(7);  // not reached
      },
      testing::ExitedWithCode(1), "");
  termios now{};
  tcgetattr(pty_.slave, &now);
  EXPECT_EQ(now.c_lflag, found_.c_lflag);
  EXPECT_EQ(now.c_iflag, found_.c_iflag);
}

TEST_F(SessionOnPty, SignalCharactersOnlyWhileTheFoundModesRaiseSignals) {
  struct Case {
    bool isig;
    cc_t quit;
    TermSignalChars expected;
  } cases[] = {
      {true, 28, {3, 28, 26}},
      {true, _POSIX_VDISABLE, {3, -1, 26}},
      {false, 28, {-1, -1, -1}},
  };
  for (const Case &c : cases) {
    termios t = found_;
    t.c_lflag = c.isig ? (t.c_lflag | ISIG) : (t.c_lflag & ~tcflag_t{ISIG});
    t.c_cc[VINTR] = 3;
    t.c_cc[VQUIT] = c.quit;
    t.c_cc[VSUSP] = 26;
    tcsetattr(pty_.slave, TCSANOW, &t);
    term_start(1);
    const TermSignalChars got = term_signal_chars();
    term_end();
    EXPECT_EQ(got.interrupt, c.expected.interrupt);
    EXPECT_EQ(got.quit, c.expected.quit);
    EXPECT_EQ(got.suspend, c.expected.suspend);
  }
  tcsetattr(pty_.slave, TCSANOW, &found_);
}

TEST_F(SessionOnPty, EndPutsBackEveryDispositionAndLeavesTheProgramsOwn) {
  struct sigaction mine {};
  mine.sa_handler = count_signal;
  sigaction(SIGUSR1, &mine, nullptr);
  signal(SIGUSR2, SIG_IGN);
  struct sigaction before[NSIG];
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, nullptr, &before[sig]);
  stack_t stack_before{};
  sigaltstack(nullptr, &stack_before);

  term_start(1);
  struct sigaction now {};
  for (int sig : {SIGTERM, SIGQUIT, SIGSEGV, SIGABRT, SIGRTMIN + 1}) {
    sigaction(sig, nullptr, &now);
    EXPECT_NE(now.sa_handler, SIG_DFL) << sigabbrev_np(sig);
  }
  sigaction(SIGUSR1, nullptr, &now);
  EXPECT_EQ(now.sa_handler, count_signal);
  sigaction(SIGUSR2, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  sigaction(SIGSEGV, nullptr, &now);
  EXPECT_TRUE(now.sa_flags & SA_ONSTACK);
  // One the program installs meanwhile is its own to keep.
  struct sigaction later {};
  later.sa_handler = count_signal;
  sigaction(SIGALRM, &later, nullptr);
  term_end();
  sigaction(SIGALRM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, count_signal);
  before[SIGALRM] = now;

  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigaction(sig, nullptr, &now) != 0) continue;
    EXPECT_EQ(now.sa_handler, before[sig].sa_handler) << sig;
    // The C library adds its return trampoline's flag (SA_RESTORER, not
    // exported) whenever it installs a disposition.
    constexpr int kRestorer = 0x04000000;
    EXPECT_EQ(now.sa_flags & ~kRestorer, before[sig].sa_flags & ~kRestorer) << sig;
  }
  stack_t stack_after{};
  sigaltstack(nullptr, &stack_after);
  EXPECT_EQ(stack_after.ss_flags, stack_before.ss_flags);
  signal(SIGUSR1, SIG_DFL);
  signal(SIGUSR2, SIG_DFL);
  signal(SIGALRM, SIG_DFL);
}

TEST_F(SessionOnPty, InterruptedOutputIsRedrawnInFullAndOtherErrorsEndWithOne) {
  term_start(1);
  (void)out_.take();
  term_output_lost(EINTR);
  term_safe_point();
  std::string redraw;
  for (int r = 0; r < 30; ++r)
    redraw += "\x1b[m\x1b[" + std::to_string(r + 1) + ";1H" + std::string(r == 29 ? 99 : 100, ' ');
  EXPECT_EQ(out_.take(), redraw + "\x1b[1;1H");
  term_end();

  EXPECT_EXIT(
      {
        term_start(1);
        term_output_lost(EIO);
      },
      testing::ExitedWithCode(1), "error: cannot write to the terminal: Input/output error");
}

// What the fixtures rely on: a test that stops halfway through a session
// leaves nothing of it to the next.
TEST_F(SessionOnPty, ResetGivesBackWhatAnUnfinishedSessionHolds) {
  struct sigaction before {};
  sigaction(SIGINT, nullptr, &before);
  term_start(1);
  const int pipe_fd = term_signal_fd();
  ASSERT_GE(pipe_fd, 0);
  ASSERT_EQ(write(pty_.master, "ab", 2), 2);
  EXPECT_EQ(key_read(1000), 'a');
  EXPECT_EQ(term_input_pending(), 1);  // the b waits in the reader's buffer

  term_testing::TermGuard::reset();
  EXPECT_EQ(term_signal_fd(), -1);
  EXPECT_EQ(fcntl(pipe_fd, F_GETFD), -1) << "the pipe is still open";
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, before.sa_handler);
  EXPECT_EQ(term_input_pending(), 0);
  EXPECT_EQ(term_output(), stdout);
}

// A session in a child process on a pseudo-terminal of its own, its output
// on that terminal, so that deaths and the bytes before them can be seen.
struct Ending {
  int status = 0;
  std::string output;
  termios modes{};
  termios found{};
  bool modes_back() const {
    return modes.c_lflag == found.c_lflag && modes.c_iflag == found.c_iflag &&
           modes.c_cflag == found.c_cflag;
  }
};

struct Setup {
  bool modern = false;
  bool events = false;  // with modern: releases, repeats and all keys asked for
  // The terminal is the session's controlling one, with another group in
  // front from term_start on: a job in the background. Not an orphaned one
  // (its parent is in the terminal's session, in the group in front), so
  // a mode change from there stops it.
  bool background = false;
  // Nothing is read from the terminal for this long at first.
  int undrained_ms = 0;
};

// What the background job's parent exits with when the job stopped.
constexpr int kStayedStopped = 86;

// The parent of a background job: passes the job's end on as its own.
[[noreturn]] void pass_on_the_end_of(pid_t job) {
  int status = 0;
  if (waitpid(job, &status, WUNTRACED) != job) _exit(87);
  if (WIFSTOPPED(status)) {
    kill(job, SIGKILL);
    _exit(kStayedStopped);
  }
  if (WIFSIGNALED(status)) {
    signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 88);
}

// Makes group the terminal's foreground group, also from the background.
void put_in_front(pid_t group) {
  signal(SIGTTOU, SIG_IGN);
  tcsetpgrp(0, group);
  signal(SIGTTOU, SIG_DFL);
}

// The test's side of the terminal of run_session, also in the child.
int session_master = -1;

Ending run_session(const Setup &setup, const std::function<void()> &body) {
  Pty pty(24, 80);
  termios found{};
  tcgetattr(pty.slave, &found);
  session_master = pty.master;
  const pid_t pid = fork();
  if (pid == 0) {
    // Its own session: unless it takes the terminal as its controlling one
    // (background), the stop signal is dropped (an orphaned group) instead
    // of stopping the test.
    setsid();
    dup2(pty.slave, 0);
    if (setup.background) {
      ioctl(0, TIOCSCTTY, 0);
      const pid_t job = fork();
      if (job != 0) pass_on_the_end_of(job);
      setpgid(0, 0);
      put_in_front(getpgrp());
    }
    FILE *out = fdopen(dup(pty.slave), "w");
    term_set_output(out);
    // The sanitizer runtime's own fault handlers would take the faults.
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE}) signal(sig, SIG_DFL);
    setenv("TERM", "xterm", 1);
    term_describe();
    key_modern = setup.modern ? 1 : 0;
    term_set_key_events(setup.events ? 1 : 0);
    term_start(1);
    if (setup.background) put_in_front(getsid(0));
    body();
    _exit(0);
  }
  Ending e;
  usleep(static_cast<useconds_t>(setup.undrained_ms) * 1000);
  fcntl(pty.master, F_SETFL, O_NONBLOCK);
  char buf[4096];
  for (;;) {
    pollfd p{pty.master, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      const ssize_t n = read(pty.master, buf, sizeof buf);
      if (n > 0) e.output.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (waitpid(pid, &e.status, WNOHANG) == pid) break;
  }
  for (ssize_t n; (n = read(pty.master, buf, sizeof buf)) > 0;)
    e.output.append(buf, static_cast<std::size_t>(n));
  tcgetattr(pty.slave, &e.modes);
  e.found = found;
  return e;
}

// Recurses until the stack runs out (the check keeps it from being a loop).
int overflow(int depth) {
  volatile char pad[1024];
  pad[0] = static_cast<char>(depth);
  return depth < 0 ? 0 : overflow(depth + 1) + pad[0];
}

// The signal, then the next safe point, where the main flow acts on it.
std::function<void()> at_safe_point(int sig) {
  return [sig] {
    raise(sig);
    term_safe_point();
  };
}

struct WayOut {
  const char *name;
  std::function<void()> body;
  int signal;  // the death, or 0 for an exit
  int code;
};

// The restore's bytes: with the modern switch the key reports go back first.
const std::string kReportsBack = "\x1b[<u\x1b[>4m\x1b[?1l\x1b>";
const std::string kClear = "\x1b[0m\x1b[2J";

const WayOut kWaysOut[] = {
    {"end", [] { term_end(); }, 0, 0},
    {"interrupt", at_safe_point(SIGINT), 0, 1},
    {"exit elsewhere", [] { std::exit(3); }, 0, 3},
    {"termination", at_safe_point(SIGTERM), SIGTERM, 0},
    {"quit", at_safe_point(SIGQUIT), SIGQUIT, 0},
    {"user signal", at_safe_point(SIGUSR2), SIGUSR2, 0},
    {"real-time signal", at_safe_point(SIGRTMIN), SIGRTMIN, 0},
    // A busy main flow that never reaches a safe point: the second one ends it.
    {"termination twice",
     [] {
       raise(SIGTERM);
       raise(SIGTERM);
       for (;;) pause();
     },
     SIGTERM, 0},
    {"termination during the end",
     [] {
       raise(SIGTERM);
       term_end();
     },
     SIGTERM, 0},
    {"write to a page without access",
     [] {
       void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
       *static_cast<volatile int *>(page) = 1;
     },
     SIGSEGV, 0},
    {"stack overflow", [] { (void)overflow(0); }, SIGSEGV, 0},
    {"abort", [] { std::abort(); }, SIGABRT, 0},
    {"bus error", [] { raise(SIGBUS); }, SIGBUS, 0},
};

void expect_end(const Ending &e, const WayOut &w) {
  if (w.signal) {
    ASSERT_TRUE(WIFSIGNALED(e.status)) << e.status;
    EXPECT_EQ(WTERMSIG(e.status), w.signal);
  } else {
    ASSERT_TRUE(WIFEXITED(e.status)) << e.status;
    EXPECT_EQ(WEXITSTATUS(e.status), w.code);
  }
}

std::size_t count(const std::string &text, const std::string &part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(WaysOut, EachPutsTheModesBackSendsTheRestoreLastAndEndsAsItShould) {
  const struct {
    bool modern, events;
    const char *push;  // kitty's flags: 1|4, with the events 1|2|4|8|16
  } kModes[] = {{false, false, ""}, {true, false, "\x1b[>5u"}, {true, true, "\x1b[>31u"}};
  for (const auto &mode : kModes) {
    const bool modern = mode.modern;
    for (const WayOut &w : kWaysOut) {
      SCOPED_TRACE(std::string(w.name) + (modern ? " with key reports" : "") +
                   (mode.events ? " and events" : ""));
      const Ending e = run_session({.modern = modern, .events = mode.events}, w.body);
      EXPECT_TRUE(e.modes_back());
      expect_end(e, w);
      // One push, popped once by the restore.
      if (modern) {
        EXPECT_EQ(count(e.output, mode.push), 1u);
      }
      EXPECT_EQ(count(e.output, "\x1b[<u"), modern ? 1u : 0u);
      const std::string on = std::string("\x1b[?1h\x1b=\x1b[>4;2m") + mode.push;
      const std::string restore = (modern ? kReportsBack : "") + kClear;
      // The requests right after the modes, before the first refresh.
      EXPECT_EQ(e.output.rfind(on + "\x1b[m\x1b[1;1H", 0) == 0, modern)
          << testing::PrintToString(e.output.substr(0, 60));
      ASSERT_GE(e.output.size(), restore.size());
      EXPECT_EQ(e.output.substr(e.output.size() - restore.size()), restore)
          << testing::PrintToString(e.output.substr(e.output.size() - 40));
      // Nothing else of the way back: one restore only.
      EXPECT_EQ(e.output.find("\x1b[2J"), e.output.size() - 4);
    }
  }
}

TEST(WaysOut, StopTakesTheReportsBackFirstAndNothingRunsAfterTheEnd) {
  // In an orphaned group the stop is dropped and the program goes on
  // suspended; the reports are taken back before the clear.
  const Ending stopped = run_session({.modern = true}, [] {
    raise(SIGTSTP);
    term_safe_point();
    _exit(term_suspended == 1 ? 0 : 9);
  });
  EXPECT_TRUE(WIFEXITED(stopped.status) && WEXITSTATUS(stopped.status) == 0) << stopped.status;
  EXPECT_NE(stopped.output.find("\x1b[1;1H\x1b[<u\x1b[>4m\x1b[?1l\x1b>\x1b[0m\x1b[2J"),
            std::string::npos)
      << testing::PrintToString(stopped.output);

  // Every way out from there: the reports went back with the stop, and a
  // second ESC [ < u would pop what the shell in front has pushed since.
  for (const WayOut &w : kWaysOut) {
    SCOPED_TRACE(w.name);
    const Ending e = run_session({.modern = true}, [&w] {
      raise(SIGTSTP);
      term_safe_point();
      w.body();
    });
    expect_end(e, w);
    EXPECT_EQ(count(e.output, "\x1b[<u"), 1u) << testing::PrintToString(e.output);
    // The ends that leave the terminal to the shell (term_end, exit) write
    // nothing more; the others restore in full, the modes too.
    EXPECT_EQ(e.modes_back(), count(e.output, "\x1b[2J") == 2);
  }

  // After term_end a crash is the process's own again: no second restore.
  const Ending after = run_session({.modern = true}, [] {
    term_end();
    raise(SIGSEGV);
  });
  ASSERT_TRUE(WIFSIGNALED(after.status));
  EXPECT_EQ(WTERMSIG(after.status), SIGSEGV);
  EXPECT_TRUE(after.modes_back());
  EXPECT_EQ(after.output.find("\x1b[2J"), after.output.size() - 4);
}

// A second ending signal before the safe point restores from its handler;
// from the background the mode change there must not stop the process.
TEST(WaysOut, TwoEndingSignalsEndAJobInTheBackground) {
  const Ending e = run_session({.modern = true, .background = true}, [] {
    raise(SIGTERM);
    raise(SIGTERM);
    for (;;) pause();
  });
  const bool stopped = WIFEXITED(e.status) && WEXITSTATUS(e.status) == kStayedStopped;
  ASSERT_TRUE(WIFSIGNALED(e.status)) << (stopped ? "the job stopped" : "") << e.status;
  EXPECT_EQ(WTERMSIG(e.status), SIGTERM);
  EXPECT_TRUE(e.modes_back());
  EXPECT_TRUE(e.output.ends_with(kReportsBack + kClear)) << testing::PrintToString(e.output);
}

// The system call that thread tid sleeps in: its number comes first in its
// syscall file ("running" while it runs: -1).
long sleeps_in(pid_t tid) {
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
  FILE *file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return -1;
  long number = -1;
  if (std::fscanf(file, "%ld", &number) != 1) number = -1;
  std::fclose(file);
  return number;
}

bool sleeps_in_a_wait(pid_t tid) {
  const long call = sleeps_in(tid);
#ifdef SYS_poll
  if (call == SYS_poll) return true;
#endif
  return call == SYS_ppoll;
}

// Fills the terminal of run_session until the kernel, given the time to
// pass on what it holds, takes no more.
void fill_the_terminal() {
  term_flush();
  const int fd = open(ttyname(0), O_WRONLY | O_NONBLOCK | O_NOCTTY);
  const std::string filler(4096, 'x');
  for (int refused = 0; refused < 2;) {
    if (write(fd, filler.data(), filler.size()) > 0) {
      refused = 0;
    } else {
      ++refused;
      usleep(50 * 1000);
    }
  }
  close(fd);
}

// A full terminal that takes output again within the restore's limit gets
// the whole restore, and a signal while the restore waits for it cuts
// nothing off (stdio would drop the rest of its buffer).
TEST(WaysOut, TheRestoreWaitsForAFullTerminalWithinItsLimit) {
  const Ending e = run_session({.modern = true, .undrained_ms = 1500}, [] {
    fill_the_terminal();
    raise(SIGINT);
    const pthread_t main_flow = pthread_self();
    const pid_t tid = gettid();
    std::thread([main_flow, tid] {
      for (int tries = 0; tries < 500 && !sleeps_in_a_wait(tid); ++tries) usleep(1000);
      pthread_kill(main_flow, SIGTERM);
      // Room for the restore, and no more read here: it stays for the test.
      char room[4096];
      (void)read(session_master, room, sizeof room);
    }).detach();
    term_safe_point();
  });
  ASSERT_TRUE(WIFEXITED(e.status)) << e.status;
  EXPECT_EQ(WEXITSTATUS(e.status), 1);
  EXPECT_TRUE(e.modes_back());
  EXPECT_TRUE(e.output.ends_with(kReportsBack + kClear))
      << testing::PrintToString(e.output.substr(e.output.size() - 40));
}

// One that stays full is given up at the limit: every way out still puts
// the modes back and ends as it should, before the test reads again.
TEST(WaysOut, AFullTerminalThatStaysSoHoldsNoWayOutUp) {
  const WayOut ways[] = {
      {"interrupt", at_safe_point(SIGINT), 0, 1},
      {"termination", at_safe_point(SIGTERM), SIGTERM, 0},
      {"exit elsewhere", [] { std::exit(3); }, 0, 3},
      {"termination twice",
       [] {
         raise(SIGTERM);
         raise(SIGTERM);
         for (;;) pause();
       },
       SIGTERM, 0},
      {"bus error", [] { raise(SIGBUS); }, SIGBUS, 0},
  };
  for (const WayOut &w : ways) {
    SCOPED_TRACE(w.name);
    // The test reads again only once the child has had many times the limit.
    const Ending e = run_session({.modern = true, .undrained_ms = 3500}, [&w] {
      fill_the_terminal();
      const auto start = std::chrono::steady_clock::now();
      std::thread([start] {
        while (std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) usleep(10000);
        _exit(9);  // still held up
      }).detach();
      w.body();
    });
    expect_end(e, w);
    EXPECT_TRUE(e.modes_back());
  }
}

// The driver's interrupt, quit and suspend characters discard the input
// that a read may have been started for: the read must give way to the
// signal's work instead of waiting on for a key.
TEST(WaysOut, SignalsThatMustActGetTheMainFlowOutOfABlockedRead) {
  for (int sig : {SIGINT, SIGQUIT, SIGTSTP, SIGTERM}) {
    SCOPED_TRACE(sigabbrev_np(sig));
    const Ending e = run_session({}, [sig] {
      const pthread_t reader = pthread_self();
      std::thread([reader, sig] {
        usleep(100 * 1000);
        pthread_kill(reader, sig);
        usleep(3000 * 1000);
        _exit(6);  // the read went on waiting
      }).detach();
      unsigned char byte = 0;
      const ssize_t n = read(0, &byte, 1);
      _exit(n < 0 && errno == EINTR ? 0 : 5);
    });
    ASSERT_TRUE(WIFEXITED(e.status)) << e.status;
    EXPECT_EQ(WEXITSTATUS(e.status), 0);
  }
}

}  // namespace
