// The tellwick binary from the shell, and an interactive shell in tmux, a
// real terminal emulator: what a person types and sees.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "app/testing/harness.h"

namespace e2e {

// s as one word for the shell.
inline std::string quote(const std::string &s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The program, as a word for the shell.
inline std::string program() { return quote(binary()); }

struct Result {
  std::string out;
  int status = -1;
};

// A shell command's standard output (standard error too, when asked) and
// exit status.
inline Result run(const std::string &command, bool with_stderr = false) {
  Result r;
  if (FILE *p = popen((command + (with_stderr ? " 2>&1" : "")).c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
    const int s = pclose(p);
    r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  }
  return r;
}

inline std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline bool have_tmux() { return std::system("tmux -V > /dev/null 2>&1") == 0; }

// A folder of the test's own, removed after it.
class TempDir : public testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/tellwick-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    if (!dir_.empty()) run("rm -rf " + quote(dir_), true);
  }
  std::string file(const char *name) const { return dir_ + "/" + name; }

  std::string dir_;
};

// A tmux server of the test's own, on a socket named from socket_prefix,
// which start() gives an interactive shell with job control. shell_env:
// more variables for the shell, as " NAME=value" words.
class TmuxShell : public TempDir {
 protected:
  explicit TmuxShell(std::string socket_prefix, std::string shell_env = "")
      : socket_prefix_(std::move(socket_prefix)), shell_env_(std::move(shell_env)) {}

  void SetUp() override {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    TempDir::SetUp();
    static std::atomic<int> counter{0};
    socket_ = socket_prefix_ + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  }
  void TearDown() override {
    if (!socket_.empty()) run(tmux() + " kill-server", true);
    TempDir::TearDown();
  }

  std::string tmux() const { return "tmux -L " + quote(socket_) + " -f /dev/null"; }

  // The shell in a cols x rows window.
  void start(int cols, int rows) {
    const char *path = std::getenv("PATH");
    const std::string shell =
        "env -i PATH=" + quote(path ? path : "/usr/bin:/bin") + " HOME=" + quote(dir_) +
        " HISTFILE=/dev/null PS1='tw$ ' TERM=screen" + shell_env_ + " bash --norc --noprofile -i";
    const Result out = run(tmux() + " new-session -d -x " + std::to_string(cols) + " -y " +
                               std::to_string(rows) + " " + quote(shell) + " \\; set -g status off",
                           true);
    ASSERT_TRUE(wait_screen("tw$")) << out.out << screen();
  }

  void type(const std::string &text) { run(tmux() + " send-keys -l " + quote(text), true); }
  void keys(const std::string &names) { run(tmux() + " send-keys " + names, true); }
  void line(const std::string &text) {
    type(text);
    keys("Enter");
  }

  std::string screen() { return run(tmux() + " capture-pane -p").out; }
  bool wait_screen(const std::string &needle, int timeout_ms = kTimeoutMs) {
    const long long end = now_ms() + timeout_ms;
    while (now_ms() < end) {
      if (screen().find(needle) != std::string::npos) return true;
      usleep(30000);
    }
    return false;
  }

  std::string socket_;

 private:
  std::string socket_prefix_;
  std::string shell_env_;
};

}  // namespace e2e
