// A terminal for tests: it reads the bytes sent to it and keeps the cells,
// what they look like and the cursor, as an ANSI terminal does. Automatic
// margins wrap at once when the last column is written (so writing the
// bottom-right cell scrolls); erases fill with the background colour set
// only where the terminal is made to (bce). It keeps a scroll region, which
// index (line feed, ESC D), reverse index (ESC M), scrolling (CSI S, CSI T)
// and inserting and deleting lines (CSI L, CSI M) act inside, as xterm
// does; setting it homes the cursor. Anything it does not know is
// recorded as an error, so a test sees sequences a terminal would not read.
// It reads bytes as they are, or as a UTF-8 or ISO-8859-1 terminal does:
// then a C1 control or a broken sequence is an error as well.
#ifndef TELLWICK_VIDEO_TESTING_TERMINAL_MODEL_H
#define TELLWICK_VIDEO_TESTING_TERMINAL_MODEL_H

#include <algorithm>
#include <string>
#include <vector>

class TerminalModel {
 public:
  struct Look {
    bool bold = false, reverse = false;
    int fg = -1, bg = -1;  // ANSI colour numbers, -1 the terminal's default
    bool operator==(const Look &) const = default;
  };
  struct Cell {
    char ch = ' ';  // the byte; for a decoded character above 0xFF, 0
    Look look;
    char32_t code = U' ';  // the character: the byte itself when read as bytes
  };
  enum class Charset { bytes, utf8, latin1 };

  TerminalModel(int rows, int cols, bool auto_margin, bool bce)
      : rows_(rows),
        cols_(cols),
        auto_margin_(auto_margin),
        bce_(bce),
        cells_(static_cast<std::size_t>(rows * cols)),
        bottom_(rows - 1) {}

  void set_charset(Charset charset) { charset_ = charset; }
  void feed(const std::string &bytes) {
    for (const char b : bytes) byte(static_cast<unsigned char>(b));
  }
  const Cell &cell(int row, int col) const { return cells_[index(row, col)]; }
  int row() const { return row_; }
  int col() const { return col_; }
  // Scrolls made by writing past the bottom-right cell (not by request).
  int scrolls() const { return scrolls_; }
  // Rows moved by request: index, reverse index, scrolls, lines inserted
  // or deleted.
  int moves() const { return moves_; }
  // Whether the scroll region is the whole screen.
  bool whole_region() const { return top_ == 0 && bottom_ == rows_ - 1; }
  const std::vector<std::string> &errors() const { return errors_; }

  // What a cell shows: a blank shows only its background (the foreground
  // colour when reversed).
  static bool looks_alike(const Cell &a, const Cell &b) {
    if (a.ch != b.ch) return false;
    if (a.ch != ' ') return a.look == b.look;
    // Boldness is ignored here because a blank has no strokes to show it.
    return shown_background(a.look) == shown_background(b.look);
  }

 private:
  // A reversed cell with the default foreground gives -2, which keeps it apart from -1, the
  // default background. Reversed with foreground 4 equals plain with background 4.
  static int shown_background(const Look &l) { return l.reverse ? (l.fg < 0 ? -2 : l.fg) : l.bg; }

  std::size_t index(int row, int col) const { return static_cast<std::size_t>(row * cols_ + col); }
  // Only the background can carry over into an erased cell; bold, reverse and foreground go back
  // to their defaults.
  Cell erased() const {
    Cell c;
    if (bce_) c.look.bg = look_.bg;
    return c;
  }

  // Rows [top, bottom] move up (towards row 0) by n, erased rows coming in
  // at the bottom; down: the other way.
  void shift(int n, int top, int bottom, bool up) {
    ++moves_;
    n = std::min(n, bottom - top + 1);
    const auto row_at = [&](int row) { return cells_.begin() + static_cast<long>(index(row, 0)); };
    if (up) {
      std::rotate(row_at(top), row_at(top + n), row_at(bottom + 1));
      std::fill(row_at(bottom + 1 - n), row_at(bottom + 1), erased());
    } else {
      std::rotate(row_at(top), row_at(bottom + 1 - n), row_at(bottom + 1));
      std::fill(row_at(top), row_at(top + n), erased());
    }
  }
  void index_down() {
    if (row_ == bottom_)
      shift(1, top_, bottom_, true);
    else if (row_ < rows_ - 1)
      ++row_;
  }
  bool in_region() const { return row_ >= top_ && row_ <= bottom_; }
  // A byte of a UTF-8 or ISO-8859-1 terminal beyond ASCII; true when it
  // was taken.
  bool decoded(unsigned char b) {
    if (charset_ == Charset::latin1) {
      if (b < 0x80) return false;
      if (b < 0xA0)
        errors_.push_back("C1 control " + std::to_string(b));
      else
        print(b);
      return true;
    }
    if (need_ > 0) {
      if ((b & 0xC0) != 0x80) {
        errors_.push_back("cut UTF-8 sequence");
        need_ = 0;
        return false;
      }
      code_ = code_ << 6 | (b & 0x3F);
      if (--need_ > 0) return true;
      if (code_ >= 0x80 && code_ < 0xA0)
        errors_.push_back("C1 control " + std::to_string(code_));
      else if (code_ < least_ || (code_ >= 0xD800 && code_ < 0xE000) || code_ > 0x10FFFF)
        errors_.push_back("invalid UTF-8 sequence");
      else
        print(code_);
      return true;
    }
    if (b < 0x80) return false;
    if (b >= 0xC2 && b < 0xE0)
      need_ = 1, code_ = b & 0x1F, least_ = 0x80;
    else if (b >= 0xE0 && b < 0xF0)
      need_ = 2, code_ = b & 0x0F, least_ = 0x800;
    else if (b >= 0xF0 && b < 0xF5)
      need_ = 3, code_ = b & 0x07, least_ = 0x10000;
    else
      errors_.push_back("invalid UTF-8 byte " + std::to_string(b));
    return true;
  }

  void byte(unsigned char b) {
    switch (state_) {
      case State::ground:
        if (charset_ != Charset::bytes && decoded(b)) return;
        if (b == 0x1b)
          state_ = State::escape;
        else if (b == '\n')
          index_down(), last_ = 0;
        else if (b == '\r')
          col_ = 0, last_ = 0;
        else if (b == '\b')
          col_ = std::max(0, col_ - 1), last_ = 0;
        else if (b < 0x20 || b == 0x7f)
          errors_.push_back("control byte " + std::to_string(b));
        else
          print(b);
        return;
      case State::escape:
        state_ = State::ground;
        if (b == '[') {
          state_ = State::csi;
          params_.clear();
        } else if (b == 'M') {
          if (row_ == top_)
            shift(1, top_, bottom_, false);
          else if (row_ > 0)
            --row_;
        } else if (b == 'D') {
          index_down();
        } else {
          errors_.push_back(std::string("escape ") + static_cast<char>(b));
        }
        return;
      case State::csi:
        if ((b >= '0' && b <= '9') || b == ';' || b == '?') {
          params_ += static_cast<char>(b);
          return;
        }
        state_ = State::ground;
        control(static_cast<char>(b));
        return;
    }
  }

  void print(char32_t code) {
    if (insert_) {
      for (int c = cols_ - 1; c > col_; --c) cells_[index(row_, c)] = cells_[index(row_, c - 1)];
    }
    cells_[index(row_, col_)] = Cell{code < 0x100 ? static_cast<char>(code) : '\0', look_, code};
    last_ = code;
    if (col_ < cols_ - 1) {
      ++col_;
    } else if (auto_margin_) {
      col_ = 0;
      if (row_ < rows_ - 1) {
        ++row_;
      } else {
        ++scrolls_;
        std::rotate(cells_.begin(), cells_.begin() + cols_, cells_.end());
        std::fill(cells_.end() - cols_, cells_.end(), erased());
      }
    }
  }

  std::vector<int> numbers() const {
    // Starts with one zero, so p[0] exists even without parameters: "" gives {0}, "3;6" gives {3,
    // 6}, ";5" gives {0, 5} and "?7" gives {7}.
    std::vector<int> out{0};
    for (const char c : params_) {
      if (c == ';')
        out.push_back(0);
      else if (c != '?')
        out.back() = out.back() * 10 + (c - '0');
    }
    return out;
  }

  void control(char final) {
    // Only a character printed just before may be repeated.
    const char32_t repeated = last_;
    last_ = 0;
    const bool priv = !params_.empty() && params_[0] == '?';
    const std::vector<int> p = numbers();
    const int n = std::max(1, p[0]);
    const auto bad = [&] { errors_.push_back("CSI " + params_ + final); };
    if (priv) {
      if ((final == 'h' || final == 'l') && p[0] == 7)
        auto_margin_ = final == 'h';
      else
        bad();
      return;
    }
    switch (final) {
      case 'H':
        row_ = std::clamp(n - 1, 0, rows_ - 1);
        col_ = std::clamp(std::max(1, p.size() > 1 ? p[1] : 1) - 1, 0, cols_ - 1);
        break;
      case 'A': row_ = std::max(0, row_ - n); break;
      case 'B': row_ = std::min(rows_ - 1, row_ + n); break;
      case 'C': col_ = std::min(cols_ - 1, col_ + n); break;
      case 'D': col_ = std::max(0, col_ - n); break;
      case 'G': col_ = std::clamp(n - 1, 0, cols_ - 1); break;
      case 'd': row_ = std::clamp(n - 1, 0, rows_ - 1); break;
      case 'K':
        if (p[0] != 0) return bad();
        std::fill(
            cells_.begin() + static_cast<long>(index(row_, col_)),
            cells_.begin() + static_cast<long>(index(row_, 0) + static_cast<std::size_t>(cols_)),
            erased());
        break;
      case 'J':
        if (p[0] == 2)
          std::fill(cells_.begin(), cells_.end(), erased());
        else if (p[0] == 0)
          std::fill(cells_.begin() + static_cast<long>(index(row_, col_)), cells_.end(), erased());
        else
          bad();
        break;
      case 'r': {
        const int top = std::max(1, p[0]) - 1;
        const int bottom = (p.size() > 1 && p[1] > 0 ? p[1] : rows_) - 1;
        if (top >= bottom || bottom >= rows_) return bad();
        top_ = top, bottom_ = bottom, row_ = 0, col_ = 0;
        break;
      }
      case 'S': shift(n, top_, bottom_, true); break;
      case 'T': shift(n, top_, bottom_, false); break;
      case 'L':
      case 'M':
        if (in_region()) shift(n, row_, bottom_, final == 'M');
        col_ = 0;
        break;
      case 'b':
        if (repeated == 0) return bad();
        for (int k = 0; k < n; ++k) print(repeated);
        break;
      case '@':
        for (int c = cols_ - 1; c >= col_; --c)
          cells_[index(row_, c)] = c - n >= col_ ? cells_[index(row_, c - n)] : erased();
        break;
      case 'h':
      case 'l':
        if (p[0] == 4)
          insert_ = final == 'h';
        else
          bad();
        break;
      case 'm':
        for (const int v : p) {
          if (v == 0)
            look_ = Look{};
          else if (v == 1)
            look_.bold = true;
          else if (v == 22)
            look_.bold = false;
          else if (v == 7)
            look_.reverse = true;
          else if (v == 27)
            look_.reverse = false;
          else if (v >= 30 && v <= 37)
            look_.fg = v - 30;
          else if (v == 39)
            look_.fg = -1;
          else if (v >= 40 && v <= 47)
            look_.bg = v - 40;
          else if (v == 49)
            look_.bg = -1;
          else
            bad();
        }
        break;
      default: bad();
    }
  }

  enum class State { ground, escape, csi };
  int rows_, cols_;
  bool auto_margin_, bce_;
  std::vector<Cell> cells_;
  int row_ = 0, col_ = 0;
  Look look_;
  bool insert_ = false;
  char32_t last_ = 0;  // the last character printed, for a repeat
  Charset charset_ = Charset::bytes;
  int need_ = 0;  // continuation bytes still to come
  char32_t code_ = 0, least_ = 0;
  State state_ = State::ground;
  std::string params_;
  int scrolls_ = 0, moves_ = 0;
  int top_ = 0, bottom_;
  std::vector<std::string> errors_;
};

#endif
