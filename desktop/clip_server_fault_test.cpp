// A tellwick-clipd that crashes, ends under waiting clients, finds its
// semaphores damaged, or finds its names or their directory not its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop/clip_protocol_internal.h"
#include "desktop/clipd/os2_server.h"
#include "desktop/desktop.h"
#include "desktop/os2/os2.h"
#include "desktop/os2/os2_seam.h"
#include "desktop/testing/clip_exchange.h"
#include "desktop/testing/clipd_harness.h"

namespace {

using namespace clip_protocol;
using namespace clip_exchange;

// A server that crashed leaves its objects behind: clients treat them as
// missing, and the next server clears them.
TEST(ClipServer, StaleObjectsOfACrashCountAsMissingAndAreCleared) {
  std::string scope = harness::unique_scope("stale");
  {
    harness::Server crashed(scope);
    ASSERT_TRUE(crashed.wait_ready());
    kill(crashed.pid(), SIGKILL);
    crashed.wait_exit();
  }
  ASSERT_TRUE(name_exists(kSync));
  auto start = Clock::now();
  EXPECT_EQ(clip_get(), nullptr);
  EXPECT_NE(clip_put("x"), 0);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(200));
  harness::Server next(scope);
  ASSERT_TRUE(next.wait_ready());
  ASSERT_EQ(clip_put("after the crash"), 0);
  EXPECT_EQ(get_text(), "after the crash");
  EXPECT_EQ(next.stop(), 0);
}

// One exchange in a child: exits 0 when it failed as "no server" does, 1 when
// it succeeded (a get that gave `seed`), 2 for anything else.
pid_t exchange_in_child(bool put, const char *seed) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (put) _exit(clip_put("late text") == 0 ? 1 : 0);
  char *t = clip_get();
  _exit(t == nullptr ? 0 : std::strcmp(t, seed) == 0 ? 1 : 2);
}

TEST(ClipServerEnd, WaitingClientsAreReleased) {
  for (int sig : {SIGTERM, SIGKILL}) {
    std::string scope = harness::unique_scope("end");
    harness::Server server(scope);
    ASSERT_TRUE(server.wait_ready());
    ASSERT_EQ(clip_put("seed"), 0);
    // Stopped between its steps, so that the clients below all wait: one on
    // the answer, the others on the mutex.
    ASSERT_TRUE(stop_idle(server.pid()));
    std::vector<pid_t> pids;
    for (int i = 0; i < 6; ++i) pids.push_back(exchange_in_child(i % 2 == 0, "seed"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(server.pid(), sig);
    kill(server.pid(), SIGCONT);
    auto start = Clock::now();
    int failed = 0;
    for (pid_t pid : pids) {
      int st = 0;
      pid_t r = 0;
      while ((r = waitpid(pid, &st, WNOHANG)) == 0 &&
             Clock::now() - start < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (r != pid) {
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
        ADD_FAILURE() << "signal " << sig << ": a client still waits 5 s after the server ended";
        continue;
      }
      ASSERT_TRUE(WIFEXITED(st)) << sig;
      EXPECT_NE(WEXITSTATUS(st), 2) << "signal " << sig << ": a get gave a wrong text";
      if (WEXITSTATUS(st) == 0) ++failed;
    }
    // A killed server answers nobody; one that ends on a signal may still
    // answer the request it had when it was stopped.
    EXPECT_GE(failed, sig == SIGKILL ? 6 : 5) << sig;
    server.wait_exit();
    EXPECT_EQ(clip_get(), nullptr) << sig;
    // What a killed server leaves, for no later server to clear.
    for (PCSZ name : kNames) (void)os2_remove_object(name);
    (void)os2_remove_object("\\SHAREMEM\\QUILLET\\SERVER");
  }
}

// Runs a server in `scope` that is expected to end by itself; its exit
// status and what it wrote to standard error.
int run_server_to_its_end(const std::string &scope, std::string *said) {
  std::string log = "/tmp/tellwick-said-" + scope + ".log";
  int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (err < 0) return -2;
  int saved = dup(2);
  dup2(err, 2);
  int status = -1;
  {
    harness::Server server(scope);
    dup2(saved, 2);
    close(saved);
    close(err);
    status = server.wait_exit();
  }
  std::ifstream in(log);
  said->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::remove(log.c_str());
  return status;
}

// A directory under one of the server's names (the semaphores', the data
// block's, the lock's) is nothing the server may remove: it says where and
// what is in the way and does not start; once it is gone, a server starts.
TEST(ClipServer, DirectoryInTheWayOfANameIsNamed) {
  for (PCSZ name : {kSync, kEnd, kData, "\\SHAREMEM\\QUILLET\\SERVER"}) {
    std::string scope = harness::unique_scope("inway");
    std::string path = harness::object_file(name);
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
    std::string said;
    EXPECT_EQ(run_server_to_its_end(scope, &said), 1) << name;
    EXPECT_EQ(said, std::string("tellwick-clipd: cannot create ") + name +
                        ": a directory is in the way at " + path + "\n");
    EXPECT_EQ(clip_get(), nullptr) << name;
    ASSERT_EQ(rmdir(path.c_str()), 0) << path;
    harness::Server next(scope);
    ASSERT_TRUE(next.wait_ready()) << name;
    ASSERT_EQ(clip_put("in the way no more"), 0);
    EXPECT_EQ(get_text(), "in the way no more");
    EXPECT_EQ(next.stop(), 0);
  }
}

// The server's own semaphores written over or cut by another process of the
// user: no client can use them, so the server says so and ends (a new one
// can then start); clients fail at once meanwhile.
TEST(ClipServer, DamagedSemaphoresEndTheServer) {
  struct Case {
    PCSZ name;
    bool cut;
  };
  for (const Case &c : {Case{kGet, false}, Case{kSync, true}}) {
    std::string scope = harness::unique_scope("damaged");
    std::string log = "/tmp/tellwick-damaged-" + scope + ".log";
    int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(err, 0);
    int saved = dup(2);
    dup2(err, 2);
    harness::Server server(scope);
    dup2(saved, 2);
    close(saved);
    close(err);
    ASSERT_TRUE(server.wait_ready());
    ASSERT_EQ(clip_put("before"), 0);
    int fd = open(harness::object_file(c.name).c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    if (c.cut) {
      ASSERT_EQ(ftruncate(fd, 0), 0);
    } else {
      std::vector<char> ff(4096, '\xff');
      ASSERT_GT(pwrite(fd, ff.data(), ff.size(), 0), 0);
    }
    close(fd);
    auto start = Clock::now();
    EXPECT_EQ(clip_get(), nullptr) << c.name;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1)) << c.name;
    EXPECT_EQ(server.wait_exit(5), 1) << c.name;
    EXPECT_EQ(clip_put("after"), ERROR_SEM_NOT_FOUND) << c.name;
    std::ifstream in(log);
    std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(said, "tellwick-clipd: another process damaged the named objects; ending\n")
        << c.name;
    std::remove(log.c_str());
    harness::Server next(scope);
    ASSERT_TRUE(next.wait_ready()) << c.name;
    ASSERT_EQ(clip_put("again"), 0);
    EXPECT_EQ(get_text(), "again");
    EXPECT_EQ(next.stop(), 0);
  }
}

// Another user can make no file under our names, nor under the names of
// drafts: the objects' directory is closed to them. Our server starts and
// every exchange reaches it.
TEST(ClipForeign, AnotherUserCannotTakeOurNames) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  std::string scope = harness::unique_scope("squat");
  std::vector<std::string> files;
  for (PCSZ name : kNames) files.push_back(harness::object_file(name));
  files.push_back(harness::object_file(kSync) + ".draft" + std::to_string(getpid() + 1) + "_0");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    int made = 0;
    for (const std::string &f : files) {
      int fd = open(f.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
      if (fd >= 0) ++made;
      if (fd >= 0) close(fd);
      if (symlink("/tmp", f.c_str()) == 0) ++made;
    }
    _exit(made == 0 ? 0 : 3);
  }
  int st = 0;
  ASSERT_EQ(waitpid(child, &st, 0), child);
  ASSERT_TRUE(WIFEXITED(st)) << st;
  EXPECT_EQ(WEXITSTATUS(st), 0) << "another user made a file under one of our names";
  for (const std::string &f : files) unlink(f.c_str());
  harness::Server server(scope);
  ASSERT_TRUE(server.wait_ready());
  ASSERT_EQ(clip_put("ours"), 0);
  EXPECT_EQ(get_text(), "ours");
  EXPECT_EQ(server.stop(), 0);
}

// A directory for the objects that is not ours alone: the server says so
// and does not start; clients find no server.
TEST(ClipForeign, ServerRefusesADirectoryThatIsNotPrivate) {
  char dir[] = "/tmp/tellwick-runtime-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  ASSERT_EQ(chmod(dir, 0755), 0);
  std::string scope = harness::unique_scope("open");
  std::string log = std::string(dir) + ".log";
  int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(err, 0);
  int saved = dup(2);
  dup2(err, 2);
  int status = 0;
  {
    harness::Server server(scope, {std::string("XDG_RUNTIME_DIR=") + dir});
    status = server.wait_exit();
  }
  dup2(saved, 2);
  close(saved);
  close(err);
  EXPECT_EQ(status, 1);
  std::ifstream in(log);
  std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(said.find(std::string("tellwick-clipd: the directory for the named objects, ") + dir +
                      " (XDG_RUNTIME_DIR), is open to other users"),
            std::string::npos)
      << said;
  setenv("XDG_RUNTIME_DIR", dir, 1);
  EXPECT_EQ(clip_get(), nullptr);
  EXPECT_EQ(clip_put("x"), ERROR_SEM_NOT_FOUND);
  unsetenv("XDG_RUNTIME_DIR");
  std::remove(log.c_str());
  rmdir(dir);
}

}  // namespace
