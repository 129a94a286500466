// Moving rows the terminal shows: finding a move of rows that the planes
// show, and making it with the terminal's own scrolling.
#include <algorithm>
#include <cstring>
#include <string>

#include "video/lean/lean_internal.h"
#include "video/video_seam.h"

namespace tw::lean {

namespace {

using video::load;
using video::Screen;

// A few bytes of a row from its start, middle and end: rows with other
// keys differ, so only rows with equal keys need comparing.
std::uint64_t key(const char *c, const char *a, int cols) {
  if (cols < static_cast<int>(video::kWord)) {
    std::uint64_t k = 0;
    for (int i = 0; i < cols; ++i)
      k = (k << 9 | k >> 55) ^ static_cast<unsigned char>(c[i]) ^
          (std::uint64_t{static_cast<unsigned char>(a[i])} << 8);
    return k;
  }
  const std::size_t last = static_cast<std::size_t>(cols) - video::kWord;
  const std::uint64_t k = load(c) ^ (load(c + last / 2) << 1 | load(c + last / 2) >> 63) ^
                          (load(c + last) << 2 | load(c + last) >> 62);
  return k ^ (load(a) * 31) ^ (load(a + last) * 7);
}

std::size_t at(const Screen &s, int row) {
  return static_cast<std::size_t>(row) * static_cast<std::size_t>(s.cols);
}

// Whether row `row` of the planes holds what row `from` of the shadows does.
bool shows(const Screen &s, int row, int from) {
  const std::size_t n = static_cast<std::size_t>(s.cols);
  return std::memcmp(&s.chars[at(s, row)], &s.shadow_chars[at(s, from)], n) == 0 &&
         std::memcmp(&s.attrs[at(s, row)], &s.shadow_attrs[at(s, from)], n) == 0;
}

// k steps of one kind: the form with a count or the form repeated,
// whichever is shorter.
void steps(std::string &out, const Form &one, const Form &many, int k) {
  if (many.usable() && many.cost(k) <= (one.usable() ? one.fixed * k : kNever)) {
    many.append(out, k);
    return;
  }
  for (int i = 0; i < k; ++i) out += one.pre;
}

}  // namespace

bool can_shift() {
  const Caps &c = caps();
  const bool lines = (c.insert_line.usable() || c.insert_lines.usable()) &&
                     (c.delete_line.usable() || c.delete_lines.usable());
  const bool region = c.region.usable() && (c.index.usable() || c.index_n.usable()) &&
                      (c.reverse.usable() || c.reverse_n.usable());
  return lines || region;
}

Shift find_shift(const Screen &s) {
  const std::vector<int> &changed_rows = state.changed_rows;
  if (s.rows < 2 || changed_rows.size() < 2 || !can_shift()) return {};
  // Rows that come in by a move and rows that it moves are changed rows
  // next to each other: without two such there is nothing to move.
  bool neighbours = false;
  for (std::size_t i = 1; i < changed_rows.size() && !neighbours; ++i)
    neighbours = changed_rows[i] == changed_rows[i - 1] + 1;
  if (!neighbours) return {};

  std::vector<char> &changed = state.changed;
  changed.assign(static_cast<std::size_t>(s.rows), 0);
  for (const int row : changed_rows) changed[static_cast<std::size_t>(row)] = 1;
  std::vector<std::uint64_t> &keys = state.keys;
  keys.resize(static_cast<std::size_t>(s.rows));
  for (int row = 0; row < s.rows; ++row)
    keys[static_cast<std::size_t>(row)] =
        key(&s.shadow_chars[at(s, row)], &s.shadow_attrs[at(s, row)], s.cols);

  Shift best;
  int best_score = 0;
  // The move that row p shows from row p + d before, grown over the rows
  // around it that show the same move.
  const auto consider = [&](int p, int d) {
    int first = p, last = p;
    while (first > 0 && first - 1 + d >= 0 && shows(s, first - 1, first - 1 + d)) --first;
    while (last + 1 < s.rows && last + 1 + d < s.rows && shows(s, last + 1, last + 1 + d)) ++last;
    int score = 0;
    for (int row = first; row <= last; ++row) score += changed[static_cast<std::size_t>(row)];
    const int k = d > 0 ? d : -d;
    if (score > best_score || (score == best_score && score > 0 && k < best.k)) {
      best_score = score;
      best = d > 0 ? Shift{first, last + d, k, true} : Shift{first - k, last, k, false};
    }
  };
  // A few rows of each stretch of changed rows: its first (the first moved
  // row of a move up), its last (of a move down) and one in the middle.
  int probes = 0;
  for (std::size_t i = 0; i < changed_rows.size() && probes < 12;) {
    std::size_t j = i + 1;
    while (j < changed_rows.size() && changed_rows[j] == changed_rows[j - 1] + 1) ++j;
    if (j - i >= 2) {
      const int first = changed_rows[i], last = changed_rows[j - 1];
      for (const int p : {first, (first + last) / 2, last}) {
        ++probes;
        const std::uint64_t k = key(&s.chars[at(s, p)], &s.attrs[at(s, p)], s.cols);
        for (int from = 0; from < s.rows; ++from)
          if (from != p && keys[static_cast<std::size_t>(from)] == k && shows(s, p, from))
            consider(p, from - p);
      }
    }
    i = j;
  }
  return best;
}

bool make_shift(Writer &w, const Shift &m) {
  const Caps &c = caps();
  const int rows = w.rows(), t = m.top, b = m.bottom, k = m.k;
  std::string best;
  bool found = false;
  Writer chosen(w, best);
  // Each way the terminal has, tried on a copy of the writer; the shortest
  // is kept.
  std::string bytes;
  const auto offer = [&](auto &&make) {
    bytes.clear();
    Writer x(w, bytes);
    if (!make(x)) return;
    if (!found || bytes.size() < best.size()) {
      best = bytes;
      chosen.adopt(x);
      found = true;
    }
  };
  const bool dl = c.delete_line.usable() || c.delete_lines.usable();
  const bool il = c.insert_line.usable() || c.insert_lines.usable();
  const auto delete_at = [&](Writer &x, int row) {
    x.move(row, 0);
    steps(x.out(), c.delete_line, c.delete_lines, k);
  };
  const auto insert_at = [&](Writer &x, int row) {
    x.move(row, 0);
    steps(x.out(), c.insert_line, c.insert_lines, k);
  };
  // Inside a region: set it, move, reset it. Where the cursor is after
  // setting or resetting a region is not known.
  const auto in_region = [&](Writer &x, auto &&inside) {
    const bool whole = t == 0 && b == rows - 1;
    if (!whole) {
      c.region.append(x.out(), t, b);
      x.forget_at();
    }
    inside(x);
    if (!whole) {
      x.out() += c.region_reset;
      x.forget_at();
    }
  };
  if (m.up) {
    // Deleting lines at the top pulls up the rows below; inserting as many
    // at the region's end puts back the rows below it.
    if (dl && (b == rows - 1 || il))
      offer([&](Writer &x) {
        delete_at(x, t);
        if (b < rows - 1) insert_at(x, b - k + 1);
        return true;
      });
    if (c.region.usable() || (t == 0 && b == rows - 1)) {
      if (c.index_n.usable())
        offer([&](Writer &x) {
          in_region(x, [&](Writer &y) { c.index_n.append(y.out(), k); });
          return true;
        });
      if (c.index.usable())
        offer([&](Writer &x) {
          in_region(x, [&](Writer &y) {
            y.move(b, 0);
            steps(y.out(), c.index, Form{}, k);
          });
          return true;
        });
    }
  } else {
    if (il && (b == rows - 1 || dl))
      offer([&](Writer &x) {
        if (b < rows - 1) delete_at(x, b - k + 1);
        insert_at(x, t);
        return true;
      });
    if (c.region.usable() || (t == 0 && b == rows - 1)) {
      if (c.reverse_n.usable())
        offer([&](Writer &x) {
          in_region(x, [&](Writer &y) { c.reverse_n.append(y.out(), k); });
          return true;
        });
      if (c.reverse.usable())
        offer([&](Writer &x) {
          in_region(x, [&](Writer &y) {
            y.move(t, 0);
            steps(y.out(), c.reverse, Form{}, k);
          });
          return true;
        });
    }
  }
  if (!found) return false;
  w.out() += best;
  w.adopt(chosen);
  return true;
}

}  // namespace tw::lean
