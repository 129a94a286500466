// What the refresh benchmarks share: the window sizes and labels, the
// sinks, and our output set up as an xterm in monochrome.
#ifndef TELLWICK_BENCH_TESTING_REFRESH_H
#define TELLWICK_BENCH_TESTING_REFRESH_H

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/testing/pty_sink.h"
#include "term/term.h"
#include "term/term_seam.h"
#include "video/video.h"

namespace bench_testing {

inline constexpr char kSeven = 7;
inline constexpr char kReverse = 0x70;

// Line n of text for a screen cols wide: words, its length varying from
// line to line and never reaching the last column, so that most cells of
// two different lines differ.
inline std::string text_line(int n, int cols) {
  static const char *const kWords[] = {"key",  "Alt+F4", "0x1b",   "[a]",  "shift",
                                       "97",   "ctrl",   "screen", "(q)",  "refresh",
                                       "page", "down",   "Esc",    "F12:", "text"};
  const int count = static_cast<int>(sizeof kWords / sizeof kWords[0]);
  const auto width = static_cast<std::size_t>(cols - 1 - (n * 7) % (cols / 3 + 1));
  std::string line;
  // Words picked by a hash of the line and the place, so no two lines are
  // alike for long.
  for (unsigned w = 0; line.size() < width; ++w) {
    const unsigned h = (static_cast<unsigned>(n) * 2654435761u + w * 40503u) >> 7;
    line.append(kWords[h % static_cast<unsigned>(count)]).push_back(' ');
  }
  line.resize(width);
  return line;
}

// Rows and columns: 80x24, 250x80 and 500x200.
inline void sizes(benchmark::internal::Benchmark *b) {
  b->Args({24, 80})->Args({80, 250})->Args({200, 500});
}

// The window as columns x rows.
inline void label(benchmark::State &state) {
  state.SetLabel(std::to_string(state.range(1)) + "x" + std::to_string(state.range(0)));
}

// A new stream on the pseudo-terminal, its window at rows x cols, or on
// /dev/null; null if there is none.
inline FILE *open_sink(bool pty, int rows, int cols) {
  return pty ? pty_sink().open(rows, cols) : std::fopen("/dev/null", "w");
}

// Our output on stream, which it closes at the end, for an xterm in
// monochrome, lean or not, on a blank screen of rows x cols; buffer: the
// stream's buffer in bytes (0 leaves its own). A null stream sets up
// nothing: ok() is false.
class XtermOutput {
 public:
  XtermOutput(FILE *stream, bool lean, int rows, int cols, std::size_t buffer = 0)
      : stream_(stream), buffer_(stream != nullptr ? buffer : 0) {
    if (stream_ == nullptr) return;
    if (!buffer_.empty()) (void)setvbuf(stream_, buffer_.data(), _IOFBF, buffer_.size());
    term_set_output(stream_);
    (void)setenv("TERM", "xterm", 1);
    term_describe();
    term_mono = 1;
    term_suspended = 0;
    term_lean_output = lean ? 1 : 0;
    video_free();
    video_resize(rows, cols);
  }
  ~XtermOutput() {
    if (stream_ == nullptr) return;
    term_lean_output = 0;
    video_free();
    term_set_output(nullptr);
    (void)std::fclose(stream_);
  }
  XtermOutput(const XtermOutput &) = delete;
  XtermOutput &operator=(const XtermOutput &) = delete;

  bool ok() const { return stream_ != nullptr; }

 private:
  FILE *stream_;
  std::vector<char> buffer_;
};

}  // namespace bench_testing

#endif
