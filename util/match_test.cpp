#include "util/match.h"
#include "util/testing/match_reference.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

namespace {

TEST(LowerMap, FoldsOnlyAsciiCapitals) {
  for (int b = 0; b < 256; ++b) {
    int expected = (b >= 'A' && b <= 'Z') ? b + 32 : b;
    EXPECT_EQ(lower_map[b], expected) << "byte " << b;
  }
  EXPECT_EQ(char_lower('Q'), 'q');
  EXPECT_EQ(char_lower('\xC9'), '\xC9');
  EXPECT_EQ(char_lower(0xC9), '\xC9');
  char text[] = "MiXeD [@] \xC9t\xE9 Z";
  str_lower(text);
  EXPECT_STREQ(text, "mixed [@] \xC9t\xE9 z");
}

TEST(StrCasecmp, OrdersFoldedBytesAsSigned) {
  struct Case {
    const char *a, *b;
    int sign;
  } cases[] = {
      {"Hello World", "hELLO wORLD", 0},
      {"", "", 0},
      {"abc", "ab", 1},      // next byte below 0x80 sorts after the end
      {"ab\xE9", "ab", -1},  // 0x80 and up sort before the terminator
      {"ab", "abc", -1},
      {"a", "B", -1},
      {"[", "a", -1},        // "[" is not a letter: 0x5B against 0x61
      {"\xC9", "\xE9", -1},  // no folding above 0x7F
      {"\x80", "\x7f", -1},
  };
  for (const Case &c : cases) {
    int r = str_casecmp(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
  }
}

TEST(StrFindNocase, ReturnsPointerIntoSearchedText) {
  const char *text = "the quick brown fox";
  EXPECT_EQ(str_find_nocase(text, "QUICK"), text + 4);
  EXPECT_EQ(str_find_nocase(text, "Fox"), text + 16);
  EXPECT_EQ(str_find_nocase(text, ""), text);
  EXPECT_EQ(str_find_nocase(text, "foxes"), nullptr);
  EXPECT_EQ(str_find_nocase("", "a"), nullptr);
  EXPECT_EQ(str_find_nocase("caf\xE9", "CAF\xC9"), nullptr);
}

TEST(StrCommonPrefixNocase, CountsAgreeingBytes) {
  EXPECT_EQ(str_common_prefix_nocase("ReadMe.TXT", "readme.txt"), 10u);
  EXPECT_EQ(str_common_prefix_nocase("abc", "xbc"), 0u);
  EXPECT_EQ(str_common_prefix_nocase("", "abc"), 0u);
  EXPECT_EQ(str_common_prefix_nocase("abcdef", "ABC"), 3u);
  EXPECT_EQ(str_common_prefix_nocase("abXd", "ABYd"), 2u);
}

TEST(StrEndsWith, ZeroMeansEndsWith) {
  struct Case {
    const char *text, *suffix;
    bool ends, ends_nocase;
  } cases[] = {
      {"file.txt", "file.txt", true, true},
      {"file.txt", ".txt", true, true},
      {"file.TXT", ".txt", false, true},
      {"file.txt", "", false, false},
      {"", "", false, false},
      {"txt", "a.txt", false, false},
      {"file.txt", ".doc", false, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(str_ends_with(c.text, c.suffix) == 0, c.ends) << c.text << " / " << c.suffix;
    EXPECT_EQ(str_ends_with_nocase(c.text, c.suffix) == 0, c.ends_nocase)
        << c.text << " / " << c.suffix;
  }
}

TEST(WildcardMatch, Rules) {
  struct Case {
    const char *pattern, *text;
    int result;
  } cases[] = {
      {"*", "", 1},          {"*", "anything", 1}, {"a*", "a", 1},      {"a*", "abc", 1},
      {"*a", "a", 0},        {"*a", "ba", 1},      {"*a", "bbba", 1},   {"?", "", 0},
      {"?", "x", 1},         {"**", "", 0},        {"**", "x", 1},      {"**", "xyz", 1},
      {"", "", 1},           {"", "a", 0},         {"abc", "abc", 1},   {"abc", "abd", 0},
      {"a*c", "ac", 0},      {"a*c", "abc", 1},    {"a*c", "abbbc", 1}, {"a**", "a", 0},
      {"a*?", "ab", 0},      {"a?*", "ab", 1},     {"[ab]", "[ab]", 1}, {"[ab]", "a", 0},
      {"*.txt", "a.txt", 1}, {"*.txt", ".txt", 0}, {"abc", "ABC", 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(wildcard_match(c.pattern, c.text), c.result) << c.pattern << " / " << c.text;
  EXPECT_EQ(wildcard_match_nocase("*.TXT", "readme.txt"), 1);
  EXPECT_EQ(wildcard_match_nocase("R?ADME*", "readme.txt"), 1);
  EXPECT_EQ(wildcard_match_nocase("\xC9*", "\xE9t\xE9"), 0);
}

TEST(WildcardMatch, AgreesWithReferenceOnGeneratedInputs) {
  std::mt19937 rng(20240601);
  const char pattern_bytes[] = "ab*?A";
  const char text_bytes[] = "abAB";
  for (int round = 0; round < 200000; ++round) {
    std::string pattern(rng() % 9, ' ');
    for (char &c : pattern) c = pattern_bytes[rng() % 5];
    std::string text(rng() % 11, ' ');
    for (char &c : text) c = text_bytes[rng() % 4];
    ASSERT_EQ(wildcard_match(pattern.c_str(), text.c_str()),
              match_reference::wildcard(pattern.c_str(), text.c_str()))
        << "[" << pattern << "] / [" << text << "]";
    ASSERT_EQ(wildcard_match_nocase(pattern.c_str(), text.c_str()),
              match_reference::wildcard_nocase(pattern, text))
        << "[" << pattern << "] / [" << text << "]";
  }
}

TEST(WildcardMatch, ManyStarsAgainstLongTextReturnAtOnce) {
  std::string text(100000, 'a');
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(wildcard_match("*a*a*a*a*a*a*a*a*b", text.c_str()), 0);
  EXPECT_EQ(wildcard_match_nocase("*A*A*A*A*A*A*A*A*B", text.c_str()), 0);
  EXPECT_EQ(wildcard_match("*a*a*a*a*a*a*a*a*a", text.c_str()), 1);
  EXPECT_EQ(wildcard_match("*?*?*?*?*?*?*?*?*?*?*b", text.c_str()), 0);
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_LT(elapsed, std::chrono::seconds(1));
}

}  // namespace
