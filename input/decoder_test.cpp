#include "input/decoder_internal.h"
#include "input/feed_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "keys/keys.h"
#include "term/term.h"
#include "term/testing/term_guard.h"
#include "term/testing/termcap_rows.h"

namespace {

using tw::input::Cause;
using tw::input::Core;
using tw::input::Key;
using tw::input::Source;
using tw::input::Step;

constexpr int64_t kFar = 1'000'000;

struct Timed {
  std::string bytes;
  int64_t at;  // all bytes of the piece arrive at this time
};

std::string bytes_of(const Key &k) {
  return std::string(reinterpret_cast<const char *>(k.bytes), static_cast<std::size_t>(k.length));
}

// Hands out the pieces' bytes in order, each at its piece's time, also one
// later than the core's deadline: the core must end the key before such a
// byte and take it for the next key (it is handed out twice, never more).
class Pieces {
 public:
  explicit Pieces(const std::vector<Timed> &input) : input_(input) {}
  bool peek(int64_t, unsigned char &byte, int64_t &ms) {
    while (piece_ < input_.size() && next_ == input_[piece_].bytes.size()) {
      ++piece_;
      next_ = 0;
    }
    if (piece_ == input_.size()) return false;
    EXPECT_LE(++handed_, 2) << "a byte handed back twice";
    byte = static_cast<unsigned char>(input_[piece_].bytes[next_]);
    ms = input_[piece_].at;
    return true;
  }
  void take() {
    ++next_;
    handed_ = 0;
  }

 private:
  const std::vector<Timed> &input_;
  std::size_t piece_ = 0;
  std::size_t next_ = 0;
  int handed_ = 0;
};

// Every key of the input; at the end the time runs out, also for a
// held-over ESC.
std::vector<Key> run(Core &core, const std::vector<Timed> &input) {
  Pieces source(input);
  std::vector<Key> keys;
  int64_t now = 0;
  for (tw::input::Fed fed; (fed = tw::input::feed(core, source, now, kFar)).key; now = fed.at)
    keys.push_back(core.key());
  return keys;
}

// The same pieces by runs: what is left of the current piece, all at its
// time, as a reader hands over the bytes of one read.
class PieceRuns {
 public:
  explicit PieceRuns(const std::vector<Timed> &input) : input_(input) {}
  bool run(int64_t, const unsigned char *&bytes, int &count, int64_t &ms) {
    while (piece_ < input_.size() && next_ == input_[piece_].bytes.size()) {
      ++piece_;
      next_ = 0;
    }
    if (piece_ == input_.size()) return false;
    const std::string &b = input_[piece_].bytes;
    bytes = reinterpret_cast<const unsigned char *>(b.data()) + next_;
    count = static_cast<int>(b.size() - next_);
    ms = input_[piece_].at;
    return true;
  }
  void take(int n) { next_ += static_cast<std::size_t>(n); }

 private:
  const std::vector<Timed> &input_;
  std::size_t piece_ = 0;
  std::size_t next_ = 0;
};

std::vector<Key> run_by_runs(Core &core, const std::vector<Timed> &input) {
  PieceRuns source(input);
  std::vector<Key> keys;
  int64_t now = 0;
  for (tw::input::Fed fed; (fed = tw::input::feed(core, source, now, kFar)).key; now = fed.at)
    keys.push_back(core.key());
  return keys;
}

// Keys by runs as they came byte by byte, field by field.
void expect_same_keys(const std::vector<Key> &got, const std::vector<Key> &want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].code, want[i].code);
    EXPECT_EQ(bytes_of(got[i]), bytes_of(want[i]));
    EXPECT_EQ(got[i].packed, want[i].packed);
    EXPECT_EQ(got[i].cause, want[i].cause);
    EXPECT_EQ(got[i].source, want[i].source);
    EXPECT_EQ(got[i].row, want[i].row);
    EXPECT_EQ(got[i].echo, want[i].echo);
    EXPECT_EQ(got[i].first_ms, want[i].first_ms);
    EXPECT_EQ(got[i].last_ms, want[i].last_ms);
  }
}

struct Expected {
  KeyCode code;
  std::string bytes;
};

class Decoder : public ::testing::Test {
 protected:
  term_testing::TermGuard guard;

  static void expect_keys(const std::vector<Timed> &input, const std::vector<Expected> &expected) {
    Core core;
    const std::vector<Key> keys = run(core, input);
    ASSERT_EQ(keys.size(), expected.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(keys[i].code, expected[i].code);
      EXPECT_EQ(bytes_of(keys[i]), expected[i].bytes);
    }
  }
};

TEST_F(Decoder, SplitsKeysWhereTheyAreCompleteAndWaitsWhereTheyMayGoOn) {
  const struct {
    const char *name;
    std::vector<Timed> input;
    std::vector<Expected> keys;
  } cases[] = {
      {"complete row, next byte at once", {{"\033[Ab", 0}}, {{KEY_UP, "\033[A"}, {'b', "b"}}},
      {"two sequences at once",
       {{"\033[15~\033OP\033a", 0}},
       {{KEY_F5, "\033[15~"}, {KEY_F1, "\033OP"}, {KEY_ALT_A, "\033a"}}},
      {"ESC and one byte is complete", {{"\033Ab", 0}}, {{0, "\033A"}, {'b', "b"}}},
      {"unknown CSI is complete", {{"\033[9~x", 0}}, {{0, "\033[9~"}, {'x', "x"}}},
      {"rxvt Shift form ends at $", {{"\033[2$x", 0}}, {{0, "\033[2$"}, {'x', "x"}}},
      {"SS3 with parameters", {{"\033O5Px", 0}}, {{0, "\033O5P"}, {'x', "x"}}},
      {"CSI with an intermediate", {{"\033[1 qx", 0}}, {{0, "\033[1 q"}, {'x', "x"}}},
      {"a row that begins longer rows waits",
       {{"\033[", 0}, {"b", 30}},
       {{KEY_SHIFT_F4, "\033[b"}}},
      {"... and ends after 60 ms",
       {{"\033[", 0}, {"A", 61}},
       {{KEY_ALT_LBRACKET, "\033["}, {'A', "A"}}},
      {"linux console F1", {{"\033[[Ab", 0}}, {{KEY_F1, "\033[[A"}, {'b', "b"}}},
      {"second byte within 600 ms", {{"\033", 0}, {"a", 600}}, {{KEY_ALT_A, "\033a"}}},
      {"second byte after 600 ms", {{"\033", 0}, {"a", 601}}, {{KEY_ESC, "\033"}, {'a', "a"}}},
      {"lone ESC", {{"\033", 0}}, {{KEY_ESC, "\033"}}},
      {"ESC ESC", {{"\033\033a", 0}}, {{KEY_ESC, "\033\033"}, {'a', "a"}}},
      {"late ESC begins the next key", {{"\033[1\033[A", 0}}, {{0, "\033[1"}, {KEY_UP, "\033[A"}}},
      {"ESC at position 3 belongs to the sequence", {{"\033[\033[A", 0}}, {{0, "\033[\033[A"}}},
      {"eight bytes at most", {{"\033[123456q", 0}}, {{0, "\033[123456"}, {'q', "q"}}},
      {"NUL ends a sequence and is consumed",
       {{std::string("\033[\0x", 4), 0}},
       {{KEY_ALT_LBRACKET, std::string("\033[\0", 3)}, {'x', "x"}}},
      {"mapped bytes",
       {{std::string("`\n\r\x7f\b\0\xe9", 7), 0}},
       {{KEY_ESC, "`"},
        {KEY_ENTER, "\n"},
        {KEY_ENTER, "\r"},
        {KEY_DELETE, "\x7f"},
        {KEY_BACKSPACE, "\b"},
        {0, std::string(1, '\0')},
        {0xe9, "\xe9"}}},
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
  EXPECT_EQ(step.deadline, 150 + tw::input::kLaterByteWait);
  EXPECT_EQ(core.expire(209).kind, Step::Wait);  // not yet
  ASSERT_EQ(core.push('A', 209).kind, Step::Ready);
  Key k = core.key();
  EXPECT_EQ(k.code, KEY_UP);
  EXPECT_EQ(k.source, Source::Builtin);
  EXPECT_EQ(k.row, 6);
  EXPECT_EQ(k.packed, 0x415b1bu);
  EXPECT_TRUE(k.echo);
  EXPECT_EQ(k.first_ms, 100);
  EXPECT_EQ(k.last_ms, 209);
  EXPECT_EQ(k.cause, Cause::None);

  ASSERT_EQ(core.push(0x1b, 300).kind, Step::Wait);
  ASSERT_EQ(core.push('x', 301).kind, Step::Ready);
  EXPECT_EQ(core.key().source, Source::Alt);
  EXPECT_EQ(core.key().row, 24);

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
    EXPECT_EQ(keys[0].suspend(), z.suspend);
    EXPECT_EQ(keys[0].echo, z.echo);
  }
}

// The held-over ESC is the core's: a reader that starts waiting later
// gives it the full 600 ms from then, as if it had just arrived.
TEST_F(Decoder, HeldOverEscWaitsFromWhenTheReaderAsks) {
  Core core;
  for (const char c : std::string("\033[1")) core.push(static_cast<unsigned char>(c), 0);
  ASSERT_EQ(core.push(0x1b, 5).kind, Step::Ready);
  EXPECT_EQ(core.key().code, 0);
  EXPECT_TRUE(core.pending_esc());
  Step step = core.resume(1000);
  EXPECT_FALSE(core.pending_esc());
  ASSERT_EQ(step.kind, Step::Wait);
  EXPECT_EQ(step.deadline, 1600);
  ASSERT_EQ(core.push('a', 1500).kind, Step::Ready);
  EXPECT_EQ(core.key().code, KEY_ALT_A);
  EXPECT_EQ(core.key().first_ms, 5);

  core.set_pending_esc(true);
  ASSERT_EQ(core.push('b', 2000).kind, Step::Ready);  // no resume: from the ESC's own time
  EXPECT_EQ(core.key().code, KEY_ESC);
  EXPECT_EQ(core.push('b', 2000).kind, Step::Ready);
  EXPECT_EQ(core.key().code, 'b');
}

// Bytes pushed by runs (the bytes of one read) give the keys that the same
// bytes give pushed one at a time: every rule, held-over ESC and late byte,
// with and without key_modern.
TEST_F(Decoder, RunsGiveTheKeysOfSingleBytes) {
  const std::vector<std::vector<Timed>> inputs = {
      {{"ab\033[Acd\033OPe\033[15~\033a", 0}},
      {{"`\n\r\x7f\x08\x1a", 0}, {std::string("x\0y", 3), 5}},
      {{"\033[1\033[A\033[\033[A", 0}},
      {{"\033[1;2;3;4;5~z", 0}},
      {{"\033\033", 0}, {"\033\033[A\033\033x", 10}},
      {{"\033", 0}, {"[", 700}, {"A", 720}},
      {{"\033[", 0}, {"A", 100}, {"\033O", 200}, {"P", 210}},
      {{"\033[27;5;122~\033[122;5u\033[99;6u\xc3\xa9", 0}},
      {{"\033[1", 0}, {"\033", 5}, {"a", 2000}},
  };
  for (const int modern : {0, 1}) {
    key_modern = modern;
    for (const std::vector<Timed> &input : inputs) {
      SCOPED_TRACE(testing::PrintToString(input.front().bytes) + " modern " +
                   std::to_string(modern));
      Core one;
      Core runs;
      const std::vector<Key> want = run(one, input);
      expect_same_keys(run_by_runs(runs, input), want);
      EXPECT_EQ(runs.pending_esc(), one.pending_esc());
    }
  }
}

// Termcap rows count for where a sequence ends only while they are used.
TEST_F(Decoder, TermcapRowsDecideCompletenessOnlyWhenUsed) {
  set_termcap_row(KEY_F5, "\033[A1");
  set_termcap_row(KEY_UP, "\033OA");
  expect_keys({{"\033[A1\033OAx", 0}}, {{KEY_F5, "\033[A1"}, {KEY_UP, "\033OA"}, {'x', "x"}});
  key_use_termcap = 0;
  expect_keys({{"\033[A1\033OAx", 0}}, {{KEY_UP, "\033[A"}, {'1', "1"}, {0, "\033OA"}, {'x', "x"}});
}

TEST_F(Decoder, EightByteTermcapRowNeedsNoTerminator) {
  set_termcap_row(KEY_F1, "\033[99;99~");
  expect_keys({{"\033[99;99~x", 0}}, {{KEY_F1, "\033[99;99~"}, {'x', "x"}});
}

TEST_F(Decoder, TermcapBytesAboveOneTwentySevenMatchInput) {
  set_termcap_row(KEY_HOME, "\033\xff\x80");
  expect_keys({{"\033\xff\x80", 0}}, {{KEY_HOME, "\033\xff\x80"}});
}

std::string seq_of(const KeySequence &row) {
  return std::string(reinterpret_cast<const char *>(row.seq),
                     strnlen(reinterpret_cast<const char *>(row.seq), 8));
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
    if (row.seq.size() < 2 || begins_longer_row(rows, row.seq)) continue;
    bool shadowed = false;
    for (std::size_t j = 0; j < i; ++j) shadowed = shadowed || rows[j].seq == row.seq;
    if (shadowed) continue;
    SCOPED_TRACE(testing::PrintToString(row.seq));
    const std::string follower = "b";
    EXPECT_FALSE(begins_longer_row(rows, row.seq + follower));
    Core core;
    const std::vector<Key> keys = run(core, {{row.seq + follower, 0}});
    Core by_runs;
    expect_same_keys(run_by_runs(by_runs, {{row.seq + follower, 0}}), keys);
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
  EXPECT_GT(check_every_row(), 100);
  key_use_termcap = 0;
  EXPECT_GT(check_every_row(), 100);
}

TEST_F(Decoder, EveryReachableRowEndsAtOnceWithRealTerminalDescriptions) {
  const char *saved = std::getenv("TERM");
  const std::string before = saved ? saved : "";
  for (const char *term : {"xterm", "linux", "rxvt-unicode", "screen"}) {
    SCOPED_TRACE(term);
    clear_termcap_table();
    setenv("TERM", term, 1);
    term_describe();
    int filled = 0;
    for (const KeySequence &row : key_termcap_table) filled += row.seq[0] != 0;
    EXPECT_GE(filled, 10) << "no termcap entry for " << term;
    check_every_row();
  }
  if (saved)
    setenv("TERM", before.c_str(), 1);
  else
    unsetenv("TERM");
}

// Termcap rows that begin, equal, extend or shadow other rows, hold an ESC
// or bytes of 0x80 and above, or fill all 8 bytes; input of rows, their
// beginnings and bytes with rules of their own, at once or in pieces: by
// runs every key is the one byte by byte gives.
TEST_F(Decoder, RunsGiveTheKeysOfTheStepsWhateverTheRows) {
  const std::vector<std::string> termcap = {
      "",          "\033[A",    "\033[A1",    "\033[",        "\033O",     "\033[1",
      "\033a",     "\033[15~x", "\033[\033A", "\033\xc3\xa9", "\033[\x80", "\033[99;99~",
      "\177",      "\010",      "\033\033",   "\033[[A",      "\033OP",    "\033[2$",
      "\033[1;5A", "\033[Z",    "x",          "\033[A\033",   "\033[A\x80"};
  std::vector<std::string> pieces = {
      "\033", "\033[",    "\033O", "\033[1", "\033[1;", "a", "~", "\033\033", std::string(1, '\0'),
      "\x80", "\xc3\xa9", "`",     "\n",     "\x1a",    "1"};
  for (const std::span<const KeySequence> table : {std::span<const KeySequence>(key_alt_table),
                                                   std::span<const KeySequence>(key_builtin_table)})
    for (const KeySequence &row : table) pieces.push_back(seq_of(row));
  pieces.insert(pieces.end(), termcap.begin(), termcap.end());
  uint32_t seed = 12345;
  const auto next = [&seed](std::size_t n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::size_t>(seed >> 8) % n;
  };
  for (int round = 0; round < 3000; ++round) {
    clear_termcap_table();
    for (KeySequence &row : key_termcap_table) {
      const std::string &bytes = termcap[next(termcap.size())];
      std::memcpy(row.seq, bytes.data(), std::min(bytes.size(), sizeof row.seq));
    }
    key_use_termcap = static_cast<int>(next(2));
    key_modern = static_cast<int>(next(4) == 0);
    std::vector<Timed> input;
    int64_t at = 0;
    for (std::size_t n = 1 + next(3); n > 0; --n) {
      std::string bytes;
      for (std::size_t k = 1 + next(8); k > 0; --k) bytes += pieces[next(pieces.size())];
      input.push_back({bytes, at});
      at += static_cast<int64_t>(next(3)) * 40;
    }
    SCOPED_TRACE(testing::PrintToString(input.front().bytes) + " round " + std::to_string(round));
    Core one;
    Core runs;
    const std::vector<Key> want = run(one, input);
    expect_same_keys(run_by_runs(runs, input), want);
    if (HasFailure()) return;
  }
}

// A row written while bytes wait to be keys counts from the next key on,
// as does the switch.
TEST_F(Decoder, RowsWrittenBetweenKeysCountForTheNextOne) {
  Core core;
  const std::vector<Timed> input = {{"\033[A\033[A\033[A\033[A", 0}};
  PieceRuns source(input);
  int64_t at = 0;
  const auto next_code = [&] {
    const tw::input::Fed fed = tw::input::feed(core, source, 0, kFar);
    EXPECT_TRUE(fed.key);
    at = fed.at;
    return core.key().code;
  };
  EXPECT_EQ(next_code(), KEY_UP);
  set_termcap_row(KEY_F5, "\033[A");
  EXPECT_EQ(next_code(), KEY_F5);
  EXPECT_EQ(core.key().source, Source::Termcap);
  key_use_termcap = 0;
  EXPECT_EQ(next_code(), KEY_UP);
  EXPECT_EQ(core.key().source, Source::Builtin);
  key_use_termcap = 1;
  set_termcap_row(KEY_F5, "\033[A1");
  EXPECT_EQ(next_code(), KEY_UP);
  EXPECT_EQ(at, tw::input::kLaterByteWait) << "a longer row may go on: the key waits for it";
}

// ---- key_modern ----

class Modern : public Decoder {
 protected:
  void SetUp() override { key_modern = 1; }

  static constexpr tw::input::SignalChars kNoSignals = {-1, -1, -1};
  static constexpr tw::input::SignalChars kUsualSignals = {3, 28, 26};

  static std::vector<Key> keys_of(const std::vector<Timed> &input,
                                  tw::input::SignalChars chars = kNoSignals) {
    Core core;
    core.set_signal_chars(chars);
    return run(core, input);
  }

  // Each case's bytes arrive at once, followed by an x that must come out
  // as a key of its own: the sequence ended at its last byte.
  struct Case {
    std::string bytes;
    KeyCode code;
  };
  static void expect_codes(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
      SCOPED_TRACE(testing::PrintToString(c.bytes));
      const std::vector<Key> keys = keys_of({{c.bytes + "x", 0}});
      ASSERT_EQ(keys.size(), 2u);
      EXPECT_EQ(keys[0].code, c.code);
      EXPECT_EQ(bytes_of(keys[0]), c.bytes);
      EXPECT_EQ(keys[1].code, 'x');
    }
  }
};

TEST_F(Modern, FormsOfTodaysTerminalsGiveTheirCodes) {
  expect_codes({
      // xterm: CSI 1;m X, SS3 [m] X, CSI n;m ~ with both numberings
      {"\033[1;5A", KEY_CTRL_UP},
      {"\033[1;3B", KEY_ALT_DOWN},
      {"\033[1;5D", KEY_CTRL_LEFT},
      {"\033[1;3C", KEY_ALT_RIGHT},
      {"\033[1;5H", KEY_CTRL_HOME},
      {"\033[1;3F", KEY_ALT_END},
      {"\033[1;5E", KEY_CTRL_GOLD},
      {"\033[1;5P", KEY_CTRL_F1},
      {"\033[1;2Q", KEY_SHIFT_F2},
      {"\033[1;3R", KEY_ALT_F3},
      {"\033[1;5S", KEY_CTRL_F4},
      {"\033OA", KEY_UP},
      {"\033O5A", KEY_CTRL_UP},
      {"\033O2P", KEY_SHIFT_F1},
      {"\033[15;2~", KEY_SHIFT_F5},
      {"\033[3;5~", KEY_CTRL_DELETE},
      {"\033[2;3~", KEY_ALT_INSERT},
      {"\033[7;3~", KEY_ALT_HOME},
      {"\033[4;5~", KEY_CTRL_END},
      {"\033[13;5~", KEY_CTRL_F3},
      {"\033[24;3~", KEY_ALT_F12},
      {"\033[23;2~", KEY_SHIFT_F11},
      {"\033[6;5~", KEY_CTRL_PGDN},
      {"\033[5;3~", KEY_ALT_PGUP},
      // lock bits say nothing about the key
      {"\033[1;69A", KEY_CTRL_UP},
      {"\033[1;133A", KEY_CTRL_UP},
      // modifyOtherKeys, longer than a row
      {"\033[27;5;97~", 1},
      {"\033[27;3;97~", KEY_ALT_A},
      {"\033[27;5;9~", KEY_CTRL_TAB},
      {"\033[27;5;50~", KEY_CTRL_2},
      {"\033[27;3;27~", KEY_ALT_ESC},
      {"\033[27;4;33~", KEY_ALT_1},
      {"\033[27;3;13~", KEY_ALT_ENTER},
      {"\033[27;3;9~", KEY_ALT_TAB},
      // kitty
      {"\033[97;5u", 1},
      {"\033[122;3u", KEY_ALT_Z},
      {"\033[9;5u", KEY_CTRL_TAB},
      {"\033[9;2u", KEY_SHIFT_TAB},
      {"\033[13;3u", KEY_ALT_ENTER},
      {"\033[127;3u", KEY_ALT_BACKSPACE},
      {"\033[32;3u", KEY_ALT_SPACE},
      {"\033[27;3u", KEY_ALT_ESC},
      {"\033[50;5u", KEY_CTRL_2},
      {"\033[27u", KEY_ESC},
      {"\033[47;3u", KEY_ALT_SLASH},
      {"\033[57411;3u", KEY_ALT_NUM_ASTERISK},
      {"\033[57412;5u", KEY_CTRL_NUM_MINUS},
      {"\033[57414u", KEY_ENTER},
      {"\033[57399u", '0'},
      {"\033[57413;3u", KEY_ALT_NUM_PLUS},
      // rxvt-unicode
      {"\033[11^", KEY_CTRL_F1},
      {"\033[3^", KEY_CTRL_DELETE},
      {"\033[23$", KEY_SHIFT_F11},
      {"\033[7^", KEY_CTRL_HOME},
      {"\033Oa", KEY_CTRL_UP},
      {"\033Od", KEY_CTRL_LEFT},
      {"\033\033[11~", KEY_ALT_F1},
      {"\033\033[A", KEY_ALT_UP},
      {"\033\033[3~", KEY_ALT_DELETE},
      {"\033\033Oj", KEY_ALT_NUM_ASTERISK},
      {"\033\033[21~", KEY_ALT_F10},
      {"\033\033[24~", 0},
      {"\033\033[1;5A", 0},
      // the keypad in application mode
      {"\033Oj", '*'},
      {"\033Ok", '+'},
      {"\033Om", '-'},
      {"\033Oo", '/'},
      {"\033OM", KEY_ENTER},
      {"\033Op", '0'},
      {"\033Oy", '9'},
      {"\033On", '.'},
      {"\033O5m", KEY_CTRL_NUM_MINUS},
      {"\033O3j", KEY_ALT_NUM_ASTERISK},
      {"\033O3M", KEY_ALT_NUM_ENTER},
      {"\033O5k", KEY_CTRL_NUM_PLUS},
      {"\033O5o", KEY_CTRL_NUM_SLASH},
      {"\033O5j", KEY_CTRL_NUM_ASTERISK},
      {"\033O3o", KEY_ALT_NUM_SLASH},
      // combinations that no code names
      {"\033[1;2A", 0},
      {"\033[1;6P", 0},
      {"\033[97;7u", 0},
      {"\033[27;4;65~", 0},
      {"\033[1;9A", 0},
      {"\033[1;17A", 0},
      {"\033[2@", 0},
      {"\033[200~", 0},
  });
}

TEST_F(Modern, EveryModifierValueThroughTheCore) {
  // none, Shift, Alt, Alt+Shift, Ctrl, Ctrl+Shift, Ctrl+Alt, all three
  const struct {
    const char *pattern;
    KeyCode codes[8];
  } keys[] = {
      {"\033[1;%dA", {KEY_UP, 0, KEY_ALT_UP, 0, KEY_CTRL_UP, 0, 0, 0}},
      {"\033[15;%d~", {KEY_F5, KEY_SHIFT_F5, KEY_ALT_F5, 0, KEY_CTRL_F5, 0, 0, 0}},
      {"\033O%dm", {'-', 0, KEY_ALT_NUM_MINUS, 0, KEY_CTRL_NUM_MINUS, 0, 0, 0}},
      {"\033[27;%d;49~", {'1', '!', KEY_ALT_1, KEY_ALT_1, 0, 0, 0, 0}},
      {"\033[108;%du", {'l', 'L', KEY_ALT_L, 0, 12, 0, 0, 0}},
  };
  for (const auto &key : keys) {
    std::vector<Case> cases;
    for (int m = 1; m <= 8; ++m) {
      char s[32];
      std::snprintf(s, sizeof s, key.pattern, m);
      cases.push_back({s, key.codes[m - 1]});
    }
    expect_codes(cases);
  }
}

// The tables keep their rows, except for the five sequences that today's
// terminals send for other keys.
TEST_F(Modern, TablesComeBeforeTheFormsExceptTheOverrides) {
  expect_codes({{"\033[a", KEY_SHIFT_F3},
                {"\033[23~", KEY_SHIFT_F1},
                {"\033[11~", KEY_F1},
                {"\033a", KEY_ALT_A},
                {"\033[A", KEY_UP},
                {"\033[Z", KEY_SHIFT_TAB},
                {"\033[P", KEY_F1},
                {"\033[Q", KEY_F2},
                {"\033[R", KEY_F3},
                {"\033[S", KEY_F4},
                {"\033[M", KEY_F1},
                {"\033[T", KEY_F8}});
  set_termcap_row(KEY_F11, "\033[23~");
  set_termcap_row(KEY_F10, "\033[S");
  set_termcap_row(KEY_F12, "\033[24~");
  set_termcap_row(KEY_UP, "\033[1;5A");
  expect_codes({{"\033[23~", KEY_F11},
                {"\033[S", KEY_F4},
                {"\033\033[24~", KEY_ALT_F12},
                {"\033[1;5A", KEY_UP},
                {"\033\033[1;5A", KEY_ALT_UP}});

  const std::vector<Key> keys = keys_of({{"\033[23~\033[1;3A\033[Z", 0}});
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].source, Source::Termcap);
  EXPECT_FALSE(keys[0].reported);
  EXPECT_EQ(keys[1].source, Source::Modern);
  EXPECT_EQ(keys[2].source, Source::Modern);
  EXPECT_EQ(keys[2].row, -1);
}

TEST_F(Modern, KeyKeepsTheReportForTheInspector) {
  const std::vector<Key> keys = keys_of({{"\033[1;5A\033\033[15;2~\033[1;2A\033[27;5;97~", 0}});
  ASSERT_EQ(keys.size(), 4u);
  const struct {
    KeyCode code;
    Source source;
    const char *key;
    unsigned mods;
    KeyForm form;
  } expected[] = {
      {KEY_CTRL_UP, Source::Modern, "Up", KEY_MOD_CTRL, KeyForm::xterm},
      {0, Source::None, "F5", KEY_MOD_SHIFT | KEY_MOD_ALT, KeyForm::rxvt},
      {0, Source::None, "Up", KEY_MOD_SHIFT, KeyForm::xterm},
      {1, Source::Modern, "a", KEY_MOD_CTRL, KeyForm::modify_other_keys},
  };
  for (std::size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(keys[i].code, expected[i].code);
    EXPECT_EQ(keys[i].source, expected[i].source);
    EXPECT_EQ(keys[i].cause, expected[i].code == 0 ? Cause::Unknown : Cause::None);
    ASSERT_TRUE(keys[i].reported);
    EXPECT_EQ(keys[i].report.code, expected[i].code);
    EXPECT_STREQ(keys[i].report.key, expected[i].key);
    EXPECT_EQ(keys[i].report.mods, expected[i].mods);
    EXPECT_EQ(keys[i].report.form, expected[i].form);
    EXPECT_TRUE(keys[i].echo);
  }
}

// Reports are collected up to 32 bytes; the echo still shows the first 8.
TEST_F(Modern, SequencesUpToThirtyTwoBytes) {
  const std::string head = "\033[";
  const std::string tail = "27;5;97~";
  const std::string whole = head + std::string(32 - head.size() - tail.size(), '0') + tail;
  ASSERT_EQ(whole.size(), 32u);
  std::vector<Key> keys = keys_of({{whole + "x", 0}});
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].code, 1);
  EXPECT_EQ(keys[0].length, 32);
  EXPECT_EQ(keys[0].packed, key_pack(whole.c_str()));

  const std::string longer = head + std::string(33 - head.size() - tail.size(), '0') + tail;
  keys = keys_of({{longer, 0}});
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].code, 0);
  EXPECT_EQ(bytes_of(keys[0]), longer.substr(0, 32));
  EXPECT_EQ(keys[1].code, '~');

  // Without the switch, eight bytes as always.
  key_modern = 0;
  keys = keys_of({{"\033[27;5;97~", 0}});
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(bytes_of(keys[0]), "\033[27;5;9");
}

TEST_F(Modern, LaterBytesOfAReportMayTakeSixtyMillisecondsEach) {
  std::vector<Key> keys = keys_of({{"\033[27;5", 0}, {";97", 60}, {"~", 120}});
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].code, 1);
  keys = keys_of({{"\033[27;5", 0}, {";97~", 61}});
  ASSERT_GE(keys.size(), 2u);
  EXPECT_EQ(bytes_of(keys[0]), "\033[27;5");
  EXPECT_EQ(keys[0].code, 0);
}

TEST_F(Modern, EscEscNulAndTheKittyEsc) {
  const struct {
    const char *name;
    std::vector<Timed> input;
    std::vector<Expected> keys;
  } cases[] = {
      {"ESC ESC and silence is Alt-Esc", {{"\033\033", 0}}, {{KEY_ALT_ESC, "\033\033"}}},
      {"second ESC at 60 ms", {{"\033", 0}, {"\033", 60}}, {{KEY_ALT_ESC, "\033\033"}}},
      {"second ESC later than 60 ms is one Esc",
       {{"\033", 0}, {"\033a", 61}},
       {{KEY_ESC, "\033\033"}, {'a', "a"}}},
      {"another byte after ESC ESC begins the next key",
       {{"\033\033a", 0}},
       {{KEY_ALT_ESC, "\033\033"}, {'a', "a"}}},
      {"... also an ESC", {{"\033\033\033[A", 0}}, {{KEY_ALT_ESC, "\033\033"}, {KEY_UP, "\033[A"}}},
      {"a sequence after ESC ESC is Alt with its key",
       {{"\033", 0}, {"\033", 30}, {"[", 80}, {"B", 100}},
       {{KEY_ALT_DOWN, "\033\033[B"}}},
      {"[ later than 60 ms after ESC ESC",
       {{"\033\033", 0}, {"[B", 61}},
       {{KEY_ALT_ESC, "\033\033"}, {'[', "["}, {'B', "B"}}},
      {"NUL is Ctrl-2", {{std::string("\0", 1), 0}}, {{KEY_CTRL_2, std::string("\0", 1)}}},
      {"kitty's Esc", {{"\033[27ua", 0}}, {{KEY_ESC, "\033[27u"}, {'a', "a"}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    expect_keys(c.input, c.keys);
  }

  // Alt-Esc is decided 60 ms after the second ESC, and CSI 27 u at its
  // last byte, with no wait.
  Core core;
  core.push(0x1b, 0);
  Step step = core.push(0x1b, 10);
  ASSERT_EQ(step.kind, Step::Wait);
  EXPECT_EQ(step.deadline, 70);
  ASSERT_EQ(core.expire(70).kind, Step::Ready);
  EXPECT_EQ(core.key().code, KEY_ALT_ESC);
  for (const char c : std::string("\033[27"))
    EXPECT_EQ(core.push(static_cast<unsigned char>(c), 100).kind, Step::Wait);
  ASSERT_EQ(core.push('u', 100).kind, Step::Ready);
  EXPECT_EQ(core.key().code, KEY_ESC);
}

// kitty's alternate keys: Ctrl and Alt with the keys of other layouts go by
// the key at their place on the PC keyboard; an ASCII letter by itself.
TEST_F(Modern, OtherLayoutsThroughTheCore) {
  expect_codes({
      {"\033[1089::99;5u", KEY_CTRL_C},         // Russian с
      {"\033[1081::113;3u", KEY_ALT_Q},         // Russian й
      {"\033[1092::97;5u", KEY_CTRL_A},         // Russian ф
      {"\033[1078::59;3u", KEY_ALT_SEMICOLON},  // Russian ж
      {"\033[1073::44;3u", KEY_ALT_COMMA},      // Russian б
      {"\033[963::115;3u", KEY_ALT_S},          // Greek σ
      {"\033[955::108;5u", KEY_CTRL_L},         // Greek λ
      {"\033[1499::102;3u", KEY_ALT_F},         // Hebrew כ
      {"\033[1510::109;5u", KEY_CTRL_M},        // Hebrew צ
      {"\033[1604::103;3u", KEY_ALT_G},         // Arabic ل
      {"\033[1578::102;5u", KEY_CTRL_F},        // Arabic ت
      {"\033[246::59;3u", KEY_ALT_SEMICOLON},   // German ö
      {"\033[252::91;3u", KEY_ALT_LBRACKET},    // German ü
      {"\033[122::121;3u", KEY_ALT_Z},          // QWERTZ z
      {"\033[35::92;3u", KEY_ALT_BACKSLASH},    // German #
      {"\033[97::113;3u", KEY_ALT_A},           // AZERTY a
      {"\033[38::49;3u", KEY_ALT_1},            // AZERTY &
      {"\033[34::51;3u", KEY_ALT_3},            // AZERTY "
      {"\033[33::47;3u", KEY_ALT_SLASH},        // AZERTY !
      {"\033[1089;5u", 0},                      // no base key
      {"\033[27;5;1089~", 0},                   // modifyOtherKeys says no key
  });
}

// Flags 2, 8 and 16: every key a report with its event and text; each key
// still gives the code it gives without them, releases and keys on their
// own are marked.
TEST_F(Modern, EventsAllKeysAsReportsAndText) {
  using E = KeyEvent;
  const struct {
    std::string bytes;
    KeyCode code;
    E event;
    Cause cause;
  } kCases[] = {
      {"\033[97u", 'a', E::press, Cause::None},
      {"\033[97;1:2u", 'a', E::repeat, Cause::None},
      {"\033[97;1:3u", 'a', E::release, Cause::None},
      {"\033[97;;97u", 'a', E::press, Cause::None},
      {"\033[97:65;2;65u", 'A', E::press, Cause::None},
      {"\033[97;65;65u", 'A', E::press, Cause::None},     // Caps Lock
      {"\033[64::113;;64u", '@', E::press, Cause::None},  // AltGr+q, German
      {"\033[13u", KEY_ENTER, E::press, Cause::None},
      {"\033[9u", KEY_TAB, E::press, Cause::None},
      {"\033[9;1:3u", KEY_TAB, E::release, Cause::None},
      {"\033[127u", KEY_DELETE, E::press, Cause::None},  // as the DEL byte
      {"\033[8u", KEY_BACKSPACE, E::press, Cause::None},
      {"\033[27u", KEY_ESC, E::press, Cause::None},
      {"\033[96u", KEY_ESC, E::press, Cause::None},  // the backquote
      {"\033[32;;32u", KEY_SPACE, E::press, Cause::None},
      {"\033[1;1:3A", KEY_UP, E::release, Cause::None},
      {"\033[5;1:2~", KEY_PGUP, E::repeat, Cause::None},
      {"\033[1;5:2D", KEY_CTRL_LEFT, E::repeat, Cause::None},
      {"\033[1089::99;5:3u", KEY_CTRL_C, E::release, Cause::None},
      {"\033[57441;2u", 0, E::press, Cause::Modifier},
      {"\033[57441;1:3u", 0, E::release, Cause::Modifier},
      {"\033[57448;5u", 0, E::press, Cause::Modifier},
      {"\033[57358;65u", 0, E::press, Cause::Modifier},
      {"\033[57360;129u", 0, E::press, Cause::Modifier},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const std::vector<Key> keys = keys_of({{c.bytes + "x", 0}});
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].code, c.code);
    EXPECT_EQ(keys[0].event, c.event);
    EXPECT_EQ(keys[0].cause, c.cause);
    EXPECT_EQ(keys[0].is_key(), c.event != E::release && c.cause != Cause::Modifier);
    EXPECT_EQ(bytes_of(keys[0]), c.bytes);
    EXPECT_EQ(keys[1].code, 'x');
    EXPECT_EQ(keys[1].event, E::press);
  }
  // A release of Ctrl+C is no interrupt; its press and repeat are.
  const std::vector<Key> keys = keys_of({{"\033[99;5u\033[99;5:2u\033[99;5:3u", 0}}, kUsualSignals);
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].signal, SIGINT);
  EXPECT_EQ(keys[1].signal, SIGINT);
  EXPECT_EQ(keys[2].signal, 0);
  EXPECT_EQ(keys[2].code, KEY_CTRL_C);
}

// A character beyond ASCII, or text of several characters, types its
// UTF-8 bytes as keys, as the terminal's plain bytes would; the keys after
// the first consume nothing.
TEST_F(Modern, TextBeyondOneAsciiCharacterIsSeveralKeys) {
  const struct {
    std::string bytes;
    std::vector<KeyCode> codes;
    KeyEvent event;
  } kCases[] = {
      {"\033[1081::113;;1081u", {0xD0, 0xB9}, KeyEvent::press},  // й
      {"\033[1081:1049:113;2;1049u", {0xD0, 0x99}, KeyEvent::press},
      {"\033[1081::113;1:2;1081u", {0xD0, 0xB9}, KeyEvent::repeat},
      {"\033[233u", {0xC3, 0xA9}, KeyEvent::press},
      {"\033[8364u", {0xE2, 0x82, 0xAC}, KeyEvent::press},
      {"\033[128512u", {0xF0, 0x9F, 0x98, 0x80}, KeyEvent::press},
      {"\033[101;;101:769u", {'e', 0xCC, 0x81}, KeyEvent::press},
      {"\033[97;;96:97u", {KEY_ESC, 'a'}, KeyEvent::press},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const std::vector<Key> keys = keys_of({{c.bytes + "x", 0}});
    ASSERT_EQ(keys.size(), c.codes.size() + 1);
    for (std::size_t i = 0; i < c.codes.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(keys[i].code, c.codes[i]);
      EXPECT_EQ(keys[i].event, c.event);
      EXPECT_EQ(keys[i].cause, Cause::None);
      EXPECT_EQ(keys[i].length, i == 0 ? static_cast<int>(c.bytes.size()) : 0);
      EXPECT_EQ(keys[i].echo, i == 0);
    }
    EXPECT_EQ(keys.back().code, 'x');
  }
  const std::vector<Key> keys = keys_of({{"\033[233u\033[A", 0}});
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[1].code, 0xA9);
  EXPECT_EQ(keys[2].code, KEY_UP);
}

// Forms of further terminals, read only with key_modern.
TEST_F(Modern, FurtherFormsOfOtherTerminals) {
  expect_codes({
      {"\033O0;3j", KEY_ALT_NUM_ASTERISK},
      {"\033O0;3m", KEY_ALT_NUM_MINUS},
      {"\033O0;3k", KEY_ALT_NUM_PLUS},
      {"\033O0;3o", KEY_ALT_NUM_SLASH},
      {"\033O0;5j", KEY_CTRL_NUM_ASTERISK},
      {"\033O0;5m", KEY_CTRL_NUM_MINUS},
      {"\033O0;5k", KEY_CTRL_NUM_PLUS},
      {"\033O0;5o", KEY_CTRL_NUM_SLASH},
      {"\033O0;5u", KEY_CTRL_GOLD},
      {"\033O5u", KEY_CTRL_GOLD},
      {"\033\010", KEY_ALT_BACKSPACE},
  });
  // The tables still come first.
  set_termcap_row(KEY_F1, "\033\010");
  expect_codes({{"\033\010", KEY_F1}});
  set_termcap_row(KEY_F1, "");
  key_modern = 0;
  expect_keys({{"\033O0;5u", 0}, {"\033O5u", 100}, {"\033\010", 200}},
              {{0, "\033O0;5u"}, {0, "\033O5u"}, {0, "\033\010"}});
}

// With key_modern off the same bytes give what they always gave.
TEST_F(Modern, SwitchedOffTheBytesGiveTodaysCodes) {
  key_modern = 0;
  expect_keys({{"\033[1;5A", 0},
               {"\033\033", 100},
               {std::string("\0", 1), 200},
               {"\033[Z\033[P\033[27u", 300}},
              {{0, "\033[1;5A"},
               {KEY_ESC, "\033\033"},
               {0, std::string("\0", 1)},
               {KEY_SHIFT_F2, "\033[Z"},
               {KEY_F4, "\033[P"},
               {0, "\033[27u"}});
}

// A report of Ctrl with the interrupt, quit or suspend character stands for
// that byte while signals are on; with another modifier it is a key. Ctrl-Z
// suspends as its byte does, with signals on or off.
TEST_F(Modern, ReportsOfTheSignalKeys) {
  const struct {
    std::string bytes;
    tw::input::SignalChars chars;
    KeyCode code;
    int signal;
    bool suspend;
  } cases[] = {
      {"\033[99;5u", kUsualSignals, 0, SIGINT, false},
      {"\033[27;5;99~", kUsualSignals, 0, SIGINT, false},
      {"\033[67;5u", kUsualSignals, 0, SIGINT, false},
      {"\033[92;5u", kUsualSignals, 0, SIGQUIT, false},
      {"\033[122;5u", kUsualSignals, 0, 0, true},
      {"\033[27;5;122~", kUsualSignals, 0, 0, true},
      {"\033[99;6u", kUsualSignals, 0, 0, false},
      {"\033[99;7u", kUsualSignals, 0, 0, false},
      {"\033[99;3u", kUsualSignals, KEY_ALT_C, 0, false},
      {"\033\033[99;5u", kUsualSignals, 0, 0, false},
      {"\033[97;5u", kUsualSignals, 1, 0, false},
      {"\033[99;5u", kNoSignals, 3, 0, false},
      {"\033[122;5u", kNoSignals, 0, 0, true},
      {"\033[27;5;122~", kNoSignals, 0, 0, true},
      {"\033[92;5u", kNoSignals, 28, 0, false},
      {"\033[121;5u", {3, 28, 25}, 0, 0, true},
      {"\033[122;5u", {3, 28, 25}, 0, 0, true},
      {"\033[122;6u", kNoSignals, 0, 0, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes) + " suspend char " +
                 std::to_string(c.chars.suspend));
    const std::vector<Key> keys = keys_of({{c.bytes, 0}}, c.chars);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].code, c.code);
    EXPECT_EQ(keys[0].signal, c.signal);
    EXPECT_EQ(keys[0].suspend(), c.suspend);
    EXPECT_EQ(keys[0].cause, c.signal != 0 ? Cause::Signal
                             : c.suspend   ? Cause::Suspend
                             : c.code == 0 ? Cause::Unknown
                                           : Cause::None);
  }
}

TEST(KeyPack, PacksUpToEightBytesLowestFirst) {
  EXPECT_EQ(key_pack(""), 0u);
  EXPECT_EQ(key_pack("A"), 65u);
  EXPECT_EQ(key_pack("\033[A"), 27u + 91u * 256u + 65u * 65536u);
  EXPECT_EQ(key_pack("\xff\x80"), 0x80ffu);
  EXPECT_EQ(key_pack("12345678"), 0x3837363534333231u);
  EXPECT_EQ(key_pack("123456789"), 0x3837363534333231u);
}

TEST(KeyDecode, SingleBytesAndTableOrder) {
  term_testing::TermGuard guard;
  EXPECT_EQ(key_decode(127), KEY_DELETE);
  EXPECT_EQ(key_decode(0), 0);
  EXPECT_EQ(key_decode(13), 13);
  EXPECT_EQ(key_decode(255), 255);
  EXPECT_EQ(key_decode(256), 0);
  EXPECT_EQ(key_decode(key_pack("\033\033")), KEY_ESC);
  EXPECT_EQ(key_decode(key_pack("\033[Z")), KEY_SHIFT_F2);
  EXPECT_EQ(key_decode(key_pack("\033OA")), 0);  // no row, and the empty termcap rows never match

  // A termcap row wins over a built-in row with the same bytes, but not
  // over an Alt row; switched off, the termcap table is not consulted.
  set_termcap_row(KEY_F1, "\033[A");
  set_termcap_row(KEY_UP, "\033OA");
  set_termcap_row(KEY_F2, "\033a");
  EXPECT_EQ(key_decode(key_pack("\033[A")), KEY_F1);
  EXPECT_EQ(key_decode(key_pack("\033OA")), KEY_UP);
  EXPECT_EQ(key_decode(key_pack("\033a")), KEY_ALT_A);
  key_use_termcap = 0;
  EXPECT_EQ(key_decode(key_pack("\033[A")), KEY_UP);
  EXPECT_EQ(key_decode(key_pack("\033OA")), 0);
}

// The Alt table agrees with the configuration names: ESC with a small
// letter or digit is "alt-" with that character.
TEST(KeyTables, AltRowsMatchTheAltNames) {
  EXPECT_EQ(seq_of(key_alt_table[0]), "\033\033");
  int letters_and_digits = 0;
  for (const KeySequence &row : key_alt_table) {
    const std::string seq = seq_of(row);
    ASSERT_EQ(seq.size(), 2u);
    EXPECT_EQ(seq[0], '\033');
    const char c = seq[1];
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      EXPECT_EQ(row.code, key_code((std::string("alt-") + c).c_str())) << c;
      ++letters_and_digits;
    }
  }
  EXPECT_EQ(letters_and_digits, 36);
}

TEST(KeyTables, BuiltinRowsNameKnownKeys) {
  for (const KeySequence &row : key_builtin_table) {
    EXPECT_NE(key_display_name(row.code), nullptr) << seq_of(row);
    EXPECT_FALSE(seq_of(row).empty());
  }
  EXPECT_EQ(seq_of(key_builtin_table[52]), "\033[Z");
  EXPECT_EQ(key_builtin_table[52].code, KEY_SHIFT_F2);
  EXPECT_EQ(seq_of(key_builtin_table[67]), "\033[Z");
  EXPECT_EQ(key_builtin_table[67].code, KEY_SHIFT_TAB);
  EXPECT_EQ(seq_of(key_builtin_table[83]), "\033[235z");
}

}  // namespace
