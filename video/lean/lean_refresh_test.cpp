#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "term/term.h"
#include "term/testing/captured_output.h"
#include "term/testing/term_guard.h"
#include "video/lean/lean_internal.h"
#include "video/testing/cells.h"
#include "video/testing/terminal_model.h"
#include "video/video.h"

namespace {

const char kSeven = 7;
const char kReverse = 0x70;

// What the description of an xterm gives, as the termcap interface decodes
// it, and a terminal that has nothing but the ANSI forms.
const std::map<std::string, std::string> kXterm = {{"cm", "\x1b[%i%p1%d;%p2%dH"},
                                                   {"ho", "\x1b[H"},
                                                   {"ch", "\x1b[%i%p1%dG"},
                                                   {"cv", "\x1b[%i%p1%dd"},
                                                   {"UP", "\x1b[%p1%dA"},
                                                   {"DO", "\x1b[%p1%dB"},
                                                   {"LE", "\x1b[%p1%dD"},
                                                   {"RI", "\x1b[%p1%dC"},
                                                   {"up", "\x1b[A"},
                                                   {"nd", "\x1b[C"},
                                                   {"le", "\b"},
                                                   {"cr", "\r"},
                                                   {"ce", "\x1b[K"},
                                                   {"cl", "\x1b[H\x1b[2J"},
                                                   {"im", "\x1b[4h"},
                                                   {"ei", "\x1b[4l"},
                                                   {"IC", "\x1b[%p1%d@"},
                                                   {"SA", "\x1b[?7h"},
                                                   {"RA", "\x1b[?7l"},
                                                   {"rp", "%p1%c\x1b[%p2%{1}%-%db"},
                                                   {"cs", "\x1b[%i%p1%d;%p2%dr"},
                                                   {"sf", "\n"},
                                                   {"SF", "\x1b[%p1%dS"},
                                                   {"sr", "\x1bM"},
                                                   {"SR", "\x1b[%p1%dT"},
                                                   {"al", "\x1b[L"},
                                                   {"AL", "\x1b[%p1%dL"},
                                                   {"dl", "\x1b[M"},
                                                   {"DL", "\x1b[%p1%dM"}};
const std::map<std::string, std::string> kBare = {};

// The description less the names given.
std::map<std::string, std::string> without(std::map<std::string, std::string> caps,
                                           std::initializer_list<const char *> names) {
  for (const char *n : names) caps.erase(n);
  return caps;
}
const std::initializer_list<const char *> kScrolling = {"cs", "sf", "SF", "sr", "SR",
                                                        "al", "AL", "dl", "DL"};

// The cell a terminal shows for a character and attribute byte in the
// current rendering.
TerminalModel::Cell rendered(char ch, char attr) {
  TerminalModel::Cell cell{ch, {}};
  const int a = static_cast<unsigned char>(attr);
  if (term_mono) {
    cell.look.bold = a == 0x0F;
    cell.look.reverse = a == 0x70;
  } else {
    cell.look = {(a & 8) != 0, false, term_colour_map[a & 7], term_colour_map[(a >> 4) & 7]};
  }
  return cell;
}

// Whether the terminal can be brought to write its bottom-right cell
// without scrolling.
bool corner_drawable() {
  const tw::lean::Caps &c = tw::lean::caps();
  return term_no_auto_margin || (c.am_on.usable() && c.am_off.usable()) ||
         (video_cols() >= 2 &&
          (c.ic.usable() || c.ic_n.usable() || (c.im.usable() && c.ei.usable())));
}

// Empty when the model shows exactly the planes and the cursor, otherwise
// the first difference. The bottom-right cell of a terminal that cannot
// write it is left out, as the default output leaves it out, and so is a
// cell holding a control byte, which acts on the terminal rather than shows.
std::string differences(const TerminalModel &m) {
  const int rows = video_rows(), cols = video_cols();
  const std::string chars = video_testing::all_chars(), attrs = video_testing::all_attrs();
  if (!m.errors().empty()) return "model error: " + m.errors().front();
  if (m.scrolls() != 0) return "the terminal scrolled";
  if (!m.whole_region()) return "a scroll region is left set";
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      if (r == rows - 1 && c == cols - 1 && !corner_drawable()) continue;
      const std::size_t i = static_cast<std::size_t>(r * cols + c);
      if (static_cast<unsigned char>(chars[i]) < 0x20) continue;
      if (!TerminalModel::looks_alike(m.cell(r, c), rendered(chars[i], attrs[i])))
        return "cell " + std::to_string(r) + "," + std::to_string(c) + " shows '" +
               m.cell(r, c).ch + "' for '" + chars[i] + "' attribute " +
               std::to_string(static_cast<unsigned char>(attrs[i]));
    }
  int row = 0, col = 0;
  video_get_cursor(&row, &col);
  if (m.row() != row || m.col() != col)
    return "cursor at " + std::to_string(m.row()) + "," + std::to_string(m.col());
  return "";
}

// Lean output on a screen of the given size whose every refresh is replayed
// through a model of the terminal.
class LeanScreen {
 public:
  LeanScreen(int rows, int cols, const std::map<std::string, std::string> &caps, bool mono,
             bool auto_margin, bool bce)
      : model_(rows, cols, auto_margin, bce) {
    tw::lean::describe(caps, bce);
    term_mono = mono ? 1 : 0;
    term_no_auto_margin = auto_margin ? 0 : 1;
    term_lean_output = 1;
    video_resize(rows, cols);
    initial_ = out_.take();
    model_.feed(initial_);
  }
  // The bytes of one refresh, replayed through the model.
  std::string update(int force = 0) {
    video_update(force);
    std::string bytes = out_.take();
    model_.feed(bytes);
    return bytes;
  }
  TerminalModel &model() { return model_; }
  // The bytes of the first refresh, made by the resize.
  const std::string &initial() const { return initial_; }

 private:
  term_testing::TermGuard guard_;
  std::string initial_;
  term_testing::CapturedOutput out_;
  TerminalModel model_;
};

// A screen like the key inspector's: a reverse header and some key lines.
void draw_base() {
  const int cols = video_cols();
  video_clear(0, 0, video_rows() - 1, cols - 1, &kSeven);
  video_fill_attrs(&kReverse, cols, 0, 0);
  video_put_str("Tellwick", 8, 0, 2);
  for (int row = 2; row < 6; ++row) video_put_str("   97 :         : [a] (a)", 25, row, 0);
  video_set_cursor(0, 0);
}

struct Change {
  const char *name;
  std::function<void()> prepare, apply;
  // The most bytes the refresh may take on 80x24 and on larger screens;
  // -1: rows * cols plus some.
  int small_bound, large_bound;
};

void long_line() {
  const std::string text(static_cast<std::size_t>(video_cols()), 'm');
  video_put_str(text.data(), video_cols(), 8, 0);
}

const Change kChanges[] = {
    {"one character", [] {}, [] { video_put_str("x", 1, video_rows() / 2, video_cols() / 2); }, 17,
     19},
    {"one cell", [] {},
     [] { video_put_str_attr("x", 1, video_rows() / 2, video_cols() / 2, &kReverse); }, 16, 19},
    {"one character in a long line", long_line, [] { video_put_str("x", 1, 8, video_cols() / 2); },
     17, 19},
    {"attributes only", [] {}, [] { video_fill_attrs(&kReverse, 5, 3, 10); }, 24, 26},
    {"a blank tail", [] {}, [] { video_clear(4, 8, 4, video_cols() - 1, &kSeven); }, 16, 16},
    {"a blank screen", [] {},
     [] { video_clear(0, 0, video_rows() - 1, video_cols() - 1, &kSeven); }, 99, 99},
    {"a full paint of text", [] {},
     [] {
       for (int row = 0; row < video_rows(); ++row) {
         std::string text(static_cast<std::size_t>(video_cols()),
                          static_cast<char>('a' + row % 26));
         video_put_str(text.data(), video_cols(), row, 0);
       }
     },
     -1, -1},
    {"the bottom-right cell", [] {},
     [] { video_put_str("z", 1, video_rows() - 1, video_cols() - 1); }, 30, 32},
    {"the cursor alone", [] {}, [] { video_set_cursor(video_rows() / 2, video_cols() / 3); }, 10,
     12},
    {"nothing", [] {}, [] {}, 0, 0},
};

class LeanChanges : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(LeanChanges, ReplayedGiveThePlanesInFewBytes) {
  const auto [rows, cols] = GetParam();
  for (const bool mono : {true, false})
    for (const Change &change : kChanges) {
      SCOPED_TRACE(std::string(change.name) + (mono ? ", monochrome" : ", colour"));
      LeanScreen screen(rows, cols, kXterm, mono, true, true);
      draw_base();
      change.prepare();
      screen.update();
      ASSERT_EQ(differences(screen.model()), "");
      change.apply();
      const std::string bytes = screen.update();
      EXPECT_EQ(differences(screen.model()), "");
      const int bound = change.small_bound < 0 ? rows * cols + 8 * rows + 40
                        : rows == 24           ? change.small_bound
                                               : change.large_bound;
      // The figures for one cell hold for the monochrome rendering; a colour
      // change costs a few bytes more.
      EXPECT_LE(static_cast<int>(bytes.size()), bound + (mono ? 0 : 6)) << bytes.size();
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, LeanChanges,
                         ::testing::Values(std::pair{24, 80}, std::pair{80, 250},
                                           std::pair{200, 500}));

TEST(Lean, CapabilitiesOfTheDescription) {
  term_testing::TermGuard guard;
  struct Case {
    const char *cm;
    std::string row3_col7;  // "" when the capability cannot be used
  };
  const Case cases[] = {
      {"\x1b[%i%p1%d;%p2%dH", "\x1b[4;8H"}, {"\x1b[%i%p2%d;%p1%dH", "\x1b[8;4H"},  // column first
      {"\x1b[%p1%d;%p2%dH", "\x1b[3;7H"},                                          // 0-based
      {"\x1b[%i%p1%d;%p2%dH$<5>", ""},                                             // padding
      {"\x1b=%p1%' '%+%c%p2%' '%+%c", ""},  // binary parameters
  };
  for (const Case &c : cases) {
    tw::lean::describe({{"cm", c.cm}, {"rp", "%p1%c\x1b[%p2%{1}%-%db"}}, false);
    const tw::lean::Form &cm = tw::lean::caps().cm;
    std::string out;
    if (cm.usable()) cm.append(out, 3, 7);
    EXPECT_EQ(out, c.row3_col7) << testing::PrintToString(std::string(c.cm));
    EXPECT_EQ(cm.usable() ? cm.cost(3, 7) : -1,
              c.row3_col7.empty() ? -1 : static_cast<int>(out.size()));
    out.clear();
    tw::lean::caps().rep.append(out, 'q', 60);
    EXPECT_EQ(out, "q\x1b[59b");
  }
}

TEST(Lean, NothingChangedSendsNothingAtAll) {
  LeanScreen screen(24, 80, kXterm, true, true, true);
  draw_base();
  video_set_cursor(5, 7);
  screen.update();
  EXPECT_EQ(screen.update(), "");
  video_put_str("A", 1, 3, 0);  // same as before: no change
  video_put_str(" ", 1, 3, 0);
  EXPECT_EQ(screen.update(), "");
  // Only the blink bit, which is not rendered, changed.
  const char blinking = static_cast<char>(0x87);
  video_fill_attrs(&blinking, 4, 10, 10);
  EXPECT_EQ(screen.update(), "");
}

TEST(Lean, ExactBytesForSmallChanges) {
  LeanScreen screen(24, 80, kXterm, true, true, true);
  draw_base();
  screen.update();
  // Attribute set once, a short gap crossed by rewriting, the cursor back home.
  video_put_str("x", 1, 12, 40);
  video_put_str("y", 1, 12, 42);
  EXPECT_EQ(screen.update(), "\x1b[13;41Hx y\x1b[H");
  // Only the part of the attribute that changes; the cursor moved relative.
  video_set_cursor(12, 40);
  EXPECT_EQ(screen.update(), "\x1b[13;41H");
  video_put_str_attr("q", 1, 12, 45, &kReverse);
  EXPECT_EQ(screen.update(), "\x1b[5C\x1b[7mq\x1b[6D");
  EXPECT_EQ(differences(screen.model()), "");
}

// A control byte in the planes goes out as it is and moves the terminal's
// cursor; the cells after it, in another attribute or across a gap that
// holds it, still land in their places.
TEST(Lean, CellsAfterAControlByteLandInPlace) {
  LeanScreen screen(6, 20, kXterm, true, true, true);
  draw_base();
  screen.update();
  const char cr = '\r';
  video_put_str("ab", 2, 3, 0);
  video_fill_chars(&cr, 1, 3, 2);
  video_put_str_attr("cd", 2, 3, 3, &kReverse);
  screen.update();
  EXPECT_EQ(differences(screen.model()), "");
  video_put_str("X", 1, 3, 1);
  video_put_str_attr("Y", 1, 3, 3, &kReverse);
  screen.update();
  EXPECT_EQ(differences(screen.model()), "");
}

TEST(Lean, ForcedRepaintAssumesNothingShown) {
  for (const auto *caps : {&kXterm, &kBare}) {
    // Without a way to write the bottom-right cell it would stay as it was.
    const bool xterm = caps == &kXterm;
    LeanScreen screen(10, 30, *caps, false, xterm, xterm);
    draw_base();
    screen.update();
    // Whatever the terminal shows now (a stop cleared it, another program
    // wrote), a forced refresh brings back the planes.
    screen.model().feed("\x1b[0;1;41;33m\x1b[5;5Hgarbage\x1b[2J\x1b[3;1Hmore");
    screen.update(1);
    EXPECT_EQ(differences(screen.model()), "") << (caps == &kXterm ? "xterm" : "bare");
  }
}

// After a clear each row of text goes out in one piece, from what lean
// output learnt of the row in one pass over it: a run long enough for a
// repeat still goes out as one, a long gap is moved over, and the cells
// after a double blank, or after a control byte and a change of attribute,
// still land in place,
// wherever in the row they lie (at the ends, or across the pieces the pass
// takes the row in).
TEST(Lean, RowsOfTextAfterAClearKeepRepeatsAndPlaces) {
  const int cols = 40;
  for (const int at : {0, 1, 7, 8, 14, 15, 16, 17, 22, 23, 24, cols - 9}) {
    for (const char *kind : {"run", "control", "double blank", "gap"}) {
      SCOPED_TRACE(std::string(kind) + " at column " + std::to_string(at));
      LeanScreen screen(6, cols, kXterm, true, true, true);
      draw_base();
      std::string text;
      while (text.size() < static_cast<std::size_t>(cols - 1)) text += "ab cd ef ";
      text.resize(static_cast<std::size_t>(cols - 1));
      const std::string kind_name = kind;
      if (kind_name == "run")
        text.replace(static_cast<std::size_t>(at), 8, "xxxxxxxx");
      else if (kind_name == "double blank")
        text.replace(static_cast<std::size_t>(at), 2, "  ");
      else
        text.replace(static_cast<std::size_t>(at), 6, "      ");
      video_put_str(text.data(), cols - 1, 3, 0);
      // A control byte, which the planes take only this way, and the next
      // cell in another attribute: that cell and the rest must still land
      // in place, and where the cursor is known matters.
      const char cr = '\r';
      if (kind_name == "control") {
        video_fill_chars(&cr, 1, 3, at);
        video_fill_attrs(&kReverse, 1, 3, at + 1);
      }
      screen.update();
      const std::string bytes = screen.update(1);
      EXPECT_EQ(differences(screen.model()), "") << bytes;
      if (kind_name == "run") {
        EXPECT_NE(bytes.find("x\x1b[7b"), std::string::npos) << bytes;
      }
      // A gap longer than a move is moved over, not written.
      if (kind_name == "gap") {
        EXPECT_EQ(bytes.find("      "), std::string::npos) << bytes;
        EXPECT_EQ(bytes.find(" \x1b[5b"), std::string::npos) << bytes;
      }
    }
  }
}

// Where lean output believes the cursor stands goes with the terminal
// layer's reset: a later session whose byte count happens to meet the old
// one's must not take the old cursor for its own.
TEST(Lean, TheLayersResetForgetsWhatTheTerminalShowed) {
  term_testing::TermGuard guard;
  // A screen the default refresh drew, then one cell sent by lean output
  // with the byte count at `count`.
  const auto one_cell = [](int count) {
    term_testing::CapturedOutput out;
    tw::lean::describe(kXterm, false);
    video_resize(3, 6);
    term_bytes_written = count;
    term_lean_output = 1;
    video_put_str("x", 1, 1, 3);
    video_update(0);
    return out.take();
  };
  int count = 0;
  {
    // A lean session that leaves the cursor next to that cell.
    term_testing::CapturedOutput out;
    tw::lean::describe(kXterm, false);
    term_lean_output = 1;
    video_resize(3, 6);
    video_set_cursor(1, 3);
    video_update(0);
    count = term_bytes_written;
  }
  tw::term::reset();
  video_free();
  term_lean_output = 0;
  const std::string after_reset = one_cell(count);

  term_testing::TermGuard::reset();
  EXPECT_EQ(after_reset, one_cell(count));
  EXPECT_NE(after_reset.find("\x1b[2;4H"), std::string::npos) << after_reset;
}

TEST(Lean, BottomRightCellWithoutScrolling) {
  struct Case {
    const char *name;
    std::map<std::string, std::string> caps;
    bool drawn;
  };
  const auto only = [](std::initializer_list<const char *> names) {
    std::map<std::string, std::string> m;
    for (const char *n : names) m[n] = kXterm.at(n);
    return m;
  };
  const Case cases[] = {
      {"insert character", only({"IC", "le"}), true},
      {"insert mode", only({"im", "ei"}), true},
      {"margins off", only({"SA", "RA"}), true},
      {"no way", kBare, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LeanScreen screen(6, 20, c.caps, false, true, false);
    draw_base();
    video_put_str_attr("ab", 2, 5, 18, &kReverse);
    screen.update();
    if (c.drawn) {
      EXPECT_EQ(differences(screen.model()), "");
    } else {
      EXPECT_EQ(screen.model().cell(5, 19).ch, ' ');
      EXPECT_EQ(screen.model().scrolls(), 0);
    }
  }
}

// The bytes the default refresh sends for a monochrome screen: runs that
// start at a changed cell and end where the attribute changes, each with
// its attribute and its position, the bottom-right cell left out where the
// terminal has automatic margins, then the cursor.
std::string default_bytes(const std::string &sc, const std::string &sa, bool force) {
  const int rows = video_rows(), cols = video_cols();
  const std::string chars = video_testing::all_chars(), attrs = video_testing::all_attrs();
  int cursor_row = 0, cursor_col = 0;
  video_get_cursor(&cursor_row, &cursor_col);
  const auto attr = [](char a) {
    return a == 0x0F ? "\x1b[m\x1b[1m" : a == 0x70 ? "\x1b[m\x1b[7m" : "\x1b[m";
  };
  const auto go = [](int r, int c) {
    return "\x1b[" + std::to_string(r + 1) + ";" + std::to_string(c + 1) + "H";
  };
  std::string out;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols;) {
      const auto i = [&](int col) { return static_cast<std::size_t>(r * cols + col); };
      if (!force && chars[i(c)] == sc[i(c)] && attrs[i(c)] == sa[i(c)]) {
        ++c;
        continue;
      }
      int end = c + 1;
      while (end < cols && attrs[i(end)] == attrs[i(c)]) ++end;
      int len = end - c;
      if (!term_no_auto_margin && r == rows - 1 && end == cols) --len;
      out +=
          attr(attrs[i(c)]) + go(r, c) + std::string(&chars[i(c)], static_cast<std::size_t>(len));
      c = end;
    }
  return out + go(cursor_row, cursor_col);
}

// Rows [top, bottom] of the planes moved up (towards row 0) or down by k,
// the k rows coming in showing `fill` on blanks.
void move_rows(int top, int bottom, int k, bool up, const std::string &fill) {
  const int cols = video_cols();
  const std::string chars = video_testing::all_chars(), attrs = video_testing::all_attrs();
  for (int row = top; row <= bottom; ++row) {
    const int from = up ? row + k : row - k;
    if (from < top || from > bottom) {
      video_clear(row, 0, row, cols - 1, &kSeven);
      video_put_str(fill.data(), std::min(cols, static_cast<int>(fill.size())), row, 0);
      continue;
    }
    for (int col = 0; col < cols; ++col) {
      const std::size_t i = static_cast<std::size_t>(from * cols + col);
      video_fill(&chars[i], &attrs[i], 1, row, col);
    }
  }
}

// Random drawing: text, attributes, cleared rectangles and cursor moves.
void random_change(std::mt19937 &rng) {
  const int rows = video_rows(), cols = video_cols();
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  static const char attrs[] = {7, 7, 0x70, 0x0F, 0x1F, 0x4E, 0x07, static_cast<char>(0x87), 0x08};
  const int row = pick(rows), col = pick(cols);
  const int room = rows * cols - (row * cols + col);
  switch (pick(7)) {
    case 5: {
      // Rows moved as a program scrolls them: up or down by k inside
      // [top, bottom], the rows coming in blank or with new text.
      if (rows < 2) break;
      const int top = pick(rows - 1), bottom = top + 1 + pick(rows - top - 1);
      const int k = 1 + pick(bottom - top);
      move_rows(top, bottom, k, pick(2) == 0, pick(2) == 0 ? "" : "new text");
      break;
    }
    case 0:
    case 1: {
      std::string text(static_cast<std::size_t>(1 + pick(std::min(room, 2 * cols))), ' ');
      for (char &ch : text) ch = static_cast<char>(pick(4) == 0 ? ' ' : 0x21 + pick(94));
      video_put_str(text.data(), static_cast<int>(text.size()), row, col);
      break;
    }
    case 2:
      video_fill_attrs(&attrs[pick(sizeof attrs)], 1 + pick(std::min(room, cols)), row, col);
      break;
    case 3:
      video_clear(row, col, row + pick(rows - row), col + pick(cols - col),
                  &attrs[pick(sizeof attrs)]);
      break;
    case 4: video_set_cursor(pick(rows), pick(cols)); break;
    default: break;  // a refresh with nothing drawn
  }
}

// A page of text on every row, as a program that scrolls shows it; page
// n + 1 moved up by one row is page n with one new row at the bottom.
void draw_page(int n) {
  for (int row = 0; row < video_rows(); ++row) {
    std::string text = "line " + std::to_string(n + row) + ":";
    while (static_cast<int>(text.size()) < video_cols() - 1 - (n + row) % 9)
      text += " w" + std::to_string((n + row) * 7 % 13);
    text.resize(static_cast<std::size_t>(video_cols() - 1 - (n + row) % 9));
    video_clear(row, 0, row, video_cols() - 1, &kSeven);
    video_put_str(text.data(), static_cast<int>(text.size()), row, 0);
  }
}

// What a description can do to move rows, each way alone.
const std::map<std::string, std::string> kRegionSteps =
    without(kXterm, {"SF", "SR", "al", "AL", "dl", "DL"});
const std::map<std::string, std::string> kRegionCounts =
    without(kXterm, {"sf", "sr", "al", "AL", "dl", "DL"});
const std::map<std::string, std::string> kLines =
    without(kXterm, {"cs", "sf", "SF", "sr", "SR", "AL", "DL"});
const std::map<std::string, std::string> kLineCounts =
    without(kXterm, {"cs", "sf", "SF", "sr", "SR", "al", "dl"});
const std::map<std::string, std::string> kNoScrolling = without(kXterm, kScrolling);

// Rows moved by the terminal give the planes in fewer bytes than writing
// them, with any of the ways a description offers, and nothing of it where
// it offers none; no scroll region outlives the refresh (differences()).
TEST(Lean, MovedRowsAreMovedByTheTerminal) {
  struct Way {
    const char *name;
    const std::map<std::string, std::string> *caps;
  };
  const Way ways[] = {{"xterm", &kXterm},
                      {"region and steps", &kRegionSteps},
                      {"region and counts", &kRegionCounts},
                      {"lines", &kLines},
                      {"line counts", &kLineCounts},
                      {"none", &kNoScrolling}};
  struct Move {
    const char *name;
    int top, bottom, k;  // bottom -1: the last row
    bool up;
  };
  const Move moves[] = {{"all up by one", 0, -1, 1, true},
                        {"all down by one", 0, -1, 1, false},
                        {"below the header up by one", 1, -1, 1, true},
                        {"below the header down by two", 1, -1, 2, false},
                        {"a middle part up by three", 4, 15, 3, true},
                        {"a middle part down by one", 4, 15, 1, false},
                        {"all up by many", 0, -1, 20, true}};
  for (const bool mono : {true, false})
    for (const Move &move : moves) {
      // The bytes without any way of moving rows: the bound for every way.
      std::size_t unmoved = 0;
      for (const Way &way : {ways[5], ways[0], ways[1], ways[2], ways[3], ways[4]}) {
        SCOPED_TRACE(std::string(way.name) + ", " + move.name + (mono ? ", mono" : ", colour"));
        LeanScreen screen(24, 80, *way.caps, mono, true, true);
        draw_page(0);
        screen.update();
        const int bottom = move.bottom < 0 ? video_rows() - 1 : move.bottom;
        move_rows(move.top, bottom, move.k, move.up, "a row that came in");
        video_set_cursor(0, 0);
        const std::string bytes = screen.update();
        ASSERT_EQ(differences(screen.model()), "") << testing::PrintToString(bytes);
        if (way.caps == &kNoScrolling) {
          unmoved = bytes.size();
          continue;
        }
        EXPECT_LE(bytes.size(), unmoved);
        if (move.k < 20) {
          EXPECT_LT(bytes.size(), unmoved / 4) << testing::PrintToString(bytes);
        }
      }
    }
}

// A page scrolled by one row costs the row that comes in and a few bytes:
// exactly these on an xterm.
TEST(Lean, ExactBytesForAPageScrolledByOneRow) {
  LeanScreen screen(24, 80, kXterm, true, true, true);
  draw_page(0);
  screen.update();
  draw_page(1);
  const std::string up = screen.update();
  EXPECT_EQ(differences(screen.model()), "");
  std::string last = video_testing::row_chars(23);
  last.erase(last.find_last_not_of(' ') + 1);
  EXPECT_EQ(up, "\x1b[M\x1b[24d" + last + "\x1b[H") << testing::PrintToString(up);
  draw_page(0);
  const std::string down = screen.update();
  EXPECT_EQ(differences(screen.model()), "");
  std::string first = video_testing::row_chars(0);
  first.erase(first.find_last_not_of(' ') + 1);
  EXPECT_EQ(down, "\x1bM" + first + "\r") << testing::PrintToString(down);
}

// The way out gives the terminal back its whole screen as the scroll
// region when lean output may have set one; without lean output the bytes
// stay as they were.
TEST(Lean, TheWayOutResetsTheScrollRegion) {
  for (const bool lean : {false, true}) {
    term_testing::TermGuard guard;
    term_testing::CapturedOutput out;
    const char *saved = std::getenv("TERM");
    const std::string old = saved ? saved : "";
    setenv("TERM", "xterm", 1);
    testing::internal::CaptureStderr();
    term_describe();
    const bool described = testing::internal::GetCapturedStderr().empty();
    if (saved)
      setenv("TERM", old.c_str(), 1);
    else
      unsetenv("TERM");
    if (!described) GTEST_SKIP() << "no xterm in the terminal database";
    EXPECT_STREQ(tw::lean::region_reset(), "\x1b[r");
    term_lean_output = lean ? 1 : 0;
    testing::internal::CaptureStderr();  // the size of no terminal
    term_start(1);
    (void)testing::internal::GetCapturedStderr();
    (void)out.take();
    term_end();
    EXPECT_EQ(out.take(), lean ? "\x1b[r\x1b[0m\x1b[2J" : "\x1b[0m\x1b[2J");
  }
}

struct Terminal {
  const char *name;
  const std::map<std::string, std::string> *caps;
  bool auto_margin, bce;
};

TEST(Lean, RandomChangesReplayedGiveThePlanesEveryTime) {
  const Terminal terminals[] = {
      {"xterm", &kXterm, true, true},
      {"xterm without bce", &kXterm, true, false},
      {"no margins", &kXterm, false, true},
      {"bare", &kBare, true, false},
      {"region only", &kRegionSteps, true, true},
      {"lines only", &kLines, true, false},
  };
  std::mt19937 rng(20261224);
  for (const Terminal &t : terminals) {
    int moves = 0;
    for (const bool mono : {true, false})
      for (int sequence = 0; sequence < 300; ++sequence) {
        const int rows = 1 + static_cast<int>(rng() % 9), cols = 1 + static_cast<int>(rng() % 23);
        LeanScreen screen(rows, cols, *t.caps, mono, t.auto_margin, t.bce);
        ASSERT_EQ(differences(screen.model()), "") << t.name;
        for (int step = 0; step < 12; ++step) {
          const int changes = 1 + static_cast<int>(rng() % 4);
          for (int k = 0; k < changes; ++k) random_change(rng);
          const bool force = rng() % 16 == 0;
          // Something else on the terminal (it does not scroll it).
          if (force) screen.model().feed(rows > 1 ? "\x1b[0;7m\x1b[2J\x1b[Hs" : "\x1b[0;7m\x1b[2J");
          const std::string bytes = screen.update(force ? 1 : 0);
          ASSERT_EQ(differences(screen.model()), "")
              << testing::PrintToString(bytes) << t.name << (mono ? " mono " : " colour ") << rows
              << "x" << cols << " sequence " << sequence << " step " << step;
        }
        moves += screen.model().moves();
      }
    // Where the terminal can move rows, moved rows were moved by it.
    if (t.caps->count("dl") || t.caps->count("cs")) {
      EXPECT_GT(moves, 0) << t.name;
    }
  }
}

// Rows wider than a word of cells, where the same text comes back with a
// few cells changed: the unchanged runs between them fall on every side of
// the boundaries between words.
TEST(Lean, WideRowsWithFewChangesReplayedGiveThePlanes) {
  std::mt19937 rng(20270101);
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (const bool mono : {true, false})
    for (int sequence = 0; sequence < 60; ++sequence) {
      const int rows = 1 + pick(4), cols = 40 + pick(160);
      LeanScreen screen(rows, cols, kXterm, mono, true, true);
      for (int step = 0; step < 10; ++step) {
        if (pick(3) == 0) random_change(rng);
        const int row = pick(rows);
        std::string text = video_testing::all_chars().substr(
            static_cast<std::size_t>(row) * static_cast<std::size_t>(cols),
            static_cast<std::size_t>(cols));
        if (step == 0 || pick(4) == 0)
          for (char &ch : text) ch = pick(5) == 0 ? ' ' : static_cast<char>('a' + pick(3));
        for (int k = pick(12); k >= 0; --k) {
          // A few cells, or a short stretch, changed.
          const int at = pick(cols), n = 1 + pick(pick(2) == 0 ? 2 : 9);
          for (int i = at; i < std::min(cols, at + n); ++i)
            text[static_cast<std::size_t>(i)] = static_cast<char>('A' + pick(26));
        }
        // Rows that end in blanks, as text does.
        if (pick(2) == 0) std::fill(text.begin() + pick(cols), text.end(), ' ');
        video_put_str(text.data(), cols, row, 0);
        const std::string bytes = screen.update();
        ASSERT_EQ(differences(screen.model()), "")
            << testing::PrintToString(bytes) << (mono ? " mono " : " colour ") << rows << "x"
            << cols << " sequence " << sequence << " step " << step;
      }
    }
}

TEST(Lean, SwitchedOffTheRefreshSendsTheRunsAsBefore) {
  std::mt19937 rng(17);
  term_testing::TermGuard guard;
  term_testing::CapturedOutput out;
  term_mono = 1;
  for (int sequence = 0; sequence < 500; ++sequence) {
    term_no_auto_margin = static_cast<int>(rng() % 2);
    video_free();
    video_resize(1 + static_cast<int>(rng() % 9), 1 + static_cast<int>(rng() % 23));
    (void)out.take();
    // What the terminal shows: the planes as the last refresh sent them
    // (the resize ended in a forced one).
    std::string sc = video_testing::all_chars(), sa = video_testing::all_attrs();
    for (int step = 0; step < 8; ++step) {
      random_change(rng);
      const bool force = rng() % 8 == 0;
      const std::string expected = default_bytes(sc, sa, force);
      video_update(force ? 1 : 0);
      ASSERT_EQ(out.take(), expected) << sequence << " step " << step;
      sc = video_testing::all_chars();
      sa = video_testing::all_attrs();
    }
  }
}

TEST(Lean, SwitchedBetweenRefreshes) {
  LeanScreen screen(8, 20, kXterm, true, false, true);
  draw_base();
  screen.update();
  term_lean_output = 0;
  video_put_str("plain", 5, 6, 3);
  video_set_cursor(2, 2);
  screen.update();
  term_lean_output = 1;
  // The default refresh left its own attributes and cursor; lean output
  // does not trust what it left before that.
  video_put_str_attr("lean", 4, 7, 3, &kReverse);
  video_set_cursor(2, 2);
  screen.update();
  EXPECT_EQ(differences(screen.model()), "");
}

// The model itself checked against pyte, a terminal emulator of its own:
// the same lean bytes give the same characters and cursor in both. pyte
// knows no repeat and no scrolling by a count, so the xterm here has none.
TEST(Lean, ModelAgreesWithPyte) {
  if (access("/usr/bin/python3", X_OK) != 0 ||
      std::system("/usr/bin/python3 -c 'import pyte' 2>/dev/null") != 0)
    GTEST_SKIP() << "pyte is not installed";
  std::map<std::string, std::string> caps = kXterm;
  caps.erase("rp");
  caps.erase("SF");
  caps.erase("SR");
  char path[] = "/tmp/tellwick-pyte-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  (void)close(fd);
  std::ofstream feed(path);
  std::vector<std::string> expected;
  std::mt19937 rng(99);
  for (int sequence = 0; sequence < 200; ++sequence) {
    const int rows = 1 + static_cast<int>(rng() % 9), cols = 2 + static_cast<int>(rng() % 22);
    LeanScreen screen(rows, cols, caps, sequence % 2 == 0, true, true);
    std::string bytes = screen.initial();
    for (int step = 0; step < 6; ++step) {
      random_change(rng);
      bytes += screen.update();
    }
    std::string shown;
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) shown += screen.model().cell(r, c).ch;
    expected.push_back(shown + " " + std::to_string(screen.model().row()) + " " +
                       std::to_string(screen.model().col()));
    std::string hex;
    for (const char b : bytes) {
      char two[3];
      std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(b));
      hex += two;
    }
    feed << rows << " " << cols << " " << hex << "\n";
  }
  feed.close();
  const std::string script =
      "import pyte, sys\n"
      "for line in open(sys.argv[1]):\n"
      "    rows, cols, data = (line.split() + [''])[:3]\n"
      "    s = pyte.Screen(int(cols), int(rows))\n"
      "    pyte.ByteStream(s).feed(bytes.fromhex(data))\n"
      "    print(''.join(s.display), s.cursor.y, s.cursor.x)\n";
  const std::string command = "/usr/bin/python3 -c \"" + script + "\" " + path;
  FILE *pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) output.append(buf, n);
  (void)pclose(pipe);
  (void)std::remove(path);
  std::istringstream lines(output);
  std::string line;
  for (const std::string &want : expected) {
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, want);
  }
}

// Real descriptions from the terminal database, where it has them: xterm's
// at least, which scripts/deps installs.
TEST(Lean, DescriptionsFromTheDatabase) {
  term_testing::TermGuard guard;
  const char *saved = std::getenv("TERM");
  const std::string old = saved ? saved : "";
  int checked = 0;
  for (const char *name : {"xterm", "linux", "screen", "vt100"}) {
    SCOPED_TRACE(name);
    setenv("TERM", name, 1);
    testing::internal::CaptureStderr();
    term_describe();
    if (!testing::internal::GetCapturedStderr().empty()) continue;  // not installed here
    ++checked;
    const bool am = term_no_auto_margin == 0;
    const bool bce = tw::lean::caps().bce;
    std::mt19937 rng(5);
    for (int sequence = 0; sequence < 100; ++sequence) {
      term_testing::CapturedOutput out;
      term_lean_output = 1;
      term_mono = sequence % 2;
      video_free();
      video_resize(1 + static_cast<int>(rng() % 9), 1 + static_cast<int>(rng() % 23));
      TerminalModel m(video_rows(), video_cols(), am, bce);
      const std::string first = out.take();
      m.feed(first);
      ASSERT_EQ(differences(m), "") << testing::PrintToString(first);
      for (int step = 0; step < 10; ++step) {
        random_change(rng);
        video_update(0);
        const std::string bytes = out.take();
        m.feed(bytes);
        ASSERT_EQ(differences(m), "")
            << testing::PrintToString(bytes) << sequence << " step " << step;
      }
    }
  }
  EXPECT_GT(checked, 0) << "no terminal of the database described itself without a warning";
  if (saved)
    setenv("TERM", old.c_str(), 1);
  else
    unsetenv("TERM");
}

}  // namespace
