// The tellwick binary as a shell runs a job: its own process group in the
// foreground of a pseudo-terminal, under a relay that leads the terminal's
// session. The test signals the job directly and gets its raw wait status,
// so that a death by a signal (and its core) shows as such.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/testing/harness.h"

namespace e2e {

struct JobOptions {
  int rows = 24;
  int cols = 80;
  std::string program;            // another program than tellwick
  std::vector<std::string> args;  // after the program's name
  EnvChanges env = {{"TERM", "xterm"}};
  // Standard output to this file instead of the terminal; standard input
  // from this file, or from a pipe that holds these bytes and is closed.
  std::string stdout_path;
  std::string stdin_path;
  std::optional<std::string> stdin_bytes;
  // Where the job runs, and whether it may leave a core there.
  std::string dir;
  bool core = false;
  // As a shell does on a stop: take the terminal back in its own modes until
  // continue() gives it back. Off: the job keeps the terminal while stopped.
  bool shell_on_stop = true;
  // Off: the terminal starts with signals off (stty -isig).
  bool signals = true;
};

class Job : public PtyTerminal {
 public:
  explicit Job(const JobOptions &o = JobOptions()) : PtyTerminal(o.rows, o.cols) {
    if (!o.signals) {
      termios t{};
      tcgetattr(slave_, &t);
      t.c_lflag &= ~tcflag_t{ISIG};
      tcsetattr(slave_, TCSANOW, &t);
    }
    tcgetattr(slave_, &initial_modes_);
    int command[2], report[2];
    if (pipe(command) != 0 || pipe(report) != 0) std::abort();
    relay_ = fork();
    if (relay_ == 0) {
      close(command[1]);
      close(report[0]);
      close(master_);
      login_tty(slave_);
      relay(o, command[0], report[1]);
    }
    close(command[0]);
    close(report[1]);
    command_ = command[1];
    report_ = report[0];
    char tag = 0;
    if (!read_report(&tag, 1) || tag != 'P' || !read_report(&pid_, sizeof pid_)) std::abort();
  }

  ~Job() {
    if (!status_) kill(pid_, SIGKILL);
    kill(relay_, SIGKILL);
    waitpid(relay_, nullptr, 0);
    for (int fd : {command_, report_}) close(fd);
  }

  Job(const Job &) = delete;
  Job &operator=(const Job &) = delete;

  pid_t pid() const { return pid_; }

  void signal(int sig) { kill(pid_, sig); }
  // Gives the terminal back to a stopped job and continues it, as fg does.
  void foreground() {
    const char c = kForeground;
    if (write(command_, &c, 1) != 1) std::abort();
  }

  // Reads what is there now, at most max bytes: a slow reader.
  void read_some(std::size_t max) { pump(0, max); }

  // True when the relay reported a stop of the job within the time.
  bool wait_stopped(int timeout_ms = kTimeoutMs) { return next_report(timeout_ms) == kStopped; }

  // The job's raw wait status once it has ended, nullopt on a time-out.
  // Without read_output the terminal is not read meanwhile (one that has
  // stopped taking output stays so).
  std::optional<int> wait_end(int timeout_ms = kTimeoutMs, bool read_output = true) {
    while (!status_) {
      const char tag = next_report(timeout_ms, read_output);
      if (tag == 'X') {
        int status = 0;
        if (!read_report(&status, sizeof status)) std::abort();
        status_ = status;
      } else if (tag == 0) {
        return std::nullopt;
      }
    }
    if (read_output) settle(50);
    return status_;
  }

 private:
  bool read_report(void *to, std::size_t n) {
    char *p = static_cast<char *>(to);
    while (n > 0) {
      const ssize_t r = read(report_, p, n);
      if (r <= 0) return false;
      p += r;
      n -= static_cast<std::size_t>(r);
    }
    return true;
  }

  // The next report's tag, 0 on a time-out; output keeps flowing meanwhile.
  char next_report(int timeout_ms, bool read_output = true) {
    const long long end = now_ms() + timeout_ms;
    for (;;) {
      pollfd p{report_, POLLIN, 0};
      if (read_output) pump(0);
      if (poll(&p, 1, 20) > 0) {
        char c = 0;
        return read_report(&c, 1) ? c : 0;
      }
      if (now_ms() >= end) return 0;
    }
  }

  [[noreturn]] static void relay(const JobOptions &o, int command, int report) {
    ::signal(SIGTTOU, SIG_IGN);
    termios shell_modes{};
    tcgetattr(0, &shell_modes);
    // The job starts with every signal at its default; until it has them,
    // a signal for it waits (the test's own handlers must not take it).
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &all, nullptr);
    const pid_t job = fork();
    if (job == 0) {
      for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      close(command);
      close(report);
      setpgid(0, 0);
      while (tcgetpgrp(0) != getpgrp()) usleep(1000);
      rlimit core{0, 0};
      if (o.core) core.rlim_cur = core.rlim_max = RLIM_INFINITY;
      setrlimit(RLIMIT_CORE, &core);
      char *where = realpath(o.program.empty() ? binary().c_str() : o.program.c_str(), nullptr);
      if (where == nullptr) _exit(125);
      std::string program = where;
      free(where);
      if (!o.dir.empty() && chdir(o.dir.c_str()) != 0) _exit(125);
      if (!o.stdin_path.empty()) {
        const int fd = open(o.stdin_path.c_str(), O_RDONLY);
        if (fd < 0) _exit(125);
        dup2(fd, 0);
        close(fd);
      }
      if (o.stdin_bytes) {
        int in[2];
        if (pipe(in) != 0 || write(in[1], o.stdin_bytes->data(), o.stdin_bytes->size()) < 0)
          _exit(125);
        close(in[1]);
        dup2(in[0], 0);
        close(in[0]);
      }
      if (!o.stdout_path.empty()) {
        const int fd = open(o.stdout_path.c_str(), O_WRONLY);
        if (fd < 0) _exit(125);
        dup2(fd, 1);
        close(fd);
      }
      apply_env(o.env);
      std::vector<char *> argv{program.data()};
      std::vector<std::string> args = o.args;
      for (std::string &a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    sigprocmask(SIG_SETMASK, &none, nullptr);
    setpgid(job, job);
    tcsetpgrp(0, job);
    if (write(report, "P", 1) != 1 || write(report, &job, sizeof job) != sizeof job) _exit(126);
    fcntl(command, F_SETFL, O_NONBLOCK);
    for (;;) {
      int status = 0;
      const pid_t r = waitpid(job, &status, WUNTRACED | WNOHANG);
      if (r == job && WIFSTOPPED(status)) {
        if (o.shell_on_stop) {
          tcsetpgrp(0, getpgrp());
          tcsetattr(0, TCSADRAIN, &shell_modes);
        }
        if (write(report, &kStopped, 1) != 1) _exit(126);
      } else if (r == job) {
        if (write(report, "X", 1) != 1 || write(report, &status, sizeof status) != sizeof status)
          _exit(126);
        _exit(0);
      }
      char c = 0;
      if (read(command, &c, 1) == 1 && c == kForeground) {
        tcsetpgrp(0, job);
        kill(-job, SIGCONT);
      }
      usleep(1000);
    }
  }

  int command_ = -1;
  int report_ = -1;
  pid_t relay_ = -1;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace e2e
