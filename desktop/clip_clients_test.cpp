// Clients that are killed inside their exchange or leave it in a bad state,
// against tellwick-clipd on the real layer: the other clients and the
// server go on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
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

// Dies inside an exchange, at the step given, holding the mutex.
[[noreturn]] void die_inside(int step) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  HMTX sync = 0;
  HEV put = 0, end = 0;
  DosOpenMutexSem(kSync, &sync);
  DosOpenEventSem(kPut, &put);
  DosOpenEventSem(kEnd, &end);
  DosRequestMutexSem(sync, SEM_INDEFINITE_WAIT);
  if (step >= 1) DosResetEventSem(end, nullptr);
  PVOID block = nullptr;
  if (step >= 2) {
    // The server may still hold the block of the exchange before.
    if (DosAllocSharedMem(&block, kData, 10, PAG_COMMIT | PAG_READ | PAG_WRITE) == NO_ERROR)
      std::memcpy(static_cast<char *>(block) + clip_protocol::kTextOffset, "dead!", 6);
  }
  if (step >= 3) DosPostEventSem(put);
  if (step >= 4) DosWaitEventSem(end, SEM_INDEFINITE_WAIT);
  raise(SIGKILL);
  _exit(9);
}

TEST_F(WithServer, BlockOfAKilledClientIsGoneAfterTheServerEnds) {
  pid_t victim = fork();
  ASSERT_GE(victim, 0);
  if (victim == 0) die_inside(2);  // dies holding its put block
  ASSERT_EQ(waitpid(victim, nullptr, 0), victim);
  ASSERT_TRUE(name_exists(kData));
  EXPECT_EQ(server->stop(), 0);
  for (PCSZ name : kNames) EXPECT_FALSE(name_exists(name)) << name;
  server = std::make_unique<harness::Server>(scope);
  ASSERT_TRUE(server->wait_ready());
}

TEST_F(WithServer, ClientKilledInsideItsExchangeDoesNotStopTheOthers) {
  ASSERT_EQ(clip_put("seed"), 0);
  for (int step = 0; step <= 4; ++step) {
    pid_t victim = fork();
    ASSERT_GE(victim, 0);
    if (victim == 0) die_inside(step);
    int st = 0;
    ASSERT_EQ(waitpid(victim, &st, 0), victim);
    ASSERT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL);
    std::vector<pid_t> pids;
    for (int i = 0; i < 3; ++i) {
      pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) client(10 + i, 20);
      pids.push_back(pid);
    }
    EXPECT_TRUE(wait_all(pids, 60)) << "after a client died at step " << step;
  }
  // A client killed from outside at a random point of its run.
  std::vector<pid_t> pids;
  for (int i = 0; i < 3; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) client(20 + i, 200);
    pids.push_back(pid);
  }
  pid_t victim = fork();
  ASSERT_GE(victim, 0);
  if (victim == 0) client(30, 1000000);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  kill(victim, SIGKILL);
  waitpid(victim, nullptr, 0);
  EXPECT_TRUE(wait_all(pids, 60));
}

// A request whose exchange is over before the server gets to it gets no
// answer: the next client has reset CLIPEND and waits on it, and a late
// answer would let it read the block before its own answer is there. Over
// means the client was killed, or it was let go (by such a late answer) and
// made its second post already.
int ready_fd = -1;  // let_go_early writes a byte here once it is through

[[noreturn]] void let_go_early() {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  HMTX sync = 0;
  HEV get = 0;
  DosOpenMutexSem(kSync, &sync);
  DosOpenEventSem(kGet, &get);
  DosRequestMutexSem(sync, SEM_INDEFINITE_WAIT);
  DosPostEventSem(get);
  DosPostEventSem(get);
  DosReleaseMutexSem(sync);
  (void)!write(ready_fd, "", 1);
  for (;;) pause();  // stays alive until the test ends it
}

TEST_F(WithServer, RequestOfAnExchangeThatIsOverGetsNoAnswer) {
  ASSERT_EQ(clip_put("seed"), 0);
  struct Case {
    const char *what;
    void (*before)();
    bool dies;
  };
  const Case cases[] = {
      {"client killed after its put request", [] { die_inside(3); }, true},
      {"client let go early", let_go_early, false},
  };
  for (const Case &c : cases) {
    pid_t pid = server->pid();
    ASSERT_TRUE(stop_idle(pid)) << c.what;
    int st = 0;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t before = fork();
    ASSERT_GE(before, 0);
    if (before == 0) {
      close(ready[0]);
      ready_fd = ready[1];
      c.before();
    }
    close(ready[1]);
    char byte = 0;
    (void)!read(ready[0], &byte, 1);  // a byte, or the end of the one that died
    close(ready[0]);
    if (c.dies) {
      ASSERT_EQ(waitpid(before, &st, 0), before);
    }
    // The next client's get, step by step, while the server still sleeps.
    HMTX sync = 0;
    HEV get = 0, end = 0;
    ASSERT_EQ(DosOpenMutexSem(kSync, &sync), NO_ERROR);
    ASSERT_EQ(DosOpenEventSem(kGet, &get), NO_ERROR);
    ASSERT_EQ(DosOpenEventSem(kEnd, &end), NO_ERROR);
    EXPECT_EQ(DosRequestMutexSem(sync, 5000), c.dies ? ERROR_SEM_OWNER_DIED : NO_ERROR) << c.what;
    DosResetEventSem(end, nullptr);
    uint64_t answers = 0;
    ASSERT_EQ(os2_event_posts(end, &answers), NO_ERROR);
    DosPostEventSem(get);
    ASSERT_EQ(kill(pid, SIGCONT), 0);
    EXPECT_EQ(DosWaitEventSem(end, 10000), NO_ERROR) << c.what;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    uint64_t after = 0;
    ASSERT_EQ(os2_event_posts(end, &after), NO_ERROR);
    EXPECT_EQ(after - answers, 1u) << c.what << ": answers to the one live request";
    PVOID block = nullptr;
    ASSERT_EQ(DosGetNamedSharedMem(&block, kData, PAG_READ | PAG_WRITE), NO_ERROR) << c.what;
    EXPECT_STREQ(static_cast<const char *>(block) + kTextOffset, "seed") << c.what;
    DosFreeMem(block);
    DosPostEventSem(get);
    DosReleaseMutexSem(sync);
    DosCloseEventSem(get);
    DosCloseEventSem(end);
    DosCloseMutexSem(sync);
    if (!c.dies) {
      kill(before, SIGKILL);
      waitpid(before, nullptr, 0);
    }
    EXPECT_EQ(get_text(), "seed") << c.what;
  }
}

// In a forked client, the steps of a put up to its block: the exchange's
// objects opened, its mutex taken (within 5 s) and the end event reset.
// False if any of them failed.
bool begin_put_by_hand(HMTX *sync, HEV *put, HEV *end) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (DosOpenMutexSem(kSync, sync) != NO_ERROR || DosOpenEventSem(kPut, put) != NO_ERROR ||
      DosOpenEventSem(kEnd, end) != NO_ERROR || DosRequestMutexSem(*sync, 5000) != NO_ERROR)
    return false;
  DosResetEventSem(*end, nullptr);
  return true;
}

// The put block as a client of the same user may leave it: all bytes 0xFF
// (head and lock words included), or cut to nothing. The server neither
// crashes nor stops serving.
TEST_F(WithServer, BrokenPutBlockDoesNotStopTheServer) {
  ASSERT_EQ(clip_put("seed"), 0);
  struct Case {
    const char *what;
    void (*spoil)(int fd);
  };
  const Case cases[] = {
      {"filled with 0xFF",
       [](int fd) {
         struct stat st;
         std::vector<char> ff(fstat(fd, &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0,
                              '\xff');
         if (pwrite(fd, ff.data(), ff.size(), 0) != static_cast<ssize_t>(ff.size())) _exit(6);
       }},
      {"cut to 0 bytes",
       [](int fd) {
         if (ftruncate(fd, 0) != 0) _exit(6);
       }},
  };
  for (const Case &c : cases) {
    // The client that spoils its block runs in a child: it must not crash
    // either.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      HMTX sync = 0;
      HEV put = 0, end = 0;
      if (!begin_put_by_hand(&sync, &put, &end)) _exit(3);
      PVOID block = nullptr;
      // As a client does: the server may not have given up the block of
      // the get before yet.
      if (make_block(&block, 4096) != NO_ERROR) _exit(4);
      int fd = open(harness::object_file(kData).c_str(), O_RDWR);
      if (fd < 0) _exit(5);
      c.spoil(fd);
      close(fd);
      DosPostEventSem(put);
      (void)DosWaitEventSem(end, 3000);
      DosPostEventSem(put);
      DosReleaseMutexSem(sync);
      DosCloseEventSem(put);
      DosCloseEventSem(end);
      DosCloseMutexSem(sync);
      (void)DosFreeMem(block);
      _exit(0);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0)
        << c.what << ": client " << (WIFSIGNALED(st) ? "killed by signal " : "exit ")
        << (WIFSIGNALED(st) ? WTERMSIG(st) : WEXITSTATUS(st));
    ASSERT_EQ(kill(server->pid(), 0), 0) << c.what;
    ASSERT_EQ(clip_put(c.what), 0) << c.what;
    EXPECT_EQ(get_text(), c.what);
  }
}

// A put's text comes only from the block its own client made: a client
// without one (its block could not be made, or it was killed and its block
// went) must not hand on whatever block holds the name, here one that
// another process made.
TEST_F(WithServer, PutIgnoresABlockItsClientDidNotMake) {
  ASSERT_EQ(clip_put("seed"), 0);
  PVOID other = nullptr;
  ASSERT_EQ(make_block(&other, block_size(8)), NO_ERROR);
  store(static_cast<char *>(other), "not mine", 8);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    HMTX sync = 0;
    HEV put = 0, end = 0;
    if (!begin_put_by_hand(&sync, &put, &end)) _exit(3);
    DosPostEventSem(put);
    APIRET answered = DosWaitEventSem(end, 10000);
    DosPostEventSem(put);
    DosReleaseMutexSem(sync);
    _exit(answered == NO_ERROR ? 0 : 4);
  }
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
  DosFreeMem(other);
  EXPECT_EQ(get_text(), "seed");
}

// Exit statuses of the reused-id run, from the namespace's first process.
constexpr int kNoNamespace = 77;  // no /proc of its own or no ns_last_pid
constexpr int kHung = 78;         // the get and the put did not end in 10 s
constexpr int kNotReused = 79;    // the id did not come back
constexpr int kWrongGet = 80;     // the get gave no text or another one
constexpr int kFailedPut = 81;    // the put failed

// In a PID namespace of its own (this process is its first): a client is
// killed inside its put, after its request, while the server is stopped;
// the next client gets the dead one's process id. Its get and its put must
// both complete, within 10 s.
int reused_id_run(const std::string &scope) {
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
    return kNoNamespace;
  harness::Server server(scope);
  if (!server.wait_ready() || clip_put("seed") != 0) return 1;
  HEV get = 0;
  if (DosOpenEventSem(kGet, &get) != NO_ERROR) return 2;
  // Stopped, so that the server learns of the dead client only from the
  // posts and the processes it finds afterwards.
  if (!stop_idle(server.pid())) return 3;
  pid_t dead = fork();
  if (dead == 0) die_inside(3);
  if (dead < 0 || waitpid(dead, nullptr, 0) != dead) return 4;
  int fd = open("/proc/sys/kernel/ns_last_pid", O_WRONLY);
  std::string last = std::to_string(dead - 1);
  if (fd < 0 || write(fd, last.data(), last.size()) != static_cast<ssize_t>(last.size()))
    return kNoNamespace;
  close(fd);
  uint64_t posts = 0;
  if (os2_event_posts(get, &posts) != NO_ERROR) return 5;
  pid_t next = fork();
  if (next == 0) {
    char *got = clip_get();
    bool ok = got != nullptr && std::strcmp(got, "seed") == 0;
    std::free(got);
    if (!ok) _exit(kWrongGet);
    _exit(clip_put("after the reuse") == 0 ? 0 : kFailedPut);
  }
  if (next != dead) {
    kill(next, SIGKILL);
    waitpid(next, nullptr, 0);
    return kNotReused;
  }
  // Its request is there before the server looks again.
  auto end = Clock::now() + std::chrono::seconds(10);
  for (uint64_t now = posts; now == posts && Clock::now() < end;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (os2_event_posts(get, &now) != NO_ERROR) return 6;
  }
  kill(server.pid(), SIGCONT);
  int st = 0;
  while (waitpid(next, &st, WNOHANG) == 0) {
    if (Clock::now() > end) {
      kill(next, SIGKILL);
      waitpid(next, nullptr, 0);
      return kHung;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!WIFEXITED(st)) return 7;
  if (WEXITSTATUS(st) != 0) return WEXITSTATUS(st);
  return get_text() == "after the reuse" && server.stop() == 0 ? 0 : 8;
}

// Whether the kernel names each process by an inode of the pid file system
// (Linux 6.9 on), which a later process never gets again.
bool kernel_has_pid_inodes() {
  int fd = static_cast<int>(syscall(SYS_pidfd_open, getpid(), 0u));
  struct statfs fs;
  bool has = fd >= 0 && fstatfs(fd, &fs) == 0 && static_cast<long>(fs.f_type) == 0x50494446;
  if (fd >= 0) close(fd);
  return has;
}

TEST(ClipReusedId, AClientWithTheIdOfAKilledOneIsServed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a PID namespace of its own";
  if (!kernel_has_pid_inodes())
    GTEST_SKIP() << "without pid file system inodes, a process that gets a dead one's id within "
                    "the same clock tick passes for it";
  std::string scope = harness::unique_scope("reuse");
  pid_t outer = fork();
  ASSERT_GE(outer, 0);
  if (outer == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) _exit(kNoNamespace);
    pid_t first = fork();
    if (first == 0) _exit(reused_id_run(scope));
    int st = 0;
    if (first < 0 || waitpid(first, &st, 0) != first) _exit(9);
    _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 10);
  }
  int st = 0;
  ASSERT_EQ(waitpid(outer, &st, 0), outer);
  for (PCSZ name : kNames) (void)os2_remove_object(name);
  (void)os2_remove_object("\\SHAREMEM\\QUILLET\\SERVER");
  ASSERT_TRUE(WIFEXITED(st)) << st;
  if (WEXITSTATUS(st) == kNoNamespace) GTEST_SKIP() << "no PID namespace with a /proc of its own";
  EXPECT_NE(WEXITSTATUS(st), kNotReused) << "the dead client's id did not come back";
  EXPECT_NE(WEXITSTATUS(st), kHung) << "the client with the reused id waits for good";
  EXPECT_NE(WEXITSTATUS(st), kWrongGet) << "its get was let go before its answer";
  EXPECT_NE(WEXITSTATUS(st), kFailedPut) << "its put failed";
  EXPECT_EQ(WEXITSTATUS(st), 0);
}

}  // namespace
