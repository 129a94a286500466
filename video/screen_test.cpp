/*
 * Checks drawing, clearing, resizing, saving and restoring on the one global screen, reading the
 * planes back through helpers that save a region and free it again. The fixture's make starts from
 * freed planes, so cells and cursor left by one test do not reach the next. Drawing sends nothing
 * to the terminal; the tests that compare output first take what make's own forced refresh sent. A
 * new cell holds a blank with attribute 7, which is why expected attribute strings are full of
 * sevens. A restore frees its record, so the corners are read before it.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "term/term.h"
#include "term/testing/captured_output.h"
#include "term/testing/term_guard.h"
#include "util/diag.h"
#include "video/testing/cells.h"
#include "video/video.h"

namespace {

using video_testing::all_attrs;
using video_testing::all_chars;
using video_testing::row_chars;

// The calls take the attribute by pointer, so the default value needs an object with an address.
const char kSeven = 7;

// A fresh screen of the given size, its refreshes kept off standard output.
class Screen : public ::testing::Test {
 protected:
  void make(int rows, int cols) {
    // A resize of live planes would carry over the top-left cells and the cursor; freeing first
    // takes the branch that starts blank with the cursor home.
    video_free();
    video_resize(rows, cols);
  }
  term_testing::TermGuard guard;
  term_testing::CapturedOutput out;
};

TEST_F(Screen, FillTurnsNulCharacterIntoBlankButKeepsNulAttribute) {
  make(2, 4);
  const char nul = 0, tab = '\t', x = 'x';
  video_fill_chars(&x, 4, 0, 0);
  video_fill_chars(&nul, 2, 0, 1);
  // A fill replaces only a zero character, so the tab lands in the plane as it is, unlike in
  // video_put_str.
  video_fill_chars(&tab, 1, 1, 3);
  video_fill_attrs(&nul, 2, 1, 0);
  EXPECT_EQ(all_chars(), std::string("x  x   \t"));
  // The explicit length is needed because the expected bytes contain zeros, at which a plain C
  // string would end.
  EXPECT_EQ(all_attrs(), std::string("\7\7\7\7\0\0\7\7", 8));
  const char a = 0x1F;
  video_fill(&x, &a, 2, 1, 1);
  EXPECT_EQ(all_chars(), std::string("x  x xx\t"));
  EXPECT_EQ(all_attrs(), std::string("\7\7\7\7\0\x1F\x1F\7", 8));
}

TEST_F(Screen, PutStrBlanksControlsAndKeepsAttributes) {
  make(1, 8);
  const char a = 0x70;
  video_fill_attrs(&a, 1, 0, 0);
  // Seven bytes are sent, the embedded zero among them: tab, 0x7F and zero become blanks, while
  // 0xE9 stays because it is not a control byte.
  video_put_str("a\tb\x7f\xe9\0c", 7, 0, 0);
  EXPECT_EQ(row_chars(0), "a b \xe9 c ");
  EXPECT_EQ(all_attrs(), std::string("\x70\7\7\7\7\7\7\7"));
  const char b = 0x1F;
  video_put_str_attr("zz", 2, 0, 6, &b);
  EXPECT_EQ(row_chars(0), "a b \xe9 zz");
  EXPECT_EQ(all_attrs(), std::string("\x70\7\7\7\7\7\x1F\x1F"));
}

TEST_F(Screen, TextWrapsOntoTheNextRow) {
  make(3, 20);
  // Four of the ten characters fit in columns 16 to 19; the other six continue at column 0 of row
  // 1.
  video_put_str("0123456789", 10, 0, 16);
  EXPECT_EQ(row_chars(0), std::string(16, ' ') + "0123");
  EXPECT_EQ(row_chars(1), "456789" + std::string(14, ' '));
}

TEST_F(Screen, ClearBlanksARectangle) {
  make(4, 5);
  const char x = 'x', a = 0x1F;
  video_fill_chars(&x, 20, 0, 0);
  video_clear(2, 1, 1, 3, &a);  // bottom above top
  EXPECT_EQ(all_chars(), std::string(20, 'x'));
  video_clear(1, 1, 2, 3, &a);
  // Rows 1 and 2, columns 1 to 3, are offsets 6 to 8 and 11 to 13 in the 20-cell plane.
  EXPECT_EQ(all_chars(), "xxxxxx   xx   xxxxxx");
  EXPECT_EQ(all_attrs(), std::string("\7\7\7\7\7\7\x1F\x1F\x1F\7\7\x1F\x1F\x1F\7\7\7\7\7\7"));
}

TEST_F(Screen, ResizeKeepsTheTopLeftAndClampsTheCursor) {
  make(2, 3);
  EXPECT_EQ(video_rows(), 2);
  EXPECT_EQ(video_cols(), 3);
  const char a = 0x70;
  video_put_str_attr("abcdef", 6, 0, 0, &a);
  video_set_cursor(1, 2);

  video_resize(3, 4);
  // The old rows are copied one by one to the new width, so "def" starts at offset 4 rather than
  // 3, and the added column and row are blank.
  EXPECT_EQ(all_chars(), "abc def     ");
  EXPECT_EQ(all_attrs(), std::string("\x70\x70\x70\7\x70\x70\x70\7\7\7\7\7"));
  int row = -1, col = -1;
  video_get_cursor(&row, &col);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(col, 2);

  video_resize(1, 2);
  EXPECT_EQ(all_chars(), "ab");
  video_get_cursor(&row, &col);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(col, 1);

  // The setter stores the position unchecked; it is the next resize that clamps (-4, 9) to (0, 1).
  video_set_cursor(-4, 9);
  video_resize(2, 2);
  video_get_cursor(&row, &col);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(col, 1);
}

TEST_F(Screen, FirstResizePutsTheCursorHome) {
  make(5, 5);
  video_set_cursor(3, 3);
  video_free();
  // The size equals the old one, so the cursor goes home because the planes were freed, not
  // because it was clamped.
  video_resize(5, 5);
  int row = -1, col = -1;
  video_get_cursor(&row, &col);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(col, 0);
}

TEST_F(Screen, ResizeRefusesSizesBelowOne) {
  make(2, 3);
  video_put_str("abc", 3, 0, 0);
  (void)out.take();
  for (const auto &[r, c] : {std::pair{0, 3}, {2, 0}, {-1, 5}, {INT_MIN, INT_MIN}}) {
    video_resize(r, c);
    EXPECT_EQ(video_rows(), 2);
    EXPECT_EQ(video_cols(), 3);
  }
  EXPECT_EQ(all_chars(), "abc   ");
  // Empty output shows that a refused size returns before the forced refresh at the end of
  // video_resize.
  EXPECT_EQ(out.take(), "");
}

TEST_F(Screen, ResizeEndsInAForcedRefresh) {
  term_mono = 1;
  // With this set, the bottom-right cell is sent too; otherwise the last row would come out one
  // blank short.
  term_no_auto_margin = 1;
  make(1, 3);
  (void)out.take();
  video_resize(2, 2);
  EXPECT_EQ(out.take(), "\x1b[m\x1b[1;1H  \x1b[m\x1b[2;1H  \x1b[1;1H");
}

// Save and restore, with the trace lines they leave when a trace is set.
TEST_F(Screen, RestoreAfterShrinkIsCutAtTheNewEdges) {
  char *log = nullptr;
  std::size_t log_size = 0;
  // The buffer and its size can be relied on only after a flush or close, so the log is compared
  // after fclose and freed at the end.
  FILE *log_stream = open_memstream(&log, &log_size);
  trace_stream = log_stream;
  make(50, 80);
  const char x = 'x', a = 0x1F;
  video_fill(&x, &a, 50 * 80, 0, 0);
  SavedRegion *whole = video_save(0, 0, 49, 79);
  SavedRegion *low = video_save(30, 0, 49, 79);
  video_resize(25, 80);
  video_clear(0, 0, 24, 79, &kSeven);
  // Row 30 is below the 25 rows left, so nothing is copied, yet the call still traces and frees
  // the record.
  video_restore(low);
  EXPECT_EQ(all_chars(), std::string(25 * 80, ' '));
  // Rows 0 to 24 of the 50 saved are copied back; the rest are dropped.
  video_restore(whole);
  EXPECT_EQ(all_chars(), std::string(25 * 80, 'x'));
  EXPECT_EQ(all_attrs(), std::string(25 * 80, '\x1F'));
  // The stream is detached before it is closed so that no later trace writes to it. The all_chars
  // reads above add no lines, since the helper turns tracing off around its save.
  trace_stream = nullptr;
  (void)fclose(log_stream);
  EXPECT_EQ(std::string(log, log_size),
            "video_save: saved 0, 0, 49, 79\n"
            "video_save: saved 30, 0, 49, 79\n"
            "video_restore: extracted 30, 0, 49, 79\n"
            "video_restore: extracted 0, 0, 49, 79\n");
  std::free(log);
}

TEST_F(Screen, RestoreBringsBackBothPlanes) {
  make(4, 6);
  const char a = 0x4E;
  video_put_str_attr("abcdefghijklmnopqrstuvwx", 24, 0, 0, &a);
  SavedRegion *r = video_save(1, 2, 2, 4);
  EXPECT_EQ(r->r1, 1);
  EXPECT_EQ(r->c2, 4);
  video_clear(0, 0, 3, 5, &kSeven);
  video_restore(r);
  // Row 1 is "ghijkl" and row 2 "mnopqr", so columns 2 to 4 give "ijk" and "opq"; the cells around
  // them stay cleared.
  EXPECT_EQ(all_chars(), "        ijk   opq       ");
  EXPECT_EQ(all_attrs().substr(6, 6), std::string("\7\7\x4E\x4E\x4E\7"));
}

// Positions and counts outside the screen: the operations touch only the
// cells that lie in the planes, on the smallest screens too (run these under
// the sanitizers).
TEST_F(Screen, DrawingOutsideThePlanesIsCut) {
  const char x = 'x';
  // Each case gives the screen size, the run and the expected characters. For 2 cells at (1, -1)
  // on 2 x 3, the run begins at offset 2 but is cut to the row start at 3, leaving one x there.
  // The INT_MIN and INT_MAX cases need the offsets worked out in 64 bits.
  struct Case {
    int rows, cols, count, row, col;
    const char *chars;
  } const cases[] = {
      {1, 1, 1, 0, 0, "x"},
      {1, 1, 5, 0, 0, "x"},
      {1, 1, 1, 1, 0, " "},
      {1, 1, 1, 0, 1, " "},
      {1, 1, -1, 0, 0, " "},
      {1, 1, INT_MAX, 0, 0, "x"},
      {1, 1, 3, 0, -2, "x"},
      {1, 1, 3, -1, 0, "x"},  // starts above the plane and wraps into it
      {1, 1, INT_MAX, INT_MIN, INT_MIN, " "},
      {1, 1, INT_MAX, INT_MAX, INT_MAX, " "},
      {2, 3, 100, 0, 0, "xxxxxx"},
      {2, 3, 2, 0, -1, "x     "},
      {2, 3, 2, 1, -1, "   x  "},  // cut on the left, not moved up a row
      {2, 3, 5, 1, 2, "     x"},
      {2, 3, 4, -1, 0, "x     "},
      {2, 3, 2, 0, 4, "    xx"},  // past the row end but inside the plane
      {2, 3, 2, 1, 3, "      "},
      {2, 3, 3, 2, 0, "      "},
      {2, 3, INT_MAX, -5, 1, "xxxxxx"},
  };
  for (const Case &c : cases) {
    const std::string where = std::to_string(c.rows) + "x" + std::to_string(c.cols) + " count " +
                              std::to_string(c.count) + " at " + std::to_string(c.row) + "," +
                              std::to_string(c.col);
    make(c.rows, c.cols);
    video_fill_chars(&x, c.count, c.row, c.col);
    EXPECT_EQ(all_chars(), c.chars) << "fill " << where;

    make(c.rows, c.cols);
    video_fill_attrs(&x, c.count, c.row, c.col);
    std::string attrs(c.chars);
    // The same cut applies to both planes, so the expected attributes follow from the characters:
    // x where the run landed, 7 elsewhere.
    for (char &ch : attrs) ch = ch == 'x' ? 'x' : '\7';
    EXPECT_EQ(all_attrs(), attrs) << "attrs " << where;

    // The text must be readable for as many bytes as the count says.
    if (c.count > 0 && c.count <= 100) {
      make(c.rows, c.cols);
      const std::string text(static_cast<std::size_t>(c.count), 'x');
      video_put_str_attr(text.data(), c.count, c.row, c.col, &x);
      EXPECT_EQ(all_chars(), c.chars) << "put " << where;
      EXPECT_EQ(all_attrs(), attrs) << "put attrs " << where;
    }
  }
}

TEST_F(Screen, TextCutOnTheLeftLosesItsFront) {
  make(2, 3);
  // The run begins at offset 1 and is cut to row 1's start at 3, so two characters are skipped and
  // "cd" remains.
  video_put_str("abcd", 4, 1, -2);
  EXPECT_EQ(row_chars(0), "   ");
  EXPECT_EQ(row_chars(1), "cd ");
  video_put_str("uvwxyz", 6, -1, 1);  // starts two cells above the plane
  EXPECT_EQ(row_chars(0), "wxy");
  EXPECT_EQ(row_chars(1), "zd ");
}

TEST_F(Screen, RectanglesOutsideTheScreenAreCut) {
  const char a = 0x1F, x = 'x';
  make(2, 3);
  video_fill_chars(&x, 6, 0, 0);
  video_clear(-3, -3, 0, 1, &a);
  EXPECT_EQ(all_chars(), "  xxxx");
  video_clear(1, 1, INT_MAX, INT_MAX, &a);
  EXPECT_EQ(all_chars(), "  xx  ");
  // Column 5 lies right of the screen, and in the next call row 2 lies below it; both rectangles
  // are empty once cut.
  video_clear(INT_MIN, 5, INT_MAX, 9, &a);
  video_clear(2, 0, 9, 2, &a);
  EXPECT_EQ(all_chars(), "  xx  ");

  video_put_str("abcdef", 6, 0, 0);
  SavedRegion *r = video_save(-1, -1, 5, 5);
  EXPECT_EQ(r->r1, 0);
  EXPECT_EQ(r->c1, 0);
  EXPECT_EQ(r->r2, 1);
  EXPECT_EQ(r->c2, 2);
  // An empty region still yields a record, with its corners crossed, and restoring it copies
  // nothing but frees it.
  SavedRegion *none = video_save(5, 5, 9, 9);
  SavedRegion *inverted = video_save(1, 2, 0, 0);
  SavedRegion *huge = video_save(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
  video_clear(0, 0, 1, 2, &kSeven);
  video_restore(none);
  video_restore(inverted);
  EXPECT_EQ(all_chars(), "      ");
  video_restore(r);
  EXPECT_EQ(all_chars(), "abcdef");
  video_resize(1, 1);
  // The record holds 2 x 3 cells; on the 1 x 1 screen only its first cell is copied.
  video_restore(huge);
  EXPECT_EQ(all_chars(), "a");
  video_restore(nullptr);
}

TEST_F(Screen, WithoutPlanesNothingHappens) {
  make(2, 3);
  video_free();
  EXPECT_EQ(video_rows(), 2);  // the size is still reported
  EXPECT_EQ(video_cols(), 3);
  const char x = 'x';
  video_fill(&x, &x, 6, 0, 0);
  video_put_str("ab", 2, 0, 0);
  video_put_str_attr("ab", 2, 0, 0, &x);
  video_clear(0, 0, 1, 2, &x);
  SavedRegion *r = video_save(0, 0, 1, 2);
  ASSERT_NE(r, nullptr);
  // With no planes the row limit is -1, so the record runs from row 0 to row -1 and stays empty
  // even when restored onto a live screen.
  EXPECT_GT(r->r1, r->r2);
  video_resize(2, 3);
  video_restore(r);
  EXPECT_EQ(all_chars(), "      ");
  video_free();
  (void)out.take();
  video_restore(video_save(0, 0, 0, 0));
  video_update(0);
  video_update(1);
  EXPECT_EQ(out.take(), "");
}

TEST(BlankControls, OnlyControlBytesBecomeBlanks) {
  // The bytes 0x80 and 0xFF are negative where char is signed; they must be compared as unsigned
  // or they would count as below 0x20.
  char text[] = "\x01\x1f \x7f~\x80\xff";
  video_blank_controls(text, 7);
  EXPECT_EQ(std::string(text), "    ~\x80\xff");
  // A length of zero or less leaves the text untouched.
  video_blank_controls(text, -1);
  video_blank_controls(text, 0);
}

}  // namespace
