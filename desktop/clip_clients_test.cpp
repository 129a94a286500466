// Clients that are killed inside their exchange or leave it in a bad state,
// against tellwick-clipd on the real layer: the other clients and the
// server go on.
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
#include "desktop/os2/os2_internal.h"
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

}  // namespace
