// Window title, drives, tone and session start on the real layer (Linux).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "desktop/desktop.h"
#include "desktop/os2/os2.h"

namespace {

// Runs the pm_ and sys_ calls against the real system, with no fakes in between. Results that only
// another process can see come back indirectly: the tone test reads a forked child's exit status,
// and the session test starts a generated shell script and polls with read_file for the line it
// writes.
TEST(Title, NoPresentationManagerOnLinux) {
  pm_attach();
  EXPECT_EQ(pm_available, 0);
  pm_set_title("%s", "ignored");  // no effect and no crash
  pm_load();
  EXPECT_EQ(pm_available, 0);
}

TEST(Drives, OneDriveCAtTheRoot) {
  EXPECT_EQ(sys_get_drive(), 2);
  // Drives count from 0 here, so C is 2 and its bit in the map is 1 << 2 = 0x4.
  EXPECT_EQ(sys_drive_map(), 0x4u);
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  EXPECT_EQ(sys_set_drive(2), 0);
  char after[4096];
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(before, after);
  for (int other : {0, 1, 3, 25, -1}) EXPECT_EQ(sys_set_drive(other), ERROR_INVALID_DRIVE) << other;
  EXPECT_EQ(sys_get_drive(), 2);
}

TEST(Beep, FrequencyRangeAndNoTerminal) {
  // 36 and 32768 lie just outside the accepted range of 37 to 32767 Hz.
  EXPECT_EQ(sys_beep(36, 1), ERROR_INVALID_FREQUENCY);
  EXPECT_EQ(sys_beep(32768, 1), ERROR_INVALID_FREQUENCY);
  // Without a controlling terminal there is nothing to sound.
  pid_t pid = fork();
  if (pid == 0) {
    // A freshly forked child leads no process group, so setsid succeeds and drops the controlling
    // terminal. _exit then reports the result without running the test framework's exit handlers
    // twice.
    setsid();
    _exit(sys_beep(440, 10) == ERROR_NOT_SUPPORTED ? 0 : 1);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
}

// Reopens the file every 10 ms until its text ends in a newline. At the deadline it returns
// whatever it has, possibly nothing, and the caller's parse then fails.
std::string read_file(const std::string &path, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    std::ifstream f(path);
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (!s.empty() && s.back() == '\n') return s;
    if (std::chrono::steady_clock::now() > end) return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TEST(Session, StartsInASessionOfItsOwnWithoutZombie) {
  char dir[] = "/tmp/tellwick-session-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string out = std::string(dir) + "/out";
  std::string program = std::string(dir) + "/report";
  {
    // The inner scope closes the script before it is started, since Linux refuses to execute a
    // file still open for writing. The script renames its finished output into place, so the poll
    // never sees half a line.
    std::ofstream f(program);
    // Session id, parent's process, and where standard input comes from.
    f << "#!/bin/sh\n"
         "set -- $(cut -d' ' -f4,6 /proc/$$/stat)\n"
         "echo \"$1 $2 $(readlink /proc/$$/fd/0)\" > "
      << out
      << ".tmp\n"
         "mv "
      << out << ".tmp " << out << "\n";
  }
  chmod(program.c_str(), 0700);
  EXPECT_EQ(sys_start_session(program.c_str()), 0);
  std::string line = read_file(out, 10);
  int parent = 0, session = 0;
  char input[256] = "";
  ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %255s", &parent, &session, input), 3) << line;
  EXPECT_NE(session, getsid(0));
  EXPECT_NE(parent, getpid());
  EXPECT_STREQ(input, "/dev/null");
  // Nothing is left for us to reap.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  // ECHILD means no child at all; one still running would have made waitpid return 0.
  EXPECT_EQ(errno, ECHILD);
  std::remove(out.c_str());

  EXPECT_EQ(sys_start_session("true"), 0);  // found in PATH
  EXPECT_EQ(sys_start_session("/nonexistent/program"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(sys_start_session("no-such-program-anywhere"), ERROR_FILE_NOT_FOUND);
  chmod(program.c_str(), 0600);
  EXPECT_NE(sys_start_session(program.c_str()), 0);  // not executable
  // Failed starts must not leave a child behind either.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  std::remove(program.c_str());
  rmdir(dir);
}

}  // namespace
