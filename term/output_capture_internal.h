/* Test helper: collects everything the terminal layer writes in memory
   (not installed). */
#ifndef TELLWICK_TERM_OUTPUT_CAPTURE_INTERNAL_H
#define TELLWICK_TERM_OUTPUT_CAPTURE_INTERNAL_H

#include <cstdio>
#include <cstdlib>
#include <string>

#include "term/term_internal.h"

// Points the terminal output at a memory stream for its lifetime; take()
// returns what was written since the last take().
class OutputCapture {
 public:
  OutputCapture() : stream_(open_memstream(&buf_, &size_)) { term_set_output(stream_); }
  ~OutputCapture() {
    term_set_output(nullptr);
    (void)std::fclose(stream_);
    std::free(buf_);
  }
  OutputCapture(const OutputCapture &) = delete;
  OutputCapture &operator=(const OutputCapture &) = delete;

  std::string take() {
    (void)std::fflush(stream_);
    std::string s(buf_ + taken_, size_ - taken_);
    taken_ = size_;
    return s;
  }

 private:
  char *buf_ = nullptr;
  std::size_t size_ = 0;
  std::size_t taken_ = 0;
  FILE *stream_;
};

#endif
