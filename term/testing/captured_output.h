// The terminal output of a test, collected in memory.
#pragma once

#include <stdio.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <utility>

#include "term/term_internal.h"

namespace term_testing {

// Points the terminal output at a stream of its own for its lifetime and
// keeps the bytes that leave that stream, as a terminal would get them:
// what the stream still buffers arrives only with a flush.
class CapturedOutput {
 public:
  CapturedOutput()
      : stream_(fopencookie(this, "w", {nullptr, &CapturedOutput::write, nullptr, nullptr})) {
    term_set_output(stream_);
  }
  ~CapturedOutput() {
    term_set_output(nullptr);
    (void)fclose(stream_);
  }
  CapturedOutput(const CapturedOutput &) = delete;
  CapturedOutput &operator=(const CapturedOutput &) = delete;

  // Everything written since the last take, the stream flushed first.
  std::string take() {
    (void)fflush(stream_);
    return std::exchange(bytes_, {});
  }
  // What has left the stream since the last take, without a flush.
  const std::string &arrived() const { return bytes_; }

 private:
  static ssize_t write(void *self, const char *bytes, std::size_t size) {
    static_cast<CapturedOutput *>(self)->bytes_.append(bytes, size);
    return static_cast<ssize_t>(size);
  }

  std::string bytes_;
  FILE *stream_;
};

}  // namespace term_testing
