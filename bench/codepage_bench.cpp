// The refresh with the code page switch on (CP437 for a UTF-8 terminal)
// beside the same change with it off, for the default and the lean output:
// every row changed, and one cell. The screen holds text in the PC's frame
// lines, the same bytes either way, so the switch on also sends up to three
// bytes where it sent one. The sink is /dev/null: the CPU time is the
// library's own, the drawing calls of each change included.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "bench/testing/refresh.h"
#include "term/term.h"
#include "video/video.h"

namespace {

using bench_testing::kSeven;
using bench_testing::XtermOutput;

// Words for a page: a program's text with a few accented words, and text
// dense with CP437's letters (0x82 é, 0x81 ü, 0xA4 ñ, 0xE1 ß) and shades,
// about one cell in eight beyond ASCII.
const char *const kText[] = {"Caf\x82", "key",  "Alt+F4", "screen", "refresh", "(q)",
                             "F12:",    "text", "page",   "down",   "Esc",     "shift"};
const char *const kDense[] = {"Caf\x82",
                              "m\x81nchen",
                              "ma\xA4"
                              "ana",
                              "Stra\xE1"
                              "e",
                              "key",
                              "Alt+F4",
                              "\xB0\xB1\xB2",
                              "refresh",
                              "screen",
                              "(q)",
                              "F12:",
                              "text"};

// One of two pages: each row framed by the PC's double lines, words
// between, their places differing from page to page so most cells change.
std::vector<std::string> page(int rows, int cols, int which, const char *const (&words)[12]) {
  std::vector<std::string> lines;
  const auto width = static_cast<std::size_t>(cols);
  for (int row = 0; row < rows; ++row) {
    std::string line;
    if (row == 0 || row == rows - 1) {
      line.assign(width, '\xCD');
      line.front() = row == 0 ? '\xC9' : '\xC8';
      line.back() = row == 0 ? '\xBB' : '\xBC';
    } else {
      line = "\xBA ";
      for (int w = row * 5 + which * 3; line.size() + 1 < width; ++w)
        line += std::string(words[w % 12]) + " ";
      line.resize(width - 1, ' ');
      line += '\xBA';
    }
    lines.push_back(line);
  }
  return lines;
}

void draw(const std::vector<std::string> &lines) {
  for (int row = 0; row < static_cast<int>(lines.size()); ++row)
    video_put_str(lines[static_cast<std::size_t>(row)].data(),
                  static_cast<int>(lines[static_cast<std::size_t>(row)].size()), row, 0);
}

// Arguments: rows, cols, lean (0/1), change (0: every row, 1: one cell),
// switch (0 off, 1 CP437 on a UTF-8 terminal), text (0: a program's, 1:
// dense with letters beyond ASCII).
void BM_Refresh(benchmark::State &state) {
  const int rows = static_cast<int>(state.range(0)), cols = static_cast<int>(state.range(1));
  const bool lean = state.range(2) != 0, one_cell = state.range(3) != 0, on = state.range(4) != 0;
  const bool dense = state.range(5) != 0;
  state.SetLabel(std::to_string(cols) + "x" + std::to_string(rows) + (lean ? " lean" : " default") +
                 (one_cell ? " one cell" : " every row") + (dense ? " dense" : "") +
                 (on ? " CP437 on" : " off"));
  (void)setenv("LC_ALL", "C.UTF-8", 1);
  XtermOutput output(std::fopen("/dev/null", "w"), lean, rows, cols);
  if (!output.ok()) {
    state.SkipWithError("no /dev/null");
    return;
  }
  if (term_set_codepage(on ? "CP437" : nullptr) != 0) {
    state.SkipWithError("CP437 refused");
    return;
  }
  const auto &words = dense ? kDense : kText;
  const std::vector<std::string> pages[2] = {page(rows, cols, 0, words),
                                             page(rows, cols, 1, words)};
  video_clear(0, 0, rows - 1, cols - 1, &kSeven);
  draw(pages[0]);
  video_update(0);
  const char cells[2] = {'\xB0', '\xB1'};
  long n = 0;
  for (auto _ : state) {
    ++n;
    if (one_cell)
      video_fill_chars(&cells[n % 2], 1, rows / 2, cols / 2);
    else
      draw(pages[n % 2]);
    video_update(0);
  }
  (void)term_set_codepage(nullptr);
}

void arguments(benchmark::internal::Benchmark *b) {
  for (const int lean : {0, 1})
    for (const int change : {0, 1})
      for (const int dense : {0, 1}) {
        if (dense && change) continue;  // one cell is the same either way
        for (const auto &[rows, cols] : {std::pair{24, 80}, std::pair{200, 500}})
          for (const int on : {0, 1}) b->Args({rows, cols, lean, change, on, dense});
      }
}

BENCHMARK(BM_Refresh)->Apply(arguments);

}  // namespace
