/*
 * Feeds the decoder core bytes with made-up arrival times and checks where each key ends, which
 * code it gets and which table row gave it. No test sleeps or reads a terminal, since time enters
 * only as an argument of push, expire and resume. The run helper plays a reader: it pushes timed
 * bytes, pushes again what was handed back, and lets the time run out at the end. The termcap
 * table and key_use_termcap are globals that the core consults, so the fixture resets them around
 * each test. The later tests walk the real key tables instead of a fixed list.
 */
#include "term/decoder_internal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "keys/keys.h"
#include "term/term.h"

namespace {

using decoder::Cause;
using decoder::Core;
using decoder::Key;
using decoder::Source;
using decoder::Step;

// Far beyond every time used in the inputs, so nothing that is still open can be continued by a
// byte.
constexpr int64_t kFar = 1'000'000;

struct Timed {
  std::string bytes;
  int64_t at;  // all bytes of the piece arrive at this time
};

std::string bytes_of(const Key &k) {
  return std::string(reinterpret_cast<const char *>(k.bytes), static_cast<std::size_t>(k.length));
}

// Pushes the pieces in order, with no call of expire between them: a byte
// later than the deadline must be handed back and pushed again. At the end
// the time runs out, also for a held-over ESC.
std::vector<Key> run(Core &core, const std::vector<Timed> &input) {
  std::vector<Key> keys;
  for (const Timed &piece : input) {
    for (const char c : piece.bytes) {
      Step step = core.push(static_cast<unsigned char>(c), piece.at);
      if (step.kind == Step::Ready) keys.push_back(core.key());
      // A byte that comes too late only closes the open key and is not consumed. With ESC and [ at
      // 0 and A at 61, the first push of A yields Alt-[ and the second yields A itself. The second
      // push must take the byte, because no open key is left to close.
      if (!step.taken) {
        step = core.push(static_cast<unsigned char>(c), piece.at);
        EXPECT_TRUE(step.taken);
        if (step.kind == Step::Ready) keys.push_back(core.key());
      }
    }
  }
  // The loop expires each wait exactly at the deadline the core reports, collects the key and asks
  // again, until nothing is waiting. A lone ESC comes out here as the Esc key.
  Step step = core.resume(kFar);
  while (step.kind == Step::Wait) {
    step = core.expire(step.deadline);
    if (step.kind == Step::Ready) keys.push_back(core.key());
    step = core.resume(kFar);
  }
  return keys;
}

struct Expected {
  KeyCode code;
  std::string bytes;
};

void set_termcap_row(KeyCode code, const std::string &bytes) {
  for (KeySequence &row : key_termcap_table) {
    if (row.code != code) continue;
    // Zeroed before the copy, so that a shorter sequence leaves no tail of an older one. A
    // sequence of eight bytes fills the row and has no terminator; longer ones are cut.
    std::memset(row.seq, 0, sizeof row.seq);
    std::memcpy(row.seq, bytes.data(), std::min(bytes.size(), sizeof row.seq));
  }
}

void clear_termcap_table() {
  for (KeySequence &row : key_termcap_table) std::memset(row.seq, 0, sizeof row.seq);
}

class Decoder : public ::testing::Test {
 protected:
  // Starts with the termcap table in use but empty, so a test sees only the Alt and built-in rows
  // plus those it sets itself.
  void SetUp() override {
    key_use_termcap = 1;
    clear_termcap_table();
  }
  void TearDown() override {
    key_use_termcap = 1;
    clear_termcap_table();
  }

  static void expect_keys(const std::vector<Timed> &input, const std::vector<Expected> &expected) {
    Core core;
    const std::vector<Key> keys = run(core, input);
    // Fatal, as the loop below indexes both lists by the same counter.
    ASSERT_EQ(keys.size(), expected.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(keys[i].code, expected[i].code);
      EXPECT_EQ(bytes_of(keys[i]), expected[i].bytes);
    }
  }
};

TEST_F(Decoder, SplitsKeysWhereTheyAreCompleteAndWaitsWhereTheyMayGoOn) {
  // Times are in milliseconds, and the limits are inclusive: a second byte at 600 still joins its
  // ESC, one at 601 does not. A code of 0 with bytes means a sequence that is complete but in no
  // table. In the eight-byte case ESC, [ and 1 to 6 fill the key, so q stands alone. Strings that
  // contain a NUL are built with an explicit length, because the literal would otherwise end
  // there.
  const struct {
    const char *name;
    std::vector<Timed> input;
    std::vector<Expected> keys;
  } cases[] = {
      {"complete row, next byte at once", {{"\033[Ab", 0}}, {{KEY_UP, "\033[A"}, {'b', "b"}}},
      {"two sequences at once", {{"\033[15~\033OP\033a", 0}}, {{KEY_F5, "\033[15~"}, {KEY_F1, "\033OP"}, {KEY_ALT_A, "\033a"}}},
      {"ESC and one byte is complete", {{"\033Ab", 0}}, {{0, "\033A"}, {'b', "b"}}},
      {"unknown CSI is complete", {{"\033[9~x", 0}}, {{0, "\033[9~"}, {'x', "x"}}},
      {"rxvt Shift form ends at $", {{"\033[2$x", 0}}, {{0, "\033[2$"}, {'x', "x"}}},
      {"SS3 with parameters", {{"\033O5Px", 0}}, {{0, "\033O5P"}, {'x', "x"}}},
      {"CSI with an intermediate", {{"\033[1 qx", 0}}, {{0, "\033[1 q"}, {'x', "x"}}},
      {"a row that begins longer rows waits", {{"\033[", 0}, {"b", 30}}, {{KEY_SHIFT_F4, "\033[b"}}},
      {"... and ends after 60 ms", {{"\033[", 0}, {"A", 61}}, {{KEY_ALT_LBRACKET, "\033["}, {'A', "A"}}},
      {"linux console F1", {{"\033[[Ab", 0}}, {{KEY_F1, "\033[[A"}, {'b', "b"}}},
      {"second byte within 600 ms", {{"\033", 0}, {"a", 600}}, {{KEY_ALT_A, "\033a"}}},
      {"second byte after 600 ms", {{"\033", 0}, {"a", 601}}, {{KEY_ESC, "\033"}, {'a', "a"}}},
      {"lone ESC", {{"\033", 0}}, {{KEY_ESC, "\033"}}},
      {"ESC ESC", {{"\033\033a", 0}}, {{KEY_ESC, "\033\033"}, {'a', "a"}}},
      {"late ESC begins the next key", {{"\033[1\033[A", 0}}, {{0, "\033[1"}, {KEY_UP, "\033[A"}}},
      {"ESC at position 3 belongs to the sequence", {{"\033[\033[A", 0}}, {{0, "\033[\033[A"}}},
      {"eight bytes at most", {{"\033[123456q", 0}}, {{0, "\033[123456"}, {'q', "q"}}},
      {"NUL ends a sequence and is consumed", {{std::string("\033[\0x", 4), 0}}, {{KEY_ALT_LBRACKET, std::string("\033[\0", 3)}, {'x', "x"}}},
      {"mapped bytes", {{std::string("`\n\r\x7f\b\0\xe9", 7), 0}},
       {{KEY_ESC, "`"}, {KEY_ENTER, "\n"}, {KEY_ENTER, "\r"}, {KEY_DELETE, "\x7f"}, {KEY_BACKSPACE, "\b"}, {0, std::string(1, '\0')}, {0xe9, "\xe9"}}},
      {"Shift-F2 shadows Shift-Tab", {{"\033[Z", 0}}, {{KEY_SHIFT_F2, "\033[Z"}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    expect_keys(c.input, c.keys);
  }
}

TEST_F(Decoder, KeyCarriesItsSourceTimesEchoAndCause) {
  Core core;
  EXPECT_EQ(core.push(0x1b, 100).kind, Step::Wait);
  Step step = core.push('[', 150);
  EXPECT_EQ(step.kind, Step::Wait);
  // The limit counts from the latest byte, not from the ESC: [ came at 150, so the key may go on
  // until 210, and both calls at 209 are still in time.
  EXPECT_EQ(step.deadline, 150 + decoder::kLaterByteWait);
  EXPECT_EQ(core.expire(209).kind, Step::Wait);  // not yet
  ASSERT_EQ(core.push('A', 209).kind, Step::Ready);
  Key k = core.key();
  EXPECT_EQ(k.code, KEY_UP);
  EXPECT_EQ(k.source, Source::Builtin);
  // Rows count from 0 within their own table, and this is the seventh built-in row.
  EXPECT_EQ(k.row, 6);
  // The first byte lies lowest: 0x1b for ESC, then 0x5b for [ and 0x41 for A.
  EXPECT_EQ(k.packed, 0x415b1bu);
  EXPECT_TRUE(k.echo);
  EXPECT_EQ(k.first_ms, 100);
  EXPECT_EQ(k.last_ms, 209);
  EXPECT_EQ(k.cause, Cause::None);

  ASSERT_EQ(core.push(0x1b, 300).kind, Step::Wait);
  ASSERT_EQ(core.push('x', 301).kind, Step::Ready);
  EXPECT_EQ(core.key().source, Source::Alt);
  EXPECT_EQ(core.key().row, 24);

  // All three inputs decode to code 0, so only the cause tells a caller what happened. Of these,
  // just the unknown sequence is echoed, and just byte 26 asks for a suspend.
  const struct {
    std::string bytes;
    Cause cause;
    bool suspend;
    bool echo;
  } zeros[] = {
      {std::string(1, '\0'), Cause::Nul, false, false},
      {"\x1a", Cause::Suspend, true, false},
      {"\033[9~", Cause::Unknown, false, true},
  };
  for (const auto &z : zeros) {
    SCOPED_TRACE(testing::PrintToString(z.bytes));
    Core c;
    const std::vector<Key> keys = run(c, {{z.bytes, 0}});
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].code, 0);
    EXPECT_EQ(keys[0].source, Source::None);
    EXPECT_EQ(keys[0].cause, z.cause);
    EXPECT_EQ(keys[0].suspend, z.suspend);
    EXPECT_EQ(keys[0].echo, z.echo);
  }
}

// The held-over ESC is the core's: a reader that starts waiting later
// gives it the full 600 ms from then, as if it had just arrived.
TEST_F(Decoder, HeldOverEscWaitsFromWhenTheReaderAsks) {
  Core core;
  for (const char c : std::string("\033[1")) core.push(static_cast<unsigned char>(c), 0);
  // The ESC is the fourth byte, so it ends the unfinished sequence and is held over as the start
  // of the next key.
  ASSERT_EQ(core.push(0x1b, 5).kind, Step::Ready);
  EXPECT_EQ(core.key().code, 0);
  EXPECT_TRUE(core.pending_esc());
  Step step = core.resume(1000);
  EXPECT_FALSE(core.pending_esc());
  ASSERT_EQ(step.kind, Step::Wait);
  // Counted from the resume at 1000. Counted from its arrival at 5, the wait would have ended at
  // 605 and the a at 1500 would have been a key of its own.
  EXPECT_EQ(step.deadline, 1600);
  ASSERT_EQ(core.push('a', 1500).kind, Step::Ready);
  EXPECT_EQ(core.key().code, KEY_ALT_A);
  // Only the deadline moves; the key still reports when its ESC really arrived.
  EXPECT_EQ(core.key().first_ms, 5);

  core.set_pending_esc(true);
  ASSERT_EQ(core.push('b', 2000).kind, Step::Ready);  // no resume: from the ESC's own time
  EXPECT_EQ(core.key().code, KEY_ESC);
  // The first push of b only completed the Esc key and handed b back, so it is pushed again.
  EXPECT_EQ(core.push('b', 2000).kind, Step::Ready);
  EXPECT_EQ(core.key().code, 'b');
}

// Termcap rows count for where a sequence ends only while they are used.
TEST_F(Decoder, TermcapRowsDecideCompletenessOnlyWhenUsed) {
  // This row extends the built-in Up sequence by one byte. While termcap rows are in use the core
  // must therefore wait after A; once they are off, A completes Up at once and the 1 becomes a
  // separate key. ESC O A is in no other table, so it falls back to code 0.
  set_termcap_row(KEY_F5, "\033[A1");
  set_termcap_row(KEY_UP, "\033OA");
  expect_keys({{"\033[A1\033OAx", 0}}, {{KEY_F5, "\033[A1"}, {KEY_UP, "\033OA"}, {'x', "x"}});
  key_use_termcap = 0;
  expect_keys({{"\033[A1\033OAx", 0}}, {{KEY_UP, "\033[A"}, {'1', "1"}, {0, "\033OA"}, {'x', "x"}});
}

TEST_F(Decoder, EightByteTermcapRowNeedsNoTerminator) {
  // Exactly eight bytes, so the row has no room for a NUL and its length must come from the size
  // of the array.
  set_termcap_row(KEY_F1, "\033[99;99~");
  expect_keys({{"\033[99;99~x", 0}}, {{KEY_F1, "\033[99;99~"}, {'x', "x"}});
}

std::string seq_of(const KeySequence &row) {
  return std::string(reinterpret_cast<const char *>(row.seq), strnlen(reinterpret_cast<const char *>(row.seq), 8));
}

struct Row {
  std::string seq;
  KeyCode code;
  Source source;
  int index;
};

// Every row of the tables in use, in the order they are searched.
std::vector<Row> rows_in_use() {
  std::vector<Row> rows;
  // The index starts again at 0 for each table, to match the row number a key carries. The order
  // Alt, termcap, built-in decides which of two equal sequences wins.
  const auto add = [&](std::span<const KeySequence> table, Source source) {
    for (std::size_t i = 0; i < table.size(); ++i)
      rows.push_back({seq_of(table[i]), table[i].code, source, static_cast<int>(i)});
  };
  add(key_alt_table, Source::Alt);
  if (key_use_termcap) add(key_termcap_table, Source::Termcap);
  add(key_builtin_table, Source::Builtin);
  return rows;
}

bool begins_longer_row(const std::vector<Row> &rows, const std::string &seq) {
  // Strictly longer, so a row never counts as its own extension.
  for (const Row &r : rows)
    if (r.seq.size() > seq.size() && r.seq.compare(0, seq.size(), seq) == 0) return true;
  return false;
}

// Each row that input can reach, followed at once by a byte that extends
// no row, gives its own code (from that very row) and then that byte.
int check_every_row() {
  const std::vector<Row> rows = rows_in_use();
  int checked = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row &row = rows[i];
    // Leaves out empty termcap rows, the single-byte DEL rows, and rows such as ESC [ that must
    // wait because longer ones begin with them.
    if (row.seq.size() < 2 || begins_longer_row(rows, row.seq)) continue;
    // An earlier row with the same bytes wins the lookup, so this one can never be reported. The
    // built-in Shift-Tab row is such a case, behind Shift-F2.
    bool shadowed = false;
    for (std::size_t j = 0; j < i; ++j) shadowed = shadowed || rows[j].seq == row.seq;
    if (shadowed) continue;
    SCOPED_TRACE(testing::PrintToString(row.seq));
    const std::string follower = "b";
    // Guards the choice of follower: if a new row began with this row plus b, the core would
    // rightly keep waiting and the checks below would mislead.
    EXPECT_FALSE(begins_longer_row(rows, row.seq + follower));
    Core core;
    const std::vector<Key> keys = run(core, {{row.seq + follower, 0}});
    // The core reports this one without a lookup, so its source and row are not compared and it is
    // not counted.
    if (row.seq == "\033\033") {  // the Esc key itself, read before the tables
      EXPECT_EQ(keys.size(), 2u);
      continue;
    }
    EXPECT_EQ(keys.size(), 2u);
    if (keys.size() != 2) continue;
    EXPECT_EQ(keys[0].code, row.code);
    EXPECT_EQ(keys[0].source, row.source);
    EXPECT_EQ(keys[0].row, row.index);
    EXPECT_EQ(bytes_of(keys[0]), row.seq);
    EXPECT_EQ(keys[0].last_ms, 0);
    EXPECT_EQ(keys[1].code, 'b');
    ++checked;
  }
  return checked;
}

TEST_F(Decoder, EveryReachableRowEndsAtOnce) {
  // The lower bound catches a walk that skips nearly everything and so passes without testing.
  EXPECT_GT(check_every_row(), 100);
  key_use_termcap = 0;
  EXPECT_GT(check_every_row(), 100);
}

TEST_F(Decoder, EveryReachableRowEndsAtOnceWithRealTerminalDescriptions) {
  const char *saved = std::getenv("TERM");
  // Copied, because setenv below may invalidate the pointer that getenv returned.
  const std::string before = saved ? saved : "";
  for (const char *term : {"xterm", "linux", "rxvt-unicode", "screen"}) {
    SCOPED_TRACE(term);
    // term_describe writes only the rows the terminal has strings for, so rows of the previous
    // terminal would otherwise stay.
    clear_termcap_table();
    setenv("TERM", term, 1);
    term_describe();
    int filled = 0;
    // An unknown terminal only makes term_describe warn, and the walk would still pass on the
    // other tables. Counting filled rows turns a missing entry into a failure.
    for (const KeySequence &row : key_termcap_table) filled += row.seq[0] != 0;
    EXPECT_GE(filled, 10) << "no termcap entry for " << term;
    check_every_row();
  }
  if (saved)
    setenv("TERM", before.c_str(), 1);
  else
    unsetenv("TERM");
}

}  // namespace
