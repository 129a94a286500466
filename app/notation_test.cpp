#include "app/notation.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::string notation(const std::string &bytes) {
  return tw::bytes_notation({reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()});
}

TEST(BytesNotation, ReadableForEveryKindOfByte) {
  const struct {
    std::string bytes, shown;
  } cases[] = {
      {"\x1b[1;5A", "\\e[1;5A"},
      {"\x01", "^A"},
      {std::string(1, '\0'), "^@"},
      {"\x1a", "^Z"},
      {"\x1f", "^_"},
      {"\x7f", "\\x7f"},
      {"\xc3\xa9", "\\xc3\\xa9"},
      {"\x1b ", "\\e\\x20"},
      {"\\", "\\\\"},
      {"aZ~", "aZ~"},
      {"\r\t", "^M^I"},
  };
  for (const auto &c : cases) EXPECT_EQ(notation(c.bytes), c.shown) << c.shown;
}

// Feeds bytes one by one and collects the names given, with the byte's place.
std::vector<std::string> names(const std::string &bytes) {
  tw::Utf8Namer namer;
  std::vector<std::string> out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::string n = namer.feed(static_cast<unsigned char>(bytes[i]));
    if (!n.empty()) out.push_back(std::to_string(i) + ":" + n);
  }
  return out;
}

TEST(Utf8Namer, NamesEachCharacterOnItsLastByte) {
  using V = std::vector<std::string>;
  EXPECT_EQ(names("\xc3\xa9"), (V{"1:U+00E9 \xc3\xa9"}));
  EXPECT_EQ(names("\xe2\x82\xac\xf0\x9f\x98\x80"),
            (V{"2:U+20AC \xe2\x82\xac", "6:U+1F600 \xf0\x9f\x98\x80"}));
  // A C1 control is named but not shown.
  EXPECT_EQ(names("\xc2\x85"), (V{"1:U+0085"}));
  // Broken, overlong and surrogate forms name nothing; a lead byte after a
  // broken one still starts a character.
  EXPECT_EQ(names("\xc3"
                  "a"
                  "\xa9"),
            V{});
  EXPECT_EQ(names("\xc0\xaf\xe0\x80\xaf\xed\xa0\x80\xf4\x90\x80\x80"), V{});
  EXPECT_EQ(names("\xe2\x82\xc3\xa9"), (V{"3:U+00E9 \xc3\xa9"}));
}

TEST(Utf8Namer, ResetDropsAHalfCharacter) {
  tw::Utf8Namer namer;
  EXPECT_EQ(namer.feed(0xC3), "");
  namer.reset();
  EXPECT_EQ(namer.feed(0xA9), "");
}

}  // namespace
