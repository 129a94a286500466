/*
 * Checks the coverage sheet against the key table. An empty and a full sheet are compared by
 * counting their marks, and a handful of seen keys are looked for in exact rows. Headings and
 * labels can hold the same letters and dots as the marks, so the counts run over the cell part of
 * the rows alone.
 */
#include "app/coverage.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

int count(const std::string &s, char c) {
  return static_cast<int>(std::count(s.begin(), s.end(), c));
}

// Every extended code: those with a display name, and Alt-Space.
std::vector<KeyCode> extended_codes() {
  std::vector<KeyCode> codes;
  for (KeyCode c = 256; c < 512; ++c)
    if (key_display_name(c) != nullptr || c == KEY_ALT_SPACE) codes.push_back(c);
  return codes;
}

// The cells of the sheet: the rows that begin with an indented label
// (column labels are indented further).
std::string cells(const std::string &sheet) {
  std::string out;
  std::istringstream in(sheet);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("  ", 0) == 0 && line.size() > 2 && line[2] != ' ') {
      // The label ends at the first double blank, so a label with a single blank or an x in it
      // adds nothing to the counts.
      const std::size_t label_end = line.find("  ", 2);
      out += line.substr(label_end);
    }
  return out;
}

TEST(Coverage, EveryExtendedCodeHasExactlyOneCell) {
  // The literal 145 in the checks below rests on this total; a changed key table stops the test
  // here instead of failing in every count.
  ASSERT_EQ(extended_codes().size(), 145u);
  tw::Coverage none;
  const std::string empty = none.sheet();
  EXPECT_EQ(empty.rfind("Extended codes seen: 0 of 145\n", 0), 0u) << empty;
  EXPECT_EQ(count(cells(empty), 'x'), 0) << empty;
  EXPECT_EQ(count(cells(empty), '.'), 145) << empty;

  tw::Coverage all;
  for (KeyCode c : extended_codes()) all.see(c);
  const std::string full = all.sheet();
  EXPECT_EQ(full.rfind("Extended codes seen: 145 of 145\n", 0), 0u);
  EXPECT_EQ(count(cells(full), '.'), 0) << full;
  EXPECT_EQ(count(cells(full), 'x'), 145) << full;
}

TEST(Coverage, MarksTheCellsOfTheKeysSeen) {
  tw::Coverage c;
  for (KeyCode k :
       std::initializer_list<KeyCode>{KEY_F1, KEY_CTRL_F12, KEY_ALT_UP, KEY_ALT_Q,
                                      KEY_CTRL_NUM_MINUS, KEY_SHIFT_TAB, 'a', 0, KEY_ALT_SPACE})
    c.see(k);
  const std::string s = c.sheet();
  // Nine codes go in, but 'a' and 0 lie below 256 and have no cell, which leaves seven.
  EXPECT_EQ(s.rfind("Extended codes seen: 7 of 145\n", 0), 0u) << s;
  // Whole rows up to the line end pin the column as well as the mark: in the Alt row the x is the
  // 17th cell, as Q is the 17th letter.
  const char *rows[] = {
      "  none   x   .   .   .   .   .   .   .   .   .   .   .\n",
      "  Ctrl   .   .   .   .   .   .   .   .   .   .   .   x\n",
      "  Up      .    .    x\n",
      "  Ctrl  .     .     x     .     -     .\n",
      "  Shift+Tab      x\n",
      "  Alt  . . . . . . . . . . . . . . . . x . . . . . . . . .\n",
  };
  for (const char *r : rows) EXPECT_NE(s.find(r), std::string::npos) << r << s;
}

}  // namespace
