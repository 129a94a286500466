// listing_description on any listing: the first four bytes are the size,
// the name runs to the first line feed, the listing is the rest.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "util/listing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 4) return 0;
  uint32_t file_size = 0;
  std::memcpy(&file_size, data, 4);
  std::string input(reinterpret_cast<const char *>(data + 4), size - 4);
  input.resize(std::strlen(input.c_str()));
  size_t cut = input.find('\n');
  std::string name = input.substr(0, cut);
  std::string text = cut == std::string::npos ? std::string() : input.substr(cut + 1);

  char *description = listing_description(text.c_str(), name.c_str(), file_size);
  if (description) {
    size_t n = std::strlen(description);
    // One line, trimmed, and taken from the listing.
    if (n == 0 || std::strpbrk(description, "\r\n")) __builtin_trap();
    if (std::strchr(" \t", description[0]) || std::strchr(" \t", description[n - 1]))
      __builtin_trap();
    if (text.find(description) == std::string::npos) __builtin_trap();
    std::free(description);
  }
  return 0;
}
