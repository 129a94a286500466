/*
 * Checks what the diagnostics write and when it arrives. Standard error is captured by the test
 * framework, while trace output goes to a temporary file that is read back through a second,
 * independent stream. trace_stream is shared by the whole program, so the trace tests set it
 * themselves before calling trace.
 */
#include "util/diag.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A file of our own under the temporary directory, removed at the end.
class TempFile {
 public:
  TempFile() {
    const char *dir = std::getenv("TMPDIR");
    path_ = std::string(dir && *dir ? dir : "/tmp") + "/diag_test.XXXXXX";
    // mkstemp replaces the X's in place, so path_ then holds the real name; the descriptor is
    // closed because the tests open the file by name.
    const int fd = mkstemp(path_.data());
    if (fd >= 0) (void)close(fd);
  }
  ~TempFile() { (void)std::remove(path_.c_str()); }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

TEST(Trace, OffWritesNothingAndFormatsNothing) {
  trace_stream = nullptr;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // Formatting this argument would read through a wild pointer.
  trace("%s %d\n", reinterpret_cast<const char *>(1), 5);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(Trace, LinesReachTheFileAtOnceAsWritten) {
  TempFile file;
  FILE *stream = std::fopen(file.path().c_str(), "w");
  ASSERT_NE(stream, nullptr);
  // With full buffering these short texts would stay in memory, so reading them back proves that
  // trace flushes; static storage outlives the stream.
  static char buffer[BUFSIZ];
  ASSERT_EQ(setvbuf(stream, buffer, _IOFBF, sizeof buffer), 0);
  trace_stream = stream;

  trace("%d\n", 4711);
  EXPECT_EQ(read_file(file.path()), "4711\n");
  trace("no line end, ");
  EXPECT_EQ(read_file(file.path()), "4711\nno line end, ");
  trace("%s %x\n", "same line", 255);
  EXPECT_EQ(read_file(file.path()), "4711\nno line end, same line ff\n");

  // Cleared before the stream is closed, so no later trace call can write to a closed stream.
  trace_stream = nullptr;
  trace("after\n");
  EXPECT_EQ(read_file(file.path()), "4711\nno line end, same line ff\n");
  (void)std::fclose(stream);
}

TEST(Warning, WritesExactlyTheTextToStandardError) {
  testing::internal::CaptureStderr();
  warning("warning: %s is %d\n", "answer", 42);
  warning("no line end");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "warning: answer is 42\nno line end");
}

// fatal leaves through exit(1): the message is on standard error and
// buffered streams are flushed on the way out.
TEST(FatalDeathTest, ExitsWithStatusOne) {
  TempFile file;
  EXPECT_EXIT(
      {
        FILE *pending = std::fopen(file.path().c_str(), "w");
        static char buffer[BUFSIZ];
        (void)setvbuf(pending, buffer, _IOFBF, sizeof buffer);
        (void)std::fputs("still buffered", pending);
        fatal("cannot go on: %s %d\n", "code", 3);
      },
      testing::ExitedWithCode(1), "^cannot go on: code 3\n$");
  // The statement ran in a child process, so only the file can show the parent that exit flushed
  // the pending text.
  EXPECT_EQ(read_file(file.path()), "still buffered");
}

}  // namespace
