// The code page switch at the terminal's interface, and term_start taking
// it from the environment.
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "codepage/codepage_seam.h"
#include "term/term.h"
#include "term/testing/captured_output.h"
#include "term/testing/term_guard.h"

namespace {

// The switch is not yet part of the guard's reset.
struct CodepageGuard {
  // Clears the switch and the variable on both sides of a test, so neither a value from the
  // caller's shell nor one left by an earlier test decides the result.
  CodepageGuard() {
    tw::codepage::reset();
    unsetenv("TELLWICK_CODEPAGE");
  }
  ~CodepageGuard() {
    tw::codepage::reset();
    unsetenv("TELLWICK_CODEPAGE");
  }
};

struct Call {
  const char *name;
  int result;
};

// A zero marks a name that must be accepted, and -1 one that must be refused with the page left as
// it was. The empty string is refused like an unknown name; only a null pointer turns the switch
// off.
const Call kCalls[] = {
    {"CP437", 0},       {"CP850", 0},        {"CP866", 0},  {"CP1252", 0},     {"ISO-8859-1", 0},
    {"ISO-8859-15", 0}, {"KOI8-R", 0},       {"UTF-8", -1}, {"SHIFT_JIS", -1}, {"UTF-16", -1},
    {"CP864", -1},      {"NO-SUCH-SET", -1}, {"", -1},
};

TEST(TermCodepage, AcceptsAndRefuses) {
  CodepageGuard guard;
  EXPECT_EQ(term_codepage(), nullptr);
  for (const Call &c : kCalls) {
    SCOPED_TRACE(c.name);
    // Every round starts from a known page, so that a refusal has something to leave in place.
    ASSERT_EQ(term_set_codepage("CP437"), 0);
    // Cleared first, so that the EINVAL seen below must come from this call.
    errno = 0;
    EXPECT_EQ(term_set_codepage(c.name), c.result);
    if (c.result == 0) {
      ASSERT_NE(term_codepage(), nullptr);
      EXPECT_STREQ(term_codepage(), c.name);
      EXPECT_NE(term_codepage(), c.name);  // the library's own copy
    } else {
      EXPECT_EQ(errno, EINVAL);
      EXPECT_STREQ(term_codepage(), "CP437");  // nothing changed
    }
  }
  EXPECT_EQ(term_set_codepage(nullptr), 0);
  EXPECT_EQ(term_codepage(), nullptr);
}

class StartOnPty : public testing::Test {
 protected:
  // Puts the slave side of an 80 by 24 pseudo-terminal on descriptor 0, so that the session starts
  // on a terminal whatever the test runner's own input is. The old descriptor is kept for
  // TearDown.
  void SetUp() override {
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = 80;
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    saved_stdin_ = dup(0);
    ASSERT_EQ(dup2(slave_, 0), 0);
  }
  void TearDown() override {
    dup2(saved_stdin_, 0);
    close(saved_stdin_);
    close(master_);
    close(slave_);
  }
  void start_and_end() {
    term_start(1);
    term_end();
  }

  int master_ = -1, slave_ = -1, saved_stdin_ = -1;
  // Declared before the other two guards, so it is built first and destroyed last.
  CodepageGuard codepage_;
  term_testing::TermGuard guard_;
  term_testing::CapturedOutput out_;
};

TEST_F(StartOnPty, TakesTheEnvironmentUnlessTheProgramChose) {
  setenv("TELLWICK_CODEPAGE", "CP437", 1);
  start_and_end();
  EXPECT_STREQ(term_codepage(), "CP437");

  // The CP437 taken at the previous start does not survive: a refused name leaves no page active.
  setenv("TELLWICK_CODEPAGE", "CP864", 1);  // refused: off
  start_and_end();
  EXPECT_EQ(term_codepage(), nullptr);

  ASSERT_EQ(term_set_codepage("KOI8-R"), 0);
  setenv("TELLWICK_CODEPAGE", "CP437", 1);
  start_and_end();
  EXPECT_STREQ(term_codepage(), "KOI8-R");

  // Null counts as a choice too: the variable still says CP437 from above, yet the start leaves
  // the page off.
  ASSERT_EQ(term_set_codepage(nullptr), 0);  // off by choice
  start_and_end();
  EXPECT_EQ(term_codepage(), nullptr);
}

}  // namespace
