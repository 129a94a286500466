#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "term/term.h"
#include "term/testing/captured_output.h"
#include "term/testing/term_guard.h"
#include "video/video.h"

namespace {

const char kSeven = 7;
const char kReverse = 0x70;
// Monochrome renderings of the two attributes the tests use.
const std::string kPlain = "\x1b[m";
const std::string kInverse = "\x1b[m\x1b[7m";

std::string at(int row, int col) {
  return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
}

// Descriptor 0 on /dev/null: the foreground test fails there, so a
// suspended refresh stays suspended even when the tests run in a terminal.
class StdinFromDevNull {
 public:
  StdinFromDevNull() : saved_(dup(0)) {
    const int fd = open("/dev/null", O_RDONLY);
    (void)dup2(fd, 0);
    (void)close(fd);
  }
  ~StdinFromDevNull() {
    (void)dup2(saved_, 0);
    (void)close(saved_);
  }

 private:
  int saved_;
};

// A 3 x 7 screen of blanks with attribute 7 that the terminal already shows.
class Refresh : public ::testing::Test {
 protected:
  void SetUp() override {
    term_mono = 1;
    term_no_auto_margin = 1;
    make(3, 7);
  }
  void make(int rows, int cols) {
    video_free();
    video_resize(rows, cols);
    (void)out.take();
  }
  std::string update(int force) {
    video_update(force);
    return out.take();
  }
  term_testing::TermGuard guard;
  term_testing::CapturedOutput out;
};

TEST_F(Refresh, NothingChangedPlacesOnlyTheCursor) {
  EXPECT_EQ(update(0), at(0, 0));
  video_set_cursor(2, 5);
  EXPECT_EQ(update(0), at(2, 5));
  EXPECT_EQ(update(0), at(2, 5));
}

TEST_F(Refresh, OneChangedCellRewritesToTheEndOfItsRun) {
  video_put_str("x", 1, 1, 3);
  EXPECT_EQ(update(0), kPlain + at(1, 3) + "x   " + at(0, 0));
  EXPECT_EQ(update(0), at(0, 0));
}

TEST_F(Refresh, AttributeAloneCountsAsAChange) {
  video_fill_attrs(&kReverse, 1, 1, 3);
  EXPECT_EQ(update(0), kInverse + at(1, 3) + " " + at(0, 0));
}

TEST_F(Refresh, RunsEndWhereTheAttributeChanges) {
  video_put_str("abcdefg", 7, 1, 0);
  video_fill_attrs(&kReverse, 2, 1, 3);
  EXPECT_EQ(update(0), kPlain + at(1, 0) + "abc" + kInverse + at(1, 3) + "de" + kPlain + at(1, 5) +
                           "fg" + at(0, 0));
  video_put_str("B", 1, 1, 1);
  EXPECT_EQ(update(0), kPlain + at(1, 1) + "Bc" + at(0, 0));
  // Two changes in one row and one in another: one run each, row by row.
  video_put_str("D", 1, 1, 3);
  video_put_str("G", 1, 1, 6);
  video_put_str("q", 1, 0, 6);
  EXPECT_EQ(update(0), kPlain + at(0, 6) + "q" + kInverse + at(1, 3) + "De" + kPlain + at(1, 6) +
                           "G" + at(0, 0));
}

TEST_F(Refresh, ForcedRewritesEveryRowInAttributeRuns) {
  const std::string blanks(7, ' ');
  EXPECT_EQ(update(1), kPlain + at(0, 0) + blanks + kPlain + at(1, 0) + blanks + kPlain + at(2, 0) +
                           blanks + at(0, 0));
  video_fill_attrs(&kReverse, 1, 0, 2);
  term_no_auto_margin = 0;  // the bottom-right cell is left out
  EXPECT_EQ(update(1), kPlain + at(0, 0) + "  " + kInverse + at(0, 2) + " " + kPlain + at(0, 3) +
                           "    " + kPlain + at(1, 0) + blanks + kPlain + at(2, 0) + "      " +
                           at(0, 0));
}

TEST_F(Refresh, SuspendedWritesNothingAndLosesNothing) {
  StdinFromDevNull stdin_guard;
  term_suspended = 1;
  video_put_str("x", 1, 2, 2);
  video_set_cursor(1, 1);
  EXPECT_EQ(update(0), "");
  EXPECT_EQ(update(1), "");
  EXPECT_EQ(term_suspended, 1);

  // The shadows kept what the terminal shows, so the change is still sent.
  term_suspended = 0;
  EXPECT_EQ(update(0), kPlain + at(2, 2) + "x    " + at(1, 1));

  // A return to the foreground redraws the whole screen once.
  term_suspended = 1;
  video_put_str("y", 1, 0, 0);
  EXPECT_EQ(update(0), "");
  term_suspended = 0;
  EXPECT_EQ(update(1), kPlain + at(0, 0) + "y      " + kPlain + at(1, 0) + "       " + kPlain +
                           at(2, 0) + "  x    " + at(1, 1));
  EXPECT_EQ(update(0), at(1, 1));
}

TEST_F(Refresh, WideRowsAreSentWhole) {
  make(2, 600);
  video_put_str("z", 1, 0, 0);
  EXPECT_EQ(update(0), kPlain + at(0, 0) + "z" + std::string(599, ' ') + at(0, 0));
  video_put_str("w", 1, 0, 599);
  EXPECT_EQ(update(0), kPlain + at(0, 599) + "w" + at(0, 0));
}

TEST_F(Refresh, ChangesBeyondAWordBoundaryAreFound) {
  // Rows longer than the comparison's word, with the change at every place.
  make(2, 37);
  for (int col = 0; col < 37; ++col) {
    video_put_str("#", 1, 1, col);
    EXPECT_EQ(update(0), kPlain + at(1, col) + "#" + std::string(36 - col, ' ') + at(0, 0)) << col;
    video_fill_attrs(&kReverse, 1, 0, col);
    EXPECT_EQ(update(0), kInverse + at(0, col) + " " + at(0, 0)) << col;
    video_fill_attrs(&kSeven, 1, 0, col);
    video_put_str(" ", 1, 1, col);
    (void)update(0);
  }
}

}  // namespace
