// The clipboard exchange with a code page switched on: UTF-8 to the server
// and to the desktop's tool (xclip on an X server of the test's own), the
// page's bytes back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <iconv.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "codepage/codepage_seam.h"
#include "desktop/desktop.h"
#include "desktop/testing/clip_exchange.h"
#include "desktop/testing/clipd_harness.h"

namespace {

using clip_exchange::get_text;
using clip_exchange::WithServer;

// The code page on for a UTF-8 terminal, off again at the end.
class CodePage {
 public:
  explicit CodePage(const char *name) {
    setenv("LC_ALL", "C.UTF-8", 1);
    ok_ = tw::codepage::switch_to(name) == 0;
  }
  ~CodePage() { tw::codepage::reset(); }
  CodePage(const CodePage &) = delete;
  CodePage &operator=(const CodePage &) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

// What iconv makes of CP437 text: the UTF-8 the desktop must get.
std::string cp437_as_utf8(const std::string &text) {
  iconv_t cd = iconv_open("UTF-8", "CP437");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "";
  std::string in = text;
  std::string out(text.size() * 4, '\0');
  char *src = in.data();
  char *dst = out.data();
  std::size_t left = in.size();
  std::size_t room = out.size();
  const std::size_t rc = iconv(cd, &src, &left, &dst, &room);
  iconv_close(cd);
  if (rc == static_cast<std::size_t>(-1)) return "";
  out.resize(out.size() - room);
  return out;
}

TEST_F(WithServer, TextCrossesAsUtf8AndComesBackInThePage) {
  {
    const CodePage page("CP437");
    ASSERT_TRUE(page.ok());
    ASSERT_EQ(clip_put("Caf\x82 \xc9\xcd\xbb"), 0);
    EXPECT_EQ(get_text(), "Caf\x82 \xc9\xcd\xbb");
  }
  // The server stores what it got: UTF-8.
  EXPECT_EQ(get_text(), "Caf\xc3\xa9 \xe2\x95\x94\xe2\x95\x90\xe2\x95\x97");

  // Characters the page lacks and bytes that are not UTF-8 come back as '?'.
  ASSERT_EQ(clip_put("\xe2\x82\xac 5 \xff\xc3 ok\nnext"), 0);
  const CodePage page("CP437");
  ASSERT_TRUE(page.ok());
  EXPECT_EQ(get_text(), "? 5 ?? ok");
}

// An X server of the test's own, ended with the test.
class XServer {
 public:
  XServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      close(fds[0]);
      // It names every display it finds taken on its way to a free one.
      const int quiet = open("/dev/null", O_WRONLY);
      if (quiet >= 0) dup2(quiet, 2);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", nullptr);
      _exit(127);
    }
    close(fds[1]);
    // Xvfb writes its display number once it takes clients.
    char number[16] = {};
    std::size_t got = 0;
    while (got < sizeof number - 1) {
      const ssize_t n = read(fds[0], number + got, sizeof number - 1 - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
      if (number[got - 1] == '\n') break;
    }
    close(fds[0]);
    if (got > 1 && number[got - 1] == '\n') display_ = ":" + std::string(number, got - 1);
  }
  ~XServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  XServer(const XServer &) = delete;
  XServer &operator=(const XServer &) = delete;
  const std::string &display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

std::string run(const std::string &command) {
  std::string out;
  if (FILE *p = popen(command.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  return out;
}

TEST(ClipCodePage, EveryCp437ByteRoundTripsThroughXclip) {
  ASSERT_EQ(std::system("command -v xclip >/dev/null && command -v Xvfb >/dev/null"), 0)
      << "xclip and Xvfb are needed (scripts/deps installs them)";
  const XServer x;
  ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
  const std::string scope = harness::unique_scope("clipcp");
  harness::Server server(scope, {"DISPLAY=" + x.display()});
  ASSERT_TRUE(server.wait_ready());

  std::string all;
  for (int b = 32; b <= 255; ++b) all.push_back(static_cast<char>(b));
  const std::string utf8 = cp437_as_utf8(all);
  ASSERT_FALSE(utf8.empty());
  const CodePage page("CP437");
  ASSERT_TRUE(page.ok());
  ASSERT_EQ(clip_put(all.c_str()), 0);
  EXPECT_EQ(run("DISPLAY=" + x.display() + " xclip -selection clipboard -out"), utf8);
  EXPECT_EQ(get_text(), all);
  EXPECT_EQ(server.stop(), 0);
}

}  // namespace
