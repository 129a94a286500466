// Every way the tellwick binary can end puts the terminal back: deaths by
// termination and crash signals under a job-control relay, output that
// cannot be written, refreshes cut by stops and continues, hostile
// environments, and a soak of random deaths.
#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <random>

#include "app/testing/job.h"

namespace {

using e2e::Job;
using e2e::JobOptions;

const std::string kHeader = "Press keys to see their values/names, X to exit";
const std::string kClear = "\x1b[0m\x1b[2J";
const std::string kHome = "\x1b[1;1H";

// The sanitizer runtime handles the fault signals itself unless told not
// to, and then the program would never see them at their default.
const std::pair<std::string, std::optional<std::string>> kSanitizerSignals = {
    "ASAN_OPTIONS", "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:detect_leaks=0"};

std::string quoted(const std::string &s) { return testing::PrintToString(s); }

// xterm's keypad local string, as the terminal description gives it.
const std::string kXtermKeypadLocal = "\x1b[?1l\x1b>";
const std::string kReportsOff = "\x1b[<u\x1b[>4m" + kXtermKeypadLocal;

// The program takes --modern once the inspector has the option; until then
// the modern cases are skipped. An inspector that knows its options prints
// the version without touching the terminal.
bool has_modern_option() {
  static const bool known = [] {
    JobOptions o;
    o.args = {"--version"};
    Job j(o);
    for (long long end = e2e::now_ms() + e2e::kTimeoutMs; e2e::now_ms() < end;) {
      if (j.output().find("\x1b[") != std::string::npos) return false;
      if (const std::optional<int> status = j.wait_end(50))
        return WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    }
    return false;
  }();
  return known;
}

void wait_ready(Job &j) {
  ASSERT_TRUE(j.wait_for(e2e::row_run(0, 5, kHeader, 80) + kHome)) << quoted(j.output());
}

// Key reports asked for and not taken back later in the output.
bool reports_left_on(const std::string &out) {
  const auto after = [&](const std::string &on, const std::string &off) {
    const std::size_t last_on = out.rfind(on);
    return last_on != std::string::npos &&
           (out.rfind(off) == std::string::npos || out.rfind(off) < last_on);
  };
  return after("\x1b[>5u", "\x1b[<u") || after("\x1b[>31u", "\x1b[<u") ||
         after("\x1b[>4;2m", "\x1b[>4m") || after("\x1b[?1h", "\x1b[?1l");
}

struct Death {
  int sig;
  bool modern;
};

void PrintTo(const Death &d, std::ostream *os) {
  *os << sigabbrev_np(d.sig) << (d.modern ? " --modern" : "");
}

class DiesBySignal : public testing::TestWithParam<Death> {};

TEST_P(DiesBySignal, ModesBackOutputEndsWithTheRestoreAndTheSameDeath) {
  const Death d = GetParam();
  if (d.modern && !has_modern_option()) GTEST_SKIP() << "the inspector has no --modern option yet";
  JobOptions o;
  o.env.push_back(kSanitizerSignals);
  if (d.modern) o.args = {"--modern"};
  Job j(o);
  wait_ready(j);
  j.send("a");
  ASSERT_TRUE(j.wait_for("[a] (a)"));
  if (d.modern) {
    EXPECT_TRUE(reports_left_on(j.output()));
  }
  j.signal(d.sig);
  const std::optional<int> status = j.wait_end();
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(WIFSIGNALED(*status)) << *status;
  EXPECT_EQ(WTERMSIG(*status), d.sig);
  EXPECT_TRUE(e2e::same_modes(j.modes(), j.initial_modes()));
  EXPECT_TRUE(j.output().ends_with((d.modern ? kReportsOff : "") + kClear)) << quoted(j.output());
  EXPECT_FALSE(reports_left_on(j.output()));
}

std::vector<Death> deaths() {
  std::vector<Death> all;
  for (bool modern : {false, true})
    for (int sig : {SIGTERM, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGPIPE, SIGALRM})
      all.push_back({sig, modern});
  return all;
}

INSTANTIATE_TEST_SUITE_P(Signals, DiesBySignal, testing::ValuesIn(deaths()),
                         [](const testing::TestParamInfo<Death> &p) {
                           return std::string(sigabbrev_np(p.param.sig)) +
                                  (p.param.modern ? "_modern" : "");
                         });

// Two ways a terminal stops taking output: flow control (an XOFF typed or
// pasted, with the driver's IXON that the session keeps), or a reader that
// stops reading (a paused pane, a stalled link) with the kernel's buffer full,
// in a refresh that fits the output buffer or in one that is larger.
enum class Stall { Xoff, Unread, UnreadLarge };

const char *stall_name(Stall how) {
  switch (how) {
    case Stall::Xoff: return "Xoff";
    case Stall::Unread: return "Unread";
    case Stall::UnreadLarge: return "UnreadLarge";
  }
  return "";
}

struct Stalled {
  int sig;
  Stall how;
};

void PrintTo(const Stalled &s, std::ostream *os) {
  *os << sigabbrev_np(s.sig) << " " << stall_name(s.how);
}

// Stalls the job's terminal and waits until the program sleeps in a write
// to it; from here on the test reads nothing. False when the program's
// system call cannot be seen.
bool stall(Job &j, Stall how) {
  if (how == Stall::Xoff) {
    j.send("\x13");
    j.send("a");  // its line cannot go out
  } else if (how == Stall::Unread) {
    j.resize(300, 1000);  // a redraw of 300 KB, far more than the kernel holds
  } else {
    j.resize(1000, 2000);  // 2 MB, more than the program's output buffer too
  }
  for (const long long end = e2e::now_ms() + e2e::kTimeoutMs; e2e::now_ms() < end;) {
    const std::optional<bool> in_write = e2e::sleeps_in_write(j.pid());
    if (!in_write) return false;
    if (*in_write) return true;
    usleep(2000);
  }
  ADD_FAILURE() << "the program never waited on the terminal";
  return true;
}

// A catchable way out ends the program also while the terminal takes no
// output, within the restore's short limit: the modes back, then the same
// end as on a terminal that reads (status 1 for SIGINT, by the signal for
// the others). After XOFF the output is resumed, so the restore arrives.
void expect_end_while_stalled(const Stalled &s) {
  SCOPED_TRACE(testing::PrintToString(s));
  JobOptions o;
  o.env.push_back(kSanitizerSignals);
  Job j(o);
  wait_ready(j);
  if (!stall(j, s.how)) GTEST_SKIP() << "/proc/PID/syscall cannot be read here";
  j.signal(s.sig);
  const std::optional<int> status = j.wait_end(10000, false);
  ASSERT_TRUE(status.has_value()) << "still running 10 s after the signal";
  if (s.sig == SIGINT) {
    ASSERT_TRUE(WIFEXITED(*status)) << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 1);
  } else {
    ASSERT_TRUE(WIFSIGNALED(*status)) << *status;
    EXPECT_EQ(WTERMSIG(*status), s.sig);
  }
  EXPECT_TRUE(e2e::same_modes(j.modes(), j.initial_modes()));
  if (s.how == Stall::Xoff) {
    j.settle(50);
    EXPECT_TRUE(j.output().ends_with(kClear)) << quoted(j.output().substr(j.output().size() - 60));
  }
}

std::vector<Stalled> stalls() {
  std::vector<Stalled> all;
  for (Stall how : {Stall::Xoff, Stall::Unread, Stall::UnreadLarge})
    for (int sig : {SIGTERM, SIGQUIT, SIGINT, SIGSEGV}) all.push_back({sig, how});
  return all;
}

class EndsWhileStalled : public testing::TestWithParam<Stalled> {};

TEST_P(EndsWhileStalled, ModesBackAndTheSameEndWithinTheLimit) {
  expect_end_while_stalled(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Signals, EndsWhileStalled, testing::ValuesIn(stalls()),
                         [](const testing::TestParamInfo<Stalled> &p) {
                           return std::string(sigabbrev_np(p.param.sig)) + "_" +
                                  stall_name(p.param.how);
                         });

// Typed or pasted, the quit character reaches the program as SIGQUIT from
// the terminal driver.
TEST(Quit, QuitCharacterInAPasteRestoresAndDiesByQuit) {
  Job j;
  wait_ready(j);
  j.send(
      "ab\x1c"
      "cd");
  const std::optional<int> status = j.wait_end();
  ASSERT_TRUE(status && WIFSIGNALED(*status));
  EXPECT_EQ(WTERMSIG(*status), SIGQUIT);
  EXPECT_TRUE(e2e::same_modes(j.modes(), j.initial_modes()));
  EXPECT_TRUE(j.output().ends_with(kClear)) << quoted(j.output());
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCoreExpected = false;  // the sanitizer runtime turns core files off
#else
constexpr bool kCoreExpected = true;
#endif

TEST(Quit, KeepsItsCore) {
  if (!kCoreExpected) GTEST_SKIP() << "no core files under the sanitizer runtime";
  char dir[] = "/tmp/tellwick-core-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  JobOptions o;
  o.dir = dir;
  o.core = true;
  {
    Job j(o);
    wait_ready(j);
    j.signal(SIGQUIT);
    const std::optional<int> status = j.wait_end();
    ASSERT_TRUE(status && WIFSIGNALED(*status));
    EXPECT_EQ(WTERMSIG(*status), SIGQUIT);
    // Only where the system writes core files into the working directory.
    FILE *pattern = fopen("/proc/sys/kernel/core_pattern", "r");
    char line[256] = "";
    if (pattern) {
      if (!fgets(line, sizeof line, pattern)) line[0] = 0;
      fclose(pattern);
    }
    if (line[0] != '|') {
      EXPECT_TRUE(WCOREDUMP(*status));
    }
    EXPECT_TRUE(e2e::same_modes(j.modes(), j.initial_modes()));
  }
  if (DIR *d = opendir(dir)) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') unlink((std::string(dir) + "/" + e->d_name).c_str());
    closedir(d);
  }
  rmdir(dir);
}

TEST(Output, UnwritableEndsWithStatusOneAndAMessage) {
  JobOptions o;
  o.stdout_path = "/dev/full";
  Job j(o);
  const std::optional<int> status = j.wait_end();
  ASSERT_TRUE(status && WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  EXPECT_NE(j.output().find("error: cannot write to the terminal: No space left on device\r\n"),
            std::string::npos)
      << quoted(j.output());
  EXPECT_TRUE(e2e::same_modes(j.modes(), j.initial_modes()));
}

// What a terminal shows from the program's output: cursor addressing, the
// clear and text; attributes and other sequences change no cell.
class Screen {
 public:
  Screen(int rows, int cols) { clear(rows, cols); }
  void clear(int rows, int cols) {
    cells_.assign(static_cast<std::size_t>(rows), std::string(static_cast<std::size_t>(cols), '?'));
  }
  void feed(const std::string &out) {
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (out[i] != '\x1b') {
        put(out[i]);
        continue;
      }
      if (i + 1 >= out.size() || out[i + 1] != '[') continue;
      std::size_t end = i + 2;
      while (end < out.size() && !(out[end] >= 0x40 && out[end] <= 0x7e)) ++end;
      if (end >= out.size()) break;
      const std::string params = out.substr(i + 2, end - i - 2);
      if (out[end] == 'H') {
        row_ = std::atoi(params.c_str()) - 1;
        const std::size_t semi = params.find(';');
        col_ = semi == std::string::npos ? 0 : std::atoi(params.c_str() + semi + 1) - 1;
      } else if (out[end] == 'J' && params == "2") {
        for (std::string &r : cells_) r.assign(r.size(), ' ');
      }
      i = end;
    }
  }
  const std::vector<std::string> &rows() const { return cells_; }

 private:
  void put(char c) {
    if (c == '\r' || c == '\n') return;
    if (row_ >= 0 && row_ < static_cast<int>(cells_.size()) && col_ >= 0 &&
        col_ < static_cast<int>(cells_[0].size()))
      cells_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(col_)] = c;
    ++col_;
  }
  std::vector<std::string> cells_;
  int row_ = 0;
  int col_ = 0;
};

// Large full redraws (resizes) while the program is stopped and continued
// again and again, often in the middle of a write the terminal is not
// reading yet: every redraw reaches the terminal whole.
TEST(Refresh, StopsAndContinuesDuringLargeRefreshesLoseNoBytes) {
  JobOptions o;
  o.rows = 200;
  o.cols = 400;
  o.shell_on_stop = false;  // stopped and continued by a supervisor
  Job j(o);
  ASSERT_TRUE(j.wait_for(e2e::row_run(0, 5, kHeader, o.cols) + kHome));
  j.settle(100);
  std::mt19937 random(12345);
  for (int round = 0; round < 12; ++round) {
    const int rows = 150 + round % 2 * 40;
    const int cols = 300 + round % 3 * 40;
    const std::size_t mark = j.output().size();
    j.resize(rows, cols);
    for (int k = 0; k < 6; ++k) {
      usleep(2000 + random() % 8000);
      j.signal(SIGSTOP);
      usleep(1000 + random() % 3000);
      j.signal(SIGCONT);
      if (random() % 2) j.read_some(1 + random() % 30000);
    }
    // The redraw's last row, then the cursor: the refresh reached its end.
    const std::string last_row = "\x1b[m\x1b[" + std::to_string(rows) + ";1H" +
                                 std::string(static_cast<std::size_t>(cols - 1), ' ') + kHome;
    ASSERT_TRUE(j.wait_for(last_row, mark))
        << "round " << round << " " << quoted(j.output().substr(j.output().size() - 200));
    j.settle(50);
    Screen screen(rows, cols);
    screen.feed(j.output().substr(mark));
    std::vector<std::string> expected(static_cast<std::size_t>(rows),
                                      std::string(static_cast<std::size_t>(cols), ' '));
    expected[0].replace(5, kHeader.size(), kHeader);
    expected.back().back() = '?';  // the bottom-right cell is never written
    ASSERT_EQ(screen.rows(), expected) << "round " << round;
  }
  j.send("Xq");
  const std::optional<int> status = j.wait_end();
  ASSERT_TRUE(status && WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

// A stop the program cannot see (SIGSTOP) lets the shell put its own modes
// back; fg must bring the raw modes back all the same.
TEST(Refresh, ForegroundAfterAStopItCouldNotSeeRestoresTheRawModes) {
  Job j;
  wait_ready(j);
  j.signal(SIGSTOP);
  ASSERT_TRUE(j.wait_stopped());
  ASSERT_TRUE(e2e::same_modes(j.modes(), j.initial_modes()));
  j.foreground();
  const long long end = e2e::now_ms() + e2e::kTimeoutMs;
  while (!e2e::same_modes(j.modes(), e2e::raw_of(j.initial_modes())) && e2e::now_ms() < end)
    j.settle(20);
  EXPECT_TRUE(e2e::same_modes(j.modes(), e2e::raw_of(j.initial_modes())));
  const std::size_t mark = j.output().size();
  j.send("a");
  EXPECT_TRUE(j.wait_for(e2e::row_run(2, 5, "  97 :         : [a] (a)", 80), mark));
  j.send("Xq");
  const std::optional<int> status = j.wait_end();
  ASSERT_TRUE(status && WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

struct Hostile {
  const char *name;
  JobOptions options;
  std::string keys;
};

std::vector<Hostile> hostile_cases() {
  std::vector<Hostile> cases;
  JobOptions dumb;
  dumb.env = {{"TERM", "dumb"}};
  cases.push_back({"TERM dumb", dumb, "a\x1b[Ab"});
  JobOptions termcap;
  termcap.env = {
      {"TERM", "hostile"},
      {"TERMCAP", "hostile|made up:am:ku=\\E[A:ks=" + std::string(100 * 1024, 'x') + ":"}};
  cases.push_back({"TERMCAP of 100 KB", termcap, "a\x1b[Ab"});
  JobOptions unset;
  unset.env = {{"TERM", std::nullopt}};
  cases.push_back({"TERM unset", unset, "ab"});
  JobOptions tiny;
  tiny.rows = tiny.cols = 1;
  cases.push_back({"1 x 1", tiny, "ab\x1b[A"});
  JobOptions huge;
  huge.rows = huge.cols = 2000;
  cases.push_back({"2000 x 2000", huge, "ab"});
  return cases;
}

TEST(Hostile, EnvironmentsAndSizesRunAndEndWithTheTerminalBack) {
  for (const Hostile &h : hostile_cases()) {
    SCOPED_TRACE(h.name);
    Job j(h.options);
    ASSERT_TRUE(j.wait_for(kHome)) << quoted(j.output().substr(0, 300));
    j.send(h.keys);
    j.settle(200);
    j.send("X");
    j.settle(100);
    j.send("q");
    const std::optional<int> status = j.wait_end();
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_TRUE(e2e::same_modes(j.modes(), j.initial_modes()));
    EXPECT_TRUE(j.output().ends_with(kClear));
  }
}

// Standard input that is not a terminal ends the program at once, the
// terminal it writes to untouched but for the screen and its clear.
TEST(Hostile, StandardInputAFileOrAClosedPipe) {
  JobOptions file;
  file.stdin_path = "/etc/passwd";
  JobOptions pipe;
  pipe.stdin_bytes = "abc\x1b[AXq";
  JobOptions empty_pipe;
  empty_pipe.stdin_bytes = "";
  for (const JobOptions &o : {file, pipe, empty_pipe}) {
    Job j(o);
    const std::optional<int> status = j.wait_end();
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_TRUE(e2e::same_modes(j.modes(), j.initial_modes()));
    EXPECT_TRUE(j.output().ends_with(kClear));
  }
}

TEST(Hostile, ThousandResizesInABurstThenAKillStillRestores) {
  Job j;
  wait_ready(j);
  for (int i = 0; i < 1000; ++i) j.resize(1 + i % 300, 1 + (i * 37) % 2000);
  j.resize(24, 80);
  j.signal(SIGTERM);
  const std::optional<int> status = j.wait_end(60000);
  ASSERT_TRUE(status && WIFSIGNALED(*status));
  EXPECT_EQ(WTERMSIG(*status), SIGTERM);
  EXPECT_TRUE(e2e::same_modes(j.modes(), j.initial_modes()));
  EXPECT_TRUE(j.output().ends_with(kClear));
}

// 256 KB in the suite, TELLWICK_PASTE_BYTES by hand (make soak: 10 MB, which
// takes minutes, as every key is drawn).
TEST(Hostile, LargePasteThenAKill) {
  Job j;
  wait_ready(j);
  std::mt19937 random(7);
  const char *size = std::getenv("TELLWICK_PASTE_BYTES");
  std::string paste(size ? std::strtoul(size, nullptr, 10) : 256 * 1024, 'a');
  for (char &c : paste) {
    c = static_cast<char>(random() % 256);
    // Not the driver's signal characters, which would end the test early,
    // nor XOFF, which holds the program's output as it is meant to.
    if (c == 3 || c == 0x1c || c == 0x1a || c == 0x11 || c == 0x13 || c == 'X') c = 'x';
  }
  j.send(paste);
  j.signal(SIGTERM);
  const std::optional<int> status = j.wait_end(120000);
  ASSERT_TRUE(status && WIFSIGNALED(*status));
  EXPECT_EQ(WTERMSIG(*status), SIGTERM);
  EXPECT_TRUE(e2e::same_modes(j.modes(), j.initial_modes()));
  // Paste bytes the driver took in after the restore are echoed after it.
  const std::size_t clear = j.output().rfind(kClear);
  ASSERT_NE(clear, std::string::npos);
  EXPECT_EQ(j.output().find('\x1b', clear + kClear.size()), std::string::npos)
      << quoted(j.output().substr(clear));
}

// Runs of the soak: a few in the suite, TELLWICK_SOAK_RUNS of them by hand
// (make soak).
int soak_runs() {
  const char *runs = std::getenv("TELLWICK_SOAK_RUNS");
  return runs ? std::atoi(runs) : 25;
}

TEST(Soak, RandomDeathsAtRandomMomentsLeaveNoModeChangedAndNoReportOn) {
  const int ending[] = {SIGTERM, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS,
                        SIGFPE,  SIGUSR2, SIGPIPE, SIGALRM};
  const bool modern = has_modern_option();
  std::random_device seed;
  const unsigned first = seed();
  std::mt19937 random(first);
  for (int run = 0; run < soak_runs(); ++run) {
    const int way = static_cast<int>(random() % (std::size(ending) + 2));
    const int delay_ms = static_cast<int>(random() % 400);
    const bool with_reports = modern && random() % 2;
    SCOPED_TRACE(testing::Message()
                 << "seed " << first << " run " << run << " way " << way << " after " << delay_ms
                 << " ms" << (with_reports ? " --modern" : ""));
    JobOptions o;
    o.env.push_back(kSanitizerSignals);
    if (with_reports) o.args = {"--modern"};
    Job j(o);
    j.settle(delay_ms);
    if (random() % 2) {
      // Bytes that follow at once would join the sequence.
      j.send("ab\x1b[A");
      j.settle(100);
    }
    int expected = 0;  // exit status 0 or 1, or the signal
    if (way < static_cast<int>(std::size(ending))) {
      expected = ending[way];
      j.signal(expected);
    } else if (way == static_cast<int>(std::size(ending))) {
      j.send("\x03");
      expected = -1;
    } else {
      j.send("Xq");
      // A signal during the restore still ends it with the terminal back.
      if (random() % 2) j.signal(SIGTERM);
      expected = -2;
    }
    const std::optional<int> status = j.wait_end();
    ASSERT_TRUE(status.has_value()) << quoted(j.output());
    if (expected > 0) {
      ASSERT_TRUE(WIFSIGNALED(*status)) << *status;
      EXPECT_EQ(WTERMSIG(*status), expected);
    } else if (expected == -1) {
      // Before its handlers are in place, Ctrl-C ends it by the signal.
      EXPECT_TRUE((WIFEXITED(*status) && WEXITSTATUS(*status) == 1) ||
                  (WIFSIGNALED(*status) && WTERMSIG(*status) == SIGINT))
          << *status;
    } else {
      EXPECT_TRUE((WIFEXITED(*status) && WEXITSTATUS(*status) == 0) ||
                  (WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM))
          << *status;
    }
    ASSERT_TRUE(e2e::same_modes(j.modes(), j.initial_modes())) << quoted(j.output());
    ASSERT_FALSE(reports_left_on(j.output())) << quoted(j.output());
  }
}

// Runs of the stalled-terminal ends: a few in the suite, TELLWICK_STALL_RUNS
// of them by hand (make soak).
TEST(Soak, StalledTerminalsEndByEverySignalAgainAndAgain) {
  const char *runs = std::getenv("TELLWICK_STALL_RUNS");
  const std::vector<Stalled> all = stalls();
  std::random_device seed;
  const unsigned first = seed();
  std::mt19937 random(first);
  for (int run = 0, n = runs ? std::atoi(runs) : 4; run < n && !HasFailure(); ++run) {
    SCOPED_TRACE(testing::Message() << "seed " << first << " run " << run);
    expect_end_while_stalled(all[random() % all.size()]);
    if (IsSkipped()) return;
  }
}

}  // namespace
