// The clipboard exchange on the real layer: against tellwick-clipd for the
// data, the lifecycle of the server, and against a server stand-in in the
// test for the exact data block.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "desktop/clip_protocol_internal.h"
#include "desktop/clipd/os2_server.h"
#include "desktop/desktop.h"
#include "desktop/os2/os2.h"
#include "desktop/os2/os2_seam.h"
#include "desktop/testing/clip_block.h"
#include "desktop/testing/clipd_harness.h"

namespace {

using Clock = std::chrono::steady_clock;

using namespace clip_protocol;

std::string get_text() {
  char *t = clip_get();
  if (t == nullptr) return "(null)";
  std::string s = t;
  std::free(t);
  return s;
}

// A stand-in for the desktop's clipboard tool: `script` as xclip in a
// directory of its own, gone with the object.
class DesktopTool {
 public:
  explicit DesktopTool(const char *script) {
    char dir[] = "/tmp/tellwick-clipd-XXXXXX";
    if (mkdtemp(dir) == nullptr) std::abort();
    dir_ = dir;
    std::ofstream(path("xclip")) << script;
    chmod(path("xclip").c_str(), 0700);
  }
  ~DesktopTool() { std::filesystem::remove_all(dir_); }
  DesktopTool(const DesktopTool &) = delete;
  DesktopTool &operator=(const DesktopTool &) = delete;

  std::string path(const char *name) const { return dir_ + "/" + name; }
  // The server's PATH, the tool first.
  std::string path_setting() const { return "PATH=" + dir_ + ":/usr/bin:/bin"; }

 private:
  std::string dir_;
};

bool name_exists(PCSZ name) {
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

TEST_F(WithServer, RoundTripsGiveTheFirstLine) {
  struct Case {
    const char *put;
    const char *got;
  };
  const Case cases[] = {
      {"plain text", "plain text"},
      {"first line\nsecond line\nthird", "first line"},
      {"dos line\r\nnext", "dos line"},
      {"\nbegins with a line feed", ""},
      {"\r\nbegins with a return", ""},
      {"", ""},
      {"tab\tand spaces  ", "tab\tand spaces  "},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(clip_put(c.put), 0) << c.put;
    EXPECT_EQ(get_text(), c.got) << c.put;
  }
  // A long text passes whole.
  std::string big(100000, 'z');
  ASSERT_EQ(clip_put(big.c_str()), 0);
  EXPECT_EQ(get_text(), big);
}

TEST_F(WithServer, ObjectsAreOwnerOnlyAndGoneAfterTheServerEnds) {
  for (PCSZ name : {kSync, kGet, kPut, kEnd}) {
    std::string file = harness::object_file(name);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    EXPECT_EQ(st.st_uid, geteuid());
  }
  ASSERT_EQ(clip_put("x"), 0);
  EXPECT_EQ(server->stop(), 0);
  for (PCSZ name : kNames) EXPECT_FALSE(name_exists(name)) << name;
  EXPECT_EQ(clip_get(), nullptr);
  server = std::make_unique<harness::Server>(scope);
  ASSERT_TRUE(server->wait_ready());
}

TEST_F(WithServer, SecondServerOfTheSameUserIsRefused) {
  harness::Server second(scope);
  EXPECT_EQ(second.wait_exit(), 1);
  ASSERT_EQ(clip_put("still served"), 0);
  EXPECT_EQ(get_text(), "still served");
}

TEST(ClipNoServer, FailsAtOnce) {
  harness::unique_scope("none");
  auto start = Clock::now();
  char *got = clip_get();
  auto get_time = Clock::now() - start;
  start = Clock::now();
  int put = clip_put("text");
  auto put_time = Clock::now() - start;
  EXPECT_EQ(got, nullptr);
  EXPECT_NE(put, 0);
  EXPECT_EQ(put, ERROR_SEM_NOT_FOUND);
  auto us = [](auto d) { return std::chrono::duration_cast<std::chrono::microseconds>(d).count(); };
  EXPECT_LT(us(get_time), 100000);
  EXPECT_LT(us(put_time), 100000);
  std::printf("no server: clip_get %lld us, clip_put %lld us\n",
              static_cast<long long>(us(get_time)), static_cast<long long>(us(put_time)));
}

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

TEST(ClipServer, HelpAndBadArguments) {
  std::string cmd = harness::server_path() + " --help";
  FILE *p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  EXPECT_EQ(pclose(p), 0);
  EXPECT_EQ(out.rfind("NAME\n    tellwick-clipd - ", 0), 0u) << out;
  for (const char *section : {"SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS"})
    EXPECT_NE(out.find(std::string("\n") + section + "\n"), std::string::npos) << section;
  for (const char *bad : {" --bogus", " --scope", " --scope=a/b"}) {
    std::string c = harness::server_path() + bad + " 2>/dev/null";
    int st = std::system(c.c_str());
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 2) << bad;
  }
}

// A stand-in desktop clipboard tool on PATH: the server reads and writes the
// desktop's clipboard through it.
TEST(ClipServer, UsesTheDesktopClipboardTool) {
  const DesktopTool tool(
      "#!/bin/sh\n"
      "case \"$*\" in\n"
      "  *-out*) cat \"$FAKE_STORE\" ;;\n"
      "  *-in*) cat > \"$FAKE_STORE\" ;;\n"
      "  *) exit 3 ;;\n"
      "esac\n");
  const std::string store = tool.path("store");
  std::string scope = harness::unique_scope("tool");
  harness::Server server(scope, {"DISPLAY=:99", "FAKE_STORE=" + store, tool.path_setting()});
  ASSERT_TRUE(server.wait_ready());
  ASSERT_EQ(clip_put("to the desktop\nline two"), 0);
  std::ifstream in(store);
  std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(stored, "to the desktop\nline two");
  {
    std::ofstream f(store);
    f << "from the desktop\nmore";
  }
  EXPECT_EQ(get_text(), "from the desktop");
  EXPECT_EQ(server.stop(), 0);
}

// ---- the data block, seen by a server stand-in in the test -----------------

// Serves one exchange of the given kind on the test's own semaphores and
// hands the block it saw (for a put) or creates `answer` (for a get).
class StandIn {
 public:
  StandIn() {
    EXPECT_EQ(DosCreateMutexSem(kSync, &sync_, 0, 0), NO_ERROR);
    EXPECT_EQ(DosCreateEventSem(kGet, &get_, 0, 0), NO_ERROR);
    EXPECT_EQ(DosCreateEventSem(kPut, &put_, 0, 0), NO_ERROR);
    EXPECT_EQ(DosCreateEventSem(kEnd, &end_, 0, 0), NO_ERROR);
  }
  ~StandIn() {
    DosCloseEventSem(end_);
    DosCloseEventSem(put_);
    DosCloseEventSem(get_);
    DosCloseMutexSem(sync_);
  }

  // One put: returns the bytes of the client's block (empty when none).
  std::thread serve_put(std::vector<char> *seen) {
    return std::thread([this, seen] {
      ULONG n = 0;
      EXPECT_EQ(DosWaitEventSem(put_, 10000), NO_ERROR);
      DosResetEventSem(put_, &n);
      PVOID b = nullptr;
      if (DosGetNamedSharedMem(&b, kData, PAG_READ | PAG_WRITE) == NO_ERROR) {
        ULONG size = 0, flags = 0;
        DosQueryMem(b, &size, &flags);
        seen->assign(static_cast<char *>(b), static_cast<char *>(b) + size);
        DosFreeMem(b);
      }
      DosPostEventSem(end_);
      EXPECT_EQ(DosWaitEventSem(put_, 10000), NO_ERROR);
      DosResetEventSem(put_, &n);  // the client's second post is spent
    });
  }

  // One get answered with a block of exactly these bytes.
  std::thread serve_get(std::vector<char> bytes) {
    return std::thread([this, bytes] {
      ULONG n = 0;
      EXPECT_EQ(DosWaitEventSem(get_, 10000), NO_ERROR);
      DosResetEventSem(get_, &n);
      PVOID b = nullptr;
      EXPECT_EQ(DosAllocSharedMem(&b, kData, static_cast<ULONG>(bytes.size()),
                                  PAG_COMMIT | PAG_READ | PAG_WRITE),
                NO_ERROR);
      std::copy(bytes.begin(), bytes.end(), static_cast<char *>(b));
      DosPostEventSem(end_);
      EXPECT_EQ(DosWaitEventSem(get_, 10000), NO_ERROR);
      DosResetEventSem(get_, &n);  // the client's second post is spent
      DosFreeMem(b);
    });
  }

 private:
  HMTX sync_ = 0;
  HEV get_ = 0, put_ = 0, end_ = 0;
};

TEST(ClipBlock, PutWritesLengthAndTextAsGiven) {
  harness::unique_scope("block");
  StandIn server;
  for (const std::string text : {"", "two\r\nlines\n", "x"}) {
    std::vector<char> seen;
    std::thread t = server.serve_put(&seen);
    EXPECT_EQ(clip_put(text.c_str()), 0);
    t.join();
    EXPECT_EQ(seen, block_of(text)) << text;
    EXPECT_EQ(seen.size(), clip_protocol::block_size(text.size()));
  }
  EXPECT_FALSE(name_exists(kData));
}

TEST(ClipBlock, GetReadsNoFurtherThanTheBlock) {
  harness::unique_scope("bound");
  StandIn server;
  // No NUL anywhere and a length that claims more: the copy ends with the
  // block. Sizes around a page make a read past the mapping fault.
  for (std::size_t size :
       {std::size_t{4}, std::size_t{7}, std::size_t{4000}, std::size_t{4096 * 2}}) {
    std::vector<char> bytes(size, 'q');
    bytes[0] = '\xff';
    bytes[1] = '\xff';
    bytes[2] = '\xff';
    bytes[3] = '\x7f';
    std::thread t = server.serve_get(bytes);
    std::string got = get_text();
    t.join();
    EXPECT_EQ(got, std::string(size - 4, 'q')) << size;
  }
}

// ---- many clients ------------------------------------------------------------

// Texts that show any cut or mix: "<client>:<round>:" and a body whose
// length and letter follow from both.
std::string text_for(int client, int round) {
  std::string head = std::to_string(client) + ":" + std::to_string(round) + ":";
  std::size_t n = static_cast<std::size_t>((client * 37 + round * 11) % 300 + 1);
  return head + std::string(n, static_cast<char>('a' + (client + round) % 26));
}

bool whole(const std::string &s) {
  if (s == "seed") return true;
  int client = -1, round = -1;
  char colon = 0;
  if (std::sscanf(s.c_str(), "%d:%d%c", &client, &round, &colon) != 3 || colon != ':') return false;
  return client >= 0 && round >= 0 && s == text_for(client, round);
}

// Runs `rounds` exchanges (a put, then a get) and exits 0 when every get was
// whole, 1 otherwise.
[[noreturn]] void client(int id, int rounds) {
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
bool wait_all(std::vector<pid_t> &pids, double seconds) {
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

TEST_F(WithServer, EightClientsOfTwoHundredExchangesEach) {
  ASSERT_EQ(clip_put("seed"), 0);
  auto start = Clock::now();
  std::vector<pid_t> pids;
  for (int i = 0; i < 8; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) client(i, 200);
    pids.push_back(pid);
  }
  EXPECT_TRUE(wait_all(pids, 120)) << "a client failed or the exchanges deadlocked";
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  std::printf("8 clients x 200 exchanges: %lld ms\n", static_cast<long long>(ms));
  EXPECT_TRUE(whole(get_text()));
}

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

// True when every thread of `pid` waits in one of the calls the server waits
// in between its steps (never inside a lock of the layer's objects).
bool idle(pid_t pid) {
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
bool stop_idle(pid_t pid) {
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

// ---- a server that ends, objects that are broken, tools that hang ------------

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

// A get that has its answer when the server is told to end still reads its
// text: the server ends only after that client's last post.
TEST_F(WithServer, AnsweredGetIsReadToTheEndWhenTheServerStops) {
  ASSERT_EQ(clip_put("kept to the end"), 0);
  HMTX sync = 0;
  HEV get = 0, end = 0;
  ASSERT_EQ(DosOpenMutexSem(kSync, &sync), NO_ERROR);
  ASSERT_EQ(DosOpenEventSem(kGet, &get), NO_ERROR);
  ASSERT_EQ(DosOpenEventSem(kEnd, &end), NO_ERROR);
  ASSERT_EQ(DosRequestMutexSem(sync, 5000), NO_ERROR);
  DosResetEventSem(end, nullptr);
  DosPostEventSem(get);
  ASSERT_EQ(DosWaitEventSem(end, 5000), NO_ERROR);
  kill(server->pid(), SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  PVOID block = nullptr;
  ASSERT_EQ(DosGetNamedSharedMem(&block, kData, PAG_READ | PAG_WRITE), NO_ERROR);
  EXPECT_STREQ(static_cast<const char *>(block) + kTextOffset, "kept to the end");
  DosFreeMem(block);
  DosPostEventSem(get);
  DosReleaseMutexSem(sync);
  DosCloseEventSem(get);
  DosCloseEventSem(end);
  DosCloseMutexSem(sync);
  EXPECT_EQ(server->wait_exit(), 0);
  for (PCSZ name : kNames) EXPECT_FALSE(name_exists(name)) << name;
  server = std::make_unique<harness::Server>(scope);
  ASSERT_TRUE(server->wait_ready());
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

// A desktop tool that hangs is ended after its time with what it started.
TEST(ClipServer, HangingToolIsEndedWithItsChildren) {
  const DesktopTool tool(
      "#!/bin/sh\n"
      "sleep 300 &\n"
      "echo $! > \"$CHILD_FILE\"\n"
      "sleep 300\n");
  const std::string child = tool.path("child");
  std::string scope = harness::unique_scope("hang");
  harness::Server server(scope, {"DISPLAY=:99", "CHILD_FILE=" + child, tool.path_setting()});
  ASSERT_TRUE(server.wait_ready());
  // The tool gets a few seconds; the text stays with the server meanwhile.
  ASSERT_EQ(clip_put("kept"), 0);
  pid_t sleeper = 0;
  {
    std::ifstream in(child);
    in >> sleeper;
  }
  ASSERT_GT(sleeper, 0);
  auto end = Clock::now() + std::chrono::seconds(2);
  while (os2_process_running(static_cast<PID>(sleeper)) && Clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(os2_process_running(static_cast<PID>(sleeper))) << "the tool's child still runs";
  kill(sleeper, SIGKILL);
  EXPECT_EQ(server.stop(), 0);
}

// ---- names another user would take --------------------------------------------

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
