// Lean output's writer: moves, attribute changes and erases chosen by their
// cost in bytes, from what the terminal's description offers.
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "codepage/codepage_seam.h"
#include "term/term.h"
#include "video/lean/lean_internal.h"
#include "video/video_seam.h"

namespace tw::lean {

const Form kAnsiGoto{"\x1b[", ";", "H", 2, 1, false, 4};

namespace {

const Caps &the_caps = state.caps;

// Decimal digits of n >= 0: moves are priced often, and screen positions
// are short numbers.
int digits(int n) {
  return n < 10 ? 1 : n < 100 ? 2 : n < 1000 ? 3 : n < 10000 ? 4 : 4 + digits(n / 10000);
}

// Copies s to p; returns its end.
char *put(char *p, const std::string &s) { return std::copy(s.begin(), s.end(), p); }

// The decimal digits of n >= 0 at p; returns their end.
char *put_number(char *p, int n) {
  char *end = p + digits(n);
  for (char *q = end; q != p; n /= 10) *--q = static_cast<char>('0' + n % 10);
  return end;
}

// Puts together a sequence of at most `most` bytes (fill writes it and
// returns its end) on the stack, or on the heap when it is longer than any
// terminal's, and adds it to out in one append.
template <class Fill>
void compose(std::string &out, int most, Fill fill) {
  char buf[64];
  if (most <= static_cast<int>(sizeof buf)) {
    out.append(buf, static_cast<std::size_t>(fill(buf) - buf));
    return;
  }
  std::string spill(static_cast<std::size_t>(most), '\0');
  out.append(spill.data(), static_cast<std::size_t>(fill(spill.data()) - spill.data()));
}

// Room for the numbers of a sequence: two of int's ten digits.
constexpr int kNumbers = 20;

// The shortest attribute sequence that takes the terminal from style `from`
// (-1: not known) to style `to`.
template <class Sink>
void style_sequence(int from, int to, Sink &&sink) {
  if (term_mono) {
    static constexpr std::array<const char *, 3> fresh = {"\x1b[m", "\x1b[0;1m", "\x1b[0;7m"};
    static constexpr std::array<const char *, 3> added = {"\x1b[m", "\x1b[1m", "\x1b[7m"};
    sink(from == 0 ? added[static_cast<std::size_t>(to)] : fresh[static_cast<std::size_t>(to)]);
    return;
  }
  // Colour styles are the attribute's low seven bits.
  char full[16], part[16];
  char *f = full, *p = part;
  const auto put = [](char *&q, const char *s) {
    while (*s) *q++ = *s++;
  };
  const auto colour = [](char *&q, char base, int pc) {
    *q++ = base;
    *q++ = static_cast<char>('0' + term_colour_map[pc & 7]);
  };
  put(f, "\x1b[0;");
  if (to & 8) put(f, "1;");
  colour(f, '4', to >> 4);
  *f++ = ';';
  colour(f, '3', to);
  *f++ = 'm';
  *f = '\0';
  if (from >= 0) {
    put(p, "\x1b[");
    const char *sep = "";
    if ((from ^ to) & 8) put(p, to & 8 ? "1" : "22"), sep = ";";
    if ((from ^ to) & 0x70) put(p, sep), colour(p, '4', to >> 4), sep = ";";
    if ((from ^ to) & 7) put(p, sep), colour(p, '3', to);
    *p++ = 'm';
    *p = '\0';
  }
  sink(from >= 0 && p - part < f - full ? part : full);
}

}  // namespace

int Form::cost(int a, int b) const {
  if (params < 0) return kNever;
  int n = fixed;
  if (params >= 1) n += digits(a + offset);
  if (params == 2) n += digits(b + offset);
  return n;
}

void Form::seal() {
  sealed = pre.size() < kRoom && mid.size() < kRoom && post.size() < kRoom;
  if (!sealed) return;
  std::copy(pre.begin(), pre.end(), pre_room.begin());
  std::copy(mid.begin(), mid.end(), mid_room.begin());
  std::copy(post.begin(), post.end(), post_room.begin());
}

void Form::append(std::string &out, int a, int b) const {
  if (params < 1) {
    out += pre;
    return;
  }
  if (params == 2 && col_first) std::swap(a, b);
  if (sealed) {
    // Each part copied whole and the end moved on by its length: three
    // parts and two numbers of ten digits at most stay within the room.
    char buf[4 * kRoom + kNumbers];
    char *p = buf;
    std::memcpy(p, pre_room.data(), kRoom);
    p = put_number(p + pre.size(), a + offset);
    if (params == 2) {
      std::memcpy(p, mid_room.data(), kRoom);
      p = put_number(p + mid.size(), b + offset);
    }
    std::memcpy(p, post_room.data(), kRoom);
    p += post.size();
    out.append(buf, static_cast<std::size_t>(p - buf));
    return;
  }
  compose(out, fixed + kNumbers, [&](char *p) {
    p = put_number(put(p, pre), a + offset);
    if (params == 2) p = put_number(put(p, mid), b + offset);
    return put(p, post);
  });
}

int Repeat::cost(int count) const {
  if (!usable) return kNever;
  return static_cast<int>(pre.size() + 1 + mid.size() + post.size()) + digits(count + offset);
}

void Repeat::append(std::string &out, char ch, int count) const {
  compose(out, static_cast<int>(pre.size() + 1 + mid.size() + post.size()) + kNumbers,
          [&](char *p) {
            p = put(p, pre);
            *p++ = ch;
            return put(put_number(put(p, mid), count + offset), post);
          });
}

namespace {

// One part of a cursor move, made of steps of one kind: no step (null
// form), a form with a parameter, or a form without one repeated n times.
struct Move {
  const Form *form = nullptr;
  int n = 0;
  int second = 0;  // the column of an absolute move
  int cost() const {
    if (form == nullptr) return 0;
    if (!form->usable()) return kNever;
    return form->params == 0 ? form->fixed * n : form->cost(n, second);
  }
  void append(std::string &out) const {
    if (form == nullptr) return;
    if (form->params == 0)
      for (int i = 0; i < n; ++i) out += form->pre;
    else
      form->append(out, n, second);
  }
};

// The plan of a cursor move: an absolute move, or up to three relative
// parts (vertical; then a carriage return and a step along the row).
struct Plan {
  std::array<Move, 3> parts;
  int cost = kNever;
};

// The cost of a part: steps of a form without a parameter n times, or the
// form with n (and second), as Move::cost prices it.
int steps(const Form &f, int n, int second = 0) {
  if (f.params < 0) return kNever;
  if (f.params == 0) return f.fixed * n;
  return f.cost(n, second);
}

// Each candidate priced where it is met, and its parts made only for the
// one that wins: moves are planned for every stretch a refresh writes.
Plan plan(const Caps &c, bool known, int from_row, int from_col, int row, int col) {
  Plan p;
  const Form &absolute = c.cm.usable() ? c.cm : kAnsiGoto;
  p.parts[0] = {&absolute, row, col};
  p.cost = steps(absolute, row, col);
  if (row == 0 && col == 0 && c.ho.usable() && c.ho.fixed < p.cost)
    p.parts[0] = {&c.ho, 1}, p.cost = c.ho.fixed;
  if (!known) return p;
  // The cheapest vertical step.
  Move v;
  int v_cost = 0;
  if (from_row != row) {
    v = {&c.cv, row};
    v_cost = steps(c.cv, row);
    const auto consider = [&](const Form &f, int n) {
      const int k = steps(f, n);
      if (k < v_cost) v = {&f, n}, v_cost = k;
    };
    if (row < from_row) {
      consider(c.up_n, from_row - row);
      consider(c.up, from_row - row);
    } else {
      consider(c.down_n, row - from_row);
    }
  }
  // Nothing along the row can make up for a vertical step this dear.
  const int fewest = col > from_col ? c.fewest_right : col < from_col ? c.fewest_left : 0;
  if (v_cost + fewest >= p.cost) return p;
  if (col == from_col) {
    p.parts = {v, Move{}, Move{}};
    p.cost = v_cost;
    return p;
  }
  // The cheapest way along the row after the vertical step, kept only when
  // the two together beat the best so far.
  int budget = p.cost - v_cost;
  const Form *a = nullptr, *b = nullptr;
  int an = 0, bn = 0;
  const auto consider = [&](int k, const Form *x, int xn, const Form *y = nullptr, int yn = 0) {
    if (k < budget) budget = k, a = x, an = xn, b = y, bn = yn;
  };
  if (col > from_col) {
    consider(steps(c.right_n, col - from_col), &c.right_n, col - from_col);
    consider(steps(c.right, col - from_col), &c.right, col - from_col);
  } else {
    consider(steps(c.left_n, from_col - col), &c.left_n, from_col - col);
    consider(steps(c.left, from_col - col), &c.left, from_col - col);
  }
  if (c.cr.usable()) {
    const int cr = steps(c.cr, 1);
    if (col == 0) {
      consider(cr, &c.cr, 1);
    } else {
      consider(cr + steps(c.right_n, col), &c.cr, 1, &c.right_n, col);
      consider(cr + steps(c.right, col), &c.cr, 1, &c.right, col);
    }
  }
  consider(steps(c.ch, col), &c.ch, col);
  if (a != nullptr) p = {{v, Move{a, an}, Move{b, bn}}, v_cost + budget};
  return p;
}

}  // namespace

int Writer::move_cost(int row, int col) const {
  if (at(row, col)) return 0;
  return plan(the_caps, at_known_, row_, col_, row, col).cost;
}

namespace {

// The bytes of a part at p, from the fixed room of its form; returns their
// end. Up to Form::kRoom bytes past it may be written.
char *put_part(char *p, const Move &m) {
  if (m.form == nullptr) return p;
  const Form &f = *m.form;
  const auto copy = [&p](const std::array<char, Form::kRoom> &room, std::size_t size) {
    std::memcpy(p, room.data(), Form::kRoom);
    p += size;
  };
  if (f.params == 0) {
    for (int i = 0; i < m.n; ++i) copy(f.pre_room, f.pre.size());
    return p;
  }
  int a = m.n, b = m.second;
  if (f.params == 2 && f.col_first) std::swap(a, b);
  copy(f.pre_room, f.pre.size());
  p = put_number(p, a + f.offset);
  if (f.params == 2) {
    copy(f.mid_room, f.mid.size());
    p = put_number(p, b + f.offset);
  }
  copy(f.post_room, f.post.size());
  return p;
}

// Moves no longer than this are put together in one buffer.
constexpr int kShortMove = 64;

}  // namespace

void Writer::move(int row, int col) {
  if (at(row, col)) return;
  const Plan p = plan(the_caps, at_known_, row_, col_, row, col);
  // A move's bytes are its cost: a short one whose forms all have their
  // fixed room goes out in one append.
  bool short_move = p.cost <= kShortMove;
  for (const Move &m : p.parts) short_move = short_move && (m.form == nullptr || m.form->sealed);
  if (short_move) {
    char buf[kShortMove + Form::kRoom + kNumbers];
    char *end = buf;
    for (const Move &m : p.parts) end = put_part(end, m);
    out_.append(buf, static_cast<std::size_t>(end - buf));
  } else {
    for (const Move &m : p.parts) m.append(out_);
  }
  assume_at(row, col);
}

void Writer::set_style(int style) {
  if (style_known_ && style_ == style) return;
  style_sequence(style_known_ ? style_ : -1, style, [&](const char *s) { out_ += s; });
  assume_style(style);
}

// Cells as the terminal gets them: with a code page, each byte's form in
// the terminal's set.
void Writer::cells(const char *text, int n) {
  if (!tables_) {
    out_.append(text, static_cast<std::size_t>(n));
    return;
  }
  constexpr int kStretch = 256;
  char buf[kStretch * codepage::Tables::kMostOut];
  for (int i = 0; i < n; i += kStretch) {
    const int take = std::min(kStretch, n - i);
    out_.append(buf, tables_->out_cells(text + i, static_cast<std::size_t>(take), buf));
  }
}

int Writer::text_cost(const char *text, int n) const {
  if (!tables_) return n;
  int bytes = 0;
  for (int i = 0; i < n; ++i)
    bytes += static_cast<int>(tables_->out(static_cast<unsigned char>(text[i])).size());
  return bytes;
}

void Writer::put(const char *text, int n, bool printable_text, bool no_runs) {
  const Repeat &rep = the_caps.rep;
  // A control byte may move the cursor, and a byte beyond ASCII may join
  // its neighbours into one character: either way the column is unknown.
  // With a code page every cell goes out as one character of one column.
  const auto printable = [](char c) { return static_cast<unsigned char>(c - 0x20) < 0x5F; };
  const bool plain = printable_text || all_printable(text, n);
  // Runs no longer than a repeat of one never pay for a repeat.
  const int shortest = rep.cost(1);
  int sent = 0;
  if (n > shortest && !no_runs) {
    for (int i = next_pair(text, 0, n); i < n; i = next_pair(text, i, n)) {
      // The run of equal bytes from here: a repeat pays only for long runs.
      const int j = static_cast<int>(video::run_end(text, text[i], static_cast<std::size_t>(i) + 1,
                                                    static_cast<std::size_t>(n)));
      if (j - i > shortest && printable(text[i]) && rep.cost(j - i) < j - i) {
        if (i > sent) cells(text + sent, i - sent);
        rep.append(out_, text[i], j - i);
        sent = j;
      }
      i = j;
    }
  }
  if (n > sent) cells(text + sent, n - sent);
  col_ += n;
  if ((!plain && !tables_) || col_ >= cols_) at_known_ = false;
}

namespace {
// A blank of this style looks like an erased cell: in monochrome any style
// but reverse video (erased cells are never reversed), in colour only where
// an erase fills with the background colour set.
bool erasable(int style) { return term_mono ? style != 2 : the_caps.bce; }
}  // namespace

bool Writer::can_erase_line(int style) const { return the_caps.ce.usable() && erasable(style); }

bool Writer::can_clear(int style) const { return the_caps.cl.usable() && erasable(style); }

void Writer::erase_line(int style) {
  set_style(style);
  out_ += the_caps.ce.pre;
}

void Writer::clear(int style) {
  set_style(style);
  out_ += the_caps.cl.pre;
  assume_at(0, 0);
}

bool Writer::corner(const char *chars, const char *attrs) {
  const Caps &c = the_caps;
  const int row = rows_ - 1, col = cols_ - 1;
  const bool insert =
      cols_ >= 2 && (c.ic.usable() || c.ic_n.usable() || (c.im.usable() && c.ei.usable()));
  if (insert) {
    // The last cell's character goes in one column early and is pushed into
    // place by inserting the one before it.
    move(row, col - 1);
    set_style(style_of(attrs[0]));
    put(chars, 1);
    move(row, col - 1);
    set_style(style_of(attrs[-1]));
    if (c.ic.usable() || c.ic_n.usable()) {
      if (c.ic.usable() && c.ic.cost(0) <= c.ic_n.cost(1))
        out_ += c.ic.pre;
      else
        c.ic_n.append(out_, 1);
      put(chars - 1, 1);
    } else {
      out_ += c.im.pre;
      put(chars - 1, 1);
      out_ += c.ei.pre;
    }
    return true;
  }
  if (!c.am_off.usable() || !c.am_on.usable()) return false;
  const int first = cols_ >= 2 ? col - 1 : col;
  move(row, first);
  if (first < col) {
    set_style(style_of(attrs[-1]));
    put(chars - 1, 1);
  }
  set_style(style_of(attrs[0]));
  out_ += c.am_off.pre;
  put(chars, 1);
  out_ += c.am_on.pre;
  // Terminals differ in where the cursor stays after the last column.
  at_known_ = false;
  return true;
}

}  // namespace tw::lean
