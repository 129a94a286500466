// fname_short on any text: the result is null or a valid short name of at
// most eight characters, a dot and three; fname_squeeze and
// fname_drop_char on the same text stay inside their buffers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "util/fname.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  size_t length = strnlen(reinterpret_cast<const char *>(data), size);
  auto text = std::make_unique<char[]>(length + 1);
  std::memcpy(text.get(), data, length);
  text[length] = '\0';

  const char *name = fname_short(text.get());
  if (name != nullptr) {
    std::string result(name);
    size_t dot = result.find('.');
    size_t base = dot == std::string::npos ? result.size() : dot;
    size_t extension = dot == std::string::npos ? 0 : result.size() - dot - 1;
    if (base == 0 || base > 8 || extension > 3) __builtin_trap();
    if (dot != std::string::npos &&
        (extension == 0 || result.find('.', dot + 1) != std::string::npos)) {
      __builtin_trap();
    }
    for (char c : result) {
      if (!fname_is_name_char(c)) __builtin_trap();
    }
  }

  int n = length == 0 ? 0 : static_cast<int>(static_cast<unsigned char>(text[0]) % 16);
  auto squeezed = std::make_unique<char[]>(static_cast<size_t>(n) + 1);
  fname_squeeze(squeezed.get(), text.get(), n);
  if (n > 0 && std::strlen(squeezed.get()) !=
                   (length < static_cast<size_t>(n) ? length : static_cast<size_t>(n))) {
    __builtin_trap();
  }

  fname_drop_char(text.get());
  if (length > 0 && std::strlen(text.get()) != length - 1) __builtin_trap();
  return 0;
}
