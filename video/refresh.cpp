// The refresh: sends the terminal only the runs that start at a changed cell.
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

}  // namespace

void video_update(int force) {
  term_safe_point();
  term_check_resume(&force);
  if (term_suspended) return;
  video_detail::Screen &s = video_detail::screen();
  if (!s.live()) return;

  const char *chars = s.chars.data();
  const char *attrs = s.attrs.data();
  const char *shadow_chars = s.shadow_chars.data();
  const char *shadow_attrs = s.shadow_attrs.data();
  const std::size_t cols = static_cast<std::size_t>(s.cols);
  const std::size_t cells = s.cells();

  // The common refresh after a key changes nothing or a line or two: two
  // block compares settle the unchanged case without looking at rows.
  const bool changed = force || std::memcmp(chars, shadow_chars, cells) != 0 ||
                       std::memcmp(attrs, shadow_attrs, cells) != 0;
  if (changed) {
    for (int row = 0; row < s.rows; ++row) {
      const std::size_t base = static_cast<std::size_t>(row) * cols;
      const char *c = chars + base;
      const char *a = attrs + base;
      const char *sc = shadow_chars + base;
      const char *sa = shadow_attrs + base;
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
  }
  term_place_cursor(s.cursor_row, s.cursor_col);
  if (changed) {
    std::memcpy(s.shadow_chars.data(), chars, cells);
    std::memcpy(s.shadow_attrs.data(), attrs, cells);
  }
}
