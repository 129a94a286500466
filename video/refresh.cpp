// The refresh: sends the terminal only the runs that start at a changed cell.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "term/term.h"
#include "term/term_internal.h"
#include "video/video.h"
#include "video/video_internal.h"

namespace {

using Word = uint64_t;
constexpr std::size_t kWord = sizeof(Word);

Word load(const char *p) {
  Word w;
  std::memcpy(&w, p, kWord);
  return w;
}

// Index of the first set byte of a nonzero word, in memory order.
std::size_t first_byte(Word w) {
  if constexpr (std::endian::native == std::endian::little)
    return static_cast<std::size_t>(std::countr_zero(w)) / 8;
  else
    return static_cast<std::size_t>(std::countl_zero(w)) / 8;
}

// First cell in [from, to) where either plane differs from its shadow, or
// `to`. Both planes are compared a word at a time in one pass.
std::size_t first_change(const char *c, const char *sc, const char *a, const char *sa,
                         std::size_t from, std::size_t to) {
  std::size_t i = from;
  for (; i + kWord <= to; i += kWord) {
    const Word diff = (load(c + i) ^ load(sc + i)) | (load(a + i) ^ load(sa + i));
    if (diff) return i + first_byte(diff);
  }
  for (; i < to; ++i)
    if (c[i] != sc[i] || a[i] != sa[i]) return i;
  return to;
}

// First cell in [from, to) whose attribute is not `attr`, or `to`.
std::size_t run_end(const char *a, char attr, std::size_t from, std::size_t to) {
  const Word pattern = Word{0x0101010101010101} * static_cast<unsigned char>(attr);
  std::size_t i = from;
  for (; i + kWord <= to; i += kWord) {
    const Word diff = load(a + i) ^ pattern;
    if (diff) return i + first_byte(diff);
  }
  for (; i < to; ++i)
    if (a[i] != attr) return i;
  return to;
}

// First row from `row` on where either plane differs from its shadow, or
// `rows`. Unchanged stretches are skipped with block compares a few KiB at a
// time, so an unchanged screen costs little more than two memcmp calls.
int next_changed_row(const video_detail::Screen &s, int row) {
  const std::size_t cols = static_cast<std::size_t>(s.cols);
  const int block = static_cast<int>(std::max<std::size_t>(1, 4096 / cols));
  while (row < s.rows) {
    const int n = std::min(block, s.rows - row);
    const std::size_t at = static_cast<std::size_t>(row) * cols;
    const std::size_t len = static_cast<std::size_t>(n) * cols;
    if (std::memcmp(&s.chars[at], &s.shadow_chars[at], len) == 0 &&
        std::memcmp(&s.attrs[at], &s.shadow_attrs[at], len) == 0) {
      row += n;
      continue;
    }
    for (const int end = row + n; row < end; ++row) {
      const std::size_t r = static_cast<std::size_t>(row) * cols;
      if (std::memcmp(&s.chars[r], &s.shadow_chars[r], cols) != 0 ||
          std::memcmp(&s.attrs[r], &s.shadow_attrs[r], cols) != 0)
        return row;
    }
  }
  return s.rows;
}

// Sends the runs of one row: with force every cell, otherwise only runs that
// start at a changed cell.
void send_row(const video_detail::Screen &s, int row, bool force) {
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
  video_detail::Screen &s = video_detail::screen();
  if (!s.live()) return;

  const std::size_t cols = static_cast<std::size_t>(s.cols);
  if (force) {
    for (int row = 0; row < s.rows; ++row) send_row(s, row, true);
    term_place_cursor(s.cursor_row, s.cursor_col);
    std::memcpy(s.shadow_chars.data(), s.chars.data(), s.cells());
    std::memcpy(s.shadow_attrs.data(), s.attrs.data(), s.cells());
    return;
  }
  // Only changed rows differ from their shadows, so recording each one as
  // it is sent leaves the shadows equal to the planes, as a whole copy
  // would. The run's bytes are already in the output stream by then.
  for (int row = next_changed_row(s, 0); row < s.rows; row = next_changed_row(s, row + 1)) {
    send_row(s, row, false);
    const std::size_t at = static_cast<std::size_t>(row) * cols;
    std::memcpy(&s.shadow_chars[at], &s.chars[at], cols);
    std::memcpy(&s.shadow_attrs[at], &s.attrs[at], cols);
  }
  term_place_cursor(s.cursor_row, s.cursor_col);
}
