// The key line is formatted by hand for speed; it must read exactly as the
// printf formats of the line describe it, for every code.
#include "app/key_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string printf_line(KeyCode key) {
  char piece[80];
  std::string line;
  if (key >= 256)
    std::snprintf(piece, sizeof piece, "%4d : %3d+%3d : ", key, 256, key - 256);
  else
    std::snprintf(piece, sizeof piece, "%4d :         : ", key);
  line = piece;
  const char **names = key_names(key);
  if (names[0] == nullptr) {
    if ((key & 0xFF) != 0) line.push_back(static_cast<char>(key & 0xFF));
  }
  for (; *names != nullptr; ++names) {
    std::snprintf(piece, sizeof piece, "[%s] ", *names);
    line += piece;
  }
  if (const char *display = key_display_name(key)) {
    std::snprintf(piece, sizeof piece, "(%s)", display);
    line += piece;
  }
  return line;
}

TEST(KeyLine, ReadsAsThePrintfFormatsForEveryCode) {
  for (KeyCode key = -12000; key <= 12000; ++key)
    ASSERT_EQ(tw::key_line(key), printf_line(key)) << key;
  for (KeyCode key : {INT32_MIN, INT32_MIN + 1, -1000000, 99999, 100000, 1234567, INT32_MAX})
    EXPECT_EQ(tw::key_line(key), printf_line(key)) << key;
  EXPECT_EQ(tw::key_line(396), " 396 : 256+140 : [alt-f12] (Alt-F12)");
  EXPECT_EQ(tw::key_line(0), "   0 :         : ");
}

}  // namespace
