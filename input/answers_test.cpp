/*
 * Feeds timed bytes through the decoder core and checks which come out as keys and which as
 * answers. A Pieces source hands each byte to feed() with its time, and run() loops until a feed
 * gives no key, sorting the results by their cause. The last test goes round the core and gives
 * whole answers straight to read_answer. The core reads the global key_modern while it decodes, so
 * a test has to set it before it calls run().
 */
#include "input/answers_internal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/decoder_internal.h"
#include "input/feed_internal.h"
#include "keys/keys.h"
#include "term/term.h"
#include "term/testing/term_guard.h"

namespace {

using tw::input::Answer;
using tw::input::Cause;
using tw::input::Core;
using tw::input::Key;

// The latest piece in the cases arrives at 1000, so no piece lies beyond this limit.
constexpr int64_t kFar = 1'000'000;

struct Timed {
  std::string bytes;
  // In milliseconds. Pieces must stand in rising order of time, because peek() looks no further
  // than the front one.
  int64_t at;
};

// The pieces' bytes, each at its piece's time.
class Pieces {
 public:
  explicit Pieces(const std::vector<Timed> &input) : input_(input) {}
  // Shows the next byte without using it up: the same byte comes again until take(). False means
  // either the end of the input or a next piece later than until; byte and ms are then left as
  // they were.
  bool peek(int64_t until, unsigned char &byte, int64_t &ms) {
    // A loop rather than a single test, so that empty pieces are passed over too.
    while (piece_ < input_.size() && next_ == input_[piece_].bytes.size()) {
      ++piece_;
      next_ = 0;
    }
    if (piece_ == input_.size() || input_[piece_].at > until) return false;
    byte = static_cast<unsigned char>(input_[piece_].bytes[next_]);
    ms = input_[piece_].at;
    return true;
  }
  // Valid only after a peek() that returned true. Going on to the next piece is left to the next
  // peek().
  void take() { ++next_; }

 private:
  // A reference, so the caller's vector must outlive the source.
  const std::vector<Timed> &input_;
  std::size_t piece_ = 0;
  std::size_t next_ = 0;
};

// What came out of the core: the keys as codes with their bytes, and the
// kinds of the answers, each in order.
struct Out {
  std::vector<std::pair<KeyCode, std::string>> keys;
  std::vector<Answer> answers;
};

// Uses a fresh core each time, so nothing half read carries over from one run to the next.
Out run(const std::vector<Timed> &input, bool answers = true) {
  Core core;
  core.set_answers(answers);
  Pieces source(input);
  Out out;
  int64_t now = 0;
  for (tw::input::Fed fed; (fed = tw::input::feed(core, source, now, kFar)).key; now = fed.at) {
    const Key &k = core.key();
    if (k.cause == Cause::Answer) {
      // finish() reports an answer with code 0 and no echo. These are EXPECTs because an ASSERT
      // needs a function that returns void.
      EXPECT_EQ(k.code, 0);
      EXPECT_FALSE(k.echo);
      out.answers.push_back(k.answer);
    } else {
      // The bytes are copied by length: they carry no terminator, and the core reuses its key for
      // the next one.
      out.keys.emplace_back(k.code, std::string(reinterpret_cast<const char *>(k.bytes),
                                                static_cast<std::size_t>(k.length)));
    }
  }
  return out;
}

const std::string kVersion = "\033P>|XTerm(379)\033\\";
const std::string kPrimary = "\033[?64;1;2;6;9;15;16;17;18;21;22;28c";  // longer than a key

// Keys and answers are compared as two lists, so a case does not check how a key and an answer are
// ordered against each other.
struct Case {
  const char *name;
  bool modern;
  std::vector<Timed> input;
  std::vector<std::pair<KeyCode, std::string>> keys;
  std::vector<Answer> answers;
};

TEST(Answers, AreToldFromKeysByTheirForm) {
  // 10006 bytes in all, below kMaxAnswerBytes (65536), so the scan follows the string to its end.
  // The x sent after it shows that none of the text leaks out as keys.
  const std::string version_10k = "\033P>|" + std::string(10000, 'v') + "\033\\";
  const Case cases[] = {
      {"each form",
       false,
       {{kVersion + "\033[>41;379;0c\033[?1u\033[>4;1m\033[?1036;2$y\033[?66;1$y\033[2;2R" +
             kPrimary,
         0}},
       {},
       {Answer::Version, Answer::Secondary, Answer::KittyFlags, Answer::ModifyOtherKeys,
        Answer::Mode, Answer::Mode, Answer::CursorPosition, Answer::Primary}},
      {"split across reads",
       false,
       {{"\033[?6", 0}, {"4;1", 30}, {"c", 70}, {"\033P>|kit", 100}, {"ty\033", 150}, {"\\", 200}},
       {},
       {Answer::Primary, Answer::Version}},
      {"interleaved with keys",
       false,
       {{"a\033[?1;2c\033[A", 0}, {"\033[>1;4000;26c", 5}, {"b", 6}, {kVersion + "\033[6~", 7}},
       {{'a', "a"}, {KEY_UP, "\033[A"}, {'b', "b"}, {KEY_PGDN, "\033[6~"}},
       {Answer::Primary, Answer::Secondary, Answer::Version}},
      {"Shift-F3 beside the cursor position",
       true,
       {{"\033[1;2R", 0}, {"\033[2;3R", 1}, {"\033[1;2R", 2}},
       {{KEY_SHIFT_F3, "\033[1;2R"}, {KEY_SHIFT_F3, "\033[1;2R"}},
       {Answer::CursorPosition}},
      {"a cut sequence, ended by time",
       false,
       {{"\033[?62;", 0}, {"a", 500}},
       {{'a', "a"}},
       {Answer::Bad}},
      {"a cut string, ended by the next key",
       false,
       {{"\033P>|XTer", 0}, {"\033[A", 10}},
       {{KEY_UP, "\033[A"}},
       {Answer::Bad}},
      {"a cut sequence, ended by a control byte",
       false,
       {{"\033[?62;\001", 0}},
       {{1, "\001"}},
       {Answer::Bad}},
      {"a version text of 10 KB", false, {{version_10k + "x", 0}}, {{'x', "x"}}, {Answer::Bad}},
      {"garbage of an answer's shape",
       false,
       {{"\033[?;;x\033[>99999999999999999999m\033[?1;2$z", 0}, {"\033[>4;2;3;4;5;6;7;8;9m", 1}},
       {},
       {Answer::Bad, Answer::Bad, Answer::Bad, Answer::ModifyOtherKeys}},
      {"ESC P typed alone, and before another key",
       false,
       {{"\033P", 0}, {"\033Px", 1000}},
       {{0, "\033P"}, {0, "\033P"}, {'x', "x"}},
       {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    term_testing::TermGuard guard;
    key_modern = c.modern ? 1 : 0;
    const Out out = run(c.input);
    EXPECT_EQ(out.keys, c.keys);
    EXPECT_EQ(out.answers, c.answers);
  }
}

// Until a probe asks for them, answers decode as before: unknown keys.
TEST(Answers, AreKeysAsBeforeWithoutTheSwitch) {
  term_testing::TermGuard guard;
  // The sequences have 7 and 6 bytes, within the 8 that the key rules allow without key_modern.
  // Each ends at its final byte, c or R, and no table row holds it, hence code 0.
  const Out out = run({{"\033[?1;2c", 0}, {"\033[2;3R", 100}}, false);
  EXPECT_TRUE(out.answers.empty());
  ASSERT_EQ(out.keys.size(), 2u);
  EXPECT_EQ(out.keys[0], std::make_pair(KeyCode{0}, std::string("\033[?1;2c")));
  EXPECT_EQ(out.keys[1], std::make_pair(KeyCode{0}, std::string("\033[2;3R")));
}

TEST(Answers, ReadWhatTheySay) {
  struct Read {
    std::string bytes;
    Answer kind;
    std::string text;
    // -1 stands both for a number this kind of answer does not carry and for one that cannot be
    // used.
    int64_t first, second;
  };
  // A bad number spoils its field and not the kind: 99999999999 leaves ModifyOtherKeys with 4 and
  // -1. Row 1 in "1;3R" gives None, since that form belongs to Shift-F3.
  const Read cases[] = {
      {"\033[?62;22c", Answer::Primary, "62;22", -1, -1},
      {"\033[>1;4000;26c", Answer::Secondary, "1;4000;26", -1, -1},
      {"\033P>|kitty(0.26.5)\033\\", Answer::Version, "kitty(0.26.5)", -1, -1},
      {"\033P>|a\033[31mb\033\\", Answer::Version, "a\033[31mb", -1, -1},
      {"\033[?5u", Answer::KittyFlags, "", 5, -1},
      {"\033[?u", Answer::KittyFlags, "", -1, -1},
      {"\033[>4;2m", Answer::ModifyOtherKeys, "", 4, 2},
      {"\033[>4;99999999999m", Answer::ModifyOtherKeys, "", 4, -1},
      {"\033[?1036;1$y", Answer::Mode, "", 1036, 1},
      {"\033[?66;;$y", Answer::Mode, "", -1, -1},
      {"\033[2;3R", Answer::CursorPosition, "", 2, 3},
      {"\033[1;3R", Answer::None, "", -1, -1},
      {"\033[?1;2x", Answer::Bad, "", -1, -1},
      {"\033[A", Answer::None, "", -1, -1},
  };
  for (const Read &c : cases) {
    SCOPED_TRACE(c.bytes);
    const tw::input::AnswerData d = tw::input::read_answer(
        {reinterpret_cast<const unsigned char *>(c.bytes.data()), c.bytes.size()});
    EXPECT_EQ(d.kind, c.kind);
    EXPECT_EQ(std::string(d.text), c.text);
    EXPECT_EQ(d.first, c.first);
    EXPECT_EQ(d.second, c.second);
  }
}

}  // namespace
