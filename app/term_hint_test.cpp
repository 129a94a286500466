#include "app/term_hint.h"

#include <string>

#include <gtest/gtest.h>

namespace {

std::string check(const tw::TermHint &hint, const std::string &bytes, KeyCode code) {
  return hint.check({reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()}, code);
}

// The entries come from the installed terminfo database (ncurses-base and
// ncurses-term), read through the same interface as at run time.
TEST(TermHint, Vt100LacksTheFunctionKeysOfRxvt) {
  tw::TermHint hint;
  hint.load("vt100");
  EXPECT_EQ(check(hint, "\x1b[11~", KEY_F1),
            "TERM=vt100 has no \\e[11~; it is kf1 in rxvt-unicode-256color");
  // The entry's own keys, and the other cursor-key mode of them, fit.
  EXPECT_EQ(check(hint, "\x1bOP", KEY_F1), "");
  // rxvt-unicode has \e[1~ as kfnd, screen as khome: the key with a code wins.
  EXPECT_EQ(check(hint, "\x1b[1~", KEY_HOME),
            "TERM=vt100 has no \\e[1~; it is khome in screen-256color");
  EXPECT_EQ(check(hint, "\x1bOA", KEY_UP), "");
  EXPECT_EQ(check(hint, "\x1b[A", KEY_UP), "");
  // Single bytes and sequences no entry has say nothing about TERM.
  EXPECT_EQ(check(hint, "a", 'a'), "");
  EXPECT_EQ(check(hint,
                  "\x1b"
                  "a",
                  KEY_ALT_A),
            "");
  EXPECT_EQ(check(hint, "\x1b[99;99~", 0), "");
}

TEST(TermHint, AKeyOfTheEntryReadAsAnotherKey) {
  tw::TermHint hint;
  hint.load("xterm-256color");
  EXPECT_EQ(check(hint, "\x1b[Z", KEY_SHIFT_F2),
            "TERM=xterm-256color has \\e[Z as kcbt (Shift+Tab); it was read as Shift-F2");
  EXPECT_EQ(check(hint, "\x1b[Z", KEY_SHIFT_TAB), "");
  EXPECT_EQ(check(hint, "\x1b[1;5A", KEY_CTRL_UP), "");
  EXPECT_EQ(check(hint, "\x1b[1;5A", 0), "");  // the entry has it (kUP5): TERM fits
}

TEST(TermHint, NoTermOrAnUninstalledOne) {
  tw::TermHint unset;
  unset.load(nullptr);
  EXPECT_EQ(check(unset, "\x1b[11~", KEY_F1),
            "TERM (unset) has no \\e[11~; it is kf1 in rxvt-unicode-256color");
  tw::TermHint missing;
  missing.load("no-such-terminal");
  EXPECT_EQ(check(missing, "\x1bOP", KEY_F1),
            "TERM=no-such-terminal (not installed) has no \\eOP; it is kf1 in xterm-256color");
}

}  // namespace
