// The decoder core with a code page switched on: characters from UTF-8 and
// single-byte terminals and from key reports, fed with their times.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "codepage/codepage_seam.h"
#include "input/decoder_internal.h"
#include "input/feed_internal.h"
#include "keys/keys.h"
#include "term/term.h"
#include "term/testing/term_guard.h"
#include "term/testing/termcap_rows.h"

namespace {

using tw::input::Cause;
using tw::input::Core;
using tw::input::Key;
using tw::input::Source;

struct Timed {
  std::string bytes;
  int64_t at;  // every byte of the piece arrives then
};

// The pieces' bytes in order at their times; a byte later than a deadline
// is handed out anyway, for the core to hand back.
class Pieces {
 public:
  // Copies the bytes into one flat list, so empty pieces vanish and the input need not outlive the
  // source.
  explicit Pieces(const std::vector<Timed> &input) {
    for (const Timed &t : input)
      for (const char c : t.bytes) bytes_.push_back({static_cast<unsigned char>(c), t.at});
  }
  // Ignores the limit it is given, so the core itself has to notice from ms that a byte came after
  // its deadline. False means the end of the input.
  bool peek(int64_t, unsigned char &byte, int64_t &ms) {
    if (next_ == bytes_.size()) return false;
    // A byte may be handed back once, when it ends the key before it, so it is seen at most twice
    // before take() sets the count back to 0.
    EXPECT_LE(++handed_, 2) << "a byte handed back twice";
    byte = bytes_[next_].byte;
    ms = bytes_[next_].ms;
    return true;
  }
  void take() {
    ++next_;
    handed_ = 0;
  }

 private:
  struct Byte {
    unsigned char byte;
    int64_t ms;
  };
  std::vector<Byte> bytes_;
  std::size_t next_ = 0;
  int handed_ = 0;
};

// Each run has its own core, but the code page and key_modern are global: the test must set them
// first.
std::vector<Key> run(const std::vector<Timed> &input) {
  Core core;
  Pieces source(input);
  std::vector<Key> keys;
  int64_t now = 0;
  // A sequence still open when the input runs out must come out as well; the case "4 bytes cut at
  // the end" rests on this.
  for (tw::input::Fed fed; (fed = tw::input::feed(core, source, now, 1'000'000)).key; now = fed.at)
    keys.push_back(core.key());
  return keys;
}

struct Expected {
  KeyCode code;
  std::string bytes;
  // ready() keeps a cause only when the code is 0, so a key with a code is always expected with
  // None.
  Cause cause = Cause::None;
};

std::string bytes_of(const Key &k) {
  return std::string(reinterpret_cast<const char *>(k.bytes), static_cast<std::size_t>(k.length));
}

struct Case {
  const char *name;
  std::vector<Timed> input;
  std::vector<Expected> keys;
};

void expect_cases(const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Key> keys = run(c.input);
    // Guards the indexing below. A failure returns from expect_cases, so the later cases of the
    // same list do not run.
    ASSERT_EQ(keys.size(), c.keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(keys[i].code, c.keys[i].code);
      EXPECT_EQ(bytes_of(keys[i]), c.keys[i].bytes);
      EXPECT_EQ(keys[i].cause, c.keys[i].cause);
      // Holds for every key listed here. Enter, the backquote, NUL and Ctrl-Z come out of
      // first_byte() without echo, so they cannot be put in these cases.
      EXPECT_TRUE(keys[i].echo);
    }
  }
}

// The terminal's set comes from the locale the environment names.
class CharKeys : public ::testing::Test {
 protected:
  // The locale is set before the page is switched on, so that the switch finds the wanted terminal
  // set. A failed ASSERT leaves only use(), not the test that called it.
  void use(const char *page, const char *locale) {
    setenv("LC_ALL", locale, 1);
    ASSERT_EQ(tw::codepage::switch_to(page), 0) << page;
  }
  // The body runs before the members are destroyed, so saved_ is still there to read, and LC_ALL
  // is back before guard goes.
  ~CharKeys() override {
    if (saved_) {
      setenv("LC_ALL", saved_->c_str(), 1);
    } else {
      unsetenv("LC_ALL");
    }
  }

  term_testing::TermGuard guard;
  // Holds a copy, because setenv may overwrite the text getenv points to. Null means LC_ALL was
  // not set, which differs from set but empty.
  std::unique_ptr<std::string> saved_ =
      std::getenv("LC_ALL") ? std::make_unique<std::string>(std::getenv("LC_ALL")) : nullptr;
};

const std::string kEuro = "\xe2\x82\xac";

TEST_F(CharKeys, Utf8SequencesFromAUtf8Terminal) {
  use("CP437", "C.UTF-8");
  const Cause none = Cause::None;
  // The wait starts again with each byte: E2 at 0, 94 at 60 and 80 at 120 still make one
  // character, while a gap of 61 cuts it. After a cut the first byte is a key, the continuation
  // bytes already read follow as keys of their own, and the byte that made the cut begins the next
  // key. With ESC in front, the ESC and the first byte stay together as one unknown key.
  expect_cases({
      {"é ü ñ ß",
       {{"\xc3\xa9\xc3\xbc\xc3\xb1\xc3\x9f", 0}},
       {{130, "\xc3\xa9"}, {129, "\xc3\xbc"}, {164, "\xc3\xb1"}, {225, "\xc3\x9f"}}},
      {"between letters", {{"a\xc3\xa9z", 0}}, {{'a', "a"}, {130, "\xc3\xa9"}, {'z', "z"}}},
      {"a character the page lacks",
       {{kEuro + "a", 0}},
       {{0, kEuro, Cause::NotInPage}, {'a', "a"}}},
      {"a PC glyph gives its byte below 0x80", {{"\xe2\x98\xba", 0}}, {{1, "\xe2\x98\xba"}}},
      {"4 bytes", {{"\xf0\x9f\x98\x80", 0}}, {{0, "\xf0\x9f\x98\x80", Cause::NotInPage}}},
      {"continuation within 60 ms",
       {{"\xe2", 0}, {"\x94", 60}, {"\x80", 120}},
       {{196, "\xe2\x94\x80"}}},
      {"lead byte then a 60 ms gap", {{"\xc3", 0}, {"\xa9", 61}}, {{0xc3, "\xc3"}, {0xa9, "\xa9"}}},
      {"3 bytes cut by a gap",
       {{"\xe2\x82", 0}, {"\xac", 200}},
       {{0xe2, "\xe2"}, {0x82, "\x82"}, {0xac, "\xac"}}},
      {"4 bytes cut at the end",
       {{"\xf0\x9f\x98", 0}},
       {{0xf0, "\xf0"}, {0x9f, "\x9f"}, {0x98, "\x98"}}},
      {"cut by a letter", {{"\xe2\x82x", 0}}, {{0xe2, "\xe2"}, {0x82, "\x82"}, {'x', "x"}}},
      {"cut by a sequence", {{"\xc3\033[A", 0}}, {{0xc3, "\xc3"}, {KEY_UP, "\033[A"}}},
      {"cut by another lead", {{"\xc3\xc3\xa9", 0}}, {{0xc3, "\xc3"}, {130, "\xc3\xa9"}}},
      {"overlong",
       {{"\xc0\xaf\xe0\x80\xaf", 0}},
       {{0xc0, "\xc0"}, {0xaf, "\xaf"}, {0xe0, "\xe0"}, {0x80, "\x80"}, {0xaf, "\xaf"}}},
      {"surrogate", {{"\xed\xa0\x80", 0}}, {{0xed, "\xed"}, {0xa0, "\xa0"}, {0x80, "\x80"}}},
      {"beyond U+10FFFF",
       {{"\xf4\x90\x80\x80", 0}},
       {{0xf4, "\xf4"}, {0x90, "\x90"}, {0x80, "\x80"}, {0x80, "\x80"}}},
      {"stray continuation and bytes that begin nothing",
       {{"\xa9\xff\xf5", 0}},
       {{0xa9, "\xa9"}, {0xff, "\xff"}, {0xf5, "\xf5"}}},
      {"ESC and a character is Alt with it",
       {{"\033\xc3\xa9z", 0}},
       {{0, "\033\xc3\xa9", Cause::AltChar}, {'z', "z"}}},
      {"ESC and a cut character",
       {{"\033\xc3z", 0}},
       {{0, "\033\xc3", Cause::Unknown}, {'z', "z"}}},
      {"ESC and a character whose second byte is late",
       {{"\033\xc3", 0}, {"\xa9", 61}},
       {{0, "\033\xc3", Cause::Unknown}, {0xa9, "\xa9"}}},
      {"ESC and a cut 3-byte character",
       {{"\033\xe2\x82", 0}},
       {{0, "\033\xe2", Cause::Unknown}, {0x82, "\x82"}}},
      {"plain bytes as before",
       {{"a\033[A\x7f", 0}},
       {{'a', "a", none}, {KEY_UP, "\033[A", none}, {KEY_DELETE, "\x7f", none}}},
  });
}

TEST_F(CharKeys, KeyCarriesTheCharacterItsRawBytesAndTimes) {
  use("CP437", "C.UTF-8");
  const std::vector<Key> keys = run({{"\xc3", 10}, {"\xa9", 40}, {kEuro, 100}});
  ASSERT_EQ(keys.size(), 2u);
  // The first byte sits in the lowest bits: C3 | A9 << 8.
  EXPECT_EQ(keys[0].packed, 0xa9c3u);  // what the echo shows: the raw bytes once
  EXPECT_EQ(keys[0].source, Source::Char);
  // C3 gives the upper bits and A9 the lower six: 3 << 6 | 0x29 = 0xE9.
  EXPECT_EQ(keys[0].character, 0xe9);
  EXPECT_EQ(keys[0].first_ms, 10);
  EXPECT_EQ(keys[0].last_ms, 40);
  // The character is kept even though CP437 has no byte for it; only code and source show that it
  // is missing.
  EXPECT_EQ(keys[1].character, 0x20ac);
  EXPECT_EQ(keys[1].source, Source::None);
}

TEST_F(CharKeys, OtherPagesAndTheSwitchOff) {
  use("CP1252", "C.UTF-8");
  expect_cases({{"CP1252", {{"\xc3\xa9" + kEuro, 0}}, {{233, "\xc3\xa9"}, {128, kEuro}}}});
  ASSERT_EQ(tw::codepage::switch_to(nullptr), 0);
  // Without a page, ESC C3 is complete after two bytes by the key syntax, so the last A9 is a key
  // by itself. With a page on, the three bytes would be one AltChar key.
  expect_cases(
      {{"off: each byte a key",
        {{"\xc3\xa9\033\xc3\xa9", 0}},
        {{0xc3, "\xc3"}, {0xa9, "\xa9"}, {0, "\033\xc3", Cause::Unknown}, {0xa9, "\xa9"}}}});
}

TEST_F(CharKeys, SingleByteTerminalBytesAreTranslated) {
  // A locale that names its set counts by its name, installed or not.
  use("CP437", "en_US.ISO-8859-1");
  ASSERT_EQ(tw::codepage::active()->terminal_kind(), tw::codepage::TerminalKind::single_byte);
  // The byte goes through Unicode: E9 is U+00E9, which CP437 holds at 130. The literal is split
  // before the a because a hex escape takes in every hex digit after it, so "\xfca" would be a
  // single escape.
  expect_cases({{"ISO-8859-1 to CP437",
                 {{"\xe9\xfc"
                   "a\xa4\x85",
                   0}},
                 {{130, "\xe9"},
                  {129, "\xfc"},
                  {'a', "a"},
                  {0, "\xa4", Cause::NotInPage},
                  {0, "\x85", Cause::NotInPage}}}});
}

TEST_F(CharKeys, ReportsWithACharacterNumber) {
  use("CP437", "C.UTF-8");
  // The core reads these reports only with key_modern on.
  key_modern = 1;
  // The number is taken as the character already typed, and Shift is not applied to it: 233 with
  // Shift stays 130, while 201 gives 144. The modifier parameter is one more than its bits, so 5
  // is Ctrl and 3 is Alt, and char_report() turns both away. 57441 is 0xE061, inside the range
  // E000 to F8FF that key_number() keeps for keys.
  expect_cases({
      {"kitty", {{"\033[233u", 0}}, {{130, "\033[233u"}}},
      {"kitty with Shift", {{"\033[233;2u", 0}}, {{130, "\033[233;2u"}}},
      {"modifyOtherKeys with Shift", {{"\033[27;2;201~", 0}}, {{144, "\033[27;2;201~"}}},
      {"with Ctrl", {{"\033[233;5u", 0}}, {{0, "\033[233;5u", Cause::Unknown}}},
      {"with Alt", {{"\033[27;3;233~", 0}}, {{0, "\033[27;3;233~", Cause::Unknown}}},
      {"missing", {{"\033[8364u", 0}}, {{0, "\033[8364u", Cause::NotInPage}}},
      {"a kitty key of its own (Left Shift) is no character",
       {{"\033[57441u", 0}},
       {{0, "\033[57441u", Cause::Modifier}}},
      {"ASCII keys as before", {{"\033[97;5u", 0}}, {{KEY_CTRL_A, "\033[97;5u"}}},
      {"UTF-8 with key_modern",
       {{"\xc3\xa9\033\xc3\xa9", 0}},
       {{130, "\xc3\xa9"}, {0, "\033\xc3\xa9", Cause::AltChar}}},
  });
}

TEST_F(CharKeys, TablesStillMatchTheRawBytes) {
  use("CP437", "C.UTF-8");
  // Both rows begin with ESC C3, so after those two bytes a longer row is still possible and the
  // core does not start to collect a character. Without the rows, ESC C3 A9 would come out as
  // AltChar.
  set_termcap_row(KEY_F1, "\033\xc3\xa9");
  set_termcap_row(KEY_F2, "\033\xc3\xa8x");
  expect_cases({{"termcap rows with high bytes",
                 {{"\033\xc3\xa9\033\xc3\xa8x", 0}},
                 {{KEY_F1, "\033\xc3\xa9"}, {KEY_F2, "\033\xc3\xa8x"}}}});
  // key_decode() looks only in the tables and knows no code page: the bare bytes C3 A9 are no row,
  // so they give 0 and not 130.
  EXPECT_EQ(key_decode(0xa9c3), 0);
}

}  // namespace
