// iconv as the tables and the switch use it: character sets checked by
// name and converted one byte or one character at a time.
#ifndef TELLWICK_CODEPAGE_CHARSET_INTERNAL_H
#define TELLWICK_CODEPAGE_CHARSET_INTERNAL_H

#include <iconv.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tw::codepage {

// One conversion descriptor, closed with its owner.
class Iconv {
 public:
  Iconv() = default;
  Iconv(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) (void)iconv_close(cd_);
  }
  Iconv(Iconv &&other) noexcept : cd_(std::exchange(other.cd_, kClosed)) {}
  Iconv &operator=(Iconv &&other) noexcept {
    std::swap(cd_, other.cd_);
    return *this;
  }
  bool ok() const { return cd_ != kClosed; }
  iconv_t get() const { return cd_; }

 private:
  // iconv_open reports failure as this very value.
  static inline const iconv_t kClosed =
      reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)
  iconv_t cd_ = kClosed;
};

// The character of each byte of a set, -1 where the byte has none.
using ByteChars = std::array<int32_t, 256>;

// Every byte of set `name` converted alone: empty when iconv does not know
// the set, or when a byte begins a longer sequence or changes a state (a
// multi-byte or stateful set).
std::optional<ByteChars> single_byte_chars(const char *name);
// The bytes 0x20-0x7E are the ASCII characters.
bool ascii_printables(const ByteChars &chars);
// iconv converts to the set, and gives the ASCII characters 0x20-0x7E as
// their own single bytes: a terminal set whose output we can trust.
bool ascii_compatible_target(const std::string &name);
// The bytes of one character in the set of cd (from UTF-32LE), the state
// fresh and flushed; empty when the set lacks it.
std::optional<std::string> encode_char(const Iconv &cd, char32_t c);

// Names compared the way iconv does: case and punctuation do not count.
std::string normalized(std::string_view name);
bool is_utf8(std::string_view name);
// CP437, CP850, CP852, CP857, CP860-CP863, CP865, CP866, CP869 by any of
// their CP, IBM or plain-number names.
bool is_pc_page(std::string_view name);

}  // namespace tw::codepage

#endif
