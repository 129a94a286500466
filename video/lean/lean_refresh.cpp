// The lean refresh: only the cells that changed, reached by the cheapest
// moves, with attribute changes only where the attribute changes, erases for
// blank tails and a clear for a mostly blank screen.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "codepage/codepage_seam.h"
#include "term/term.h"
#include "term/term_seam.h"
#include "video/lean/lean_internal.h"
#include "video/lean/lean_seam.h"
#include "video/video_seam.h"

namespace tw::lean {

namespace {

using video::first_byte;
using video::first_change;
using video::kWord;
using video::load;
using video::Screen;
using video::Word;

// First cell in [from, to) that is not a blank with attribute byte attr.
std::size_t first_unlike_blank(const char *c, const char *a, char attr, std::size_t from,
                               std::size_t to) {
  const Word ones = Word{0x0101010101010101};
  const Word blanks = ones * ' ', attrs = ones * static_cast<unsigned char>(attr);
  std::size_t i = from;
  for (; i + kWord <= to; i += kWord) {
    const Word diff = (load(c + i) ^ blanks) | (load(a + i) ^ attrs);
    if (diff) return i + first_byte(diff);
  }
  for (; i < to; ++i)
    if (c[i] != ' ' || a[i] != attr) return i;
  return to;
}

// Start of the blanks with attribute byte attr that end [from, to).
std::size_t blank_tail(const char *c, const char *a, char attr, std::size_t from, std::size_t to) {
  const Word ones = Word{0x0101010101010101};
  const Word blanks = ones * ' ', attrs = ones * static_cast<unsigned char>(attr);
  std::size_t i = to;
  while (i >= from + kWord && load(c + i - kWord) == blanks && load(a + i - kWord) == attrs)
    i -= kWord;
  while (i > from && c[i - 1] == ' ' && a[i - 1] == attr) --i;
  return i;
}

// One past the last cell in [from, to) where a plane differs from its
// shadow, or from. A lone change, the usual case, costs two block compares.
std::size_t changes_end(const char *c, const char *sc, const char *a, const char *sa,
                        std::size_t from, std::size_t to) {
  if (std::memcmp(c + from, sc + from, to - from) == 0 &&
      std::memcmp(a + from, sa + from, to - from) == 0)
    return from;
  std::size_t i = to;
  while (i >= from + kWord && load(c + i - kWord) == load(sc + i - kWord) &&
         load(a + i - kWord) == load(sa + i - kWord))
    i -= kWord;
  while (i > from && c[i - 1] == sc[i - 1] && a[i - 1] == sa[i - 1]) --i;
  return i;
}

// First cell in [from, to) where both planes equal their shadows, or to.
std::size_t first_same(const char *c, const char *sc, const char *a, const char *sa,
                       std::size_t from, std::size_t to) {
  const Word ones = Word{0x0101010101010101}, highs = ones << 7;
  std::size_t i = from;
  for (; i + kWord <= to; i += kWord) {
    const Word diff = (load(c + i) ^ load(sc + i)) | (load(a + i) ^ load(sa + i));
    // The lowest zero byte of diff sets the lowest bit here.
    const Word zero = (diff - ones) & ~diff & highs;
    if (zero) return i + first_byte(zero);
  }
  for (; i < to; ++i)
    if (c[i] == sc[i] && a[i] == sa[i]) return i;
  return to;
}

// First blank character in [from, to), or to.
std::size_t next_space(const char *c, std::size_t from, std::size_t to) {
  const Word ones = Word{0x0101010101010101}, highs = ones << 7, blanks = ones * ' ';
  std::size_t i = from;
  for (; i + kWord <= to; i += kWord) {
    const Word d = load(c + i) ^ blanks;
    const Word zero = (d - ones) & ~d & highs;
    if (zero) return i + first_byte(zero);
  }
  for (; i < to; ++i)
    if (c[i] == ' ') return i;
  return to;
}

// Sixteen bytes at a time, as the compiler's vector types hold them; a
// comparison gives each byte all ones or all zeros.
using Bytes = unsigned char __attribute__((vector_size(16)));
using Mask = signed char __attribute__((vector_size(16)));
constexpr std::size_t kVector = sizeof(Bytes);

Bytes bytes_at(const char *p) {
  Bytes v;
  std::memcpy(&v, p, kVector);
  return v;
}

// The mask as two words, in memory order.
std::array<Word, 2> words_of(Mask m) {
  std::array<Word, 2> halves{};
  std::memcpy(halves.data(), &m, kVector);
  return halves;
}
bool any(Mask m) {
  const std::array<Word, 2> halves = words_of(m);
  return (halves[0] | halves[1]) != 0;
}

// The facts of a row of cols cells, in one pass over its characters.
void learn(RowFacts &f, const char *c, const char *a, int cols) {
  const Word blanks = Word{0x0101010101010101} * ' ', highs = Word{0x8080808080808080};
  const auto n = static_cast<std::size_t>(cols);
  f.refresh = state.refresh;
  // One attribute where each cell's equals the next one's.
  f.uniform = n < 2 || std::memcmp(a, a + 1, n - 1) == 0;
  const std::size_t first = video::run_end(c, ' ', 0, n);
  std::size_t end = n;
  while (end >= first + kWord && load(c + end - kWord) == blanks) end -= kWord;
  while (end > first && c[end - 1] == ' ') --end;
  f.first = static_cast<int>(first);
  f.end = static_cast<int>(end);
  // Pairs of equal neighbours are rare in text: each run of them is looked
  // at alone, at its first pair, for the first double blank and the first
  // run a repeat could pay for.
  const Repeat &rep = caps().rep;
  const int shortest = rep.usable ? rep.cost(1) : cols;
  int doubles = cols, runs = cols, seen = 0;
  bool runs_found = !rep.usable, doubles_found = false;
  const auto pair = [&](int p) {
    if (p < seen) return;  // inside the run looked at last
    const int j = static_cast<int>(video::run_end(c, c[p], static_cast<std::size_t>(p) + 1, n));
    if (!doubles_found && c[p] == ' ' && p >= f.first) doubles = p, doubles_found = true;
    if (!runs_found && j - p > shortest) runs = p, runs_found = true;
    seen = j;
  };
  // Sixteen characters at a time: whether each is printable ASCII, and
  // whether it equals the next.
  Mask bad{};
  const auto block = [&](std::size_t at) {
    const Bytes v = bytes_at(c + at);
    bad |= v - 0x20 > 0x5E;
    if (runs_found && doubles_found) return;
    const Mask equal = v == bytes_at(c + at + 1);
    if (!any(equal)) return;
    const std::array<Word, 2> halves = words_of(equal);
    for (std::size_t h = 0; h < halves.size(); ++h)
      for (Word z = halves[h] & highs; z != 0 && !(runs_found && doubles_found); z &= z - 1)
        pair(static_cast<int>(at + h * kWord + first_byte(z)));
  };
  bool printable = true;
  if (n > kVector) {
    for (std::size_t i = 0; i + kVector < n; i += kVector) block(i);
    // The last block overlaps the one before: a pair seen twice is inside
    // the run looked at already.
    block(n - kVector - 1);
    printable = !any(bad) && static_cast<unsigned char>(c[n - 1] - 0x20) < 0x5F;
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      printable = printable && static_cast<unsigned char>(c[i] - 0x20) < 0x5F;
      if (i + 1 < n && c[i] == c[i + 1] && !(runs_found && doubles_found))
        pair(static_cast<int>(i));
    }
  }
  f.printable = printable;
  f.doubles = doubles;
  f.quiet = rep.usable ? runs + shortest : kNever;
}

// Rows up to this wide are looked at without learning their facts where
// that can be done: in a wider row, what is learnt once saves more in the
// writing of its stretches (and in a paint after a clear) than it costs.
constexpr int kNarrow = 128;

// One row of the planes and what the terminal shows there: the shadow, a
// blank screen just cleared, or nothing known.
struct Row {
  enum Against { shadow, blank, unknown };
  const char *c, *a, *sc, *sa;
  int cols;
  Against against;
  char blank_attr;
  int blank_style;
  RowFacts *facts = nullptr;  // of the planes' row, where the caller keeps them

  // The facts, where they are kept and worth a pass over the whole row for
  // cells [from, to).
  const RowFacts *learned(int from, int to) const {
    if (facts == nullptr || 4 * (to - from) < cols) return nullptr;
    if (facts->refresh != state.refresh) learn(*facts, c, a, cols);
    return facts;
  }
  // The facts where this refresh has learnt them already.
  const RowFacts *current() const {
    return facts != nullptr && facts->refresh == state.refresh ? facts : nullptr;
  }
  bool printable(int from, int to) const {
    // Against the shadow in a narrow row, the range alone costs less than
    // learning the row.
    const RowFacts *f = against == shadow && cols <= kNarrow ? current() : learned(from, to);
    return (f != nullptr && f->printable) || all_printable(c + from, to - from);
  }
  // Whether cells [from, to) have one attribute byte.
  bool one_attr(int from, int to) const {
    const RowFacts *f = learned(from, to);
    return (f != nullptr && f->uniform) ||
           video::run_end(a, a[from], static_cast<std::size_t>(from) + 1,
                          static_cast<std::size_t>(to)) == static_cast<std::size_t>(to);
  }
  // Whether no run of equal characters in [from, to) is long enough for a
  // repeat, where that is known without a look.
  bool no_runs(int from, int to) const {
    const RowFacts *f = learned(from, to);
    return f != nullptr && to <= f->quiet;
  }

  // Cells whose attributes render alike and whose characters are the same
  // need nothing.
  bool changed(int i) const {
    switch (against) {
      case shadow: return c[i] != sc[i] || (a[i] != sa[i] && style_of(a[i]) != style_of(sa[i]));
      case blank: return c[i] != ' ' || (a[i] != blank_attr && style_of(a[i]) != blank_style);
      case unknown: break;
    }
    return true;
  }
  // The first changed cell in [from, to), or to.
  int next(int from, int to) const {
    const auto f = static_cast<std::size_t>(from), t = static_cast<std::size_t>(to);
    std::size_t i = f;
    switch (against) {
      case shadow:
        for (i = first_change(c, sc, a, sa, f, t); i < t && !changed(static_cast<int>(i));)
          i = first_change(c, sc, a, sa, i + 1, t);
        break;
      case blank:
        for (i = first_unlike_blank(c, a, blank_attr, f, t);
             i < t && !changed(static_cast<int>(i));)
          i = first_unlike_blank(c, a, blank_attr, i + 1, t);
        break;
      case unknown: break;
    }
    return static_cast<int>(i);
  }
  // Whether cells [from, to) have one attribute and no `join` neighbours
  // that all need nothing (against a blank screen: no two), so no gap
  // between changed cells is as long as `join`. False where that cannot be
  // seen a word at a time.
  bool short_gaps(int from, int to, int join) const {
    const Word ones = Word{0x0101010101010101}, highs = ones << 7;
    const auto f = static_cast<std::size_t>(from), t = static_cast<std::size_t>(to);
    if (!one_attr(from, to)) return false;
    const auto zero = [&](Word d) { return (d - ones) & ~d & highs; };
    std::size_t i = f;
    switch (against) {
      case shadow:
        // Attributes that differ could still render alike: left to the
        // cell by cell way.
        if (std::memcmp(a + f, sa + f, t - f) != 0) return false;
        if (join >= 3) {
          // Three cells side by side that need nothing, looked for sixteen
          // cells at a time.
          for (; i + kVector + 2 <= t; i += kVector) {
            const Mask same = (bytes_at(c + i) == bytes_at(sc + i)) &
                              (bytes_at(c + i + 1) == bytes_at(sc + i + 1)) &
                              (bytes_at(c + i + 2) == bytes_at(sc + i + 2));
            if (any(same)) break;
          }
          if (i + kVector + 2 > t) {
            for (int run = 0; i < t; ++i)
              if ((run = c[i] == sc[i] ? run + 1 : 0) >= join) return false;
            return true;
          }
          if (join == 3) return false;
          // Longer gaps than three: counted cell by cell from here.
          int run = 0;
          for (std::size_t k = i > f + 2 ? i - 2 : f; k < t; ++k)
            if ((run = c[k] == sc[k] ? run + 1 : 0) >= join) return false;
          return true;
        }
        for (; i + kWord < t; i += kWord)
          if (zero(load(c + i) ^ load(sc + i)) & zero(load(c + i + 1) ^ load(sc + i + 1)))
            return false;
        for (; i + 1 < t; ++i)
          if (c[i] == sc[i] && c[i + 1] == sc[i + 1]) return false;
        return true;
      case blank: {
        // Only blanks can need nothing.
        if (const RowFacts *rf = learned(from, to); rf != nullptr && from >= rf->first) {
          if (rf->doubles >= from) return rf->doubles >= to - 1;
        }
        const Word blanks = ones * ' ';
        for (; i + kWord < t; i += kWord)
          if (zero(load(c + i) ^ blanks) & zero(load(c + i + 1) ^ blanks)) return false;
        for (; i + 1 < t; ++i)
          if (c[i] == ' ' && c[i + 1] == ' ') return false;
        return true;
      }
      case unknown: break;
    }
    return true;
  }
  // From a changed cell `from`: a bound past which no cell differs from
  // what the terminal shows in any byte, so none needs anything.
  int changes_end(int from) const {
    const auto f = static_cast<std::size_t>(from) + 1, t = static_cast<std::size_t>(cols);
    switch (against) {
      case shadow: return static_cast<int>(lean::changes_end(c, sc, a, sa, f, t));
      case blank: return static_cast<int>(blank_tail(c, a, blank_attr, f, t));
      case unknown: break;
    }
    return cols;
  }
  // The end of the changed cells from a changed cell `from` on, at most to.
  // Against the shadow, cells whose attributes differ only where nothing
  // shows are taken along.
  int stretch_end(int from, int to) const {
    const auto t = static_cast<std::size_t>(to);
    switch (against) {
      case shadow:
        return static_cast<int>(first_same(c, sc, a, sa, static_cast<std::size_t>(from) + 1, t));
      case blank:
        // Only a blank can look like the blank screen.
        for (std::size_t i = next_space(c, static_cast<std::size_t>(from) + 1, t);;
             i = next_space(c, i + 1, t))
          if (i == t || !changed(static_cast<int>(i))) return static_cast<int>(i);
      case unknown: break;
    }
    return to;
  }
};

// Whether cells [from, to) of a row all have the style given.
bool alike(const Row &r, int from, int to, int style) {
  if (style_of(r.a[from]) == style && r.one_attr(from, to)) return true;
  for (int i = from; i < to; ++i)
    if (style_of(r.a[i]) != style) return false;
  return true;
}

// Brings the cursor to (row, col): by a move, or by writing the unchanged
// cells in between again when they have the style set and that is shorter
// (and, should they hold a control byte, by a move after them as well).
void reach(Writer &w, const Row &r, int row, int col) {
  if (w.at_known() && w.row() == row && w.col() < col && w.style() >= 0) {
    const int from = w.col(), gap = col - from;
    if (gap < caps().fewest_right || gap < w.move_cost(row, col)) {
      // With a code page a cell may take more than one byte.
      const int bytes = w.text_cost(r.c + from, gap);
      const bool cheap =
          bytes == gap || bytes < caps().fewest_right || bytes < w.move_cost(row, col);
      if (cheap && alike(r, from, col, w.style())) {
        w.put(r.c + from, gap);
        if (w.at(row, col)) return;
      }
    }
  }
  w.move(row, col);
}

// Writes cells [from, to) of a row, setting the style where it changes; a
// run after one that held a control byte is moved to its place first.
// printable: the caller knows the cells hold printable ASCII only.
void write(Writer &w, const Row &r, int row, int from, int to, bool printable = false) {
  const auto t = static_cast<std::size_t>(to);
  const bool one = r.one_attr(from, to), no_runs = r.no_runs(from, to);
  for (int i = from; i < to;) {
    const int style = style_of(r.a[i]);
    int j = one ? to
                : static_cast<int>(video::run_end(r.a, r.a[i], static_cast<std::size_t>(i) + 1, t));
    while (j < to && style_of(r.a[j]) == style)
      j = static_cast<int>(video::run_end(r.a, r.a[j], static_cast<std::size_t>(j) + 1, t));
    w.move(row, i);
    w.set_style(style);
    w.put(r.c + i, j - i, printable, no_runs);
    i = j;
  }
}

// One bit per cell, 64 cells to a word.
using Bits = std::uint64_t;
constexpr std::size_t kBits = 64;

// The high bit of each of sixteen bytes, in memory order.
Bits byte_bits(Mask m) {
#if defined(__SSE2__)
  __m128i v;
  std::memcpy(&v, &m, kVector);
  return static_cast<Bits>(static_cast<unsigned>(_mm_movemask_epi8(v)));
#else
  constexpr Word highs = Word{0x8080808080808080};
  // Gathered into the low byte by the multiplication.
  const auto gather = [](Word w) {
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return ((w & highs) * Word{0x0002040810204081}) >> 56;
  };
  const std::array<Word, 2> halves = words_of(m);
  return gather(halves[0]) | gather(halves[1]) << 8;
#endif
}

// Bit k set where cell k of n equals its shadow's character, and every bit
// from n to the end of words + 1 words set; returns whether every
// character is printable ASCII, found in the same pass.
bool same_bits(Bits *bits, const char *c, const char *sc, std::size_t n) {
  const std::size_t words = n / kBits + 2;
  std::fill(bits, bits + words, ~Bits{0});
  Mask bad{};
  const auto block = [&](std::size_t at) {
    const Bytes v = bytes_at(c + at);
    bad |= v - 0x20 > 0x5E;
    const Bits differ = ~byte_bits(v == bytes_at(sc + at)) & 0xFFFF;
    bits[at / kBits] &= ~(differ << (at % kBits));
    // Only the last block, which overlaps the one before, may reach into
    // the next word; clearing a bit twice changes nothing.
    if (at % kBits > kBits - kVector) bits[at / kBits + 1] &= ~(differ >> (kBits - at % kBits));
  };
  std::size_t i = 0;
  for (; i + kVector <= n; i += kVector) block(i);
  if (i < n && n >= kVector) block(n - kVector), i = n;
  bool printable = true;
  for (; i < n; ++i) {
    printable = printable && static_cast<unsigned char>(c[i] - 0x20) < 0x5F;
    if (c[i] != sc[i]) bits[i / kBits] &= ~(Bits{1} << (i % kBits));
  }
  return printable && !any(bad);
}

// Bit k set where bits k to k + len - 1 of `same` are all set: where a run
// of len cells that need nothing starts. The words of same run one past
// those of gaps, all bits set.
void gap_bits(Bits *gaps, const Bits *same, std::size_t words, int len) {
  std::copy(same, same + words, gaps);
  for (int d = 1; d < len; ++d)
    for (std::size_t k = 0; k < words; ++k)
      gaps[k] &= same[k] >> d | same[k + 1] << (kBits - static_cast<std::size_t>(d));
}

// The first k >= from with its bit set in bits (or clear, with flip all
// ones), at most limit.
std::size_t next_bit(const Bits *bits, std::size_t words, std::size_t from, Bits flip,
                     std::size_t limit) {
  std::size_t k = from / kBits;
  if (k >= words) return limit;
  Bits w = (bits[k] ^ flip) & (~Bits{0} << (from % kBits));
  while (w == 0) {
    if (++k == words) return limit;
    w = bits[k] ^ flip;
  }
  return std::min(limit, k * kBits + static_cast<std::size_t>(__builtin_ctzll(w)));
}

// One past the last clear bit below n, or 0.
std::size_t last_clear(const Bits *bits, std::size_t n) {
  for (std::size_t k = (n + kBits - 1) / kBits; k-- > 0;) {
    Bits w = ~bits[k];
    if (n - k * kBits < kBits) w &= (Bits{1} << (n - k * kBits)) - 1;
    if (w != 0) return k * kBits + kBits - static_cast<std::size_t>(__builtin_clzll(w));
  }
  return 0;
}

// The changed cells [col, end) of a row whose attributes equal the
// shadow's and are one byte throughout, its characters printable, with
// bits its cells from col on that need nothing (same_bits): each stretch
// of changed cells joined over gaps shorter than join and written in one
// piece, found a word of cells at a time.
void write_stretches(Writer &w, const Row &r, int row, int col, int end, int join, Bits *same,
                     std::size_t words) {
  // Cells from end on are left to the erase or the corner: as if they
  // needed nothing.
  const auto n = static_cast<std::size_t>(end - col);
  same[n / kBits] |= ~Bits{0} << (n % kBits);
  std::fill(same + n / kBits + 1, same + words + 1, ~Bits{0});
  state.gaps.resize(words);
  Bits *gaps = state.gaps.data();
  gap_bits(gaps, same, words, join);
  const int style = style_of(r.a[col]);
  const RowFacts *f = r.current();
  for (std::size_t s = 0; s < n;) {
    const std::size_t e = next_bit(gaps, words, s + 1, 0, n);
    const int from = col + static_cast<int>(s), to = col + static_cast<int>(e);
    reach(w, r, row, from);
    w.move(row, from);
    w.set_style(style);
    w.put(r.c + from, to - from, true, f != nullptr && to <= f->quiet);
    s = next_bit(same, words, e, ~Bits{0}, n);
  }
}

// A row with another change this close after its first is looked at
// cell by cell in one pass; otherwise stretch by stretch.
constexpr std::size_t kMany = 16;

// The changed cells of one row; true when the row ended in an erase. On the
// bottom row of a terminal with automatic margins the last cell is written
// only by a method that cannot scroll, or by an erase.
bool encode_row(Writer &w, const Row &r, int row, bool corner_row) {
  const int cols = r.cols;
  int col = r.next(0, cols);
  if (col == cols) return false;
  // The usual row of text after a clear: its characters from the first to
  // the last that is not a blank, in one piece.
  if (r.against == Row::blank && caps().fewest_right >= 2) {
    if (const RowFacts *f = r.learned(0, cols);
        f != nullptr && f->printable && f->uniform && f->first < cols && f->doubles >= f->end &&
        !(corner_row && f->end == cols) && style_of(r.a[0]) == r.blank_style) {
      reach(w, r, row, f->first);
      w.set_style(r.blank_style);
      w.put(r.c + f->first, f->end - f->first, true, f->end <= f->quiet);
      return false;
    }
  }
  // Against a shadow with the same attributes, a cell needs something
  // exactly where its character differs: in a row with more changes close
  // after the first, found for all its cells at once, bit k for cell
  // col + k, and so is the last change.
  Bits *same = nullptr;
  std::size_t words = 0;
  bool printable = false;  // the characters of [col, limit), where same is found
  const auto base = static_cast<std::size_t>(col), n = static_cast<std::size_t>(cols);
  const std::size_t probe = std::min(n, base + 1 + 2 * kMany);
  int limit = cols;  // nothing to send at or after it
  if (r.against == Row::shadow && cols <= kNarrow &&
      first_change(r.c, r.sc, r.a, r.sa, base + 1, probe) < probe &&
      std::memcmp(r.a + base, r.sa + base, n - base) == 0) {
    words = (n - base) / kBits + 1;
    state.same.resize(words + 1);
    same = state.same.data();
    printable = same_bits(same, r.c + base, r.sc + base, n - base);
    limit = col + static_cast<int>(last_clear(same, n - base));
  } else {
    limit = r.changes_end(col);
  }
  const auto span = static_cast<std::size_t>(limit - col);

  // A blank tail is erased in one sequence where that is shorter than
  // writing its changed cells. It holds changes only if it reaches back
  // over the last cell that differs.
  int erase_from = cols;
  const char tail_attr = r.a[cols - 1];
  const int tail_style = style_of(tail_attr);
  if (r.c[cols - 1] == ' ' && w.can_erase_line(tail_style) && r.c[limit - 1] == ' ' &&
      r.a[limit - 1] == tail_attr) {
    const int tail = static_cast<int>(blank_tail(r.c, r.a, tail_attr, static_cast<std::size_t>(col),
                                                 static_cast<std::size_t>(cols)));
    const int first =
        tail >= limit ? limit
        : same != nullptr
            ? col + static_cast<int>(
                        next_bit(same, words, static_cast<std::size_t>(tail - col), ~Bits{0}, span))
            : r.next(tail, limit);
    if (first == limit) {
      limit = std::min(limit, tail);
    } else {
      int last = limit - 1;
      while (last > first && !r.changed(last)) --last;
      const int erase_cost = caps().ce.cost(0);
      if (last - first + 1 > erase_cost || (corner_row && last == cols - 1)) erase_from = first;
    }
  }

  const int end = std::min({erase_from, limit, corner_row ? cols - 1 : cols});
  // Gaps shorter than any move are written again where they look as the
  // cell before them, so the stretches on both sides go out as one; only
  // text that keeps the cursor's column known may be joined.
  const int join = col < end && (printable || r.printable(col, end)) ? caps().fewest_right : 0;
  if (same != nullptr && join >= 2 && join < static_cast<int>(kBits) && col < end &&
      video::run_end(r.a, r.a[col], static_cast<std::size_t>(col) + 1,
                     static_cast<std::size_t>(end)) == static_cast<std::size_t>(end)) {
    write_stretches(w, r, row, col, end, join, same, words);
    col = end;
  }
  while (col < end) {
    reach(w, r, row, col);
    if (join >= 2) {
      // The usual row of text: every gap shorter than a move, so all its
      // changed cells go out as one stretch, found without looking at each
      // gap.
      int last = end - 1;
      while (last > col && !r.changed(last)) --last;
      if (r.short_gaps(col, last + 1, join)) {
        write(w, r, row, col, last + 1, true);
        col = r.next(last + 1, end);
        continue;
      }
    }
    int stop = r.stretch_end(col, end);
    int next = r.next(stop, end);
    while (next < end && next - stop < join && alike(r, stop, next, style_of(r.a[stop - 1]))) {
      stop = r.stretch_end(next, end);
      next = r.next(stop, end);
    }
    write(w, r, row, col, stop, join > 0);
    col = next;
  }
  if (erase_from < cols) {
    reach(w, r, row, erase_from);
    w.erase_line(tail_style);
    return true;
  }
  // Without a way to write it, the cell is left out as the default output
  // leaves it out.
  if (corner_row && limit == cols && r.changed(cols - 1))
    (void)w.corner(r.c + cols - 1, r.a + cols - 1);
  return false;
}

// Row row of the planes against row `from` of what the terminal shows.
Row row_view(const Screen &s, int row, Row::Against against, char blank_attr, int from = -1) {
  const std::size_t cols = static_cast<std::size_t>(s.cols);
  const std::size_t at = static_cast<std::size_t>(row) * cols;
  const std::size_t was = from < 0 ? at : static_cast<std::size_t>(from) * cols;
  RowFacts *facts = static_cast<std::size_t>(row) < state.facts.size()
                        ? &state.facts[static_cast<std::size_t>(row)]
                        : nullptr;
  return Row{&s.chars[at], &s.attrs[at], &s.shadow_chars[was], &s.shadow_attrs[was],
             s.cols,       against,      blank_attr,           style_of(blank_attr),
             facts};
}

bool corner_row(const Screen &s, int row) { return row == s.rows - 1 && !term_no_auto_margin; }

// The whole screen without regard to what the terminal shows: after a
// clear where the terminal can clear to the bottom-right cell's blank,
// otherwise every cell.
void paint(Writer &w, const Screen &s) {
  const char attr = s.attrs[s.cells() - 1];
  const bool clear = w.can_clear(style_of(attr));
  if (clear) w.clear(style_of(attr));
  for (int row = 0; row < s.rows; ++row)
    (void)encode_row(w, row_view(s, row, clear ? Row::blank : Row::unknown, attr), row,
                     corner_row(s, row));
}

// Fewer bytes than a paint after a clear can take. The paint writes each
// row from left to right, so every run of one character other than a blank
// costs a byte at least, every gap of blanks between two such characters a
// byte at least (written, or moved over), and every row below the top one
// that holds such a character a move into it. Counted no further than
// cap.
std::size_t paint_floor(const Screen &s, std::size_t cap) {
  const Word ones = Word{0x0101010101010101}, highs = ones << 7, low7 = ~highs;
  const Word blanks = ones * ' ';
  // The high bit of every byte of x that is not zero.
  const auto nonzero = [&](Word x) { return (((x & low7) + low7) | x) & highs; };
  // The low bits of the bytes of x and y counted, summed into the top byte
  // by the multiplication.
  const auto count2 = [&](Word x, Word y) {
    return static_cast<std::size_t>(((x + y) * ones) >> 56);
  };
  const auto cols = static_cast<std::size_t>(s.cols);
  std::size_t floor = static_cast<std::size_t>(caps().cl.fixed);
  for (int row = 0; row < s.rows && floor < cap; ++row) {
    const char *c = &s.chars[static_cast<std::size_t>(row) * cols];
    // The bottom-right cell may be left out.
    const std::size_t n = row == s.rows - 1 ? cols - 1 : cols;
    if (n == 0) continue;
    // Runs and gaps together, the gap after the last character included:
    // the starts of both in the word at i, of the bytes that keep leaves.
    const auto starts = [&](std::size_t i, Word keep) {
      const Word w = load(c + i), before = load(c + i - 1);
      const Word filled = nonzero(w ^ blanks) & keep;
      // At most two bits to a byte: both counted in one multiplication.
      return count2((nonzero(w ^ before) & filled) >> 7,
                    (~filled & keep & nonzero(before ^ blanks)) >> 7);
    };
    std::size_t found = c[0] != ' ', i = 1;
    for (; i + kWord <= n; i += kWord) found += starts(i, ~Word{0});
    if (i < n && n > kWord) {
      // The last cells in a word that overlaps the one before, the bytes
      // counted already masked off.
      const std::size_t counted = 8 * (i - (n - kWord));
      found += starts(n - kWord, std::endian::native == std::endian::big ? ~Word{0} >> counted
                                                                         : ~Word{0} << counted);
      i = n;
    }
    for (; i < n; ++i)
      found += (c[i] != c[i - 1] && c[i] != ' ') + (c[i] == ' ' && c[i - 1] != ' ');
    // A row of blanks has neither runs nor gaps.
    if (found == 0) continue;
    // The blanks after the last character are no gap.
    if (c[n - 1] == ' ') --found;
    floor += found + (row > 0 ? 1 : 0);
  }
  return floor;
}

bool cursor_inside(const Screen &s) {
  return s.cursor_row >= 0 && s.cursor_row < s.rows && s.cursor_col >= 0 && s.cursor_col < s.cols;
}

// Whether the terminal can write its bottom-right cell: otherwise the cell
// may not show what the shadow says it does.
bool corner_writable(const Screen &s) {
  const Caps &c = caps();
  return term_no_auto_margin || (c.am_on.usable() && c.am_off.usable()) ||
         (s.cols >= 2 && (c.ic.usable() || c.ic_n.usable() || (c.im.usable() && c.ei.usable())));
}

// The rows of the planes against what the terminal shows once rows have
// moved by m; false as soon as the bytes are more than cap.
bool encode_moved(Writer &w, const Screen &s, const Shift &m, std::size_t cap) {
  // Rows that come in blank: erased cells have no attributes in
  // monochrome, the background set where erasing fills with it, and
  // otherwise the terminal's own colours, which no attribute gives.
  const bool plain = term_mono != 0;
  const bool coloured = !plain && caps().bce && w.style() >= 0;
  const Row::Against blank = plain || coloured ? Row::blank : Row::unknown;
  const char blank_attr = plain ? 7 : coloured ? static_cast<char>(w.style()) : 0;
  const std::size_t cols = static_cast<std::size_t>(s.cols);
  for (int row = 0; row < s.rows; ++row) {
    const int from = m.source(row);
    Row r = row_view(s, row, blank, blank_attr);
    if (from >= 0) {
      const std::size_t at = static_cast<std::size_t>(row) * cols;
      const std::size_t was = static_cast<std::size_t>(from) * cols;
      if (std::memcmp(&s.chars[at], &s.shadow_chars[was], cols) == 0 &&
          std::memcmp(&s.attrs[at], &s.shadow_attrs[was], cols) == 0 &&
          (from == row || from != s.rows - 1 || corner_writable(s)))
        continue;
      r = row_view(s, row, Row::shadow, 0, from);
      // The bottom-right cell it brings may never have been written.
      if (from != row && from == s.rows - 1 && !corner_writable(s)) r.against = Row::unknown;
    }
    (void)encode_row(w, r, row, corner_row(s, row));
    if (w.out().size() > cap) return false;
  }
  return true;
}

}  // namespace

void update(Screen &s, bool force) {
  Left &left = state.left;
  std::string &out = state.out, &painted = state.painted, &moved = state.moved;
  const bool kept = left.valid && left.bytes == term_bytes_written && left.rows == s.rows &&
                    left.cols == s.cols && !force;
  out.clear();
  painted.clear();
  moved.clear();
  // What earlier refreshes learnt no longer counts; 0 is no refresh's.
  if (++state.refresh == 0) state.refresh = 1, state.facts.clear();
  state.facts.resize(static_cast<std::size_t>(s.rows));
  const codepage::Tables *tables = codepage::active();
  Writer w(out, s.rows, s.cols, tables);
  if (kept) {
    if (left.row >= 0 && left.row < s.rows && left.col >= 0 && left.col < s.cols)
      w.assume_at(left.row, left.col);
    if (left.style >= 0) w.assume_style(left.style);
  }

  Writer p(painted, s.rows, s.cols, tables);
  Writer m(w, moved);
  Writer *chosen = &w;
  std::string *sent = &out;
  const auto total = [&](Writer &x) {
    return x.out().size() +
           static_cast<std::size_t>(cursor_inside(s) ? x.move_cost(s.cursor_row, s.cursor_col) : 0);
  };
  if (force) {
    paint(w, s);
  } else {
    const int start_style = w.style();
    std::vector<int> &rows = state.changed_rows;
    rows.clear();
    for (int row = video::next_changed_row(s, 0); row < s.rows;
         row = video::next_changed_row(s, row + 1))
      rows.push_back(row);
    // Rows the terminal can move cost only the move; the same rows without
    // it are tried as long as they are not longer.
    const Shift shift = find_shift(s);
    bool shifted = false;
    if (shift.any() && make_shift(m, shift)) {
      (void)encode_moved(m, s, shift, std::string::npos);
      shifted = !encode_moved(w, s, Shift{}, total(m)) || total(w) > total(m);
      if (shifted) chosen = &m, sent = &moved;
      video::record_all(s);
    } else {
      int erased_rows = 0;
      const std::size_t cols = static_cast<std::size_t>(s.cols);
      for (const int row : rows) {
        erased_rows += encode_row(w, row_view(s, row, Row::shadow, 0), row, corner_row(s, row));
        const std::size_t at = static_cast<std::size_t>(row) * cols;
        std::memcpy(&s.shadow_chars[at], &s.chars[at], cols);
        std::memcpy(&s.shadow_attrs[at], &s.attrs[at], cols);
      }
      // Where most rows end in an erase, a clear and the cells that are not
      // blank may be shorter.
      if (2 * erased_rows > s.rows && paint_floor(s, out.size()) < out.size()) {
        if (start_style >= 0) p.assume_style(start_style);
        paint(p, s);
        if (painted.size() < out.size()) chosen = &p, sent = &painted;
      }
    }
  }

  const bool placed = kept && left.row == s.cursor_row && left.col == s.cursor_col;
  if (cursor_inside(s)) chosen->move(s.cursor_row, s.cursor_col);
  if (!sent->empty()) term_puts(sent->c_str());
  // A cursor outside the screen is sent as the default output sends it;
  // where the terminal puts it then is not known.
  if (!cursor_inside(s) && !(placed && sent->empty())) term_goto(s.cursor_row, s.cursor_col);
  // The same flush as the default refresh: no byte lost to a stop or continue.
  term_flush();

  if (force) record_all(s);
  left = {true, s.cursor_row, s.cursor_col, chosen->style(), term_bytes_written, s.rows, s.cols};
}

}  // namespace tw::lean
