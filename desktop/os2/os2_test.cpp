// The OS/2-shaped layer on POSIX: the meaning of its semaphores and shared
// memory, names and owners, modules.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "desktop/os2/os2.h"
#include "desktop/os2/os2_internal.h"
#include "desktop/testing/clipd_harness.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs `body` in a child process and returns its exit status.
template <typename Body>
int in_child(Body body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

class Layer : public ::testing::Test {
 protected:
  void SetUp() override { harness::unique_scope("os2"); }
};

TEST_F(Layer, NamesMapTheSameWayAndBadNamesAreRefused) {
  char out[256];
  ASSERT_EQ(os2_set_scope("abc_1"), 0);
  ASSERT_EQ(os2_posix_name("\\SEM32\\Quillet\\ClipSyn", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), "/tellwick-" + std::to_string(geteuid()) + "-abc_1.SEM32.QUILLET.CLIPSYN");
  ASSERT_EQ(os2_posix_name("\\sharemem\\QUILLET\\CLIPDATA", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), "/tellwick-" + std::to_string(geteuid()) + "-abc_1.SHAREMEM.QUILLET.CLIPDATA");
  ASSERT_EQ(os2_set_scope(nullptr), 0);
  ASSERT_EQ(os2_posix_name("\\SEM32\\A", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), "/tellwick-" + std::to_string(geteuid()) + ".SEM32.A");
  EXPECT_EQ(os2_set_scope("a/b"), -1);
  EXPECT_EQ(os2_set_scope(std::string(33, 'a').c_str()), -1);
  harness::unique_scope("os2");
  HMTX m = 0;
  HEV e = 0;
  PVOID b = nullptr;
  for (const char *bad : {"SEM32\\A", "\\SEM32\\", "\\SEM32\\A\\\\B", "\\SEM32\\A/B", "\\SEM32\\..", "\\OTHER\\A"})
    EXPECT_EQ(DosCreateMutexSem(bad, &m, 0, 0), ERROR_INVALID_NAME) << bad;
  EXPECT_EQ(DosCreateEventSem("\\SHAREMEM\\A", &e, 0, 0), ERROR_INVALID_NAME);
  EXPECT_EQ(DosAllocSharedMem(&b, "\\SEM32\\A", 8, PAG_COMMIT | PAG_READ | PAG_WRITE), ERROR_INVALID_NAME);
}

TEST_F(Layer, MutexHasOneOwnerAndCountsNestedRequests) {
  HMTX m = 0, other = 0;
  ASSERT_EQ(DosCreateMutexSem("\\SEM32\\T\\M", &m, 0, 0), NO_ERROR);
  EXPECT_EQ(DosCreateMutexSem("\\SEM32\\T\\M", &other, 0, 0), ERROR_DUPLICATE_NAME);
  ASSERT_EQ(DosOpenMutexSem("\\SEM32\\T\\M", &other), NO_ERROR);
  EXPECT_EQ(DosReleaseMutexSem(m), ERROR_NOT_OWNER);
  EXPECT_EQ(DosRequestMutexSem(m, SEM_INDEFINITE_WAIT), NO_ERROR);
  EXPECT_EQ(DosRequestMutexSem(other, SEM_IMMEDIATE_RETURN), NO_ERROR);  // same thread: nested
  std::thread([&] {
    EXPECT_EQ(DosRequestMutexSem(other, 30), ERROR_TIMEOUT);
    EXPECT_EQ(DosReleaseMutexSem(other), ERROR_NOT_OWNER);
  }).join();
  EXPECT_EQ(in_child([&] { return DosRequestMutexSem(other, 30) == ERROR_TIMEOUT ? 0 : 1; }), 0);
  EXPECT_EQ(DosReleaseMutexSem(m), NO_ERROR);
  EXPECT_EQ(DosReleaseMutexSem(m), NO_ERROR);
  EXPECT_EQ(in_child([&] {
              HMTX h = 0;
              return DosOpenMutexSem("\\SEM32\\T\\M", &h) == NO_ERROR && DosRequestMutexSem(h, 1000) == NO_ERROR &&
                             DosReleaseMutexSem(h) == NO_ERROR
                         ? 0
                         : 1;
            }),
            0);
  EXPECT_EQ(DosCloseMutexSem(other), NO_ERROR);
  EXPECT_EQ(DosCloseMutexSem(other), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosCloseMutexSem(m), NO_ERROR);
  EXPECT_EQ(DosOpenMutexSem("\\SEM32\\T\\M", &other), ERROR_SEM_NOT_FOUND);
}

TEST_F(Layer, MutexOfAnOwnerThatDiedGoesToTheNextRequester) {
  HMTX m = 0;
  ASSERT_EQ(DosCreateMutexSem("\\SEM32\\T\\ROBUST", &m, 0, 0), NO_ERROR);
  EXPECT_EQ(in_child([&] {
              DosRequestMutexSem(m, SEM_INDEFINITE_WAIT);
              return 0;  // ends holding it
            }),
            0);
  auto start = Clock::now();
  EXPECT_EQ(DosRequestMutexSem(m, 5000), ERROR_SEM_OWNER_DIED);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(DosReleaseMutexSem(m), NO_ERROR);
  EXPECT_EQ(DosRequestMutexSem(m, 0), NO_ERROR);
  EXPECT_EQ(DosReleaseMutexSem(m), NO_ERROR);
  DosCloseMutexSem(m);
}

TEST_F(Layer, EventStaysPostedUntilResetAndReleasesEveryWaiter) {
  HEV e = 0, other = 0;
  ASSERT_EQ(DosCreateEventSem("\\SEM32\\T\\E", &e, 0, 0), NO_ERROR);
  ASSERT_EQ(DosOpenEventSem("\\SEM32\\T\\E", &other), NO_ERROR);
  EXPECT_EQ(DosWaitEventSem(e, 20), ERROR_TIMEOUT);
  ULONG count = 99;
  EXPECT_EQ(DosResetEventSem(e, &count), ERROR_ALREADY_RESET);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(DosPostEventSem(other), NO_ERROR);
  EXPECT_EQ(DosPostEventSem(other), ERROR_ALREADY_POSTED);
  EXPECT_EQ(DosWaitEventSem(e, 0), NO_ERROR);
  EXPECT_EQ(DosWaitEventSem(e, SEM_INDEFINITE_WAIT), NO_ERROR);  // still posted
  EXPECT_EQ(DosResetEventSem(e, &count), NO_ERROR);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(DosWaitEventSem(e, 0), ERROR_TIMEOUT);

  // Waiters in threads and in another process all leave on one post, even
  // when the event is reset right after it.
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i)
    waiters.emplace_back([&] {
      if (DosWaitEventSem(other, 10000) == NO_ERROR) ++released;
    });
  pid_t child = fork();
  if (child == 0) _exit(DosWaitEventSem(e, 10000) == NO_ERROR ? 0 : 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(DosPostEventSem(e), NO_ERROR);
  EXPECT_EQ(DosResetEventSem(e, &count), NO_ERROR);
  for (std::thread &t : waiters) t.join();
  EXPECT_EQ(released.load(), 4);
  int st = 0;
  waitpid(child, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);

  uint64_t posts = 0;
  EXPECT_EQ(os2_event_posts(e, &posts), NO_ERROR);
  EXPECT_EQ(posts, 3u);
  PID poster = 0;
  EXPECT_EQ(os2_event_poster(e, 3, &poster), NO_ERROR);
  EXPECT_EQ(poster, static_cast<PID>(getpid()));
  EXPECT_EQ(os2_event_poster(e, 4, &poster), ERROR_INVALID_PARAMETER);
  DosCloseEventSem(other);
  DosCloseEventSem(e);
}

TEST_F(Layer, OpeningAMissingNameFailsAtOnce) {
  HMTX m = 0;
  HEV e = 0;
  PVOID b = nullptr;
  auto start = Clock::now();
  EXPECT_EQ(DosOpenMutexSem("\\SEM32\\T\\NONE", &m), ERROR_SEM_NOT_FOUND);
  EXPECT_EQ(DosOpenEventSem("\\SEM32\\T\\NONE", &e), ERROR_SEM_NOT_FOUND);
  EXPECT_EQ(DosGetNamedSharedMem(&b, "\\SHAREMEM\\T\\NONE", PAG_READ | PAG_WRITE), ERROR_FILE_NOT_FOUND);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(50));
  // A semaphore whose creator ended counts as gone.
  EXPECT_EQ(in_child([] {
              HEV h = 0;
              return DosCreateEventSem("\\SEM32\\T\\ORPHAN", &h, 0, 0) == NO_ERROR ? 0 : 1;
            }),
            0);
  EXPECT_EQ(DosOpenEventSem("\\SEM32\\T\\ORPHAN", &e), ERROR_SEM_NOT_FOUND);
  EXPECT_EQ(os2_remove_object("\\SEM32\\T\\ORPHAN"), NO_ERROR);
}

// A maker killed before it linked its new object into place leaves only a
// draft; the clean-up of the name removes drafts whose maker has ended and
// leaves those of a maker that still runs.
TEST_F(Layer, RemovingANameRemovesDraftsOfEndedMakers) {
  char posix[256];
  ASSERT_EQ(os2_posix_name("\\SHAREMEM\\T\\DRAFTED", posix, sizeof posix), 0);
  pid_t ended = fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) _exit(0);
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  std::string dead = std::string(posix) + ".draft" + std::to_string(ended) + "_0";
  std::string live = std::string(posix) + ".draft" + std::to_string(getpid()) + "_0";
  for (const std::string &draft : {dead, live}) {
    int fd = shm_open(draft.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << draft;
    close(fd);
  }
  EXPECT_EQ(os2_remove_object("\\SHAREMEM\\T\\DRAFTED"), NO_ERROR);
  EXPECT_LT(shm_open(dead.c_str(), O_RDONLY, 0), 0);
  int fd = shm_open(live.c_str(), O_RDONLY, 0);
  EXPECT_GE(fd, 0);
  if (fd >= 0) close(fd);
  shm_unlink(live.c_str());
}

TEST_F(Layer, SharedBlockLivesWhileSomeoneHasAccess) {
  const char *name = "\\SHAREMEM\\T\\BLOCK";
  constexpr ULONG kFlags = PAG_COMMIT | PAG_READ | PAG_WRITE;
  PVOID a = nullptr, b = nullptr, c = nullptr;
  EXPECT_EQ(DosAllocSharedMem(&a, name, 10, PAG_READ | PAG_WRITE), ERROR_INVALID_PARAMETER);
  ASSERT_EQ(DosAllocSharedMem(&a, name, 10, kFlags), NO_ERROR);
  EXPECT_EQ(DosAllocSharedMem(&c, name, 10, kFlags), ERROR_ALREADY_EXISTS);
  std::memcpy(a, "123456789", 10);
  ULONG size = 0, flags = 0;
  EXPECT_EQ(DosQueryMem(a, &size, &flags), NO_ERROR);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(in_child([&] {
              PVOID p = nullptr;
              if (DosGetNamedSharedMem(&p, name, PAG_READ | PAG_WRITE) != NO_ERROR) return 1;
              if (std::memcmp(p, "123456789", 10) != 0) return 2;
              std::memcpy(p, "abc", 3);
              return DosFreeMem(p) == NO_ERROR ? 0 : 3;
            }),
            0);
  EXPECT_EQ(std::memcmp(a, "abc456789", 10), 0);
  ASSERT_EQ(DosGetNamedSharedMem(&b, name, PAG_READ | PAG_WRITE), NO_ERROR);
  EXPECT_EQ(DosFreeMem(a), NO_ERROR);
  EXPECT_EQ(DosFreeMem(a), ERROR_INVALID_ADDRESS);
  EXPECT_EQ(DosGetNamedSharedMem(&c, name, PAG_READ | PAG_WRITE), NO_ERROR);  // b still has access
  EXPECT_EQ(DosFreeMem(c), NO_ERROR);
  EXPECT_EQ(DosFreeMem(b), NO_ERROR);
  EXPECT_EQ(DosGetNamedSharedMem(&c, name, PAG_READ | PAG_WRITE), ERROR_FILE_NOT_FOUND);
  // A block whose only holder ended is gone as well, and its name is free.
  EXPECT_EQ(in_child([&] {
              PVOID p = nullptr;
              return DosAllocSharedMem(&p, name, 10, kFlags) == NO_ERROR ? 0 : 1;
            }),
            0);
  EXPECT_EQ(DosGetNamedSharedMem(&c, name, PAG_READ | PAG_WRITE), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(in_child([&] {
              PVOID p = nullptr;
              return DosAllocSharedMem(&p, name, 10, kFlags) == NO_ERROR ? 0 : 1;
            }),
            0);
  ASSERT_EQ(DosAllocSharedMem(&a, name, 20, kFlags), NO_ERROR);
  EXPECT_EQ(DosFreeMem(a), NO_ERROR);
}

TEST_F(Layer, ObjectsAreOwnerOnlyAndOthersCountAsMissing) {
  HEV e = 0;
  ASSERT_EQ(DosCreateEventSem("\\SEM32\\T\\MODE", &e, 0, 0), NO_ERROR);
  char posix[256];
  ASSERT_EQ(os2_posix_name("\\SEM32\\T\\MODE", posix, sizeof posix), 0);
  struct stat st;
  ASSERT_EQ(stat((std::string("/dev/shm") + posix).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Our own object opened up to others is not trusted any more.
  ASSERT_EQ(chmod((std::string("/dev/shm") + posix).c_str(), 0644), 0);
  HEV other = 0;
  EXPECT_EQ(DosOpenEventSem("\\SEM32\\T\\MODE", &other), ERROR_SEM_NOT_FOUND);
  DosCloseEventSem(e);

  if (geteuid() != 0) GTEST_SKIP() << "the rest needs root to act as a second user";
  ASSERT_EQ(os2_posix_name("\\SEM32\\T\\FOREIGN", posix, sizeof posix), 0);
  std::string path = posix;
  // Another user's object, made with this layer under our name.
  EXPECT_EQ(in_child([&] {
              if (setgid(65534) != 0 || setuid(65534) != 0) return 2;
              int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
              return fd >= 0 && ftruncate(fd, 4096) == 0 ? 0 : 3;
            }),
            0);
  EXPECT_EQ(DosOpenEventSem("\\SEM32\\T\\FOREIGN", &other), ERROR_SEM_NOT_FOUND);
  EXPECT_EQ(DosCreateEventSem("\\SEM32\\T\\FOREIGN", &other, 0, 0), ERROR_DUPLICATE_NAME);
  EXPECT_EQ(os2_remove_object("\\SEM32\\T\\FOREIGN"), ERROR_ACCESS_DENIED);
  shm_unlink(path.c_str());

  // A FIFO squatting a name is refused at once, not waited on for a writer.
  ASSERT_EQ(os2_posix_name("\\SHAREMEM\\T\\FIFO", posix, sizeof posix), 0);
  std::string fifo = std::string("/dev/shm") + posix;
  EXPECT_EQ(in_child([&] {
              if (setgid(65534) != 0 || setuid(65534) != 0) return 2;
              return mkfifo(fifo.c_str(), 0666) == 0 ? 0 : 3;
            }),
            0);
  EXPECT_EQ(in_child([&] {
              alarm(5);
              PVOID b = nullptr;
              if (DosAllocSharedMem(&b, "\\SHAREMEM\\T\\FIFO", 8, PAG_COMMIT | PAG_READ | PAG_WRITE) !=
                  ERROR_ALREADY_EXISTS)
                return 1;
              if (DosGetNamedSharedMem(&b, "\\SHAREMEM\\T\\FIFO", PAG_READ | PAG_WRITE) != ERROR_FILE_NOT_FOUND) return 2;
              return os2_remove_object("\\SHAREMEM\\T\\FIFO") == ERROR_ACCESS_DENIED ? 0 : 3;
            }),
            0);
  unlink(fifo.c_str());
}

// A last holder killed at any point of giving up a block does not leave
// its name taken: the kill lands at a different moment of DosFreeMem each
// round.
TEST_F(Layer, BlockOfAHolderKilledWhileFreeingItIsGone) {
  const char *name = "\\SHAREMEM\\T\\KILLED";
  constexpr ULONG kFlags = PAG_COMMIT | PAG_READ | PAG_WRITE;
  for (int round = 0; round < 300; ++round) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      PVOID p = nullptr;
      if (DosAllocSharedMem(&p, name, 10, kFlags) != NO_ERROR) _exit(1);
      raise(SIGSTOP);
      DosFreeMem(p);
      _exit(0);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(st)) << round;
    kill(pid, SIGCONT);
    auto until = Clock::now() + std::chrono::microseconds(round % 60);
    while (Clock::now() < until) {
    }
    kill(pid, SIGKILL);
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    PVOID b = nullptr;
    ASSERT_EQ(DosAllocSharedMem(&b, name, 10, kFlags), NO_ERROR) << "round " << round;
    EXPECT_EQ(DosFreeMem(b), NO_ERROR);
  }
}

// An object its maker never finished (the maker ended half-way) does not
// keep the name taken.
TEST_F(Layer, HalfMadeObjectOfAnEndedMakerIsReplaced) {
  char posix[256];
  ASSERT_EQ(os2_posix_name("\\SHAREMEM\\T\\HALF", posix, sizeof posix), 0);
  std::string path = posix;
  EXPECT_EQ(in_child([&] {
              int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
              return fd >= 0 ? 0 : 1;  // ends before giving it a size
            }),
            0);
  PVOID b = nullptr;
  EXPECT_EQ(DosGetNamedSharedMem(&b, "\\SHAREMEM\\T\\HALF", PAG_READ | PAG_WRITE), ERROR_FILE_NOT_FOUND);
  // Too fresh to tell from one being made right now.
  EXPECT_EQ(DosAllocSharedMem(&b, "\\SHAREMEM\\T\\HALF", 8, PAG_COMMIT | PAG_READ | PAG_WRITE), ERROR_ALREADY_EXISTS);
  struct timespec old[2] = {{time(nullptr) - 10, 0}, {time(nullptr) - 10, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, ("/dev/shm" + path).c_str(), old, 0), 0);
  ASSERT_EQ(DosAllocSharedMem(&b, "\\SHAREMEM\\T\\HALF", 8, PAG_COMMIT | PAG_READ | PAG_WRITE), NO_ERROR);
  EXPECT_EQ(DosFreeMem(b), NO_ERROR);
}

TEST(Modules, NoPresentationManagerHere) {
  char failed[4] = "xxx";
  HMODULE m = 99;
  EXPECT_EQ(DosLoadModule(failed, sizeof failed, "PMWIN", &m), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(m, 0u);
  EXPECT_STREQ(failed, "PMW");
  PFN f = reinterpret_cast<PFN>(&std::abort);
  EXPECT_EQ(DosQueryProcAddr(1, 763, nullptr, &f), ERROR_INVALID_HANDLE);
  EXPECT_EQ(f, nullptr);
  PIB *pib = nullptr;
  TIB *tib = nullptr;
  ASSERT_EQ(DosGetInfoBlocks(&tib, &pib), NO_ERROR);
  EXPECT_EQ(pib->pib_ulpid, static_cast<ULONG>(getpid()));
}

}  // namespace
