// tellwick: shows the code, the configuration names and the display name of
// every key pressed, until the capital letter X.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "keys/keys.h"
#include "term/term.h"
#include "video/video.h"

namespace {

constexpr char kBanner[] = "\nTellwick " TELLWICK_VERSION ", Copyright (C) 2026 The Tellwick Authors\n";
constexpr char kHeader[] = "Press keys to see their values/names, X to exit";
constexpr char kExitMessage[] = "Press any key to exit...";
constexpr int kHeaderCol = 5;
constexpr int kLineCol = 5;
constexpr int kFirstLineRow = 2;
constexpr KeyCode kQuitKey = 'X';
constexpr char kBlankAttr = 7;

// Straight to descriptor 1: the stdout stream must stay untouched until
// term_init has given it the buffer that holds a whole refresh (a stream
// that was already written does not take a new buffer cleanly).
void write_banner() {
  const char *p = kBanner;
  std::size_t left = sizeof kBanner - 1;
  while (left > 0) {
    const ssize_t n = write(1, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

template <typename... Args>
void append(std::string &line, const char *format, Args... args) {
  char piece[80];
  const int n = std::snprintf(piece, sizeof piece, format, args...);
  if (n > 0) line.append(piece, static_cast<std::size_t>(std::min<int>(n, sizeof piece - 1)));
}

// "code : 256+scan : " (or the code alone), every configuration name in
// brackets, then the display name in parentheses.
std::string key_line(KeyCode key) {
  std::string line;
  if (key >= 256)
    append(line, "%4d : %3d+%3d : ", key, 256, key - 256);
  else
    append(line, "%4d :         : ", key);
  const char **names = key_names(key);
  if (names[0] == nullptr) {
    const char low = static_cast<char>(key & 0xFF);
    if (low != 0) line.push_back(low);
  } else {
    for (; *names != nullptr; ++names) append(line, "[%s] ", *names);
  }
  if (const char *display = key_display_name(key)) append(line, "(%s)", display);
  return line;
}

}  // namespace

int main() {
  write_banner();
  term_init();
  term_start(1);

  int rows = video_rows();
  int cols = video_cols();
  SavedRegion *saved = video_save(0, 0, rows - 1, cols - 1);
  video_clear(0, 0, rows - 1, cols - 1, &kBlankAttr);
  int cursor_row = 0;
  int cursor_col = 0;
  video_get_cursor(&cursor_row, &cursor_col);
  term_cursor_visible(0);
  video_put_str(kHeader, sizeof kHeader - 1, 0, kHeaderCol);

  int line_row = kFirstLineRow;
  KeyCode key = 0;
  do {
    // A burst (a paste, key repeat) costs one refresh, which shows its last
    // keys, instead of one for every key in it.
    if (!term_input_pending()) video_update(0);
    key = getkey();
    // The layout follows the window: after a resize the lines cycle over
    // the rows that exist now.
    rows = video_rows();
    cols = video_cols();
    const int last_row = std::max(kFirstLineRow, rows - 4);
    if (line_row > last_row) line_row = kFirstLineRow;
    const std::string line = key_line(key);
    video_clear(line_row, 0, line_row + 1, cols - 1, &kBlankAttr);
    video_put_str(line.data(), static_cast<int>(line.size()), line_row, kLineCol);
    line_row = line_row >= last_row ? kFirstLineRow : line_row + 1;
  } while (key != kQuitKey);

  // On a one-row screen the message takes the header's row rather than
  // falling off the top.
  video_put_str(kExitMessage, sizeof kExitMessage - 1, std::max(0, video_rows() - 2), 0);
  video_update(0);
  (void)getkey();
  video_restore(saved);
  video_set_cursor(cursor_row, cursor_col);
  term_cursor_visible(1);
  video_update(0);
  term_end();
  term_report();
  return 0;
}
