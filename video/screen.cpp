// Screen planes, drawing and saved regions. Drawing only changes the planes;
// the refresh brings the terminal up to date.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>

#include "util/diag.h"
#include "video/video.h"
#include "video/video_internal.h"

namespace tw::video {

namespace {
Screen the_screen;
}

Screen &screen() { return the_screen; }

}  // namespace tw::video

namespace {

using tw::video::Screen;
using tw::video::screen;

constexpr char kBlank = ' ';
constexpr char kDefaultAttr = 7;

// The part of a run of count cells from (row, col) that lies in the planes:
// `at` is its first byte in a plane, `skip` the cells cut from its front.
// Runs wrap from row to row as long as they stay in the planes; cells left
// of column 0 and cells before the first or after the last cell are cut.
struct Span {
  std::size_t at;
  std::size_t skip;
  std::size_t n;
};

std::optional<Span> span(int count, int row, int col) {
  const Screen &s = screen();
  if (!s.live() || count <= 0) return std::nullopt;
  const int64_t row_start = int64_t{row} * s.cols;
  const int64_t begin = row_start + col;
  const int64_t lo = std::max({begin, col < 0 ? row_start : begin, int64_t{0}});
  const int64_t hi = std::min(begin + count, static_cast<int64_t>(s.cells()));
  if (lo >= hi) return std::nullopt;
  return Span{static_cast<std::size_t>(lo), static_cast<std::size_t>(lo - begin),
              static_cast<std::size_t>(hi - lo)};
}

int live_rows() { return screen().live() ? screen().rows : 0; }
int live_cols() { return screen().live() ? screen().cols : 0; }

char *region_chars(SavedRegion *r) { return reinterpret_cast<char *>(r + 1); }

std::size_t region_width(const SavedRegion &r) {
  return static_cast<std::size_t>(std::max<int64_t>(0, int64_t{r.c2} - r.c1 + 1));
}
std::size_t region_height(const SavedRegion &r) {
  return static_cast<std::size_t>(std::max<int64_t>(0, int64_t{r.r2} - r.r1 + 1));
}

}  // namespace

void video_resize(int rows, int cols) {
  if (rows < 1 || cols < 1) return;
  Screen &s = screen();
  const std::size_t cells = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
  std::vector<char> chars, attrs, shadow_chars, shadow_attrs;
  try {
    chars.assign(cells, kBlank);
    attrs.assign(cells, kDefaultAttr);
    // The forced refresh below overwrites the shadows before anything reads
    // them; zeroed all the same, so nothing ever reads undefined bytes.
    shadow_chars.assign(cells, 0);
    shadow_attrs.assign(cells, 0);
  } catch (const std::bad_alloc &) {
    return;  // no room: keep the screen as it is
  } catch (const std::length_error &) {
    return;
  }
  if (s.live()) {
    const std::size_t keep_cols = static_cast<std::size_t>(std::min(s.cols, cols));
    const int keep_rows = std::min(s.rows, rows);
    for (int i = 0; i < keep_rows; ++i) {
      const std::size_t from = static_cast<std::size_t>(i) * static_cast<std::size_t>(s.cols);
      const std::size_t to = static_cast<std::size_t>(i) * static_cast<std::size_t>(cols);
      std::memcpy(&chars[to], &s.chars[from], keep_cols);
      std::memcpy(&attrs[to], &s.attrs[from], keep_cols);
    }
    s.cursor_row = std::clamp(s.cursor_row, 0, rows - 1);
    s.cursor_col = std::clamp(s.cursor_col, 0, cols - 1);
  } else {
    s.cursor_row = 0;
    s.cursor_col = 0;
  }
  s.chars = std::move(chars);
  s.attrs = std::move(attrs);
  s.shadow_chars = std::move(shadow_chars);
  s.shadow_attrs = std::move(shadow_attrs);
  s.rows = rows;
  s.cols = cols;
  video_update(1);
}

void video_free(void) {
  Screen &s = screen();
  s.shadow_chars = std::vector<char>();
  s.shadow_attrs = std::vector<char>();
  s.chars = std::vector<char>();
  s.attrs = std::vector<char>();
}

int video_rows(void) { return screen().rows; }

int video_cols(void) { return screen().cols; }

void video_set_cursor(int row, int col) {
  screen().cursor_row = row;
  screen().cursor_col = col;
}

void video_get_cursor(int *row, int *col) {
  *row = screen().cursor_row;
  *col = screen().cursor_col;
}

void video_fill_chars(const char *ch, int count, int row, int col) {
  const auto sp = span(count, row, col);
  if (!sp) return;
  std::memset(&screen().chars[sp->at], *ch ? *ch : kBlank, sp->n);
}

void video_fill_attrs(const char *attr, int count, int row, int col) {
  const auto sp = span(count, row, col);
  if (!sp) return;
  std::memset(&screen().attrs[sp->at], *attr, sp->n);
}

void video_fill(const char *ch, const char *attr, int count, int row, int col) {
  video_fill_chars(ch, count, row, col);
  video_fill_attrs(attr, count, row, col);
}

void video_put_str(const char *text, int len, int row, int col) {
  const auto sp = span(len, row, col);
  if (!sp) return;
  char *to = &screen().chars[sp->at];
  std::memcpy(to, text + sp->skip, sp->n);
  video_blank_controls(to, static_cast<int>(sp->n));
}

void video_put_str_attr(const char *text, int len, int row, int col, const char *attr) {
  video_put_str(text, len, row, col);
  video_fill_attrs(attr, len, row, col);
}

void video_clear(int r1, int c1, int r2, int c2, const char *attr) {
  // A rectangle is cut at the screen's edges, so a too-wide clear never
  // spills onto the next row.
  r1 = std::max(r1, 0);
  c1 = std::max(c1, 0);
  r2 = std::min(r2, live_rows() - 1);
  c2 = std::min(c2, live_cols() - 1);
  if (c1 > c2) return;
  for (int r = r1; r <= r2; ++r) video_fill(&kBlank, attr, c2 - c1 + 1, r, c1);
}

SavedRegion *video_save(int r1, int c1, int r2, int c2) {
  // Only what lies in the screen is saved; the record holds the cut corners,
  // and a region with no cell in the screen gives a record that restores
  // nothing.
  SavedRegion corners{std::max(r1, 0), std::max(c1, 0), std::min(r2, live_rows() - 1),
                      std::min(c2, live_cols() - 1)};
  const std::size_t w = region_width(corners);
  const std::size_t h = region_height(corners);
  auto *record = static_cast<SavedRegion *>(std::malloc(sizeof(SavedRegion) + 2 * w * h));
  if (!record) return nullptr;
  *record = corners;
  trace("video_save: saved %d, %d, %d, %d\n", record->r1, record->c1, record->r2, record->c2);
  const Screen &s = screen();
  char *chars = region_chars(record);
  char *attrs = chars + w * h;
  for (std::size_t i = 0; i < h; ++i) {
    const std::size_t at =
        (static_cast<std::size_t>(corners.r1) + i) * static_cast<std::size_t>(s.cols) +
        static_cast<std::size_t>(corners.c1);
    std::memcpy(chars + i * w, &s.chars[at], w);
    std::memcpy(attrs + i * w, &s.attrs[at], w);
  }
  return record;
}

void video_restore(SavedRegion *region) {
  if (!region) return;
  const SavedRegion r = *region;
  trace("video_restore: extracted %d, %d, %d, %d\n", r.r1, r.c1, r.r2, r.c2);
  Screen &s = screen();
  if (s.live() && r.r1 >= 0 && r.c1 >= 0 && r.r1 <= r.r2 && r.r1 < s.rows && r.c1 <= r.c2 &&
      r.c1 < s.cols) {
    // A region saved on a larger screen comes back cut at the current bottom
    // and right edges.
    const std::size_t w = region_width(r);
    const std::size_t h = region_height(r);
    const std::size_t n = std::min(w, static_cast<std::size_t>(s.cols - r.c1));
    const char *chars = region_chars(region);
    const char *attrs = chars + w * h;
    const int last = std::min(r.r2, s.rows - 1);
    for (int row = r.r1; row <= last; ++row) {
      const std::size_t line = static_cast<std::size_t>(row - r.r1) * w;
      const std::size_t at = static_cast<std::size_t>(row) * static_cast<std::size_t>(s.cols) +
                             static_cast<std::size_t>(r.c1);
      std::memcpy(&s.chars[at], chars + line, n);
      std::memcpy(&s.attrs[at], attrs + line, n);
    }
  }
  std::free(region);
}

void video_blank_controls(char *text, int len) {
  for (int i = 0; i < len; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) text[i] = kBlank;
  }
}
