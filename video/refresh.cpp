// The refresh: sends the terminal only the runs that start at a changed cell.
#include "codepage/codepage_seam.h"
#include "term/term.h"
#include "term/term_seam.h"
#include "video/compare_internal.h"
#include "video/lean/lean_seam.h"
#include "video/video.h"
#include "video/video_internal.h"

namespace {

using tw::video::first_change;
using tw::video::run_end;

// Sends the runs of one row: with force every cell, otherwise only runs that
// start at a changed cell.
void send_row(const tw::video::Screen &s, int row, bool force) {
  const std::size_t cols = static_cast<std::size_t>(s.cols);
  const std::size_t base = static_cast<std::size_t>(row) * cols;
  const char *c = &s.chars[base];
  const char *a = &s.attrs[base];
  const char *sc = &s.shadow_chars[base];
  const char *sa = &s.shadow_attrs[base];
  std::size_t col = 0;
  while (col < cols) {
    if (!force) {
      col = first_change(c, sc, a, sa, col, cols);
      if (col == cols) break;
    }
    const std::size_t end = run_end(a, a[col], col + 1, cols);
    term_write_run(c + col, static_cast<int>(end - col), row, static_cast<int>(col), a + col);
    col = end;
  }
}

}  // namespace

void video_update(int force) {
  term_safe_point();
  term_check_resume(&force);
  if (term_suspended) return;
  tw::video::Screen &s = tw::video::screen();
  if (!s.live()) return;
  if (const uint64_t generation = tw::codepage::generation(); generation != s.codepage_drawn) {
    s.codepage_drawn = generation;
    force = 1;
  }
  if (term_lean_output) {
    tw::lean::update(s, force != 0);
    return;
  }

  if (force) {
    for (int row = 0; row < s.rows; ++row) send_row(s, row, true);
    term_place_cursor(s.cursor_row, s.cursor_col);
    tw::video::record_all(s);
    return;
  }
  // A row's bytes are already in the output stream when it is recorded.
  tw::video::send_changed_rows(s, [&](int row) { send_row(s, row, false); });
  term_place_cursor(s.cursor_row, s.cursor_col);
}
