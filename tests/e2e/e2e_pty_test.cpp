// The tellwick binary on a pseudo-terminal: the exact bytes it writes, the
// terminal modes it leaves, its exit status.
#include <gtest/gtest.h>

#include "app/testing/harness.h"

namespace {

using e2e::blank_refresh;
using e2e::full_row;
using e2e::Options;
using e2e::row_run;
using e2e::Stdin;
using e2e::Tellwick;

const std::string kHeader = "Press keys to see their values/names, X to exit";
const std::string kExitMessage = "Press any key to exit...";
const std::string kClear = "\x1b[0m\x1b[2J";
const std::string kHome = "\x1b[1;1H";
const std::string kSizeWarning =
    "warning: cannot determine terminal window dimensions; assuming 80 x 24\r\n";

// Waits for the first refresh with the header, the state before any key.
void wait_ready(Tellwick &t, int cols = 80) {
  ASSERT_TRUE(t.wait_for(row_run(0, 5, kHeader, cols) + kHome)) << t.output();
}

TEST(Pty, BannerThenFullRefreshThenHeader) {
  Tellwick t;
  wait_ready(t);
  const std::string &out = t.output();
  ASSERT_EQ(out.rfind("\r\nTellwick ", 0), 0u) << out;
  const std::size_t banner_end = out.find("\r\n", 2);
  ASSERT_NE(banner_end, std::string::npos);
  EXPECT_NE(out.substr(0, banner_end).find("Copyright"), std::string::npos);
  EXPECT_EQ(out.substr(banner_end + 2), blank_refresh(24, 80) + row_run(0, 5, kHeader, 80) + kHome);
  EXPECT_TRUE(e2e::same_modes(t.modes(), e2e::raw_of(t.initial_modes())));
  t.send("X");
  t.send("q");
  EXPECT_EQ(t.wait_exit(), 0);
}

struct KeyCase {
  const char *input;
  const char *line;
};

// Lines drawn on rows 2, 3, ... in turn; the 24-row screen has no echo row.
constexpr KeyCase kKeys[] = {
    {"a", "  97 :         : [a] (a)"},
    {"\r", "  13 :         : [ctrl-m] [enter] [numenter] (Enter)"},
    {"\n", "  13 :         : [ctrl-m] [enter] [numenter] (Enter)"},
    {"\x7f", " 339 : 256+ 83 : [delete] [numdelete] (Delete)"},
    {"`", "  27 :         : [esc] [ctrl-lrbracket] [ctrl-lcbracket] (Esc)"},
    {"\x1b", "  27 :         : [esc] [ctrl-lrbracket] [ctrl-lcbracket] (Esc)"},
    {"\x1b"
     "a",
     " 286 : 256+ 30 : [alt-a] (Alt-A)"},
    {"\x1bOP", " 315 : 256+ 59 : [f1] (F1)"},
    {"\x1b[A", " 328 : 256+ 72 : [up] (Up)"},
    {"\x1bOA", " 328 : 256+ 72 : [up] (Up)"},  // from the terminal description only
    {"\x1b[Z", " 341 : 256+ 85 : [shift-f2] (Shift-F2)"},
    {"\x1b[9~", "   0 :         : "},
    {"\x1b ", " 424 : 256+168 : \xa8"},
    {"x", " 120 :         : [x] (x)"},
};

TEST(Pty, EveryKeyGetsItsLine) {
  Tellwick t;
  wait_ready(t);
  int row = 2;
  for (const KeyCase &k : kKeys) {
    const std::size_t mark = t.output().size();
    t.send(k.input);
    EXPECT_TRUE(t.wait_for(row_run(row, 5, k.line, 80) + kHome, mark))
        << "input " << testing::PrintToString(std::string(k.input)) << "\n"
        << testing::PrintToString(t.output().substr(mark));
    ++row;
  }
  t.send("X");
  t.send("q");
  EXPECT_EQ(t.wait_exit(), 0);
}

TEST(Pty, XShowsItsLineThenTheExitMessageAndAnyKeyEnds) {
  Tellwick t;
  wait_ready(t);
  std::size_t mark = t.output().size();
  t.send("X");
  ASSERT_TRUE(t.wait_for(row_run(2, 5, "  88 :         : [X] (Shift-X)", 80) +
                             row_run(22, 0, kExitMessage, 80) + kHome,
                         mark))
      << testing::PrintToString(t.output().substr(mark));
  // The key after the message is swallowed, even another X.
  mark = t.output().size();
  t.send("X");
  EXPECT_EQ(t.wait_exit(), 0);
  const std::string tail = t.output().substr(mark);
  // The saved screen (blanks) comes back, then the modes and the clear.
  EXPECT_NE(tail.find(e2e::row_change(0, e2e::row_text(5, kHeader, 80), std::string(80, ' '))),
            std::string::npos)
      << testing::PrintToString(tail);
  EXPECT_TRUE(tail.ends_with(kHome + kClear)) << testing::PrintToString(tail);
  EXPECT_TRUE(e2e::same_modes(t.modes(), t.initial_modes()));
}

TEST(Pty, InterruptRestoresModesClearsAndExitsWithOne) {
  Tellwick t;
  wait_ready(t);
  t.send("a");
  ASSERT_TRUE(t.wait_for("[a] (a)"));
  t.send("\x03");
  EXPECT_EQ(t.wait_exit(), 1);
  EXPECT_TRUE(t.output().ends_with(kClear)) << testing::PrintToString(t.output());
  EXPECT_TRUE(e2e::same_modes(t.modes(), t.initial_modes()));
}

TEST(Pty, HangUpEndsTheProgram) {
  Tellwick t;
  wait_ready(t);
  t.hang_up();
  EXPECT_EQ(t.wait_exit(), 0);
}

struct InputCase {
  const char *name;
  Stdin in;
  const char *piped;  // in the pipe before the program starts
  const char *feed;   // written once it runs
};

TEST(Pty, StandardInputNotATerminalEndsWithZeroAtOnce) {
  const InputCase cases[] = {
      {"/dev/null", Stdin::DevNull, nullptr, nullptr},
      {"idle pipe", Stdin::Pipe, nullptr, nullptr},
      {"pipe with keys", Stdin::Pipe, nullptr, "abcX q"},
      {"keys piped in ahead", Stdin::Pipe, "aX q\r", nullptr},
  };
  for (const InputCase &c : cases) {
    SCOPED_TRACE(c.name);
    Options o;
    o.in = c.in;
    if (c.piped) o.piped = c.piped;
    Tellwick t(o);
    if (c.feed) t.feed_stdin(c.feed);
    const long long start = e2e::now_ms();
    EXPECT_EQ(t.wait_exit(), 0);
    EXPECT_LT(e2e::now_ms() - start, 10000);
    // The window-size query acts on descriptor 0, which has no window. The
    // one screen the program draws, the header on it, comes before the
    // clear, whether or not bytes wait on the descriptor.
    EXPECT_TRUE(t.output().ends_with(kSizeWarning + blank_refresh(24, 80) +
                                     row_run(0, 5, kHeader, 80) + kHome + kClear))
        << testing::PrintToString(t.output());
    EXPECT_TRUE(e2e::same_modes(t.modes(), t.initial_modes()));
  }
}

struct SizeCase {
  const char *lines;  // nullptr: unset
  const char *columns;
  bool warns;
  int rows, cols;
};

// Only consulted when the size query fails, here because standard input is
// /dev/null; the program then draws one screen and ends.
TEST(Pty, LinesAndColumnsWhenTheQueryFails) {
  const SizeCase cases[] = {
      {nullptr, nullptr, true, 24, 80},     {"30", "100", false, 30, 100},
      {"50", nullptr, true, 24, 80},        {"-5", "100", true, 24, 80},
      {"0", "100", true, 24, 80},           {"abc", "xyz", true, 24, 80},
      {" 7rows", "\t33", false, 7, 33},     {"99999999999999999999", "10", false, 1000, 10},
      {"3", "99999999999", false, 3, 2000},
  };
  for (const SizeCase &c : cases) {
    SCOPED_TRACE(std::string(c.lines ? c.lines : "(unset)") + " x " +
                 (c.columns ? c.columns : "(unset)"));
    Options o;
    o.in = Stdin::DevNull;
    if (c.lines) o.env.emplace_back("LINES", c.lines);
    if (c.columns) o.env.emplace_back("COLUMNS", c.columns);
    Tellwick t(o);
    EXPECT_EQ(t.wait_exit(), 0);
    const std::string &out = t.output();
    EXPECT_EQ(out.find("warning: cannot determine") != std::string::npos, c.warns);
    EXPECT_NE(out.find(blank_refresh(c.rows, c.cols)), std::string::npos);
    EXPECT_EQ(out.find("\x1b[" + std::to_string(c.rows + 1) + ";1H"), std::string::npos);
  }
}

// Each refresh leaves in one write, also a forced one of a 250 x 80 screen
// and also the first one after the banner.
TEST(Pty, OneWritePerRefresh) {
  if (std::system("strace -o /dev/null true > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "no usable strace";
  char log[] = "/tmp/tellwick-strace-XXXXXX";
  const int fd = mkstemp(log);
  ASSERT_GE(fd, 0);
  close(fd);
  Options o;
  o.in = Stdin::DevNull;  // one forced refresh at the size below, then the end
  o.env.emplace_back("LINES", "80");
  o.env.emplace_back("COLUMNS", "250");
  o.env.emplace_back("ASAN_OPTIONS", "detect_leaks=0");  // the leak check cannot run under ptrace
  // -y names each descriptor's file: the restore on the way out may reach
  // the terminal through a descriptor of its own.
  o.wrapper = {"strace", "-qq", "-y", "-o", log, "-e", "trace=write", "-e", "signal=none"};
  Tellwick t(o);
  EXPECT_EQ(t.wait_exit(), 0);
  std::vector<std::string> writes;
  {
    FILE *f = fopen(log, "r");
    ASSERT_NE(f, nullptr);
    char line[512];
    while (fgets(line, sizeof line, f)) {
      const std::string call = line;
      if (call.starts_with("write(") && !call.starts_with("write(2<") &&
          call.find("</dev/pts/") != std::string::npos)
        writes.push_back(call);
    }
    fclose(f);
  }
  unlink(log);
  // The banner, the forced refresh, the header, the clear.
  ASSERT_EQ(writes.size(), 4u) << testing::PrintToString(writes);
  const std::size_t size = blank_refresh(80, 250).size();
  EXPECT_NE(writes[1].find(", " + std::to_string(size) + ") = " + std::to_string(size)),
            std::string::npos)
      << writes[1];
}

TEST(Pty, TermUnsetOrUnknownWarnsAndBuiltInKeysStillWork) {
  struct {
    std::optional<std::string> term;
    std::string warning;
  } cases[] = {
      {std::nullopt, "warning: TERM variable is not set\r\n"},
      {"no-such-terminal", "warning: terminal `no-such-terminal' is not in termcap\r\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.warning);
    Options o;
    o.env = {{"TERM", c.term}};
    Tellwick t(o);
    wait_ready(t);
    const std::string &out = t.output();
    const std::size_t banner_end = out.find("\r\n", 2);
    EXPECT_EQ(out.substr(banner_end + 2, c.warning.size() + 9), c.warning + "\x1b[m\x1b[1;1H");
    // Without a description the bottom-right cell is never written.
    EXPECT_NE(out.find(blank_refresh(24, 80)), std::string::npos);
    std::size_t mark = out.size();
    t.send("\x1b[A");
    EXPECT_TRUE(t.wait_for(row_run(2, 5, " 328 : 256+ 72 : [up] (Up)", 80), mark));
    mark = t.output().size();
    t.send("\x1bOA");  // known only to a terminal description
    EXPECT_TRUE(t.wait_for(row_run(3, 5, "   0 :         : ", 80), mark));
    t.send("Xq");
    EXPECT_EQ(t.wait_exit(), 0);
  }
}

TEST(Pty, ResizeRedrawsAtTheNewSizeAndTheLayoutFollows) {
  Tellwick t;
  wait_ready(t);
  std::size_t mark = t.output().size();
  t.resize(30, 100);
  std::string redraw = full_row(0, "     " + kHeader, 100);
  for (int r = 1; r < 30; ++r) redraw += full_row(r, "", r == 29 ? 99 : 100);
  ASSERT_TRUE(t.wait_for(redraw + kHome, mark)) << testing::PrintToString(t.output().substr(mark));
  mark = t.output().size();
  t.send("a");
  EXPECT_TRUE(t.wait_for(row_run(2, 5, "  97 :         : [a] (a)", 100) + kHome, mark));

  // Smaller than the layout: lines keep to row 2, the message to rows - 2.
  mark = t.output().size();
  t.resize(5, 30);
  ASSERT_TRUE(t.wait_for("\x1b[m\x1b[5;1H" + std::string(29, ' ') + kHome, mark));
  std::string before = e2e::row_text(5, "  97 :         : [a] (a)", 30);
  for (const std::string line : {"  98 :         : [b] (b)", "  99 :         : [c] (c)"}) {
    mark = t.output().size();
    t.send(line.substr(line.find('[') + 1, 1));
    const std::string after = e2e::row_text(5, line, 30);
    EXPECT_TRUE(t.wait_for(e2e::row_change(2, before, after) + kHome, mark))
        << testing::PrintToString(t.output().substr(mark));
    before = after;
  }
  mark = t.output().size();
  t.send("X");
  EXPECT_TRUE(t.wait_for(row_run(3, 0, kExitMessage, 30), mark));
  t.send("q");
  EXPECT_EQ(t.wait_exit(), 0);
}

// A window made larger keeps the start-up layout: the lines and the exit
// message stay where the 24-row screen puts them.
TEST(Pty, LargerWindowKeepsTheStartUpLayout) {
  Tellwick t;
  wait_ready(t);
  std::size_t mark = t.output().size();
  t.resize(40, 120);
  ASSERT_TRUE(t.wait_for(full_row(39, "", 119) + kHome, mark));
  // 19 key lines fill rows 2 to 20; the 20th goes to row 2 again.
  for (int i = 0; i < 19; ++i) t.send("a");
  ASSERT_TRUE(t.wait_for(row_run(20, 5, "  97 :         : [a] (a)", 120), mark))
      << testing::PrintToString(t.output().substr(mark));
  t.settle(100);
  mark = t.output().size();
  t.send("b");
  EXPECT_TRUE(t.wait_for(e2e::row_change(2, e2e::row_text(5, "  97 :         : [a] (a)", 120),
                                         e2e::row_text(5, "  98 :         : [b] (b)", 120)),
                         mark))
      << testing::PrintToString(t.output().substr(mark));
  mark = t.output().size();
  t.send("X");
  EXPECT_TRUE(t.wait_for(row_run(22, 0, kExitMessage, 120), mark))
      << testing::PrintToString(t.output().substr(mark));
  t.send("q");
  EXPECT_EQ(t.wait_exit(), 0);
}

TEST(Pty, StormOfResizesEndsAtTheLastSize) {
  Tellwick t;
  wait_ready(t);
  for (int i = 0; i < 200; ++i) t.resize(3 + i % 50, 10 + (i * 7) % 200);
  t.resize(20, 70);
  t.settle(200);
  std::size_t mark = t.output().size();
  t.send("a");
  EXPECT_TRUE(t.wait_for(row_run(2, 5, "  97 :         : [a] (a)", 70) + kHome, mark))
      << testing::PrintToString(t.output().substr(mark));
  mark = t.output().size();
  t.send("X");
  EXPECT_TRUE(t.wait_for(row_run(18, 0, kExitMessage, 70), mark));
  t.send("q");
  EXPECT_EQ(t.wait_exit(), 0);
}

TEST(Pty, TinyWindowsRunAndEndCleanly) {
  const std::pair<int, int> sizes[] = {{1, 1}, {1, 80}, {2, 5}, {3, 10}, {5, 21}, {6, 22}, {24, 1}};
  for (auto [rows, cols] : sizes) {
    SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(cols));
    Options o;
    o.rows = rows;
    o.cols = cols;
    Tellwick t(o);
    ASSERT_TRUE(t.wait_for(kHome));
    for (const char *key : {"a", "\x1b[A", "\r", "b", "c", "d", "e"}) t.send(key);
    t.send("X");
    t.settle(100);
    t.send("q");
    EXPECT_EQ(t.wait_exit(), 0);
    EXPECT_TRUE(t.output().ends_with(kClear));
  }
}

// A program that leads its own session sits in an orphaned process group,
// where the kernel drops stop signals: the Ctrl-Z byte then clears and at
// once redraws, and the key reader gives 0.
TEST(Pty, CtrlZByteInAnOrphanedGroupRedrawsAtOnce) {
  Options o;
  o.no_suspend_char = true;
  Tellwick t(o);
  wait_ready(t);
  const std::size_t mark = t.output().size();
  t.send("\x1a");
  EXPECT_TRUE(t.wait_for(kClear + "\x1b[m\x1b[1;1H     " + kHeader, mark))
      << testing::PrintToString(t.output().substr(mark));
  EXPECT_TRUE(t.wait_for(row_run(2, 5, "   0 :         : ", 80), mark));
  t.send("Xq");
  EXPECT_EQ(t.wait_exit(), 0);
}

class JobControl : public testing::TestWithParam<bool> {
 protected:
  // The stop comes from the terminal's suspend character, or (parameter
  // true) as the Ctrl-Z byte that the key reader turns into a stop.
  Options options() const {
    Options o;
    o.job_control = true;
    o.no_suspend_char = GetParam();
    return o;
  }

  void stop(Tellwick &t) {
    wait_ready(t);
    t.send("a");
    ASSERT_TRUE(t.wait_for("[a] (a)"));
    const std::size_t mark = t.output().size();
    t.send("\x1a");
    ASSERT_TRUE(t.wait_stopped());
    ASSERT_TRUE(t.wait_for(kClear, mark));
  }

  static std::string full_redraw() {
    return "\x1b[m\x1b[1;1H     " + kHeader + std::string(28, ' ') + "\x1b[m\x1b[2;1H" +
           std::string(80, ' ') + "\x1b[m\x1b[3;1H     " + "  97 :         : [a] (a)";
  }
};

TEST_P(JobControl, StopThenForegroundReappliesRawModesAndRedrawsEverything) {
  Tellwick t(options());
  stop(t);
  // The relay, like a shell, has put its own modes back meanwhile.
  ASSERT_TRUE(e2e::same_modes(t.modes(), t.initial_modes()));
  const std::size_t mark = t.output().size();
  t.command(e2e::kForeground);
  EXPECT_TRUE(t.wait_for(full_redraw(), mark)) << testing::PrintToString(t.output().substr(mark));
  EXPECT_TRUE(e2e::same_modes(t.modes(), e2e::raw_of(t.initial_modes())));
  t.send("X");
  t.send("q");
  EXPECT_EQ(t.wait_exit(), 0);
  EXPECT_TRUE(e2e::same_modes(t.modes(), t.initial_modes()));
}

TEST_P(JobControl, ContinuedInTheBackgroundStaysSilentUntilARefresh) {
  Tellwick t(options());
  stop(t);
  std::size_t mark = t.output().size();
  t.command(e2e::kBackground);
  t.settle(400);
  t.command(e2e::kTakeTerminal);  // foreground again, but no signal
  t.settle(400);
  EXPECT_EQ(t.output().substr(mark), "");
  // The next refresh finds the program in the foreground. The terminal is
  // still in the relay's line mode, so the key needs its line end.
  mark = t.output().size();
  t.send("b\r");
  EXPECT_TRUE(t.wait_for(full_redraw(), mark)) << testing::PrintToString(t.output().substr(mark));
  EXPECT_TRUE(t.wait_for("[b] (b)", mark));
  EXPECT_TRUE(e2e::same_modes(t.modes(), e2e::raw_of(t.initial_modes())));
  t.send("Xq");
  EXPECT_EQ(t.wait_exit(), 0);
}

// Input typed to the shell while the program runs in the background makes
// its wait wake and its read stop it (SIGTTIN); fg must still redraw at
// once rather than leave it blocked in that read in the shell's modes.
TEST_P(JobControl, ForegroundAfterAStopForReadingInTheBackgroundRedraws) {
  Tellwick t(options());
  stop(t);
  t.command(e2e::kBackground);
  t.settle(200);
  t.send("ls\r");
  ASSERT_TRUE(t.wait_stopped());
  t.discard_input();
  const std::size_t mark = t.output().size();
  t.command(e2e::kForeground);
  ASSERT_TRUE(t.wait_for(full_redraw(), mark)) << testing::PrintToString(t.output().substr(mark));
  EXPECT_TRUE(e2e::same_modes(t.modes(), e2e::raw_of(t.initial_modes())));
  t.send("X");
  t.send("q");
  EXPECT_EQ(t.wait_exit(), 0);
}

// Started in the background, the program stops when it first sets the
// terminal's modes; fg then finishes the start-up in raw mode.
TEST(Pty, StartedInTheBackgroundStartsProperlyOnFg) {
  Options o;
  o.job_control = true;
  o.background = true;
  Tellwick t(o);
  ASSERT_TRUE(t.wait_stopped());
  t.command(e2e::kForeground);
  wait_ready(t);
  EXPECT_TRUE(e2e::same_modes(t.modes(), e2e::raw_of(t.initial_modes())));
  t.send("a");
  EXPECT_TRUE(t.wait_for(row_run(2, 5, "  97 :         : [a] (a)", 80) + kHome));
  t.send("Xq");
  EXPECT_EQ(t.wait_exit(), 0);
  EXPECT_TRUE(e2e::same_modes(t.modes(), t.initial_modes()));
}

TEST_P(JobControl, InterruptWhileSuspendedRestoresAndExitsWithOne) {
  Tellwick t(options());
  stop(t);
  t.command(e2e::kBackground);
  t.settle(200);
  // Leave the terminal raw, so that putting the saved modes back shows.
  const std::size_t mark = t.output().size();
  t.set_modes(e2e::raw_of(t.initial_modes()));
  t.command(e2e::kInterrupt);
  EXPECT_EQ(t.wait_exit(), 1);
  EXPECT_TRUE(t.output().substr(mark).ends_with(kClear))
      << testing::PrintToString(t.output().substr(mark));
  EXPECT_TRUE(e2e::same_modes(t.modes(), t.initial_modes()));
}

INSTANTIATE_TEST_SUITE_P(SuspendCharOrByte, JobControl, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &p) {
                           return p.param ? "CtrlZByte" : "SuspendChar";
                         });

}  // namespace
