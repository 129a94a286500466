// The desktop's clipboard tools run directly (no shell), with a time limit,
// an empty signal mask and default signal handling, so that a tool that
// hangs or dies cannot stall the server. Each runs in a process group of its
// own: one that runs out of time is ended with whatever it started.
#include "desktop/clipd/board.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "desktop/os2/os2_seam.h"

extern char **environ;

namespace clipd {
namespace {

constexpr int kToolMillis = 2000;
constexpr std::size_t kMaxText = 16u << 20;

// Only absolute PATH directories: a relative entry would make the tool
// depend on where the server was started.
std::string find_program(const std::string &name) { return os2::find_program(name, true); }

bool set(const char *variable) {
  const char *v = std::getenv(variable);
  return v != nullptr && *v != '\0';
}

long now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

// Runs `argv` with `input` on its standard input (when `feed`) and collects
// its standard output (when `out` is given). True when it ended with status 0
// within the time limit.
bool run(const std::vector<std::string> &argv, bool feed, const std::string &input,
         std::string *out) {
  int in_pipe[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  if (pipe2(in_pipe, O_CLOEXEC) != 0) return false;
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    close(in_pipe[0]);
    close(in_pipe[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  if (out != nullptr)
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  std::vector<char *> args;
  args.reserve(argv.size() + 1);
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(in_pipe[0]);
  close(out_pipe[1]);
  if (rc != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    return false;
  }
  std::size_t written = 0;
  int to = in_pipe[1];
  int from = out != nullptr ? out_pipe[0] : -1;
  if (out == nullptr) close(out_pipe[0]);
  if (!feed) {
    close(to);
    to = -1;
  }
  if (to >= 0) fcntl(to, F_SETFL, O_NONBLOCK);
  long end = now_ms() + kToolMillis;
  bool ok = true;
  while (to >= 0 || from >= 0) {
    long left = end - now_ms();
    if (left <= 0) {
      ok = false;
      break;
    }
    pollfd p[2] = {{to, POLLOUT, 0}, {from, POLLIN, 0}};
    if (poll(p, 2, static_cast<int>(left)) < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (to >= 0 && (p[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(to, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n < 0 && errno != EAGAIN && errno != EINTR) ok = false;
      if (written == input.size() || (n < 0 && errno != EAGAIN && errno != EINTR)) {
        close(to);
        to = -1;
      }
    }
    if (from >= 0 && (p[1].revents & (POLLIN | POLLERR | POLLHUP))) {
      char buf[4096];
      ssize_t n = read(from, buf, sizeof buf);
      bool done = n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN);
      if (n > 0 && out->size() + static_cast<std::size_t>(n) > kMaxText) {
        ok = false;
        done = true;
      } else if (n > 0) {
        out->append(buf, static_cast<std::size_t>(n));
      }
      if (done) {
        close(from);
        from = -1;
      }
    }
  }
  if (to >= 0) close(to);
  if (from >= 0) close(from);
  int status = 0;
  // A tool that ends in time may leave a helper behind on purpose (xclip
  // and wl-copy keep serving the selection), so only a late one's group goes.
  if (!ok) kill(-pid, SIGKILL);
  while (waitpid(pid, &status, ok ? WNOHANG : 0) == 0) {
    // The tool closed its pipes but has not ended yet: give it the rest of
    // its time, then stop it.
    if (now_ms() >= end) {
      kill(-pid, SIGKILL);
      ok = false;
      waitpid(pid, &status, 0);
      break;
    }
    timespec pause{0, 5000000L};
    nanosleep(&pause, nullptr);
  }
  return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

Board::Board() {
  if (set("WAYLAND_DISPLAY")) {
    std::string paste = find_program("wl-paste");
    std::string copy = find_program("wl-copy");
    if (!paste.empty() && !copy.empty()) {
      read_ = {paste, "--no-newline"};
      write_ = {copy};
      source_ = "wl-copy";
      return;
    }
  }
  if (set("DISPLAY")) {
    std::string xclip = find_program("xclip");
    if (!xclip.empty()) {
      read_ = {xclip, "-selection", "clipboard", "-out"};
      write_ = {xclip, "-selection", "clipboard", "-in"};
      source_ = "xclip";
      return;
    }
    std::string xsel = find_program("xsel");
    if (!xsel.empty()) {
      read_ = {xsel, "--clipboard", "--output"};
      write_ = {xsel, "--clipboard", "--input"};
      source_ = "xsel";
    }
  }
}

std::string Board::get() {
  std::lock_guard<std::mutex> g(lock_);
  if (!read_.empty()) {
    std::string text;
    if (run(read_, false, "", &text)) return text;
  }
  return text_;
}

void Board::put(const std::string &text) {
  std::lock_guard<std::mutex> g(lock_);
  text_ = text;
  if (!write_.empty()) (void)run(write_, true, text, nullptr);
}

}  // namespace clipd
