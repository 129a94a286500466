#include "app/notation.h"

#include <cstdio>

namespace tw {

std::string bytes_notation(std::span<const unsigned char> bytes) {
  std::string out;
  for (const unsigned char b : bytes) {
    if (b == 0x1B) {
      out += "\\e";
    } else if (b < 0x20) {
      out += '^';
      out += static_cast<char>(b + '@');
    } else if (b == '\\') {
      out += "\\\\";
    } else if (b == ' ' || b >= 0x7F) {
      constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

std::string Utf8Namer::feed(unsigned char byte) {
  if (need_ > 0 && byte >= low_ && byte <= high_) {
    code_ = (code_ << 6) | (byte & 0x3F);
    bytes_ += static_cast<char>(byte);
    low_ = 0x80;
    high_ = 0xBF;
    if (--need_ > 0) return "";
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code_));
    // A C1 control would act on the terminal rather than show.
    return code_ < 0xA0 ? std::string(name) : std::string(name) + " " + bytes_;
  }
  // A byte that does not continue the character may start the next one.
  // The ranges exclude overlong forms, surrogates and code points above
  // U+10FFFF, so only characters a terminal can send are named.
  need_ = 0;
  low_ = 0x80;
  high_ = 0xBF;
  if (byte >= 0xC2 && byte <= 0xDF) {
    need_ = 1;
    code_ = byte & 0x1F;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    need_ = 2;
    code_ = byte & 0x0F;
    if (byte == 0xE0) low_ = 0xA0;
    if (byte == 0xED) high_ = 0x9F;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    need_ = 3;
    code_ = byte & 0x07;
    if (byte == 0xF0) low_ = 0x90;
    if (byte == 0xF4) high_ = 0x8F;
  }
  bytes_.assign(1, static_cast<char>(byte));
  return "";
}

}  // namespace tw
