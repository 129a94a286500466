// tellwick: shows the code, the configuration names and the display name of
// every key pressed, until the capital letter X.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/coverage.h"
#include "app/key_line.h"
#include "app/options.h"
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

// What the exit handler reports, whichever way the program ends (the
// normal end, an interrupt, the end of input inside the library).
tw::Coverage *coverage = nullptr;

void report_at_exit() {
  if (coverage != nullptr) std::fputs(coverage->sheet().c_str(), stdout);
}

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

int inspect(const tw::Options &options) {
  static tw::Coverage seen;
  if (options.coverage) coverage = &seen;
  // Registered before term_start, so it runs after the session's own exit
  // handler has put the terminal back.
  std::atexit(report_at_exit);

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
    seen.see(key);
    // The layout follows the window: after a resize the lines cycle over
    // the rows that exist now.
    rows = video_rows();
    cols = video_cols();
    const int last_row = std::max(kFirstLineRow, rows - 4);
    if (line_row > last_row) line_row = kFirstLineRow;
    const std::string line = tw::key_line(key);
    video_clear(line_row, 0, line_row + 1, cols - 1, &kBlankAttr);
    video_put_str(line.data(), static_cast<int>(line.size()), line_row, kLineCol);
    line_row = line_row >= last_row ? kFirstLineRow : line_row + 1;
  } while (key != kQuitKey);

  // On a one-row screen the message takes the header's row rather than
  // falling off the top.
  video_put_str(kExitMessage, sizeof kExitMessage - 1, std::max(0, video_rows() - 2), 0);
  video_update(0);
  seen.see(getkey());
  video_restore(saved);
  video_set_cursor(cursor_row, cursor_col);
  term_cursor_visible(1);
  video_update(0);
  term_end();
  term_report();
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  tw::Options options;
  switch (tw::parse_options(argc, argv, options)) {
    case tw::Parsed::Help:
      std::fputs(tw::help_text(), stdout);
      return 0;
    case tw::Parsed::Version:
      std::printf("tellwick %s\n", TELLWICK_VERSION);
      return 0;
    case tw::Parsed::Error:
      std::fputs(tw::usage_text(), stderr);
      return 2;
    case tw::Parsed::Run:
      break;
  }
  key_modern = options.modern ? 1 : 0;
  term_lean_output = options.lean ? 1 : 0;
  return inspect(options);
}
