#include "app/key_line.h"

namespace tw {

namespace {

// value right-aligned in a field of width characters, as "%*d" writes it:
// the formatting of a key line without printf, which a paste of many keys
// would otherwise spend most of its time in.
void append_number(std::string &line, int value, int width) {
  char digits[12];
  int n = 0;
  unsigned rest = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  do {
    digits[n++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  if (value < 0) digits[n++] = '-';
  if (n < width) line.append(static_cast<std::size_t>(width - n), ' ');
  while (n > 0) line.push_back(digits[--n]);
}

}  // namespace

std::string key_names_part(KeyCode key) {
  std::string line;
  const char **names = key_names(key);
  if (names[0] == nullptr) {
    const char low = static_cast<char>(key & 0xFF);
    if (low != 0) line.push_back(low);
  } else {
    for (; *names != nullptr; ++names) line.append("[").append(*names).append("] ");
  }
  if (const char *display = key_display_name(key)) line.append("(").append(display).append(")");
  return line;
}

std::string key_code_part(KeyCode key) {
  std::string line;
  line.reserve(64);
  append_number(line, key, 4);
  if (key >= 256) {
    line.append(" : ");
    append_number(line, 256, 3);
    line.push_back('+');
    append_number(line, key - 256, 3);
    line.append(" : ");
  } else {
    line.append(" :         : ");
  }
  return line;
}

std::string key_line(KeyCode key) { return key_code_part(key) + key_names_part(key); }

}  // namespace tw
