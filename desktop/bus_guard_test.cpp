// The layer's bus-error guard beside the terminal session, which takes bus
// errors too: whichever of the two takes SIGBUS first, a cut object of the
// layer reads as zeros and nothing else happens, and any other bus error
// (a fault, or the signal sent with kill) ends the program by SIGBUS with
// the terminal put back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "desktop/clipd/os2_server.h"
#include "desktop/os2/os2.h"
#include "desktop/testing/clipd_harness.h"
#include "term/term.h"

namespace {

constexpr PCSZ kBlock = "\\SHAREMEM\\T\\BUSGUARD";
constexpr ULONG kBlockSize = 10000;
constexpr char kClear[] = "\x1b[0m\x1b[2J";

struct Ending {
  int status = 0;
  std::string output;
  bool modes_back = false;
  bool hung = false;  // killed after it had not ended in 20 s
};

enum class First { layer, session };

// A block of the layer, mapped: from here on the layer holds its guard.
volatile char *map_block() {
  PVOID b = nullptr;
  if (DosAllocSharedMem(&b, kBlock, kBlockSize, PAG_COMMIT | PAG_READ | PAG_WRITE) != NO_ERROR)
    _exit(90);
  return static_cast<volatile char *>(b);
}

// Runs `fault` in a child with a session on a pseudo-terminal of its own
// and a block of the layer, mapped before or after the session started.
Ending run(First first, int (*fault)(volatile char *block)) {
  harness::unique_scope("bus");
  int master = -1, slave = -1;
  winsize ws{};
  ws.ws_row = 24;
  ws.ws_col = 80;
  if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) std::abort();
  termios found{};
  tcgetattr(slave, &found);
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    dup2(slave, 0);
    dup2(slave, 1);
    // The sanitizer runtime's own handler would take the fault.
    signal(SIGBUS, SIG_DFL);
    setenv("TERM", "xterm", 1);
    term_describe();
    volatile char *block = nullptr;
    if (first == First::layer) block = map_block();
    term_start(1);
    if (first == First::session) block = map_block();
    _exit(fault(block));
  }
  Ending e;
  char buf[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      e.hung = true;
    }
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      const ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) e.output.append(buf, static_cast<std::size_t>(n));
      if (n > 0) continue;
    }
    if (waitpid(pid, &e.status, WNOHANG) == pid) break;
  }
  fcntl(master, F_SETFL, O_NONBLOCK);
  for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;)
    e.output.append(buf, static_cast<std::size_t>(n));
  termios now{};
  tcgetattr(slave, &now);
  e.modes_back = now.c_lflag == found.c_lflag && now.c_iflag == found.c_iflag;
  close(master);
  close(slave);
  (void)os2_remove_object(kBlock);
  return e;
}

// A bus error of the program's own: a mapping of a file that is cut.
int own_bus_error(volatile char *) {
  char path[] = "/tmp/tellwick-bus-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0 || ftruncate(fd, 8192) != 0) return 91;
  unlink(path);
  void *map = mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED || ftruncate(fd, 0) != 0) return 92;
  return static_cast<volatile char *>(map)[4096] == 0 ? 93 : 94;
}

int sent_bus_error(volatile char *) {
  kill(getpid(), SIGBUS);
  return 95;
}

const char *order(First first) { return first == First::layer ? "layer first" : "session first"; }

TEST(BusGuard, ABusErrorNotTheLayersEndsTheProgramWithTheTerminalBack) {
  struct Case {
    const char *what;
    int (*fault)(volatile char *);
  };
  for (const Case &c :
       {Case{"a fault on a cut file", own_bus_error}, Case{"SIGBUS sent", sent_bus_error}}) {
    for (First first : {First::layer, First::session}) {
      SCOPED_TRACE(std::string(c.what) + ", " + order(first));
      const Ending e = run(first, c.fault);
      if (e.hung) {
        ADD_FAILURE() << "it did not end";
        continue;
      }
      EXPECT_TRUE(WIFSIGNALED(e.status))
          << (WIFEXITED(e.status) ? "exit " + std::to_string(WEXITSTATUS(e.status)) : "");
      EXPECT_EQ(WTERMSIG(e.status), SIGBUS);
      EXPECT_TRUE(e.modes_back);
      ASSERT_GE(e.output.size(), sizeof kClear - 1);
      EXPECT_EQ(e.output.substr(e.output.size() - (sizeof kClear - 1)), kClear)
          << testing::PrintToString(e.output.substr(e.output.size() - 20));
    }
  }
}

TEST(BusGuard, TheLayersOwnFaultIsMendedAndTheSessionGoesOn) {
  for (First first : {First::layer, First::session}) {
    SCOPED_TRACE(order(first));
    const Ending e = run(first, [](volatile char *block) {
      if (truncate(harness::object_file(kBlock).c_str(), 0) != 0) return 96;
      return block[kBlockSize / 2] == 0 ? 0 : 97;
    });
    if (e.hung) {
      ADD_FAILURE() << "it did not end";
      continue;
    }
    EXPECT_TRUE(WIFEXITED(e.status)) << "signal " << WTERMSIG(e.status);
    EXPECT_EQ(WEXITSTATUS(e.status), 0);
    // No way out ran: the session still holds the terminal.
    EXPECT_EQ(e.output.find("\x1b[2J"), std::string::npos) << testing::PrintToString(e.output);
    EXPECT_FALSE(e.modes_back);
  }
}

}  // namespace
