// path_normalize on any text, in a block of exactly the text's size: the
// result is never longer than the input, and ends in a slash only when it
// is a lone slash after an optional drive prefix.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "util/paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  size_t length = strnlen(reinterpret_cast<const char *>(data), size);
  auto path = std::make_unique<char[]>(length + 1);
  std::memcpy(path.get(), data, length);
  path[length] = '\0';

  path_normalize(path.get());
  size_t result = std::strlen(path.get());
  if (result > length) __builtin_trap();
  if (std::strchr(path.get(), '\\') != nullptr) __builtin_trap();
  const char *area = result > 1 && path[1] == ':' ? path.get() + 2 : path.get();
  size_t area_length = std::strlen(area);
  if (area_length > 1 && area[area_length - 1] == '/') __builtin_trap();
  return 0;
}
