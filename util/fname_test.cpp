#include "util/fname.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

namespace {

TEST(FnameShort, LongNamesBecomeEightDotThree) {
  struct Case {
    const char *name;
    const char *result;  // null: no short name
  } cases[] = {
      {"verylongname.text", "verlngnm.txt"},
      {"archive.tar.gz", "archive.tgz"},
      {"Archive.TAR.Z", "Archive.TAz"},
      {"x.ps.gz", "x.pgz"},
      {"x.c.gz", "x.cgz"},
      {"x.ps.Z", "x.psz"},
      {"data.Z", "data.z"},
      {"data.gz", "data.gz"},
      {"UPPER.Gz", "UPPER.Gz"},  // ".gz" is compared with case
      {"a.b.c.txt", "a_b_c.txt"},
      {"report.final.version.txt", "rprtfnlv.txt"},
      {".profile", "_profile"},
      {"My Document (1).doc", "MyDcmnt1.doc"},
      {"file-name_v2.html", "filenmv2.htm"},
      {"12345678901.txt", "12345678.txt"},
      {"readme", "readme"},
      {"a", "a"},
      {"gz", "gz"},
      {".gz", "_gz"},
      {"abc.", "abc"},
      {"abc...", "abc"},
      {"r\xc3\xa9sum\xc3\xa9, final+.doc", "rsumfinl.doc"},
      {"...", nullptr},
      {" ,+\"*", nullptr},
      {"\xc3\xa9", nullptr},
      {"", nullptr},
      {nullptr, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    const char *result = fname_short(c.name);
    if (c.result == nullptr) {
      EXPECT_EQ(result, nullptr);
    } else {
      ASSERT_NE(result, nullptr);
      EXPECT_STREQ(result, c.result);
    }
  }
}

// The suffix "z" belongs in the third place of the extension; after a
// single character it follows that character instead of leaving a gap.
TEST(FnameShort, OneCharacterExtensionTakesTheSuffixNext) {
  EXPECT_STREQ(fname_short("x.c.Z"), "x.cz");
  EXPECT_STREQ(fname_short("x.c.z"), "x.cz");
  EXPECT_STREQ(fname_short("x.c.gz"), "x.cgz");
}

TEST(FnameShort, ResultIsOneStaticBuffer) {
  const char *first = fname_short("first.txt");
  const char *second = fname_short("second.txt");
  EXPECT_EQ(first, second);
  EXPECT_STREQ(second, "second.txt");
}

TEST(FnameDropChar, PriorityFromTheRight) {
  struct Case {
    const char *text;
    const char *result;
  } cases[] = {
      {"(ab)", "(ab"},                         // punctuation, the last one
      {"(abc", "abc"},                         // punctuation goes from the first place too
      {"a-b_c(", "a-b_c"}, {"a-b_c", "a-bc"},  // then dash or underscore
      {"_abc", "_bc"},                         // but not from the first place
      {"abe", "ab"},                           // then vowels, J and Y included
      {"bjy", "bj"},       {"ab", "a"},        // a first vowel stays; consonants next
      {"ba1", "b1"},       {"b12", "b1"},      // then digits
      {"1b", "1"},         {"9..", ".."},      // a digit goes from the first place too
      {"..", "."},                             // then the last byte, whatever it is
      {"a", ""},           {"", ""},
  };
  for (const Case &c : cases) {
    char text[16];
    std::strcpy(text, c.text);
    fname_drop_char(text);
    EXPECT_STREQ(text, c.result) << c.text;
  }
}

TEST(FnameSqueeze, ShortensAndFillsToN) {
  char out[16];
  std::memset(out, 'X', sizeof out);
  fname_squeeze(out, "verylongname", 8);
  EXPECT_STREQ(out, "verlngnm");
  EXPECT_EQ(out[9], 'X');

  std::memset(out, 'X', sizeof out);
  fname_squeeze(out, "ab", 5);
  EXPECT_STREQ(out, "ab");
  for (int i = 2; i <= 5; ++i) {
    EXPECT_EQ(out[i], '\0') << i;
  }
  EXPECT_EQ(out[6], 'X');

  std::memset(out, 'X', sizeof out);
  fname_squeeze(out, "abc", 3);
  EXPECT_STREQ(out, "abc");

  std::memset(out, 'X', sizeof out);
  fname_squeeze(out, "abc", 0);
  fname_squeeze(out, "abc", -1);
  EXPECT_EQ(out[0], 'X');
}

TEST(FnameClasses, NameCharactersAndVowels) {
  for (char c : std::string_view("aZ09()[]{}~!@#$%^&.-_")) {
    EXPECT_EQ(fname_is_name_char(c), 1) << c;
  }
  for (char c : std::string_view(" ,+\"*/\\:;\t\x7f\xe9")) {
    EXPECT_EQ(fname_is_name_char(c), 0) << static_cast<int>(c);
  }
  EXPECT_EQ(fname_is_name_char(0), 0);
  EXPECT_EQ(fname_is_name_char(0xe9), 0);
  for (char c : std::string_view("aEjYu")) {
    EXPECT_EQ(fname_is_vowel(c), 1) << c;
  }
  for (char c : std::string_view("bW1.")) {
    EXPECT_EQ(fname_is_vowel(c), 0) << c;
  }
  EXPECT_EQ(fname_is_vowel(0), 0);
  // Not bytes at all: no match through the low byte ('A' + 256, 'a' - 512).
  for (int value : {0x141, 0x161 - 0x300, 0x100 + '0', -1}) {
    EXPECT_EQ(fname_is_name_char(value), 0) << value;
    EXPECT_EQ(fname_is_vowel(value), 0) << value;
  }
  EXPECT_EQ(std::strlen(fname_name_chars), 26u + 26u + 10u + 14u + 3u);
  EXPECT_STREQ(fname_vowels, "AEIJOUYaeijouy");
}

}  // namespace
