/* Lean output's own units: the terminal's output capabilities, an encoder
   that knows where the terminal's cursor stands and which attributes it has
   set, so that it can choose the cheapest move and send only attribute
   changes, and everything lean output keeps between calls (not installed). */
#ifndef TELLWICK_VIDEO_LEAN_INTERNAL_H
#define TELLWICK_VIDEO_LEAN_INTERNAL_H

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "term/term.h"
#include "video/video_seam.h"

namespace tw::codepage {
class Tables;
}

namespace tw::lean {

// The cost of what the terminal lacks: dearer than any move it has.
inline constexpr int kNever = 1 << 20;

// A capability with up to two decimal parameters, kept as its literal parts
// so that its cost and its bytes come without a library call per use.
struct Form {
  std::string pre, mid, post;
  int params = -1;  // -1: the terminal lacks it (or it is not of this shape)
  int offset = 0;   // added to each parameter (1 for 1-based forms)
  bool col_first = false;
  int fixed = 0;  // the bytes of the literal parts
  // The literal parts once more in room of a fixed size, where they fit,
  // so that a move is put together by copies the compiler makes inline.
  static constexpr std::size_t kRoom = 16;
  bool sealed = false;
  std::array<char, kRoom> pre_room{}, mid_room{}, post_room{};
  bool usable() const { return params >= 0; }
  int cost(int a, int b = 0) const;
  void append(std::string &out, int a, int b = 0) const;
  // Fills the fixed room from the literal parts.
  void seal();
};

// A character repeated: the character, then the count in decimal.
struct Repeat {
  std::string pre, mid, post;
  int offset = 0;
  bool usable = false;
  int cost(int count) const;
  void append(std::string &out, char ch, int count) const;
};

// The capabilities lean output may use. Absent ones stay unusable; the
// absolute move falls back to the ANSI form the default output sends.
struct Caps {
  Form cm, ho, ch, cv, up_n, down_n, left_n, right_n;
  Form up, right, left, cr, ce, cl, im, ei, ic, ic_n, am_on, am_off;
  // Moving rows: the scroll region and the steps inside it, and inserting
  // and deleting lines. The region is kept only where the bare sequence
  // without numbers (region_reset) gives it back the whole screen, so that
  // a restore prepared once resets it whatever the size.
  Form region, index, index_n, reverse, reverse_n, insert_line, insert_lines, delete_line,
      delete_lines;
  std::string region_reset;
  Repeat rep;
  bool bce = false;  // erasing fills with the current background colour
  // No move along a row to the right, or to the left, takes fewer bytes
  // than these: what costs less needs no move priced.
  int fewest_right = 0, fewest_left = 0;
};

// The absolute move where the description has none: the form the default
// output sends.
extern const Form kAnsiGoto;

const Caps &caps();
// Replaces the capabilities with those of a description: termcap name to
// decoded string (missing names are absent); bce from the "ut" flag.
// Strings with padding or with parameters that are not decimal are dropped.
void describe(const std::map<std::string, std::string> &strings, bool bce);

// The rendered look of an attribute byte under the current term_mono:
// attributes that render alike have the same style. Inline: the refresh
// asks it for every cell it writes.
inline int style_of(int attr) {
  const int a = attr & 0xFF;
  if (term_mono) return a == 0x0F ? 1 : a == 0x70 ? 2 : 0;
  return a & 0x7F;
}

// Whether n bytes are all printable ASCII (0x20 to 0x7e): text whose
// every byte takes one column where it is written. A word at a time, as the
// refresh asks it of every row it writes.
inline bool all_printable(const char *p, int n) {
  using video::kWord;
  constexpr video::Word ones = 0x0101010101010101, highs = ones << 7;
  const auto len = static_cast<std::size_t>(n);
  std::size_t i = 0;
  for (; i + kWord <= len; i += kWord) {
    const video::Word w = video::load(p + i);
    // A byte below 0x20 borrows, 0x7f carries into the high bit, and a byte
    // beyond ASCII has it set already.
    if ((((w - ones * 0x20) & ~w) | (w + ones) | w) & highs) return false;
  }
  for (; i < len; ++i)
    if (static_cast<unsigned char>(p[i] - 0x20) >= 0x5F) return false;
  return true;
}

// The first i in [from, n - 1) where text[i] == text[i + 1], or n: where a
// run of equal bytes starts, the only places a repeat can pay.
inline int next_pair(const char *text, int from, int n) {
  using video::kWord;
  constexpr video::Word ones = 0x0101010101010101, highs = ones << 7;
  const auto len = static_cast<std::size_t>(n);
  std::size_t i = static_cast<std::size_t>(from);
  for (; i + kWord < len; i += kWord) {
    const video::Word d = video::load(text + i) ^ video::load(text + i + 1);
    const video::Word zero = (d - ones) & ~d & highs;
    if (zero) return static_cast<int>(i + video::first_byte(zero));
  }
  for (; i + 1 < len; ++i)
    if (text[i] == text[i + 1]) return static_cast<int>(i);
  return n;
}

// Appends to a string what moves the terminal and changes its attributes,
// tracking the cursor and the attributes it leaves set.
class Writer {
 public:
  // tables: the code page in force, null for bytes as they are.
  Writer(std::string &out, int rows, int cols, const codepage::Tables *tables = nullptr)
      : out_(out), rows_(rows), cols_(cols), tables_(tables) {}

  // The same terminal state, appending to another string.
  Writer(const Writer &other, std::string &out)
      : out_(out),
        rows_(other.rows_),
        cols_(other.cols_),
        tables_(other.tables_),
        row_(other.row_),
        col_(other.col_),
        style_(other.style_),
        at_known_(other.at_known_),
        style_known_(other.style_known_) {}
  // Takes the terminal state another writer left.
  void adopt(const Writer &other) {
    row_ = other.row_, col_ = other.col_, style_ = other.style_;
    at_known_ = other.at_known_, style_known_ = other.style_known_;
  }
  std::string &out() { return out_; }

  void assume_at(int row, int col) { row_ = row, col_ = col, at_known_ = true; }
  void forget_at() { at_known_ = false; }
  void assume_style(int style) { style_ = style, style_known_ = true; }
  bool at(int row, int col) const { return at_known_ && row_ == row && col_ == col; }
  bool at_known() const { return at_known_; }
  int rows() const { return rows_; }
  int row() const { return row_; }
  int col() const { return col_; }
  int style() const { return style_known_ ? style_ : -1; }

  int move_cost(int row, int col) const;
  void move(int row, int col);
  void set_style(int style);
  // Text at the cursor in the current style, a long run of one character
  // as a repeat where the terminal has it. Past the last column, or after a
  // control or non-ASCII byte sent as it is, the cursor's place is no longer
  // known. printable: the caller knows every byte is printable ASCII;
  // no_runs: that no run in it is long enough for a repeat.
  void put(const char *text, int n, bool printable = false, bool no_runs = false);
  // The bytes put(text, n) sends without repeats.
  int text_cost(const char *text, int n) const;

  // Whether a blank of this style can be made by an erase.
  bool can_erase_line(int style) const;
  bool can_clear(int style) const;
  void erase_line(int style);  // sets the style, erases from the cursor on
  void clear(int style);       // sets the style, clears; cursor at home
  // Writes the two last cells of the bottom row without the terminal
  // scrolling; false (nothing written) when it has no way to.
  bool corner(const char *chars, const char *attrs);

 private:
  void cells(const char *text, int n);

  std::string &out_;
  int rows_, cols_;
  const codepage::Tables *tables_;
  int row_ = 0, col_ = 0, style_ = 0;
  bool at_known_ = false, style_known_ = false;
};

// Rows [top, bottom] of the screen moved up (towards row 0) or down by k
// rows, as the terminal moves them itself: k blank rows come in at the far
// end, and the rows outside stay.
struct Shift {
  int top = 0, bottom = -1, k = 0;
  bool up = true;
  bool any() const { return k > 0; }
  // The row of what the terminal showed before that row `row` shows after
  // the move; -1 for a row that came in blank.
  int source(int row) const {
    if (row < top || row > bottom) return row;
    const int from = up ? row + k : row - k;
    return from < top || from > bottom ? -1 : from;
  }
};

// The move of rows that makes the most changed rows of the planes equal to
// rows the terminal shows; none (k 0) where no such move is found or the
// terminal cannot move rows.
Shift find_shift(const video::Screen &s);
// Appends the terminal's cheapest way to make the move, leaving no scroll
// region set; false, with nothing appended, where it has none.
bool make_shift(Writer &w, const Shift &m);
// Whether the terminal can move rows at all.
bool can_shift();

// What one refresh learns of a row of the planes, which it does not change
// while it encodes: found in one pass the first time it is asked, however
// many ways the row is then encoded.
struct RowFacts {
  unsigned refresh = 0;    // the refresh that learnt them: older ones are unknown
  bool printable = false;  // every character printable ASCII
  bool uniform = false;    // one attribute byte in every cell
  int first = 0;           // the first character that is not a blank, or cols
  int end = 0;             // one past the last one, or 0
  int doubles = 0;         // the first of two blanks side by side from first on, or cols
  // No run of equal characters long enough for a repeat lies wholly before
  // this column.
  int quiet = 0;
};

// What the last lean refresh left on the terminal besides the cells: the
// cursor it placed and the attributes it set. Good only while nothing else
// has been written since and the size is the same.
struct Left {
  bool valid = false;
  int row = 0, col = 0;
  int style = -1;
  int bytes = 0;
  int rows = 0, cols = 0;
};

// Everything lean output keeps between calls, so that one reset puts all of
// it back as a fresh process has it.
struct State {
  Caps caps;  // from the terminal's description
  Left left;
  // The bytes of a refresh and of its alternatives, and the changed rows,
  // kept between refreshes so that a refresh allocates nothing once they
  // have grown.
  std::string out, painted, moved;
  std::vector<int> changed_rows;
  std::vector<RowFacts> facts;
  unsigned refresh = 0;  // counts refreshes, for the facts they learn
  std::vector<std::uint64_t> keys;
  std::vector<char> changed;
  // One bit per cell of the row being encoded: which cells need nothing,
  // and where a gap too long to write again starts.
  std::vector<std::uint64_t> same, gaps;
};

extern State state;

}  // namespace tw::lean

#endif
