// realterm_scroll: a program that scrolls, for the real-terminal check of
// lean output's moves (the inspector never moves rows).
//
//   realterm_scroll [--lean]
//
// Row 0 counts the keys taken; below it a page of numbered lines. j and k
// move the page up and down by one row, u and d a window in the middle
// (rows 3 to rows - 4) by two; q ends.
#include <algorithm>
#include <cstring>
#include <string>

#include "term/term.h"
#include "video/video.h"

namespace {

const char kPlain = 7;
const char kHeader = 0x70;

std::string line(int n, int cols) {
  std::string text = "line " + std::to_string(n) + ":";
  for (int w = 0; static_cast<int>(text.size()) < cols - 1 - n % 11; ++w)
    text += " w" + std::to_string((n * 7 + w) % 23);
  text.resize(static_cast<std::size_t>(std::max(0, cols - 1 - n % 11)));
  return text;
}

void put_row(int row, const std::string &text, const char *attr) {
  const int cols = video_cols();
  video_clear(row, 0, row, cols - 1, attr);
  video_put_str(text.data(), std::min(cols, static_cast<int>(text.size())), row, 0);
}

}  // namespace

int main(int argc, char **argv) {
  const bool lean = argc > 1 && std::strcmp(argv[1], "--lean") == 0;
  term_lean_output = lean ? 1 : 0;
  term_init();
  term_start(1);
  int page = 0, window = 1000, keys = 0;
  for (;;) {
    const int rows = video_rows(), cols = video_cols();
    put_row(0, "Scrolling: " + std::to_string(keys) + " keys", &kHeader);
    for (int row = 1; row < rows; ++row) {
      const bool inside = row >= 3 && row <= rows - 4;
      put_row(row, line(inside ? window + row : page + row, cols), &kPlain);
    }
    video_set_cursor(0, 0);
    video_update(0);
    const KeyCode key = getkey();
    ++keys;
    if (key == 'q') break;
    if (key == 'j') ++page, ++window;
    if (key == 'k') --page, --window;
    if (key == 'u') window += 2;
    if (key == 'd') window -= 2;
  }
  term_end();
  return 0;
}
