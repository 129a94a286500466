// The clipboard exchange with tellwick-clipd on the real layer: texts
// there and back, the objects' lifecycle, the command line, the desktop's
// clipboard tool, and many clients at once.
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

// A stand-in for the desktop's clipboard tool: `script` as xclip in a
// directory of its own, gone with the object.
class DesktopTool {
 public:
  // mkdtemp writes the directory's real name over the X's, so the template has to be a writable
  // array. A failure aborts because gtest's ASSERT macros cannot be used in a constructor.
  explicit DesktopTool(const char *script) {
    char dir[] = "/tmp/tellwick-clipd-XXXXXX";
    if (mkdtemp(dir) == nullptr) std::abort();
    dir_ = dir;
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before it is made executable and run.
    std::ofstream(path("xclip")) << script;
    chmod(path("xclip").c_str(), 0700);
  }
  ~DesktopTool() { std::filesystem::remove_all(dir_); }
  // A copy would hold the same directory, and the first of the two to go would delete it under the
  // other.
  DesktopTool(const DesktopTool &) = delete;
  DesktopTool &operator=(const DesktopTool &) = delete;

  std::string path(const char *name) const { return dir_ + "/" + name; }
  // The server's PATH, the tool first.
  std::string path_setting() const { return "PATH=" + dir_ + ":/usr/bin:/bin"; }

 private:
  std::string dir_;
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
  // A put that failed would leave the text of the case before in place, so the test stops there
  // instead of comparing a stale text.
  for (const Case &c : cases) {
    ASSERT_EQ(clip_put(c.put), 0) << c.put;
    EXPECT_EQ(get_text(), c.got) << c.put;
  }
  // A long text passes whole.
  std::string big(100000, 'z');
  // It has no line feed, so its first line is all 100000 characters.
  ASSERT_EQ(clip_put(big.c_str()), 0);
  EXPECT_EQ(get_text(), big);
}

TEST_F(WithServer, ObjectsAreOwnerOnlyAndGoneAfterTheServerEnds) {
  for (PCSZ name : {kSync, kGet, kPut, kEnd}) {
    std::string file = harness::object_file(name);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
    // The mask drops the file type bits; what remains must be exactly read and write for the
    // owner.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
    EXPECT_EQ(st.st_uid, geteuid());
  }
  ASSERT_EQ(clip_put("x"), 0);
  EXPECT_EQ(server->stop(), 0);
  for (PCSZ name : kNames) EXPECT_FALSE(name_exists(name)) << name;
  EXPECT_EQ(clip_get(), nullptr);
  // A new server under the same scope must come up, which shows that nothing the ended one left
  // blocks the names.
  server = std::make_unique<harness::Server>(scope);
  ASSERT_TRUE(server->wait_ready());
}

TEST_F(WithServer, SecondServerOfTheSameUserIsRefused) {
  // The refused server must exit without touching the objects of the first, which the exchange
  // below then proves.
  harness::Server second(scope);
  EXPECT_EQ(second.wait_exit(), 1);
  ASSERT_EQ(clip_put("still served"), 0);
  EXPECT_EQ(get_text(), "still served");
}

TEST(ClipNoServer, FailsAtOnce) {
  // No server is started for this scope, so both calls below must find nothing.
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
  // The limit is 100 ms: a client that waited for a server to turn up would overrun it.
  EXPECT_LT(us(get_time), 100000);
  EXPECT_LT(us(put_time), 100000);
  std::printf("no server: clip_get %lld us, clip_put %lld us\n",
              static_cast<long long>(us(get_time)), static_cast<long long>(us(put_time)));
}

TEST(ClipServer, HelpAndBadArguments) {
  std::string cmd = harness::server_path() + " --help";
  FILE *p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  EXPECT_EQ(pclose(p), 0);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(out.rfind("NAME\n    tellwick-clipd - ", 0), 0u) << out;
  for (const char *section : {"SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS"})
    EXPECT_NE(out.find(std::string("\n") + section + "\n"), std::string::npos) << section;
  for (const char *bad : {" --bogus", " --scope", " --scope=a/b"}) {
    std::string c = harness::server_path() + bad + " 2>/dev/null";
    int st = std::system(c.c_str());
    // system() returns a wait status, not the exit code: exit 2 arrives as 512 and has to be
    // unpacked. A shell that could not run the server would give 127 and fail here.
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 2) << bad;
  }
}

// A stand-in desktop clipboard tool on PATH: the server reads and writes the
// desktop's clipboard through it.
TEST(ClipServer, UsesTheDesktopClipboardTool) {
  // "$*" joins the arguments, so -out or -in is found at any place among them. The store's path
  // reaches the script through the environment it inherits from the server.
  const DesktopTool tool(
      "#!/bin/sh\n"
      "case \"$*\" in\n"
      "  *-out*) cat \"$FAKE_STORE\" ;;\n"
      "  *-in*) cat > \"$FAKE_STORE\" ;;\n"
      "  *) exit 3 ;;\n"
      "esac\n");
  const std::string store = tool.path("store");
  std::string scope = harness::unique_scope("tool");
  // The script never looks at DISPLAY, so no such display has to exist.
  harness::Server server(scope, {"DISPLAY=:99", "FAKE_STORE=" + store, tool.path_setting()});
  ASSERT_TRUE(server.wait_ready());
  // The store is read straight after this, with no wait: the put must not return before the tool
  // has written the text. Both lines must arrive, since the cut to the first line belongs to the
  // get.
  ASSERT_EQ(clip_put("to the desktop\nline two"), 0);
  std::ifstream in(store);
  std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(stored, "to the desktop\nline two");
  {
    // Opening truncates the old text, and the inner scope closes the file before the get makes the
    // tool read it.
    std::ofstream f(store);
    f << "from the desktop\nmore";
  }
  EXPECT_EQ(get_text(), "from the desktop");
  EXPECT_EQ(server.stop(), 0);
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
  // Reset before the request is posted: a post left from the put above would end the wait below at
  // once, before the answer is there.
  DosResetEventSem(end, nullptr);
  DosPostEventSem(get);
  ASSERT_EQ(DosWaitEventSem(end, 5000), NO_ERROR);
  kill(server->pid(), SIGTERM);
  // Gives a server that ends too early the time to do so; its block would then be gone when it is
  // opened below.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  PVOID block = nullptr;
  ASSERT_EQ(DosGetNamedSharedMem(&block, kData, PAG_READ | PAG_WRITE), NO_ERROR);
  EXPECT_STREQ(static_cast<const char *>(block) + kTextOffset, "kept to the end");
  DosFreeMem(block);
  // The second post tells the server that the block has been read. The mutex is released only
  // after it, so that no other client starts while this exchange is open.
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

// A desktop tool that hangs is ended after its time with what it started.
TEST(ClipServer, HangingToolIsEndedWithItsChildren) {
  // The script notes its background child's process id before it hangs. Ending only the shell
  // would leave that child running.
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
  // Stays 0 if the file is missing or empty, and the check below then stops the test: kill() with
  // 0 would signal the test's own process group.
  pid_t sleeper = 0;
  {
    std::ifstream in(child);
    in >> sleeper;
  }
  ASSERT_GT(sleeper, 0);
  // The child may take a moment to disappear after the put returns, so it is polled for up to 2 s.
  auto end = Clock::now() + std::chrono::seconds(2);
  while (os2_process_running(static_cast<PID>(sleeper)) && Clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(os2_process_running(static_cast<PID>(sleeper))) << "the tool's child still runs";
  kill(sleeper, SIGKILL);
  EXPECT_EQ(server.stop(), 0);
}

TEST_F(WithServer, EightClientsOfTwoHundredExchangesEach) {
  ASSERT_EQ(clip_put("seed"), 0);
  auto start = Clock::now();
  std::vector<pid_t> pids;
  for (int i = 0; i < 8; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child must not come back from here: it would go on with the loop and fork clients of its
    // own.
    if (pid == 0) client(i, 200);
    pids.push_back(pid);
  }
  // The limit of 120 s turns a deadlock into a failure instead of a test that never ends.
  EXPECT_TRUE(wait_all(pids, 120)) << "a client failed or the exchanges deadlocked";
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  std::printf("8 clients x 200 exchanges: %lld ms\n", static_cast<long long>(ms));
  // Which client put last is not known, so the text is checked only for being one complete put.
  EXPECT_TRUE(whole(get_text()));
}

}  // namespace
