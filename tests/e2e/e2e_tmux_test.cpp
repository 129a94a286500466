// The tellwick binary in tmux, a real terminal emulator, started from an
// interactive shell: what a person sees, and the shell's terminal after it.
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/testing/tmux.h"

namespace {

using e2e::program;
using e2e::run;
using e2e::slurp;

// Types keys into a shell in a tmux window and judges the program by polling the screen text, its
// exit status and the terminal modes. Tests call start first, then run the program on one shell
// line that also saves stty output before and after it and echoes the status. That echoed status
// is the point to wait for: until it shows, the saved modes may be incomplete. Row numbers count
// from 0 at the top of the window.
class Tmux : public e2e::TmuxShell {
 protected:
  Tmux() : TmuxShell("tellwick-e2e") {}

  void resize(int cols, int rows) {
    run(tmux() + " resize-window -x " + std::to_string(cols) + " -y " + std::to_string(rows), true);
  }

  std::vector<std::string> rows() {
    std::vector<std::string> v;
    std::istringstream s(screen());
    for (std::string l; std::getline(s, l);) v.push_back(l);
    return v;
  }

  // Waits until row holds needle.
  bool wait_row(std::size_t row, const std::string &needle) {
    const long long end = e2e::now_ms() + e2e::kTimeoutMs;
    while (e2e::now_ms() < end) {
      const auto r = rows();
      // The captured screen may have fewer lines than the window while a redraw is under way, so
      // the row is checked before it is indexed.
      if (row < r.size() && r[row].find(needle) != std::string::npos) return true;
      usleep(30000);
    }
    return false;
  }

  // The program run from the shell, its status and the modes around it.
  void run_program(const std::string &redirections = "") {
    // The status goes into s at once because the second stty would overwrite $?. The typed line
    // shows status=$s, so a wait for status=0 can match nothing but the echoed result.
    line("stty -g > " + file("before") + "; " + program() + " " + redirections +
         "; s=$?; stty -g > " + file("after") + "; echo \"status=$s\"");
  }
  void expect_modes_kept() { EXPECT_EQ(slurp(file("before")), slurp(file("after"))); }

  void expect_shell_works() {
    // The shell must do the sum: the typed text holds no ok-42, so finding it proves the command
    // ran.
    line("echo ok-$((40+2))");
    EXPECT_TRUE(wait_screen("ok-42")) << screen();
  }
};

const char kHeader[] = "Press keys to see their values/names, X to exit";
const char kExitMessage[] = "Press any key to exit...";

TEST_F(Tmux, KeysShowTheirNamesAndXThenAnyKeyEnds) {
  start(80, 24);
  run_program();
  ASSERT_TRUE(wait_row(0, kHeader)) << screen();
  // One at a time, as a person types: keys sent together within the
  // sequence time limit would form one (unknown) sequence.
  for (const auto &[key, shown] : {std::pair{"F1", "(F1)"},
                                   {"Up", "(Up)"},
                                   {"M-a", "(Alt-A)"},
                                   {"q", "(q)"},
                                   {"BSpace", "(Delete)"}})
    ASSERT_TRUE((keys(key), wait_screen(shown))) << screen();
  const auto r = rows();
  // Codes above 255 are also shown as 256 plus a remainder, here 315 = 256 + 59; a plain key such
  // as q, 113, leaves that column blank.
  EXPECT_EQ(r[2], "      315 : 256+ 59 : [f1] (F1)");
  EXPECT_EQ(r[3], "      328 : 256+ 72 : [up] (Up)");
  EXPECT_EQ(r[4], "      286 : 256+ 30 : [alt-a] (Alt-A)");
  EXPECT_EQ(r[5], "      113 :         : [q] (q)");
  type("X");
  ASSERT_TRUE(wait_row(22, kExitMessage)) << screen();
  // Five keys filled rows 2 to 6, so X lands on row 7.
  EXPECT_NE(rows()[7].find("[X] (Shift-X)"), std::string::npos);
  type("z");
  ASSERT_TRUE(wait_screen("status=0")) << screen();
  expect_modes_kept();
  expect_shell_works();
}

TEST_F(Tmux, CtrlCExitsWithOneAndTheModesBack) {
  start(80, 24);
  run_program();
  ASSERT_TRUE(wait_row(0, kHeader)) << screen();
  keys("C-c");
  ASSERT_TRUE(wait_screen("status=1")) << screen();
  expect_modes_kept();
  expect_shell_works();
}

TEST_F(Tmux, CtrlZThenFgRedraws) {
  start(80, 24);
  line("stty -g > " + file("before"));
  // Run alone on its line, with the modes saved separately, so that Ctrl-Z stops just this job and
  // fg can resume it.
  line(program());
  ASSERT_TRUE(wait_row(0, kHeader)) << screen();
  type("a");
  ASSERT_TRUE(wait_screen("[a] (a)"));
  keys("C-z");
  ASSERT_TRUE(wait_screen("Stopped")) << screen();
  EXPECT_EQ(screen().find(kHeader), std::string::npos) << "cleared at the stop";
  line("fg");
  ASSERT_TRUE(wait_row(0, kHeader)) << screen();
  EXPECT_TRUE(wait_row(2, "[a] (a)")) << screen();
  type("b");
  EXPECT_TRUE(wait_row(3, "[b] (b)")) << screen();
  type("X");
  ASSERT_TRUE(wait_row(22, kExitMessage));
  type("z");
  // After fg, $? holds the status of the resumed program.
  line("s=$?; stty -g > " + file("after") + "; echo \"status=$s\"");
  ASSERT_TRUE(wait_screen("status=0")) << screen();
  expect_modes_kept();
}

TEST_F(Tmux, TheLayoutFollowsResizesAndAStormOfThem) {
  start(80, 24);
  run_program();
  ASSERT_TRUE(wait_row(0, kHeader)) << screen();
  resize(50, 12);
  // Lines cycle over rows 2 to 8 of the smaller window.
  for (const char *k : {"a", "b", "c", "d", "e", "f", "g", "h"}) type(k);
  // Twelve rows leave seven key lines, so the eighth key, h, wraps to row 2 while g stays on row
  // 8.
  ASSERT_TRUE(wait_row(2, "[h] (h)")) << screen();
  EXPECT_TRUE(wait_row(8, "[g] (g)")) << screen();
  std::string storm = tmux();
  // One tmux command carries all the resizes, so they follow each other closely. Widths stay
  // within 20 to 119 and heights within 4 to 43; i = 9 gives 37 x 27.
  for (int i = 0; i < 30; ++i)
    storm += " resize-window -x " + std::to_string(20 + (i * 13) % 100) + " -y " +
             std::to_string(4 + (i * 7) % 40) + " \\;";
  storm += " resize-window -x 70 -y 20";
  run(storm, true);
  // tmux hands the last size to the terminal in its own time.
  const long long end = e2e::now_ms() + e2e::kTimeoutMs;
  while (run(tmux() + " display -p '#{pane_width}x#{pane_height}'", true).out != "70x20\n" &&
         e2e::now_ms() < end)
    usleep(30000);
  // The pane having its final size does not show that the program has redrawn for it, hence the
  // extra pause before X.
  usleep(300000);
  type("X");
  ASSERT_TRUE(wait_row(18, kExitMessage)) << screen();
  type("z");
  ASSERT_TRUE(wait_screen("status=0")) << screen();
  expect_modes_kept();
}

TEST_F(Tmux, TinyWindowStillWorks) {
  start(22, 5);
  run_program();
  ASSERT_TRUE(wait_row(0, "Press keys to see")) << screen();
  type("abc");
  // 99 is the code of c, the last key sent.
  ASSERT_TRUE(wait_screen("99")) << screen();
  type("X");
  ASSERT_TRUE(wait_row(3, "Press any key")) << screen();
  type("z");
  ASSERT_TRUE(wait_screen("status=0")) << screen();
  expect_modes_kept();
}

TEST_F(Tmux, InputThatIsNoTerminalEndsWithZeroAtOnce) {
  start(80, 24);
  line("stty -g > " + file("before") + "; " + program() + " < /dev/null 2> " + file("err1") +
       "; s=$?; stty -g > " + file("after") + "; echo \"first=$s\"");
  ASSERT_TRUE(wait_screen("first=0")) << screen();
  expect_modes_kept();
  // The sleep keeps the pipe open after the bytes, so an early finish cannot be due to end of
  // file.
  line(program() + " 2> /dev/null < <(echo abcX; sleep 5); echo \"second=$?\"");
  ASSERT_TRUE(wait_screen("second=0", 4000)) << screen();
  line("LINES=abc COLUMNS=-4 " + program() + " < /dev/null 2> " + file("err2") +
       "; echo \"third=$?\"");
  ASSERT_TRUE(wait_screen("third=0")) << screen();
  const std::string warning =
      "warning: cannot determine terminal window dimensions; assuming 80 x 24\n";
  EXPECT_EQ(slurp(file("err1")), warning);
  EXPECT_EQ(slurp(file("err2")), warning);
}

TEST_F(Tmux, NoOrUnknownTermWarnsAndKeysStillDecode) {
  start(80, 24);
  struct {
    std::string env;
    std::string warning;
  } cases[] = {
      {"env -u TERM", "warning: TERM variable is not set\n"},
      {"env TERM=no-such-terminal", "warning: terminal `no-such-terminal' is not in termcap\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.env);
    // The tags come out as " T" and "RM"; being different, the first case's result still on screen
    // cannot satisfy the second wait.
    const std::string tag = c.env.substr(6, 2);
    line(c.env + " " + program() + " 2> " + file("err") + "; echo \"" + tag + "=$?\"");
    ASSERT_TRUE(wait_row(0, kHeader)) << screen();
    keys("Up");
    keys("F1");
    ASSERT_TRUE(wait_row(3, "[f1] (F1)")) << screen();
    EXPECT_NE(rows()[2].find("[up] (Up)"), std::string::npos);
    type("Xz");
    ASSERT_TRUE(wait_screen(tag + "=0")) << screen();
    EXPECT_EQ(slurp(file("err")), c.warning);
  }
}

}  // namespace
