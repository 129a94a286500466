// Helpers of the tests of the exchange on the real layer: the text a get
// gives, the names in the test's scope, a fixture with a tellwick-clipd of
// its own, clients that check every text they get, and a server stopped
// between its steps.
#ifndef TELLWICK_DESKTOP_TESTING_CLIP_EXCHANGE_H
#define TELLWICK_DESKTOP_TESTING_CLIP_EXCHANGE_H

#include <dirent.h>
#include <gtest/gtest.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop/desktop.h"
#include "desktop/os2/os2.h"
#include "desktop/testing/clipd_harness.h"

namespace clip_exchange {

using Clock = std::chrono::steady_clock;

inline std::string get_text() {
  char *t = clip_get();
  if (t == nullptr) return "(null)";
  std::string s = t;
  std::free(t);
  return s;
}

inline bool name_exists(PCSZ name) {
  struct stat st;
  return lstat(harness::object_file(name).c_str(), &st) == 0;
}

class WithServer : public ::testing::Test {
 protected:
  void SetUp() override {
    scope = harness::unique_scope("clip");
    server = std::make_unique<harness::Server>(scope);
    ASSERT_TRUE(server->wait_ready()) << harness::server_path();
  }
  void TearDown() override { EXPECT_EQ(server->stop(), 0); }
  std::string scope;
  std::unique_ptr<harness::Server> server;
};

// Texts that show any cut or mix: "<client>:<round>:" and a body whose
// length and letter follow from both.
inline std::string text_for(int client, int round) {
  std::string head = std::to_string(client) + ":" + std::to_string(round) + ":";
  std::size_t n = static_cast<std::size_t>((client * 37 + round * 11) % 300 + 1);
  return head + std::string(n, static_cast<char>('a' + (client + round) % 26));
}

inline bool whole(const std::string &s) {
  if (s == "seed") return true;
  int client = -1, round = -1;
  char colon = 0;
  if (std::sscanf(s.c_str(), "%d:%d%c", &client, &round, &colon) != 3 || colon != ':') return false;
  return client >= 0 && round >= 0 && s == text_for(client, round);
}

// Runs `rounds` exchanges (a put, then a get) and exits 0 when every get was
// whole, 1 otherwise.
[[noreturn]] inline void client(int id, int rounds) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);  // a stalled test takes its clients along
  int bad = 0;
  for (int r = 0; r < rounds; ++r) {
    if (r % 2 == 0) {
      int rc = clip_put(text_for(id, r).c_str());
      if (rc != 0) {
        std::fprintf(stderr, "client %d round %d: put gave %d\n", id, r, rc);
        ++bad;
      }
    } else {
      char *t = clip_get();
      if (t == nullptr || !whole(t)) {
        std::fprintf(stderr, "client %d round %d: got %s\n", id, r, t == nullptr ? "null" : t);
        ++bad;
      }
      std::free(t);
    }
  }
  _exit(bad == 0 ? 0 : 1);
}

// Waits for all `pids`; false when any failed or they did not all end in time.
inline bool wait_all(std::vector<pid_t> &pids, double seconds) {
  auto end = Clock::now() + std::chrono::duration<double>(seconds);
  bool ok = true;
  for (pid_t pid : pids) {
    int st = 0;
    for (;;) {
      pid_t r = waitpid(pid, &st, WNOHANG);
      if (r == pid) break;
      if (Clock::now() > end) {
        for (pid_t p : pids) kill(p, SIGKILL);
        for (pid_t p : pids) waitpid(p, nullptr, 0);
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ok = ok && WIFEXITED(st) && WEXITSTATUS(st) == 0;
  }
  return ok;
}

// True when every thread of `pid` waits in one of the calls the server waits
// in between its steps (never inside a lock of the layer's objects).
inline bool idle(pid_t pid) {
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR *dir = opendir(tasks.c_str());
  if (dir == nullptr) return false;
  bool all = true;
  while (dirent *e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream f(tasks + "/" + e->d_name + "/syscall");
    long call = -1;
    std::string op;
    f >> call >> std::hex >> op >> op;  // number, first argument, second argument
    bool futex_wait =
        call == SYS_futex && (std::stol(op.empty() ? "-1" : op, nullptr, 16) & 127) == FUTEX_WAIT;
    // A timed wait or a sleep resumed after an earlier stop shows as
    // restart_syscall.
    if (!futex_wait && call != SYS_rt_sigtimedwait && call != SYS_nanosleep &&
        call != SYS_clock_nanosleep && call != SYS_restart_syscall)
      all = false;
  }
  closedir(dir);
  return all;
}

// Stops the server between its steps: stopped inside one of the layer's
// short internal locks it would hold up the clients the test runs next.
inline bool stop_idle(pid_t pid) {
  for (int tries = 0; tries < 100; ++tries) {
    if (kill(pid, SIGSTOP) != 0) return false;
    int st = 0;
    if (waitpid(pid, &st, WUNTRACED) != pid || !WIFSTOPPED(st)) return false;
    if (idle(pid)) return true;
    kill(pid, SIGCONT);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace clip_exchange

#endif
