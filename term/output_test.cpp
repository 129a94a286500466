/*
 * Drives the drawing calls of the terminal layer and compares the exact bytes that reach a
 * redirected stream. The fixture fixes the screen at 24 by 80 and empties the capture, so a case
 * sees only its own output. Tests set globals such as term_mono directly before drawing, and
 * take() between calls separates one result from the next.
 */
#include <gtest/gtest.h>

#include <string>

#include "term/term.h"
#include "term/term_internal.h"
#include "term/testing/captured_output.h"
#include "term/testing/term_guard.h"
#include "video/video.h"

namespace {

class Output : public ::testing::Test {
 protected:
  void SetUp() override {
    video_resize(24, 80);
    (void)out.take();
  }
  // Members are destroyed in reverse order, so the capture ends before the guard does.
  term_testing::TermGuard guard;
  term_testing::CapturedOutput out;
};

// term_goto widens to 64 bits before adding one, so row 2147483647 gives 2147483648 instead of
// overflowing, and row -1 gives 0.
TEST_F(Output, GotoIsOneBased) {
  struct Case {
    int row, col;
    const char *bytes;
  } const cases[] = {
      {0, 0, "\x1b[1;1H"},
      {23, 79, "\x1b[24;80H"},
      {-1, 4, "\x1b[0;5H"},
      {2147483647, 0, "\x1b[2147483648;1H"},
  };
  for (const Case &c : cases) {
    term_goto(c.row, c.col);
    EXPECT_EQ(out.take(), c.bytes) << c.row << "," << c.col;
  }
}

// The whole byte is compared with 0x0F and 0x70, so a colour bit or the top bit, as in 0x1F or
// 0xF0, leaves plain text.
TEST_F(Output, MonochromeKnowsOnlyBoldAndReverse) {
  term_mono = 1;
  struct Case {
    int attr;
    const char *bytes;
  } const cases[] = {
      {0x0F, "\x1b[m\x1b[1m"}, {0x70, "\x1b[m\x1b[7m"}, {0x07, "\x1b[m"},
      {0x1F, "\x1b[m"},        {0x8F, "\x1b[m"},        {0xF0, "\x1b[m"},
  };
  for (const Case &c : cases) {
    term_set_attr(c.attr);
    EXPECT_EQ(out.take(), c.bytes) << c.attr;
  }
}

// For 0x4E, bit 3 gives intensity 1, background 4 maps to 1 (41) and foreground 6 maps to 3 (33).
// The top bit is ignored, so 0x87 matches 0x07.
TEST_F(Output, ColourMapsIntensityBackgroundForeground) {
  struct Case {
    int attr;
    const char *bytes;
  } const cases[] = {
      {0x07, "\x1b[0;0;40;37m"}, {0x1F, "\x1b[0;1;44;37m"}, {0x4E, "\x1b[0;1;41;33m"},
      {0x87, "\x1b[0;0;40;37m"}, {0x08, "\x1b[0;1;40;30m"}, {0x70, "\x1b[0;0;47;30m"},
      {0x36, "\x1b[0;0;46;33m"}, {0x25, "\x1b[0;0;42;35m"},
  };
  for (const Case &c : cases) {
    term_set_attr(c.attr);
    EXPECT_EQ(out.take(), c.bytes) << c.attr;
  }
}

TEST_F(Output, RunSendsAttributePositionText) {
  const char attr = static_cast<char>(0xC1);  // negative as a plain char
  term_write_run("hello", 5, 3, 10, &attr);
  EXPECT_EQ(out.take(), "\x1b[0;0;41;34m\x1b[4;11Hhello");
}

// A one-cell run at 23,79 is cut to 80 - 79 - 1 = 0 characters, yet its attribute and position are
// still sent.
TEST_F(Output, BottomRightCellRule) {
  term_mono = 1;
  const char attr = 7;
  const std::string row(80, 'x');
  struct Case {
    int no_auto_margin, len, row, col;
    std::string bytes;
  } const cases[] = {
      // Automatic margins: the run ending in the last column loses one cell.
      {0, 80, 23, 0, "\x1b[m\x1b[24;1H" + std::string(79, 'x')},
      {0, 1, 23, 79, "\x1b[m\x1b[24;80H"},
      {0, 79, 23, 0, "\x1b[m\x1b[24;1H" + std::string(79, 'x')},
      {0, 80, 22, 0, "\x1b[m\x1b[23;1H" + row},
      {1, 80, 23, 0, "\x1b[m\x1b[24;1H" + row},
      {1, 1, 23, 79, "\x1b[m\x1b[24;80Hx"},
  };
  for (const Case &c : cases) {
    term_no_auto_margin = c.no_auto_margin;
    const int before = term_bytes_written;
    term_write_run(row.data(), c.len, c.row, c.col, &attr);
    const std::string got = out.take();
    EXPECT_EQ(got, c.bytes) << c.len << " at " << c.row << "," << c.col;
    EXPECT_EQ(term_bytes_written - before, static_cast<int>(got.size()));
  }
}

TEST_F(Output, LongRunIsWrittenWhole) {
  term_mono = 1;
  // With two rows, row 0 goes out whole while row 1 is the bottom one and loses its last cell.
  video_resize(2, 600);
  (void)out.take();
  const std::string text(600, 'w');
  const char attr = 7;
  term_write_run(text.data(), 600, 0, 0, &attr);
  EXPECT_EQ(out.take(), "\x1b[m\x1b[1;1H" + text);
  term_write_run(text.data(), 600, 1, 0, &attr);
  EXPECT_EQ(out.take(), "\x1b[m\x1b[2;1H" + text.substr(1));
}

TEST_F(Output, SuspendedHoldsBackDrawingButNotClear) {
  term_suspended = 1;
  const char attr = 7;
  const int before = term_bytes_written;
  term_goto(1, 1);
  term_set_attr(0x1F);
  term_write_run("abc", 3, 0, 0, &attr);
  term_place_cursor(0, 0);
  EXPECT_EQ(out.take(), "");
  EXPECT_EQ(term_bytes_written, before);
  term_clear();
  term_puts("z");
  EXPECT_EQ(out.take(), "\x1b[0m\x1b[2Jz");
  // The clear is two sequences of four bytes, and the "z" makes nine.
  EXPECT_EQ(term_bytes_written - before, 9);
}

TEST_F(Output, CounterCountsEveryPutsByte) {
  const int before = term_bytes_written;
  term_puts("");
  term_puts("abc");
  term_clear();
  EXPECT_EQ(out.take(), "abc\x1b[0m\x1b[2J");
  EXPECT_EQ(term_bytes_written - before, 11);
}

// Only term_place_cursor flushes: the bytes of a refresh wait in the
// stream's buffer until the cursor is placed.
TEST_F(Output, OnlyPlaceCursorFlushes) {
  term_goto(0, 0);
  term_puts("ab");
  term_clear();
  EXPECT_EQ(out.arrived(), "");
  term_place_cursor(4, 2);
  EXPECT_EQ(out.arrived(), "\x1b[1;1Hab\x1b[0m\x1b[2J\x1b[5;3H");
}

// Uses no fixture, because the fixture's capture would already have redirected the stream before
// the first check.
TEST(OutputStream, StandardOutputUnlessRedirected) {
  term_testing::TermGuard guard;
  EXPECT_EQ(term_output(), stdout);
  {
    term_testing::CapturedOutput out;
    EXPECT_NE(term_output(), stdout);
  }
  EXPECT_EQ(term_output(), stdout);
}

}  // namespace
