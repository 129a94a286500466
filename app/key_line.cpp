#include "app/key_line.h"

#include <algorithm>
#include <cstdio>

namespace tw {

namespace {

template <typename... Args>
void append(std::string &line, const char *format, Args... args) {
  char piece[80];
  const int n = std::snprintf(piece, sizeof piece, format, args...);
  if (n > 0) line.append(piece, static_cast<std::size_t>(std::min<int>(n, sizeof piece - 1)));
}

}  // namespace

std::string key_names_part(KeyCode key) {
  std::string line;
  const char **names = key_names(key);
  if (names[0] == nullptr) {
    const char low = static_cast<char>(key & 0xFF);
    if (low != 0) line.push_back(low);
  } else {
    for (; *names != nullptr; ++names) append(line, "[%s] ", *names);
  }
  if (const char *display = key_display_name(key)) append(line, "(%s)", display);
  return line;
}

std::string key_line(KeyCode key) {
  std::string line;
  if (key >= 256)
    append(line, "%4d : %3d+%3d : ", key, 256, key - 256);
  else
    append(line, "%4d :         : ", key);
  return line + key_names_part(key);
}

}  // namespace tw
