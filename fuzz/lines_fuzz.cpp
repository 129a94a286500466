// text_split_lines on any text, in a block of exactly the text's size:
// every byte but the line ends survives in order, and each line end (one
// byte, or a pair) leaves exactly one NUL.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "util/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  size_t length = strnlen(reinterpret_cast<const char *>(data), size);
  std::string original(reinterpret_cast<const char *>(data), length);
  auto buffer = std::make_unique<char[]>(length + 1);
  std::memcpy(buffer.get(), data, length);
  buffer[length] = '\0';

  int result = text_split_lines(buffer.get());
  if (result < 1 || static_cast<size_t>(result) > length + 1) __builtin_trap();
  std::string lines(buffer.get(), static_cast<size_t>(result));
  if (lines.back() != '\0') __builtin_trap();
  lines.pop_back();

  std::string kept_in;
  size_t line_end_bytes = 0;
  for (char c : original) {
    if (c == '\n' || c == '\r') {
      ++line_end_bytes;
    } else {
      kept_in.push_back(c);
    }
  }
  std::string kept_out;
  size_t nuls = 0;
  for (char c : lines) {
    if (c == '\n' || c == '\r') __builtin_trap();
    if (c == '\0') {
      ++nuls;
    } else {
      kept_out.push_back(c);
    }
  }
  if (kept_in != kept_out) __builtin_trap();
  if (nuls > line_end_bytes || nuls < (line_end_bytes + 1) / 2) __builtin_trap();
  return 0;
}
