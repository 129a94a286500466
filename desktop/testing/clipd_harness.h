// Test helpers for the real layer and the real server: a scope of object
// names of the test's own, and a tellwick-clipd started and stopped by the
// test.
#ifndef TELLWICK_DESKTOP_TESTING_CLIPD_HARNESS_H
#define TELLWICK_DESKTOP_TESTING_CLIPD_HARNESS_H

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "desktop/clipd/os2_server.h"
#include "desktop/os2/os2.h"
#include "desktop/os2/os2_seam.h"

extern char **environ;

namespace harness {

// A scope no other test process uses, set for this process (and its forks):
// TAG_PID_N.
inline std::string unique_scope(const char *tag) {
  static int counter = 0;
  std::string scope =
      std::string(tag) + "_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
  os2_set_scope(scope.c_str());
  return scope;
}

// The file that holds a named object of this process's scope.
inline std::string object_file(const char *name) {
  char path[4096];
  return os2_object_path(name, path, sizeof path) == 0 ? path : "";
}

// Removes the named objects of every scope this process made.
inline void remove_own_objects() {
  std::string prefix = "tellwick-" + std::to_string(geteuid()) + "-";
  std::string mark = "_" + std::to_string(getpid()) + "_";
  char where[4096];
  if (os2_object_dir(where, sizeof where) != 0) return;
  DIR *dir = opendir(where);
  if (dir == nullptr) return;
  while (dirent *e = readdir(dir)) {
    std::string name = e->d_name;
    std::string scope = name.substr(0, name.find('.'));
    if (name.rfind(prefix, 0) == 0 && scope.find(mark, prefix.size()) != std::string::npos)
      unlink((std::string(where) + "/" + name).c_str());
  }
  closedir(dir);
}

// The exchange waits without limit by design, so a broken server or layer
// would stall a test for ever. This ends a test program that runs longer
// than any test may, with its objects removed; its forked clients and
// servers end with it. The tests fork, and a child inherits every lock
// that another thread holds at that moment: the thread's start-up allocates
// (the sanitizers' allocator takes a lock there that a forked child then
// waits on for ever), so the tests begin only once it is over.
constexpr int kStallSeconds = 300;
inline const bool watchdog = [] {
  std::atomic<bool> sleeping{false};
  std::thread([&sleeping] {
    sleeping.store(true);
    std::this_thread::sleep_for(std::chrono::seconds(kStallSeconds));
    std::fprintf(stderr, "test program stalled for %d s; ending it\n", kStallSeconds);
    remove_own_objects();
    std::_Exit(124);
  }).detach();
  while (!sleeping.load()) std::this_thread::yield();
  return true;
}();

inline std::string server_path() {
  const char *dir = std::getenv("TELLWICK_BUILD_DIR");
  return std::string(dir != nullptr ? dir : ".") + "/tellwick-clipd";
}

inline bool server_ready() {
  HEV end = 0;
  if (DosOpenEventSem("\\SEM32\\QUILLET\\CLIPEND", &end) != NO_ERROR) return false;
  DosCloseEventSem(end);
  return true;
}

// Runs tellwick-clipd in `scope` with the environment less the desktop's
// variables (so it keeps the text in memory) plus `extra_env`.
class Server {
 public:
  explicit Server(const std::string &scope, std::vector<std::string> extra_env = {},
                  std::vector<std::string> extra_args = {}) {
    std::vector<std::string> env;
    auto overridden = [&](const std::string &v) {
      std::string key = v.substr(0, v.find('=') + 1);
      if (key == "DISPLAY=" || key == "WAYLAND_DISPLAY=") return true;
      for (const std::string &x : extra_env)
        if (x.rfind(key, 0) == 0) return true;
      return false;
    };
    for (char **e = environ; *e != nullptr; ++e)
      if (!overridden(*e)) env.push_back(*e);
    for (std::string &v : extra_env) env.push_back(v);
    std::vector<std::string> args = {server_path(), "--scope", scope};
    for (std::string &a : extra_args) args.push_back(a);
    std::vector<char *> argv, envp;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string &v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      // A test that dies does not leave its server running.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
  }
  ~Server() { stop(); }

  // Waits until the semaphores exist; false when the server ended or did not
  // get there within `seconds`.
  bool wait_ready(double seconds = 20) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (pid_ <= 0 || exited()) return false;
      if (server_ready()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // The exit status after SIGTERM, or -1 when it had to be killed.
  int stop() {
    if (pid_ <= 0) return status_;
    if (!exited()) {
      kill(pid_, SIGTERM);
      kill(pid_, SIGCONT);  // a server a test stopped ends as well
    }
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!exited()) {
      if (std::chrono::steady_clock::now() > end) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        status_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
    return status_;
  }

  // Waits for the server to end on its own; its exit status, -1 on timeout.
  int wait_exit(double seconds = 20) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!exited()) {
      if (std::chrono::steady_clock::now() > end) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
    return status_;
  }

  pid_t pid() const { return pid_; }

 private:
  bool exited() {
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return true;
    }
    return r < 0;
  }

  pid_t pid_ = -1;
  int status_ = -1;
};

}  // namespace harness

#endif
