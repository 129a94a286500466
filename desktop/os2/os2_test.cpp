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
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/clipd/os2_server.h"
#include "desktop/os2/os2.h"
#include "desktop/os2/os2_internal.h"
#include "desktop/testing/clipd_harness.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs `body` in a child process and returns its exit status.
template <typename Body>
int in_child(Body body) {
  pid_t pid = fork();
  // The child leaves through _exit, so it runs no exit handlers and does not flush output buffers
  // copied from the parent. A check that fails inside `body` would be recorded only in the child's
  // copy of gtest, so bodies report through their return value, of which the low 8 bits arrive.
  if (pid == 0) _exit(body());
  int st = 0;
  waitpid(pid, &st, 0);
  // A child ended by a signal gets a value apart from the small codes the bodies return: on Linux
  // a segmentation fault (11) gives 139 and an alarm that ran out (14) gives 142.
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// The scope is chosen before each test and is inherited across fork, so the children a test starts
// reach the same objects by name as the test itself.
class Layer : public ::testing::Test {
 protected:
  void SetUp() override { harness::unique_scope("os2"); }
};

// Checks the mapping on paths first, without creating anything. For user 1000 under scope abc_1,
// "\SEM32\Quillet\ClipSyn" becomes tellwick-1000-abc_1.SEM32.QUILLET.CLIPSYN: letters go to upper
// case and the backslashes between components become dots.
TEST_F(Layer, NamesMapTheSameWayAndBadNamesAreRefused) {
  char out[4096];
  // The buffer receives the directory on success and the description of the problem on failure,
  // which is why it is streamed into the assertion.
  ASSERT_EQ(os2_object_dir(out, sizeof out), 0) << out;
  std::string dir = out;
  std::string user = dir + "/tellwick-" + std::to_string(geteuid());
  ASSERT_EQ(os2_set_scope("abc_1"), 0);
  ASSERT_EQ(os2_object_path("\\SEM32\\Quillet\\ClipSyn", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), user + "-abc_1.SEM32.QUILLET.CLIPSYN");
  ASSERT_EQ(os2_object_path("\\sharemem\\QUILLET\\CLIPDATA", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), user + "-abc_1.SHAREMEM.QUILLET.CLIPDATA");
  // A null scope drops the "-SCOPE" part of the file name and selects the usual set. Only a path
  // is computed while it is in force; the scope is changed again below before the calls that could
  // create objects.
  ASSERT_EQ(os2_set_scope(nullptr), 0);
  ASSERT_EQ(os2_object_path("\\SEM32\\A", out, sizeof out), 0);
  EXPECT_EQ(std::string(out), user + ".SEM32.A");
  EXPECT_EQ(os2_set_scope("a/b"), -1);
  // 33 letters are one more than the longest scope allowed, and the slash above would split the
  // file name into two path components.
  EXPECT_EQ(os2_set_scope(std::string(33, 'a').c_str()), -1);
  harness::unique_scope("os2");
  HMTX m = 0;
  HEV e = 0;
  PVOID b = nullptr;
  // In order: no leading backslash, no component at all, an empty component between two
  // backslashes, a slash, dots, and a prefix that belongs to no kind of object.
  for (const char *bad :
       {"SEM32\\A", "\\SEM32\\", "\\SEM32\\A\\\\B", "\\SEM32\\A/B", "\\SEM32\\..", "\\OTHER\\A"})
    EXPECT_EQ(DosCreateMutexSem(bad, &m, 0, 0), ERROR_INVALID_NAME) << bad;
  // Both names are well formed but carry the other kind's prefix, so the prefix has to be checked
  // against the call that uses it.
  EXPECT_EQ(DosCreateEventSem("\\SHAREMEM\\A", &e, 0, 0), ERROR_INVALID_NAME);
  EXPECT_EQ(DosAllocSharedMem(&b, "\\SEM32\\A", 8, PAG_COMMIT | PAG_READ | PAG_WRITE),
            ERROR_INVALID_NAME);
}

TEST_F(Layer, MutexHasOneOwnerAndCountsNestedRequests) {
  HMTX m = 0, other = 0;
  ASSERT_EQ(DosCreateMutexSem("\\SEM32\\T\\M", &m, 0, 0), NO_ERROR);
  EXPECT_EQ(DosCreateMutexSem("\\SEM32\\T\\M", &other, 0, 0), ERROR_DUPLICATE_NAME);
  ASSERT_EQ(DosOpenMutexSem("\\SEM32\\T\\M", &other), NO_ERROR);
  EXPECT_EQ(DosReleaseMutexSem(m), ERROR_NOT_OWNER);
  EXPECT_EQ(DosRequestMutexSem(m, SEM_INDEFINITE_WAIT), NO_ERROR);
  // Ownership belongs to the thread and not to the handle: the request through the second handle
  // nests on the first, the depth becomes 2, and two releases are needed further down before
  // anyone else can get in.
  EXPECT_EQ(DosRequestMutexSem(other, SEM_IMMEDIATE_RETURN), NO_ERROR);  // same thread: nested
  // A second thread of the same process is a stranger to the mutex: it can neither nest on the
  // main thread's ownership nor give it up. It is joined at once, so the releases below cannot let
  // it in early.
  std::thread([&] {
    EXPECT_EQ(DosRequestMutexSem(other, 30), ERROR_TIMEOUT);
    EXPECT_EQ(DosReleaseMutexSem(other), ERROR_NOT_OWNER);
  }).join();
  // The forked child has a copy of the handle, but its thread is a different one from the owner,
  // so it has to wait and time out like any other requester.
  EXPECT_EQ(in_child([&] { return DosRequestMutexSem(other, 30) == ERROR_TIMEOUT ? 0 : 1; }), 0);
  EXPECT_EQ(DosReleaseMutexSem(m), NO_ERROR);
  EXPECT_EQ(DosReleaseMutexSem(m), NO_ERROR);
  // Runs after both releases. Had the second one left the depth above 0, this request would run
  // into its 1000 ms limit. The child opens the name itself, which also shows that the object can
  // be reached without an inherited handle.
  EXPECT_EQ(in_child([&] {
              HMTX h = 0;
              return DosOpenMutexSem("\\SEM32\\T\\M", &h) == NO_ERROR &&
                             DosRequestMutexSem(h, 1000) == NO_ERROR &&
                             DosReleaseMutexSem(h) == NO_ERROR
                         ? 0
                         : 1;
            }),
            0);
  EXPECT_EQ(DosCloseMutexSem(other), NO_ERROR);
  EXPECT_EQ(DosCloseMutexSem(other), ERROR_INVALID_HANDLE);
  // This is the creating handle, so closing it takes the name away, whereas closing `other` above
  // ended only that handle.
  EXPECT_EQ(DosCloseMutexSem(m), NO_ERROR);
  EXPECT_EQ(DosOpenMutexSem("\\SEM32\\T\\M", &other), ERROR_SEM_NOT_FOUND);
}

TEST_F(Layer, MutexOfAnOwnerThatDiedGoesToTheNextRequester) {
  HMTX m = 0;
  ASSERT_EQ(DosCreateMutexSem("\\SEM32\\T\\ROBUST", &m, 0, 0), NO_ERROR);
  EXPECT_EQ(in_child([&] {
              // The child locks through its inherited handle and ends without releasing, so the
              // owner word is left naming a thread that no longer runs.
              DosRequestMutexSem(m, SEM_INDEFINITE_WAIT);
              return 0;  // ends holding it
            }),
            0);
  auto start = Clock::now();
  // in_child has already reaped the owner, so the takeover needs no waiting; the one-second bound
  // tells it apart from a request that slept through most of its 5000 ms.
  EXPECT_EQ(DosRequestMutexSem(m, 5000), ERROR_SEM_OWNER_DIED);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(DosReleaseMutexSem(m), NO_ERROR);
  // The death is reported once. After the new owner has released the mutex, the next request is an
  // ordinary one.
  EXPECT_EQ(DosRequestMutexSem(m, 0), NO_ERROR);
  EXPECT_EQ(DosReleaseMutexSem(m), NO_ERROR);
  DosCloseMutexSem(m);
}

TEST_F(Layer, EventStaysPostedUntilResetAndReleasesEveryWaiter) {
  HEV e = 0, other = 0;
  ASSERT_EQ(DosCreateEventSem("\\SEM32\\T\\E", &e, 0, 0), NO_ERROR);
  ASSERT_EQ(DosOpenEventSem("\\SEM32\\T\\E", &other), NO_ERROR);
  EXPECT_EQ(DosWaitEventSem(e, 20), ERROR_TIMEOUT);
  // Starts at 99 so that the 0 checked below must have been written by the call, even though the
  // call reports that there was nothing to reset.
  ULONG count = 99;
  EXPECT_EQ(DosResetEventSem(e, &count), ERROR_ALREADY_RESET);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(DosPostEventSem(other), NO_ERROR);
  EXPECT_EQ(DosPostEventSem(other), ERROR_ALREADY_POSTED);
  EXPECT_EQ(DosWaitEventSem(e, 0), NO_ERROR);
  // A wait does not use up the post: this second one returns as well, and would hang for good if
  // the first had cleared the event.
  EXPECT_EQ(DosWaitEventSem(e, SEM_INDEFINITE_WAIT), NO_ERROR);  // still posted
  EXPECT_EQ(DosResetEventSem(e, &count), NO_ERROR);
  // The post that returned ERROR_ALREADY_POSTED is counted too, so two posts since the last reset
  // give 2.
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(DosWaitEventSem(e, 0), ERROR_TIMEOUT);

  // Waiters in threads and in another process all leave on one post, even
  // when the event is reset right after it. The process first: a child
  // forked beside running threads can inherit a lock one of them holds.
  pid_t child = fork();
  if (child == 0) _exit(DosWaitEventSem(e, 10000) == NO_ERROR ? 0 : 1);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i)
    waiters.emplace_back([&] {
      if (DosWaitEventSem(other, 10000) == NO_ERROR) ++released;
    });
  // Gives the four threads and the child time to begin waiting. One that started only after the
  // reset below would find the event clear, have no post during its wait, and time out after 10
  // seconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(DosPostEventSem(e), NO_ERROR);
  // Clears the event before sleepers may have had a chance to run. A waiter that looked only at
  // the posted state would go back to sleep, so it has to notice that a post happened since its
  // wait began.
  EXPECT_EQ(DosResetEventSem(e, &count), NO_ERROR);
  for (std::thread &t : waiters) t.join();
  EXPECT_EQ(released.load(), 4);
  int st = 0;
  waitpid(child, &st, 0);
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);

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
  EXPECT_EQ(DosGetNamedSharedMem(&b, "\\SHAREMEM\\T\\NONE", PAG_READ | PAG_WRITE),
            ERROR_FILE_NOT_FOUND);
  // One limit covers the three failed opens together, so none of them may wait or retry in the
  // hope that the name appears.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(50));
  // A semaphore whose creator ended counts as gone.
  EXPECT_EQ(in_child([] {
              // The child ends without closing the handle, so nothing removes the name. The open
              // below has to find out from the creator's identity that the semaphore is dead.
              HEV h = 0;
              return DosCreateEventSem("\\SEM32\\T\\ORPHAN", &h, 0, 0) == NO_ERROR ? 0 : 1;
            }),
            0);
  EXPECT_EQ(DosOpenEventSem("\\SEM32\\T\\ORPHAN", &e), ERROR_SEM_NOT_FOUND);
  // Succeeds because the orphan's file is still in place: a failed open does not clear it away.
  EXPECT_EQ(os2_remove_object("\\SEM32\\T\\ORPHAN"), NO_ERROR);
}

TEST_F(Layer, SharedBlockLivesWhileSomeoneHasAccess) {
  const char *name = "\\SHAREMEM\\T\\BLOCK";
  constexpr ULONG kFlags = PAG_COMMIT | PAG_READ | PAG_WRITE;
  PVOID a = nullptr, b = nullptr, c = nullptr;
  // The flags lack PAG_COMMIT, which an allocation requires. Nothing may be left under the name,
  // since the next allocation uses it and must succeed.
  EXPECT_EQ(DosAllocSharedMem(&a, name, 10, PAG_READ | PAG_WRITE), ERROR_INVALID_PARAMETER);
  ASSERT_EQ(DosAllocSharedMem(&a, name, 10, kFlags), NO_ERROR);
  EXPECT_EQ(DosAllocSharedMem(&c, name, 10, kFlags), ERROR_ALREADY_EXISTS);
  // Ten bytes fill the block exactly: nine digits and the terminating NUL. The child later
  // overwrites three of them without a NUL, which leaves "abc456789".
  std::memcpy(a, "123456789", 10);
  ULONG size = 0, flags = 0;
  EXPECT_EQ(DosQueryMem(a, &size, &flags), NO_ERROR);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(in_child([&] {
              PVOID p = nullptr;
              if (DosGetNamedSharedMem(&p, name, PAG_READ | PAG_WRITE) != NO_ERROR) return 1;
              if (std::memcmp(p, "123456789", 10) != 0) return 2;
              std::memcpy(p, "abc", 3);
              // Gives up the child's access only; the parent's mapping keeps the block and its
              // contents alive.
              return DosFreeMem(p) == NO_ERROR ? 0 : 3;
            }),
            0);
  EXPECT_EQ(std::memcmp(a, "abc456789", 10), 0);
  // A second access from the same process counts separately. Freeing `a` leaves `b` valid and the
  // name open to others, and the block goes only with the last of them.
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
  // The name was last held by a child that ended without freeing it. A different size shows that a
  // new block is made and the old one is not reused.
  ASSERT_EQ(DosAllocSharedMem(&a, name, 20, kFlags), NO_ERROR);
  EXPECT_EQ(DosFreeMem(a), NO_ERROR);
}

TEST_F(Layer, ObjectsAreOwnerOnlyAndOthersCountAsMissing) {
  HEV e = 0;
  ASSERT_EQ(DosCreateEventSem("\\SEM32\\T\\MODE", &e, 0, 0), NO_ERROR);
  std::string file = harness::object_file("\\SEM32\\T\\MODE");
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Our own object opened up to others is not trusted any more.
  ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  HEV other = 0;
  EXPECT_EQ(DosOpenEventSem("\\SEM32\\T\\MODE", &other), ERROR_SEM_NOT_FOUND);
  // The handle opened before the chmod is still there to be closed; the mode is checked when a
  // name is opened.
  DosCloseEventSem(e);

  if (geteuid() != 0) GTEST_SKIP() << "the rest needs root to act as a second user";
  // Another user's file under our name (only root could put it there).
  std::string path = harness::object_file("\\SEM32\\T\\FOREIGN");
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  // A full page, so that the file is not turned down merely for being too short to be an object.
  ASSERT_EQ(ftruncate(fd, 4096), 0);
  ASSERT_EQ(fchown(fd, 65534, 65534), 0);
  close(fd);
  EXPECT_EQ(DosOpenEventSem("\\SEM32\\T\\FOREIGN", &other), ERROR_SEM_NOT_FOUND);
  // Another user's file cannot be opened, yet it still occupies the name: creating reports a
  // duplicate and does not replace it. The test has to unlink it directly, because the layer
  // refuses to remove it.
  EXPECT_EQ(DosCreateEventSem("\\SEM32\\T\\FOREIGN", &other, 0, 0), ERROR_DUPLICATE_NAME);
  EXPECT_EQ(os2_remove_object("\\SEM32\\T\\FOREIGN"), ERROR_ACCESS_DENIED);
  unlink(path.c_str());

  // A FIFO under a name is refused at once, not waited on for a writer.
  std::string fifo = harness::object_file("\\SHAREMEM\\T\\FIFO");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(chown(fifo.c_str(), 65534, 65534), 0);
  EXPECT_EQ(in_child([&] {
              // An open that waited for a writer would block for good. The alarm ends the child
              // instead, and in_child then returns a signal status, not 0.
              alarm(5);
              PVOID b = nullptr;
              if (DosAllocSharedMem(&b, "\\SHAREMEM\\T\\FIFO", 8,
                                    PAG_COMMIT | PAG_READ | PAG_WRITE) != ERROR_ALREADY_EXISTS)
                return 1;
              if (DosGetNamedSharedMem(&b, "\\SHAREMEM\\T\\FIFO", PAG_READ | PAG_WRITE) !=
                  ERROR_FILE_NOT_FOUND)
                return 2;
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
  // The delay is the round modulo 60, so 300 rounds try each delay from 0 to 59 microseconds five
  // times.
  for (int round = 0; round < 300; ++round) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      PVOID p = nullptr;
      if (DosAllocSharedMem(&p, name, 10, kFlags) != NO_ERROR) _exit(1);
      // Stopping here tells the parent that the block exists and holds back the free until the
      // parent is ready to time it. If the allocation failed, the child has exited instead and the
      // WIFSTOPPED check fails.
      raise(SIGSTOP);
      DosFreeMem(p);
      _exit(0);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(st)) << round;
    kill(pid, SIGCONT);
    auto until = Clock::now() + std::chrono::microseconds(round % 60);
    // Spins because a sleep could overshoot a delay of a few microseconds by far more than the
    // delay itself.
    while (Clock::now() < until) {
    }
    // The child may already have finished. It has not been waited for yet, so its pid cannot
    // belong to another process and the signal does no harm.
    kill(pid, SIGKILL);
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    PVOID b = nullptr;
    ASSERT_EQ(DosAllocSharedMem(&b, name, 10, kFlags), NO_ERROR) << "round " << round;
    EXPECT_EQ(DosFreeMem(b), NO_ERROR);
  }
}

// What holds a name but is no object of ours does not keep the name taken:
// a file too short for a head, one whose maker ended before it was ready,
// one that stayed unready far longer than making one takes.
TEST_F(Layer, NameHeldByNoObjectIsTakenOver) {
  const char *name = "\\SHAREMEM\\T\\HALF";
  std::string path = harness::object_file(name);
  // `live_maker` chooses whose pid goes into the head, `old` sets the file's times back, and
  // `taken_over` tells whether an allocation under the name should succeed.
  struct Case {
    const char *what;
    std::size_t size;
    bool live_maker;
    bool old;
    bool taken_over;
  };
  const Case cases[] = {
      {"empty file", 0, false, false, true},
      {"unready, maker ended", 4096, false, false, true},
      {"unready, maker runs", 4096, true, false, false},
      {"unready for long, maker runs", 4096, true, true, true},
  };
  for (const Case &c : cases) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << c.what;
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(c.size)), 0);
    if (c.size > 0) {
      // The head's maker field: pid and start time of a process.
      pid_t maker = getpid();
      if (!c.live_maker) {
        // A child that has ended and been reaped supplies a pid that names no running process.
        maker = fork();
        if (maker == 0) _exit(0);
        waitpid(maker, nullptr, 0);
      }
      std::ifstream stat_file("/proc/" + std::to_string(getpid()) + "/stat");
      std::string line;
      std::getline(stat_file, line);
      // The command name in the stat line may itself contain spaces and parentheses, so parsing
      // starts after the last ')'. The first field read is then number 3; the loop skips fields 3
      // to 21 and leaves number 22, the start time, to be read next.
      std::istringstream fields(line.substr(line.rfind(')') + 2));
      std::string field;
      for (int i = 3; i < 22; ++i) fields >> field;
      uint64_t start = 0;
      fields >> start;
      struct {
        int32_t pid;
        uint32_t pad;
        uint64_t start;
      } creator{maker, 0, start};
      // Offset 24 is where Head keeps `creator`: four 32-bit fields and the 64-bit nonce come
      // before it. `pad` falls on the token, and everything not written stays zero from ftruncate,
      // including `ready`.
      ASSERT_EQ(pwrite(fd, &creator, sizeof creator, 24), static_cast<ssize_t>(sizeof creator));
    }
    close(fd);
    if (c.old) {
      // Has to come after the write above, which would set the modification time to now again. Ten
      // seconds count as far too long for an object still being made.
      struct timespec old[2] = {{time(nullptr) - 10, 0}, {time(nullptr) - 10, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    }
    PVOID b = nullptr;
    // None of the four files can be opened as a block, including those that still keep the name
    // taken.
    EXPECT_EQ(DosGetNamedSharedMem(&b, name, PAG_READ | PAG_WRITE), ERROR_FILE_NOT_FOUND) << c.what;
    APIRET rc = DosAllocSharedMem(&b, name, 8, PAG_COMMIT | PAG_READ | PAG_WRITE);
    EXPECT_EQ(rc, c.taken_over ? NO_ERROR : ERROR_ALREADY_EXISTS) << c.what;
    if (rc == NO_ERROR) {
      EXPECT_EQ(DosFreeMem(b), NO_ERROR);
    }
    unlink(path.c_str());
  }
}

// What a process of the same user may leave in an object: lock words and
// counters all 0xFF, or the file cut to nothing under the holders' mappings.
// No call crashes or hangs on it.
TEST_F(Layer, BrokenObjectsNeitherCrashNorHang) {
  constexpr ULONG kFlags = PAG_COMMIT | PAG_READ | PAG_WRITE;
  struct Spoil {
    const char *what;
    bool (*spoil)(const std::string &file);
  };
  const Spoil spoils[] = {
      {"0xFF after the head",
       [](const std::string &file) {
         int fd = open(file.c_str(), O_RDWR);
         struct stat st;
         if (fd < 0 || fstat(fd, &st) != 0) return false;
         constexpr std::size_t kHead = 48;  // magic, kind, ready, nonce, creator
         // The head is left intact, so the object still looks whole and its creator alive. The
         // calls therefore get past those checks and work on the spoiled words. The head takes 48
         // bytes: 24 up to the creator and 24 for the creator itself.
         std::vector<char> ff(static_cast<std::size_t>(st.st_size) - kHead, '\xff');
         bool ok = pwrite(fd, ff.data(), ff.size(), kHead) == static_cast<ssize_t>(ff.size());
         close(fd);
         return ok;
       }},
      {"0xFF in the first word after the head",
       [](const std::string &file) {
         int fd = open(file.c_str(), O_RDWR);
         bool ok = fd >= 0 && pwrite(fd, "\xff\xff\xff\xff", 4, 48) == 4;
         if (fd >= 0) close(fd);
         return ok;
       }},
      {"cut to 0 bytes", [](const std::string &file) { return truncate(file.c_str(), 0) == 0; }},
  };
  struct Object {
    const char *name;
    // Returns 0 when it got through its calls, 1 when the set-up failed and 2 when the file could
    // not be spoiled. What the calls return after the spoiling is ignored: any code will do as
    // long as they return.
    int (*use)(const Spoil &spoil, const char *name);
  };
  const Object objects[] = {
      {"\\SEM32\\T\\BROKENMUTEX",
       [](const Spoil &spoil, const char *name) {
         HMTX m = 0, other = 0;
         if (DosCreateMutexSem(name, &m, 0, 0) != NO_ERROR ||
             DosOpenMutexSem(name, &other) != NO_ERROR)
           return 1;
         // Held while it is spoiled: its owner gives it back after.
         if (DosRequestMutexSem(m, 0) != NO_ERROR) return 1;
         if (!spoil.spoil(harness::object_file(name))) return 2;
         (void)DosReleaseMutexSem(m);
         // Another thread tries first, so the spoiled lock is met by one that never owned it
         // before the former owner requests it again.
         std::thread([&] { (void)DosRequestMutexSem(other, 200); }).join();
         for (int i = 0; i < 3; ++i) {
           (void)DosRequestMutexSem(other, 200);
           (void)DosReleaseMutexSem(other);
         }
         (void)DosCloseMutexSem(other);
         (void)DosCloseMutexSem(m);
         return 0;
       }},
      {"\\SEM32\\T\\BROKENEVENT",
       [](const Spoil &spoil, const char *name) {
         HEV e = 0, other = 0;
         if (DosCreateEventSem(name, &e, 0, 0) != NO_ERROR ||
             DosOpenEventSem(name, &other) != NO_ERROR)
           return 1;
         if (!spoil.spoil(harness::object_file(name))) return 2;
         ULONG count = 0;
         uint64_t posts = 0;
         OS2PROCESS pid{};
         (void)DosPostEventSem(other);
         (void)DosWaitEventSem(other, 200);
         (void)DosResetEventSem(e, &count);
         (void)DosWaitEventSem(e, 200);
         (void)os2_event_posts(e, &posts);
         (void)os2_event_poster(e, posts, &pid);
         (void)DosCloseEventSem(other);
         (void)DosCloseEventSem(e);
         return 0;
       }},
      {"\\SHAREMEM\\T\\BROKENBLOCK",
       [](const Spoil &spoil, const char *name) {
         PVOID a = nullptr, b = nullptr;
         if (DosAllocSharedMem(&a, name, 10000, kFlags) != NO_ERROR ||
             DosGetNamedSharedMem(&b, name, PAG_READ | PAG_WRITE) != NO_ERROR)
           return 1;
         if (!spoil.spoil(harness::object_file(name))) return 2;
         ULONG size = 0, flags = 0;
         if (DosQueryMem(b, &size, &flags) == NO_ERROR) {
           volatile const char *p = static_cast<const char *>(b);
           // The volatile read keeps the compiler from dropping the loop. A step of 512 bytes is
           // smaller than a page, so each page of the block is touched and a missing one would
           // raise SIGBUS.
           for (ULONG i = 0; i < size; i += 512) (void)p[i];
         }
         PVOID c = nullptr;
         if (DosGetNamedSharedMem(&c, name, PAG_READ | PAG_WRITE) == NO_ERROR) (void)DosFreeMem(c);
         (void)DosFreeMem(b);
         (void)DosFreeMem(a);
         return 0;
       }},
  };
  for (const Spoil &spoil : spoils) {
    for (const Object &object : objects) {
      // Each pairing of damage and object runs in a child of its own, so a crash or the alarm ends
      // that child alone and the remaining pairings still run.
      int status = in_child([&] {
        alarm(10);
        (void)os2_remove_object(object.name);
        return object.use(spoil, object.name);
      });
      EXPECT_EQ(status, 0) << object.name << ", " << spoil.what
                           << ": 128 + a signal means it crashed or hung";
      (void)os2_remove_object(object.name);
    }
  }
}

// A process of the same user grows a block's file to a huge sparse size, a
// holder maps all of it, then the file is cut: reading the block still
// gives zeros past the cut, however little memory could back the mapping.
TEST_F(Layer, BlockGrownHugeThenCutReadsAsZeros) {
  constexpr PCSZ kName = "\\SHAREMEM\\T\\GROWNBLOCK";
  // 2^40 bytes, 1 TiB. Growing the file by truncate allocates no storage for the added range.
  constexpr off_t kHuge = off_t{1} << 40;
  int status = in_child([&] {
    alarm(10);
    (void)os2_remove_object(kName);
    PVOID a = nullptr, b = nullptr;
    if (DosAllocSharedMem(&a, kName, 10000, PAG_COMMIT | PAG_READ | PAG_WRITE) != NO_ERROR)
      return 1;
    std::string file = harness::object_file(kName);
    if (truncate(file.c_str(), kHuge) != 0) return 2;
    // Mapped while the file is huge, whereas `a` was mapped at its original size. The cut that
    // follows leaves both mappings without a file behind them.
    if (DosGetNamedSharedMem(&b, kName, PAG_READ | PAG_WRITE) != NO_ERROR) return 3;
    if (truncate(file.c_str(), 0) != 0) return 4;
    ULONG size = 0, flags = 0;
    if (DosQueryMem(b, &size, &flags) != NO_ERROR || size < 10000) return 5;
    volatile const char *p = static_cast<const char *>(b);
    // The first byte, the last byte that was asked for, one at 1 MiB that only the grown file had,
    // and the last byte of the reported size.
    for (ULONG at : {ULONG{0}, ULONG{9999}, ULONG{1} << 20, size - 1})
      if (p[at] != 0) return 6;
    (void)DosFreeMem(b);
    (void)DosFreeMem(a);
    return 0;
  });
  EXPECT_EQ(status, 0) << "128 + a signal means it crashed or hung";
  (void)os2_remove_object(kName);
}

// The objects' directory: the session's runtime directory when it is set and
// private, else one of ours under /dev/shm; anything else is refused.
TEST_F(Layer, ObjectsLiveInADirectoryOfTheirUserAlone) {
  char base[] = "/tmp/tellwick-dirs-XXXXXX";
  ASSERT_NE(mkdtemp(base), nullptr);
  std::string b = base;
  ASSERT_EQ(mkdir((b + "/private").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((b + "/open").c_str(), 0755), 0);
  ASSERT_EQ(symlink((b + "/private").c_str(), (b + "/link").c_str()), 0);
  struct Case {
    std::string runtime;
    const char *problem;  // null: usable
  };
  const Case cases[] = {
      {b + "/private", nullptr},
      {b + "/open", "is open to other users"},
      {b + "/link", "is a symbolic link"},
      {b + "/missing", "cannot be reached"},
      {"relative/dir", "is not an absolute path"},
  };
  const char *saved = std::getenv("XDG_RUNTIME_DIR");
  // Copied because the setenv calls below may invalidate the pointer getenv returned. Afterwards
  // `saved` serves only to tell whether the variable was set at all.
  std::string restore = saved != nullptr ? saved : "";
  for (const Case &c : cases) {
    setenv("XDG_RUNTIME_DIR", c.runtime.c_str(), 1);
    char out[4096];
    int rc = os2_object_dir(out, sizeof out);
    HEV e = 0;
    APIRET made = DosCreateEventSem("\\SEM32\\T\\PLACED", &e, 0, 0);
    if (c.problem == nullptr) {
      EXPECT_EQ(rc, 0) << out;
      EXPECT_EQ(std::string(out), c.runtime);
      ASSERT_EQ(made, NO_ERROR);
      struct stat st;
      EXPECT_EQ(stat(harness::object_file("\\SEM32\\T\\PLACED").c_str(), &st), 0);
      // rfind with position 0 can match only at the start, so this checks that the path begins
      // with the runtime directory.
      EXPECT_EQ(harness::object_file("\\SEM32\\T\\PLACED").rfind(c.runtime + "/tellwick-", 0), 0u);
      DosCloseEventSem(e);
    } else {
      EXPECT_EQ(rc, -1) << c.runtime;
      EXPECT_NE(std::string(out).find(c.problem), std::string::npos) << out;
      // A refused directory shows differently in the two calls: creating is denied, while opening
      // reports the semaphore as missing.
      EXPECT_EQ(made, ERROR_ACCESS_DENIED) << c.runtime;
      EXPECT_EQ(DosOpenEventSem("\\SEM32\\T\\PLACED", &e), ERROR_SEM_NOT_FOUND) << c.runtime;
    }
  }
  if (saved != nullptr)
    setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
  // Innermost first, since rmdir takes only empty directories. The event created in "private" is
  // gone because its creating handle was closed.
  unlink((b + "/link").c_str());
  rmdir((b + "/open").c_str());
  rmdir((b + "/private").c_str());
  rmdir(base);

  // Without a runtime directory: /dev/shm/tellwick-UID, made private, and
  // refused when someone else has taken or opened that name. Run as users
  // of their own so that our own directory stays as it is.
  if (geteuid() != 0) GTEST_SKIP() << "the rest needs root to act as other users";
  // `prepare` runs as root and puts in place what the user will find under the directory's name;
  // `problem` is the text expected in the refusal, or null when the directory should be made.
  struct Fallback {
    void (*prepare)(const std::string &dir, uid_t uid);
    const char *problem;
  };
  const Fallback fallbacks[] = {
      {[](const std::string &, uid_t) {}, nullptr},
      {[](const std::string &dir, uid_t) {
         (void)!(mkdir(dir.c_str(), 0700) || chown(dir.c_str(), 65534, 65534));
       },
       "belongs to another user"},
      {[](const std::string &dir, uid_t) { (void)!symlink("/tmp", dir.c_str()); },
       "is a symbolic link"},
      {[](const std::string &dir, uid_t uid) {
         (void)!(mkdir(dir.c_str(), 0700) || chown(dir.c_str(), uid, uid) ||
                 chmod(dir.c_str(), 0733));
       },
       "is open to other users"},
  };
  // Users of this test process alone, far above any real account: copies of
  // the test run side by side would share the directories of fixed ones.
  uid_t uid = 0x40000000u + static_cast<uid_t>(getpid()) * 4;
  for (const Fallback &f : fallbacks) {
    // The four cases use offsets 1 to 4 from the base. Bases of neighbouring pids lie 4 apart, so
    // the ranges of two running copies do not overlap.
    ++uid;
    std::string dir = "/dev/shm/tellwick-" + std::to_string(uid);
    // Together these clear a leftover link or an empty directory; the one that does not apply
    // simply fails.
    unlink(dir.c_str());
    rmdir(dir.c_str());
    f.prepare(dir, uid);
    int status = in_child([&] {
      unsetenv("XDG_RUNTIME_DIR");
      // The group goes first: once setuid has given up root, the process may no longer change its
      // group.
      if (setgid(uid) != 0 || setuid(uid) != 0) return 10;
      char out[4096];
      int rc = os2_object_dir(out, sizeof out);
      if (f.problem == nullptr) {
        struct stat st;
        // lstat looks at the name itself, so a link to a suitable directory would not pass the
        // checks that follow.
        if (rc != 0 || std::string(out) != dir || lstat(dir.c_str(), &st) != 0) return 1;
        return S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 0777) == 0700 ? 0 : 2;
      }
      if (rc != -1) return 3;
      return std::string(out).find(dir + ", " + f.problem) != std::string::npos ? 0 : 4;
    });
    EXPECT_EQ(status, 0) << f.problem;
    unlink(dir.c_str());
    rmdir(dir.c_str());
  }
}

TEST(Modules, NoPresentationManagerHere) {
  // Room for three letters and the NUL, so "PMWIN" has to come back cut to "PMW".
  char failed[4] = "xxx";
  HMODULE m = 99;
  EXPECT_EQ(DosLoadModule(failed, sizeof failed, "PMWIN", &m), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(m, 0u);
  EXPECT_STREQ(failed, "PMW");
  // Starts as a real function so that the null checked below must have been stored by the failing
  // lookup.
  PFN f = reinterpret_cast<PFN>(&std::abort);
  EXPECT_EQ(DosQueryProcAddr(1, 763, nullptr, &f), ERROR_INVALID_HANDLE);
  EXPECT_EQ(f, nullptr);
  PIB *pib = nullptr;
  TIB *tib = nullptr;
  ASSERT_EQ(DosGetInfoBlocks(&tib, &pib), NO_ERROR);
  EXPECT_EQ(pib->pib_ulpid, static_cast<ULONG>(getpid()));
}

}  // namespace
