/*
 * Checks what term_describe makes of a terminal description: the rows of key_termcap_table, the
 * margin flag and the warnings on standard error. The suite compiles its own small entries with
 * tic into a temporary directory once and points TERMINFO there. Each test then names a terminal
 * through TERM, calls the describe helper and inspects the library's global tables; some also
 * decode a sequence to show that the new rows are used. RealEntries needs the system's xterm and
 * linux entries as well. The last test needs no terminal and compares the two static tables.
 */
#include "keys/keys.h"
#include "term/term.h"
#include "term/testing/term_guard.h"
#include "term/testing/termcap_rows.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Small entries of our own, compiled with tic into a private database.
constexpr const char *kEntries =
    "tw-am|keys test: automatic margins and every key but F11 and F12,\n"
    "\tam,\n"
    "\tkcuu1=\\EOA, kcud1=\\EOB, kcub1=\\EOD, kcuf1=\\EOC,\n"
    "\tkhome=\\EOH, kend=\\EOF, knp=\\E[6~, kpp=\\E[5~,\n"
    "\tkich1=\\E[2~, kdch1=\\E[3~,\n"
    "\tkf1=\\EOP, kf2=\\EOQ, kf3=^[[Q, kf4=\\EOS, kf5=\\E[15~,\n"
    "\tkf6=\\E[17~, kf7=\\E[18~, kf8=\\E[19~, kf9=\\E[20~, kf10=\\E[21~,\n"
    "tw-sam|keys test: semi-automatic margin only,\n"
    "\tsam, kcuu1=\\EOA,\n"
    "tw-none|keys test: no margin capability,\n"
    "\tkf11=\\E[23~, kf12=\\E[24~,\n"
    "tw-long|keys test: long key strings and bytes above 127,\n"
    "\tam, kf1=\\E[1234567890~, kcud1=\\E\\377\\351,\n";

// With 1100 characters the value does not fit, so key_string returns the library's own string and
// leaves the area alone. This is the entry that takes that path.
std::string long_entry() {
  // Longer than the 1024-byte decoding area.
  return "tw-huge|keys test: a key string longer than the decoding area,\n\tam, kf2=" +
         std::string(1100, 'x') + ",\n";
}

std::string row_of(KeyCode code) {
  for (const KeySequence &row : key_termcap_table) {
    if (row.code == code) {
      const char *bytes = reinterpret_cast<const char *>(row.seq);
      // Bounded by the row size, since a sequence of eight bytes has no terminator.
      return std::string(bytes, strnlen(bytes, sizeof row.seq));
    }
  }
  // Reported as a failure, because an empty result alone is a normal answer for a key the terminal
  // lacks.
  ADD_FAILURE() << "no row for " << code;
  return {};
}

bool table_empty() {
  for (const KeySequence &row : key_termcap_table) {
    for (unsigned char b : row.seq) {
      if (b != 0) return false;
    }
  }
  return true;
}

class Describe : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A writable array, as mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/tellwick-describe-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    const fs::path source = dir_ / "entries.src";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before tic reads it.
    std::ofstream(source) << kEntries << long_entry();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      execlp("tic", "tic", "-x", "-o", dir_.c_str(), source.c_str(), static_cast<char *>(nullptr));
      // Leaves the child without running the parent's exit handlers or flushing its copied
      // buffers. The status 127 then fails the check below.
      _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "tic failed";
    // This directory is searched first; entries not found in it still come from the system's own
    // database.
    setenv("TERMINFO", dir_.c_str(), 1);
  }

  static void TearDownTestSuite() {
    unsetenv("TERMINFO");
    // The overload with an error code does not throw, so a failed removal cannot disturb the
    // results.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  void SetUp() override {
    const char *term = std::getenv("TERM");
    // Kept apart from the saved text, because an unset TERM and an empty one are different states
    // to restore.
    had_term_ = term != nullptr;
    if (had_term_) saved_term_ = term;
  }

  void TearDown() override {
    if (had_term_) {
      setenv("TERM", saved_term_.c_str(), 1);
    } else {
      unsetenv("TERM");
    }
  }

  // Runs term_describe with TERM set (or unset for nullptr); returns what it
  // wrote on standard error.
  static std::string describe(const char *term) {
    if (term != nullptr) {
      setenv("TERM", term, 1);
    } else {
      unsetenv("TERM");
    }
    // Capturing starts just before the call, so the returned text is what term_describe wrote. An
    // empty result thus proves that no warning was given.
    testing::internal::CaptureStderr();
    term_describe();
    return testing::internal::GetCapturedStderr();
  }

  static fs::path dir_;
  term_testing::TermGuard guard_;

 private:
  bool had_term_ = false;
  std::string saved_term_;
};

fs::path Describe::dir_;

TEST_F(Describe, UnsetTermWarnsAndFillsNothing) {
  EXPECT_EQ(describe(nullptr), "warning: TERM variable is not set\n");
  EXPECT_TRUE(table_empty());
  EXPECT_EQ(term_no_auto_margin, 0);
}

TEST_F(Describe, UnknownTerminalWarnsWithItsName) {
  EXPECT_EQ(describe("tw-nosuch"), "warning: terminal `tw-nosuch' is not in termcap\n");
  EXPECT_TRUE(table_empty());
  EXPECT_EQ(term_no_auto_margin, 0);
  // The built-in sequences still decode.
  EXPECT_EQ(key_decode(key_pack("\033[A")), KEY_UP);
}

TEST_F(Describe, RealEntries) {
  struct Expect {
    const char *term;
    std::map<KeyCode, std::string> rows;
  };
  const Expect cases[] = {
      {"xterm",
       {{KEY_UP, "\033OA"},
        {KEY_HOME, "\033OH"},
        {KEY_END, "\033OF"},
        {KEY_F1, "\033OP"},
        {KEY_F11, "\033[23~"},
        {KEY_DELETE, "\033[3~"},
        {KEY_PGDN, "\033[6~"}}},
      {"linux",
       {{KEY_UP, "\033[A"}, {KEY_F1, "\033[[A"}, {KEY_HOME, "\033[1~"}, {KEY_F12, "\033[24~"}}},
  };
  for (const Expect &c : cases) {
    SCOPED_TRACE(c.term);
    // Without this, linux could pass on rows that xterm had filled.
    clear_termcap_table();
    // Set to the opposite of the expected value, so the 0 below must have been written by the
    // call.
    term_no_auto_margin = 1;
    EXPECT_EQ(describe(c.term), "");
    for (const auto &[code, seq] : c.rows) EXPECT_EQ(row_of(code), seq) << code;
    // Both terminals define every capability in the list, so no row may stay empty.
    for (const TermKeyCap &cap : term_key_caps) EXPECT_FALSE(row_of(cap.code).empty()) << cap.cap;
    EXPECT_EQ(term_no_auto_margin, 0);
  }
  // xterm's Up is not a built-in sequence: only the termcap row names it.
  describe("xterm");
  EXPECT_EQ(key_decode(key_pack("\033OA")), KEY_UP);
}

TEST_F(Describe, OwnEntryFillsEveryRowItHasAndOnlyThose) {
  EXPECT_EQ(describe("tw-am"), "");
  // F11 and F12 are listed as empty because the entry does not define them. F3 is written with ^[
  // in the source, the other notation for ESC, and must give the same byte as \E.
  const std::map<KeyCode, std::string> expected = {
      {KEY_UP, "\033OA"},      {KEY_DOWN, "\033OB"},  {KEY_LEFT, "\033OD"},
      {KEY_RIGHT, "\033OC"},   {KEY_HOME, "\033OH"},  {KEY_END, "\033OF"},
      {KEY_PGDN, "\033[6~"},   {KEY_PGUP, "\033[5~"}, {KEY_INSERT, "\033[2~"},
      {KEY_DELETE, "\033[3~"}, {KEY_F1, "\033OP"},    {KEY_F2, "\033OQ"},
      {KEY_F3, "\033[Q"},      {KEY_F4, "\033OS"},    {KEY_F5, "\033[15~"},
      {KEY_F6, "\033[17~"},    {KEY_F7, "\033[18~"},  {KEY_F8, "\033[19~"},
      {KEY_F9, "\033[20~"},    {KEY_F10, "\033[21~"}, {KEY_F11, ""},
      {KEY_F12, ""},
  };
  for (const auto &[code, seq] : expected) EXPECT_EQ(row_of(code), seq) << code;
  EXPECT_EQ(term_no_auto_margin, 0);

  key_use_termcap = 1;
  EXPECT_EQ(key_decode(key_pack("\033OA")), KEY_UP);
  // Only the termcap row knows this sequence, so switching the table off turns the same input into
  // code 0.
  key_use_termcap = 0;
  EXPECT_EQ(key_decode(key_pack("\033OA")), 0);
}

TEST_F(Describe, MarginFlag) {
  // The flag is 1 only when both margin capabilities are absent; the semi-automatic one alone is
  // enough to keep it at 0.
  const std::pair<const char *, int> cases[] = {{"tw-am", 0}, {"tw-sam", 0}, {"tw-none", 1}};
  for (const auto &[term, flag] : cases) {
    term_no_auto_margin = 1 - flag;
    EXPECT_EQ(describe(term), "");
    EXPECT_EQ(term_no_auto_margin, flag) << term;
  }
}

TEST_F(Describe, LongStringsKeepTheirFirstEightBytes) {
  EXPECT_EQ(describe("tw-long"), "");
  // The string has 13 bytes: ESC, [, ten digits and the tilde. The row keeps ESC, [ and the digits
  // 1 to 6.
  EXPECT_EQ(row_of(KEY_F1), "\033[123456");
  // Bytes above 127 must be packed as unsigned values, or sign extension would overwrite the bytes
  // after them.
  EXPECT_EQ(row_of(KEY_DOWN), "\033\377\351");
  EXPECT_EQ(key_decode(key_pack("\033\377\351")), KEY_DOWN);
  // key_pack cuts its argument at eight bytes too, so the full string still finds the shortened
  // row.
  EXPECT_EQ(key_decode(key_pack("\033[1234567890~")), KEY_F1);

  EXPECT_EQ(describe("tw-huge"), "");
  EXPECT_EQ(row_of(KEY_F2), "xxxxxxxx");
}

TEST(KeyTables, TermcapRowsHaveTheCodesOfTheKeyCapabilities) {
  const KeyCode expected[22] = {KEY_INSERT, KEY_DELETE, KEY_HOME, KEY_END,  KEY_UP, KEY_DOWN,
                                KEY_LEFT,   KEY_RIGHT,  KEY_PGUP, KEY_PGDN, KEY_F1, KEY_F2,
                                KEY_F3,     KEY_F4,     KEY_F5,   KEY_F6,   KEY_F7, KEY_F8,
                                KEY_F9,     KEY_F10,    KEY_F11,  KEY_F12};
  std::vector<KeyCode> caps;
  // The rows are checked in their fixed order, but the capability list has an order of its own, so
  // its codes are collected and compared sorted. A capability whose code had no row would be
  // dropped silently by term_describe, as it stores only where a code matches.
  for (int i = 0; i < 22; ++i) {
    EXPECT_EQ(key_termcap_table[i].code, expected[i]) << i;
    caps.push_back(term_key_caps[i].code);
  }
  std::sort(caps.begin(), caps.end());
  std::vector<KeyCode> rows(std::begin(expected), std::end(expected));
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(caps, rows);
}

}  // namespace
