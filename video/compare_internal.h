/* Plane comparisons shared by the two refreshes (not installed). */
#ifndef TELLWICK_VIDEO_COMPARE_INTERNAL_H
#define TELLWICK_VIDEO_COMPARE_INTERNAL_H

#include <algorithm>
#include <cstring>

#include "term/term_seam.h"
#include "video/video_internal.h"

namespace video_detail {

using tw::term::first_byte;
using tw::term::kWord;
using tw::term::load;
using tw::term::run_end;
using tw::term::Word;

// First cell in [from, to) where either plane differs from its shadow, or
// `to`. Both planes are compared a word at a time in one pass.
inline std::size_t first_change(const char *c, const char *sc, const char *a, const char *sa,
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

// First row from `row` on where either plane differs from its shadow, or
// `rows`. Unchanged stretches are skipped with block compares a few KiB at a
// time, so an unchanged screen costs little more than two memcmp calls.
inline int next_changed_row(const video_detail::Screen &s, int row) {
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

// Calls send(row) for each row that differs from its shadow and records
// the row as shown. Only changed rows differ from their shadows, so this
// leaves the shadows equal to the planes, as a whole copy would.
template <class Send>
void send_changed_rows(Screen &s, Send send) {
  const std::size_t cols = static_cast<std::size_t>(s.cols);
  for (int row = next_changed_row(s, 0); row < s.rows; row = next_changed_row(s, row + 1)) {
    send(row);
    const std::size_t at = static_cast<std::size_t>(row) * cols;
    std::memcpy(&s.shadow_chars[at], &s.chars[at], cols);
    std::memcpy(&s.shadow_attrs[at], &s.attrs[at], cols);
  }
}

// The whole screen recorded as shown.
inline void record_all(Screen &s) {
  std::memcpy(s.shadow_chars.data(), s.chars.data(), s.cells());
  std::memcpy(s.shadow_attrs.data(), s.attrs.data(), s.cells());
}

}  // namespace video_detail

#endif
