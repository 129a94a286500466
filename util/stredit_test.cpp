/*
 * Checks the string routines on small literal cases, including empty texts, bytes at the very ends
 * and calls that must change nothing. Replacement is also run on generated texts and compared with
 * a plain reference that searches again after each step. Since the routines edit in place, inputs
 * are copied into writable arrays or strings first. The pool and number tests also pin down where
 * results lie in memory, because callers share one pool and one static buffer.
 */
#include "util/stredit.h"
#include "util/testing/stredit_reference.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

TEST(StrSearch, CountFindLastAndUnquoted) {
  EXPECT_EQ(str_count_char("a,b,,c", ','), 3u);
  // Counting stops at the terminator, so a NUL is never counted.
  EXPECT_EQ(str_count_char("abc", '\0'), 0u);

  const char *path = "dir/sub\\file.txt";
  // Both separators are in the set and the later one wins: the slash is at 3, the backslash at 7.
  EXPECT_EQ(str_find_last_of(path, "/\\"), path + 7);
  EXPECT_EQ(str_find_last_of(path, ":"), nullptr);
  EXPECT_EQ(str_find_last_of("", "/"), nullptr);

  // In the first case the quote at 0 opens a stretch that hides the comma at 2; the quote at 4
  // closes it, so the comma at 5 is found.
  struct Case {
    const char *text;
    char byte;
    long offset;  // -1: not found
  } cases[] = {
      {"\"a,b\",c", ',', 5},  // the comma after the closing quote
      {"a\\,b,c", ',', 4},    // an escaped comma is skipped
      {",abc", ',', 0},       // the first byte is taken at once
      {"abc", ',', -1},          {"x", ',', -1}, {"", ',', -1},
      {"\"a\\\",b\",c", ',', 7},  // an escaped quote does not close the stretch
      {"abc", '\0', -1},
  };
  for (const Case &c : cases) {
    const char *hit = str_find_unquoted(c.text, c.byte);
    EXPECT_EQ(hit ? hit - c.text : -1, c.offset) << c.text;
  }
}

TEST(StrTrim, RemovesSetBytesAtTheEnds) {
  struct Case {
    const char *in, *set, *rtrimmed, *trimmed;
  } cases[] = {
      {"line \t \r\n", " \n\r\t", "line", "line"},
      {" \t\r\n", " \n\r\t", "", ""},
      {"  inner text  ", " ", "  inner text", "inner text"},
      {"\t tab \t", " ", "\t tab \t", "\t tab \t"},
      {"", " ", "", ""},
      {"abc", "", "abc", "abc"},
  };
  for (const Case &c : cases) {
    // Each routine gets its own copy, as trimming one would change the input of the other.
    std::string r = c.in, t = c.in;
    str_rtrim_set(r.data(), c.set);
    str_trim_set(t.data(), c.set);
    EXPECT_STREQ(r.c_str(), c.rtrimmed) << "[" << c.in << "]";
    EXPECT_STREQ(t.c_str(), c.trimmed) << "[" << c.in << "]";
  }
}

TEST(StrDeleteAt, RemovesOneByteOnlyInsideTheText) {
  // The text starts one byte into the array, so that a position before it can be passed and the X
  // shows whether it was touched.
  char buffer[] = "Xabcd";
  char *text = buffer + 1;
  str_delete_at(text, text + 1);
  EXPECT_STREQ(text, "acd");
  str_delete_at(text, text + 3);  // the terminator
  EXPECT_STREQ(text, "acd");
  str_delete_at(text, buffer);  // before the text
  EXPECT_STREQ(buffer, "Xacd");
  str_delete_at(text, text + 2);
  EXPECT_STREQ(text, "ac");
  str_delete_at(text, text);
  EXPECT_STREQ(text, "c");
}

TEST(StrReplace, CharAndText) {
  char chars[] = "a.b.c";
  str_replace_char(chars, '.', '/');
  EXPECT_STREQ(chars, "a/b/c");

  // Restart counts follow from the steps: "aaaa" goes to "aaa", "aa" and "a", which is 3, while a
  // single pass replaces two pairs. In "aaabbb" each replacement moves one a past one b, so 3
  // times 3 gives 9.
  struct Case {
    const char *text, *from, *to;
    int restart;
    const char *result;
    size_t count;
  } cases[] = {
      {"a-b-c", "-", "+", 0, "a+b+c", 2},
      {"a-b-c", "-", "--", 0, "a-b-c", 0},  // would grow: nothing changes
      {"aaaa", "aa", "a", 1, "a", 3},
      {"aaaa", "aa", "a", 0, "aa", 2},
      {"one, two, three", ", ", ",", 0, "one,two,three", 2},
      {"abcabc", "abc", "", 0, "", 2},
      {"xaabby", "ab", "", 1, "xy", 2},  // the removal forms a new "ab"
      {"xaabby", "ab", "", 0, "xaby", 1},
      {"aaabbb", "ab", "ba", 1, "bbbaaa", 9},  // equal lengths still end
      {"abc", "", "x", 0, "abc", 0},           // empty from matches nothing
      {"abc", "", "", 1, "abc", 0},
      {"aXaXa", "X", "X", 1, "aXaXa", 2},  // restart with to == from: one pass
      {"aaa", "aa", "aa", 1, "aaa", 1},
  };
  for (const Case &c : cases) {
    std::string text = c.text;
    EXPECT_EQ(str_replace(text.data(), c.from, c.to, c.restart), c.count)
        << c.text << " " << c.from << "->" << c.to << " restart " << c.restart;
    EXPECT_STREQ(text.c_str(), c.result)
        << c.text << " " << c.from << "->" << c.to << " restart " << c.restart;
  }
}

TEST(StrReplace, AgreesWithReferenceOnGeneratedInputs) {
  // The fixed seed gives the same inputs on each run, so a failing round can be repeated.
  std::mt19937 rng(7);
  auto random_text = [&](size_t max_len) {
    std::string s(rng() % (max_len + 1), ' ');
    // Three letters make matches, overlaps and newly formed occurrences frequent in such short
    // texts.
    for (char &c : s) c = "abc"[rng() % 3];
    return s;
  };
  for (int round = 0; round < 50000; ++round) {
    std::string text = random_text(24);
    std::string from = random_text(3);
    // The replacement is at most as long as the searched text, since a longer one would be turned
    // down at once and test nothing more.
    std::string to = random_text(from.size());
    bool restart = rng() % 2;
    // On these inputs the reference would find a match again and again and never end.
    if (from.empty() || (restart && to == from)) continue;
    std::string expected = text;
    size_t expected_count = stredit_reference::replace(expected, from, to, restart);
    size_t count = str_replace(text.data(), from.c_str(), to.c_str(), restart);
    // Shrinking moves the terminator but not the string's recorded size, so the leftover bytes are
    // cut off before the comparison.
    text.resize(std::strlen(text.c_str()));
    ASSERT_EQ(text, expected) << from << "->" << to << " restart " << restart;
    ASSERT_EQ(count, expected_count);
  }
}

TEST(StrNextToken, CutsTokensEndedBySeparators) {
  char plain[] = "one,two,three";
  char *cursor = plain;
  EXPECT_STREQ(str_next_token(&cursor, ','), "one");
  EXPECT_STREQ(str_next_token(&cursor, ','), "two");
  char *before = cursor;
  EXPECT_EQ(str_next_token(&cursor, ','), nullptr);
  EXPECT_EQ(cursor, before);
  EXPECT_STREQ(cursor, "three");

  // Leading and doubled separators are skipped and give no empty tokens. The last token is
  // returned here because a separator follows it.
  char ended[] = ",,one,two,,three,";
  cursor = ended;
  EXPECT_STREQ(str_next_token(&cursor, ','), "one");
  EXPECT_STREQ(str_next_token(&cursor, ','), "two");
  EXPECT_STREQ(str_next_token(&cursor, ','), "three");
  EXPECT_EQ(str_next_token(&cursor, ','), nullptr);
  EXPECT_STREQ(cursor, "");

  char only[] = ",,,";
  cursor = only;
  EXPECT_EQ(str_next_token(&cursor, ','), nullptr);
  // Separators skipped on the way to a null result do not move the cursor.
  EXPECT_EQ(cursor, only);
}

TEST(StrCopyBounded, KeepsAtMostSizeMinusOneAndPadsWithNul) {
  char out[8];
  std::memset(out, 'x', sizeof out);
  str_copy_bounded(out, "abcdefgh", 4);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(out[4], 'x');  // nothing written past size

  std::memset(out, 'x', sizeof out);
  str_copy_bounded(out, "ab", 6);
  // The length is given explicitly so that the padding after the first NUL is compared as well.
  EXPECT_EQ(std::string(out, 6), std::string("ab\0\0\0\0", 6));

  str_copy_bounded(out, "abc", 1);
  EXPECT_EQ(out[0], '\0');

  const char unterminated[3] = {'a', 'b', 'c'};  // read no further than size - 1
  str_copy_bounded(out, unterminated, 4);
  EXPECT_STREQ(out, "abc");
}

TEST(StrPool, CopiesShareBlocksUntilFull) {
  char *first = str_pool_save("first");
  char *second = str_pool_save("second");
  EXPECT_STREQ(first, "first");
  EXPECT_STREQ(second, "second");
  // "first" takes 5 bytes and its terminator, so the next copy in the same block starts 6 bytes
  // on.
  EXPECT_EQ(second, first + 6);

  // Longer than the usual 262144-byte block, this text gets one of 300002 bytes and uses 300001,
  // which leaves too little for the next copy.
  std::string big(300000, 'b');
  char *large = str_pool_save(big.c_str());
  EXPECT_EQ(std::string(large), big);
  char *after = str_pool_save("after");  // the large block has no room left
  EXPECT_STREQ(after, "after");
  EXPECT_TRUE(after < large || after > large + big.size());
  EXPECT_STREQ(first, "first");  // earlier copies stay
}

// Thirteen characters are the ten digits and three commas of the largest 32-bit value. Smaller
// values have their leading zeros and commas blanked, and for 0 the last digit is put back.
TEST(NumThousands, RightAlignedInThirteenCharacters) {
  struct Case {
    uint32_t value;
    const char *text, *trimmed;
  } cases[] = {
      {0, "            0", "0"},
      {999, "          999", "999"},
      {1000, "        1,000", "1,000"},
      {1000000, "    1,000,000", "1,000,000"},
      {100200300, "  100,200,300", "100,200,300"},
      {4294967295u, "4,294,967,295", "4,294,967,295"},
  };
  for (const Case &c : cases) {
    EXPECT_STREQ(num_thousands(c.value), c.text);
    EXPECT_STREQ(num_thousands_trimmed(c.value), c.trimmed);
  }
  // The second call overwrites the text of the first, so a shows 7 as well, and b points past its
  // 12 blanks.
  const char *a = num_thousands(5);
  const char *b = num_thousands_trimmed(7);
  EXPECT_STREQ(a, "            7");  // one static buffer for both
  EXPECT_EQ(b, a + 12);
}

}  // namespace
