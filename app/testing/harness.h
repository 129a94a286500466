// Runs the real tellwick binary on a pseudo-terminal and reads back exactly
// what it writes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

// A file of the build folder, which CTest names in TELLWICK_BUILD_DIR (the
// working folder without it).
inline std::string build_path(const std::string &name) {
  const char *dir = std::getenv("TELLWICK_BUILD_DIR");
  return std::string(dir ? dir : ".") + "/" + name;
}

inline std::string binary() { return build_path("tellwick"); }

// Loaded 2-core machines and sanitizer builds are slow: generous limits,
// and every wait ends as soon as what it waits for is there.
constexpr int kTimeoutMs = 15000;

inline long long now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Whether process pid sleeps in a write: its syscall file names the call it
// sleeps in ("running" while it runs). nullopt when the file cannot be read.
inline std::optional<bool> sleeps_in_write(pid_t pid) {
  FILE *file = std::fopen(("/proc/" + std::to_string(pid) + "/syscall").c_str(), "r");
  if (file == nullptr) return std::nullopt;
  long number = -1;
  const int got = std::fscanf(file, "%ld", &number);
  std::fclose(file);
  return got == 1 && number == SYS_write;
}

enum class Stdin { Terminal, DevNull, Pipe };

// Environment changes for the program: value nullopt unsets the variable.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// In the child, before the program starts: LINES and COLUMNS, which would
// stand in for the window's size, unset, then the changes.
inline void apply_env(const EnvChanges &env) {
  unsetenv("LINES");
  unsetenv("COLUMNS");
  for (const auto &[name, value] : env) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
}

struct Options {
  int rows = 24;
  int cols = 80;
  EnvChanges env = {{"TERM", "xterm"}};
  Stdin in = Stdin::Terminal;
  // With Stdin::Pipe: bytes already in the pipe when the program starts.
  std::string piped;
  // Run the program as a shell runs a job: in its own process group under a
  // relay in the same session, so that stop signals really stop it (a
  // session leader's group is orphaned and the kernel drops them there).
  bool job_control = false;
  // With job_control: start the job in the background, as "tellwick &".
  bool background = false;
  // Turn off the terminal's suspend character, so Ctrl-Z arrives as a byte.
  bool no_suspend_char = false;
  // Runs the program under this command (its arguments, then the program).
  std::vector<std::string> wrapper;
};

// Relay commands (one byte on its pipe) and reports.
constexpr char kForeground = 'f';    // make the job the foreground and continue it
constexpr char kBackground = 'b';    // continue it in the background
constexpr char kTakeTerminal = 't';  // foreground group, no signal
constexpr char kInterrupt = 'i';     // SIGINT to the job
constexpr char kStopped = 'S';

// The test's side of a pseudo-terminal of rows x cols: what the program
// writes is gathered in output(), what the test types goes in by send().
class PtyTerminal {
 public:
  PtyTerminal(int rows, int cols) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) std::abort();
    fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  ~PtyTerminal() {
    for (int fd : {master_, slave_})
      if (fd >= 0) close(fd);
  }
  PtyTerminal(const PtyTerminal &) = delete;
  PtyTerminal &operator=(const PtyTerminal &) = delete;

  // Everything written to the terminal so far (output processing applies:
  // a line feed arrives as CR LF).
  const std::string &output() const { return output_; }

  // Reads until needle appears at or after from; true when it did.
  bool wait_for(const std::string &needle, std::size_t from = 0, int timeout_ms = kTimeoutMs) {
    const long long end = now_ms() + timeout_ms;
    for (;;) {
      if (output_.find(needle, from) != std::string::npos) return true;
      const long long left = end - now_ms();
      if (left <= 0) return false;
      pump(static_cast<int>(left));
    }
  }

  // Reads whatever arrives within ms.
  void settle(int ms) {
    const long long end = now_ms() + ms;
    for (long long left = ms; left > 0; left = end - now_ms()) pump(static_cast<int>(left));
  }

  void send(const std::string &bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
      if (n > 0)
        done += static_cast<std::size_t>(n);
      else
        pump(10);
    }
  }

  void resize(int rows, int cols) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ioctl(master_, TIOCSWINSZ, &ws);
  }

  termios modes() const {
    termios t{};
    tcgetattr(slave_ >= 0 ? slave_ : master_, &t);
    return t;
  }
  const termios &initial_modes() const { return initial_modes_; }

 protected:
  // Reads what arrives within timeout_ms (at most 20), at most max bytes.
  void pump(int timeout_ms, std::size_t max = SIZE_MAX) {
    if (master_ < 0) {
      if (timeout_ms > 0) usleep(static_cast<useconds_t>(std::min(timeout_ms, 20)) * 1000);
      return;
    }
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, std::min(timeout_ms, 20)) <= 0) return;
    char buf[65536];
    while (max > 0) {
      const ssize_t n = read(master_, buf, std::min(sizeof buf, max));
      if (n <= 0) break;
      output_.append(buf, static_cast<std::size_t>(n));
      max -= static_cast<std::size_t>(n);
    }
  }

  int master_ = -1;
  int slave_ = -1;
  termios initial_modes_{};

 private:
  std::string output_;
};

class Tellwick : public PtyTerminal {
 public:
  explicit Tellwick(const Options &o = Options()) : PtyTerminal(o.rows, o.cols), options_(o) {
    if (o.no_suspend_char) {
      termios t{};
      tcgetattr(slave_, &t);
      t.c_cc[VSUSP] = _POSIX_VDISABLE;
      tcsetattr(slave_, TCSANOW, &t);
    }
    tcgetattr(slave_, &initial_modes_);
    int command[2], report[2], input[2] = {-1, -1};
    if (pipe(command) != 0 || pipe(report) != 0) std::abort();
    if (o.in == Stdin::Pipe && pipe(input) != 0) std::abort();
    if (!o.piped.empty() && write(input[1], o.piped.data(), o.piped.size()) < 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      close(command[1]);
      close(report[0]);
      if (input[1] >= 0) close(input[1]);
      close(master_);
      login_tty(slave_);
      if (o.in == Stdin::DevNull) {
        int fd = open("/dev/null", O_RDONLY);
        dup2(fd, 0);
        close(fd);
      } else if (o.in == Stdin::Pipe) {
        dup2(input[0], 0);
        close(input[0]);
      }
      apply_env(o.env);
      if (o.job_control) relay(command[0], report[1]);
      close(command[0]);
      close(report[1]);
      exec();
    }
    close(command[0]);
    close(report[1]);
    if (input[0] >= 0) close(input[0]);
    command_ = command[1];
    report_ = report[0];
    input_ = input[1];
  }

  ~Tellwick() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      if (options_.job_control) kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {command_, report_, input_})
      if (fd >= 0) close(fd);
  }

  Tellwick(const Tellwick &) = delete;
  Tellwick &operator=(const Tellwick &) = delete;

  pid_t pid() const { return pid_; }

  void feed_stdin(const std::string &bytes) {
    if (write(input_, bytes.data(), bytes.size()) < 0) std::abort();
  }

  // Closes our side of the terminal: the program sees a hang-up.
  void hang_up() {
    close(slave_);
    slave_ = -1;
    close(master_);
    master_ = -1;
  }

  // Drops input not yet read, as a shell that has read its command line.
  void discard_input() { tcflush(slave_, TCIFLUSH); }

  void set_modes(const termios &t) { tcsetattr(slave_, TCSANOW, &t); }

  void command(char c) {
    if (write(command_, &c, 1) != 1) std::abort();
  }

  // Waits for the relay to report that the job stopped.
  bool wait_stopped(int timeout_ms = kTimeoutMs) {
    const long long end = now_ms() + timeout_ms;
    for (;;) {
      pollfd p{report_, POLLIN, 0};
      const long long left = end - now_ms();
      if (left <= 0) return false;
      pump(0);
      if (poll(&p, 1, static_cast<int>(std::min<long long>(left, 50))) > 0) {
        char c = 0;
        if (read(report_, &c, 1) == 1 && c == kStopped) return true;
      }
    }
  }

  // Exit status, or -1 when the program did not end in time (or died by a
  // signal: then 128 + the signal).
  int wait_exit(int timeout_ms = kTimeoutMs) {
    const long long end = now_ms() + timeout_ms;
    for (;;) {
      int status = 0;
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exited_ = true;
        pump(0);
        settle(50);
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        return 128 + WTERMSIG(status);
      }
      if (now_ms() >= end) return -1;
      pump(20);
    }
  }

 private:
  [[noreturn]] void exec() {
    std::vector<std::string> args = options_.wrapper;
    args.push_back(binary());
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }

  // A minimal job-control shell: it puts the program in a group of its own
  // in the foreground, reports stops, and continues it on command. Exits
  // with the program's status.
  [[noreturn]] void relay(int command, int report) {
    signal(SIGTTOU, SIG_IGN);
    termios shell_modes{};
    tcgetattr(0, &shell_modes);
    const pid_t job = fork();
    if (job == 0) {
      close(command);
      close(report);
      setpgid(0, 0);
      while (!options_.background && tcgetpgrp(0) != getpgrp()) usleep(1000);
      signal(SIGTTOU, SIG_DFL);
      exec();
    }
    setpgid(job, job);
    if (!options_.background) tcsetpgrp(0, job);
    fcntl(command, F_SETFL, O_NONBLOCK);
    for (;;) {
      int status = 0;
      const pid_t r = waitpid(job, &status, WUNTRACED | WNOHANG);
      if (r == job && WIFSTOPPED(status)) {
        // As a shell does: take the terminal back in its own modes.
        tcsetpgrp(0, getpgrp());
        tcsetattr(0, TCSADRAIN, &shell_modes);
        const char c = kStopped;
        if (write(report, &c, 1) != 1) _exit(126);
      } else if (r == job) {
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
      }
      char c = 0;
      if (read(command, &c, 1) == 1) {
        if (c == kForeground || c == kTakeTerminal) tcsetpgrp(0, job);
        if (c == kForeground || c == kBackground) kill(-job, SIGCONT);
        if (c == kInterrupt) kill(job, SIGINT);
      }
      usleep(2000);
    }
  }

  Options options_;
  int command_ = -1;
  int report_ = -1;
  int input_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
};

// The bytes of a forced refresh of a screen of blanks with attribute 7 in
// monochrome: one run per row, the bottom-right cell left out.
inline std::string blank_refresh(int rows, int cols) {
  std::string s;
  for (int r = 0; r < rows; ++r) {
    s += "\x1b[m\x1b[" + std::to_string(r + 1) + ";1H";
    s += std::string(static_cast<std::size_t>(r == rows - 1 ? cols - 1 : cols), ' ');
  }
  return s + "\x1b[1;1H";
}

// A row of cols cells holding text from col, blanks elsewhere.
inline std::string row_text(int col, const std::string &text, int cols) {
  std::string row(static_cast<std::size_t>(cols), ' ');
  row.replace(static_cast<std::size_t>(col), text.size(), text);
  return row;
}

// What a refresh by differences sends for one row whose cells all have
// attribute 7: the run from the first changed cell to the end of the row.
inline std::string row_change(int row, const std::string &before, const std::string &after) {
  std::size_t first = 0;
  while (first < after.size() && before[first] == after[first]) ++first;
  if (first == after.size()) return "";
  return "\x1b[m\x1b[" + std::to_string(row + 1) + ";" + std::to_string(first + 1) + "H" +
         after.substr(first);
}

// A row as a forced refresh sends it: whole, from column 0.
inline std::string full_row(int row, const std::string &text, int cols) {
  return "\x1b[m\x1b[" + std::to_string(row + 1) + ";1H" + row_text(0, text, cols);
}

// A row that was blank and now holds text from col.
inline std::string row_run(int row, int col, const std::string &text, int cols) {
  return row_change(row, std::string(static_cast<std::size_t>(cols), ' '),
                    row_text(col, text, cols));
}

inline bool same_modes(const termios &a, const termios &b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

inline termios raw_of(const termios &t) {
  termios r = t;
  r.c_iflag &= ~static_cast<tcflag_t>(0x1E0);
  r.c_cflag = (r.c_cflag & ~static_cast<tcflag_t>(0x430)) | CS8;
  r.c_lflag &= ~static_cast<tcflag_t>(0x0A);
  r.c_cc[VMIN] = 1;
  r.c_cc[VTIME] = 0;
  return r;
}

}  // namespace e2e
