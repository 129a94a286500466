// str_replace against replacement done literally by its rules. The first
// bytes choose the mode and the lengths of from and to; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "util/stredit.h"
#include "util/testing/stredit_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  bool restart = data[0] & 1;
  size_t from_len = data[1] % 8;
  size_t to_len = data[2] % 8;
  data += 3;
  size -= 3;
  if (from_len + to_len > size) return 0;
  auto piece = [](const uint8_t *p, size_t n) {
    std::string s(reinterpret_cast<const char *>(p), n);
    return s.substr(0, s.find('\0'));
  };
  std::string from = piece(data, from_len);
  std::string to = piece(data + from_len, to_len);
  std::string text = piece(data + from_len + to_len, size - from_len - to_len);

  std::string edited = text;
  size_t count = str_replace(edited.data(), from.c_str(), to.c_str(), restart);
  edited.resize(std::strlen(edited.c_str()));
  if (edited.size() > text.size()) __builtin_trap();
  if (from.empty() || to.size() > from.size()) {
    if (count != 0 || edited != text) __builtin_trap();
    return 0;
  }
  std::string expected = text;
  size_t expected_count = stredit_reference::replace(expected, from, to, restart && to != from);
  if (count != expected_count || edited != expected) __builtin_trap();
  return 0;
}
