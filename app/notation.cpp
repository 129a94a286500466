/*
 * Writes input bytes in readable form and follows UTF-8 characters that arrive byte by byte. The
 * namer takes from the lead byte how many bytes must follow and the range of the next, and gives a
 * name when none is left to come.
 */
#include "app/notation.h"

#include <algorithm>
#include <cstdio>

namespace tw {

Utf8Lead utf8_lead(unsigned char b) {
  // The -1 stays for bytes that begin no character: 0x80 to 0xC1 and 0xF5 upwards.
  Utf8Lead lead{-1, 0x80, 0xBF};
  if (b < 0x80) {
    lead.need = 0;
  } else if (b >= 0xC2 && b <= 0xDF) {
    lead.need = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    lead.need = 2;
    if (b == 0xE0) lead.low = 0xA0;
    if (b == 0xED) lead.high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    lead.need = 3;
    if (b == 0xF0) lead.low = 0x90;
    if (b == 0xF4) lead.high = 0x8F;
  }
  return lead;
}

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
    // Only the first continuation byte can have a narrowed range.
    low_ = 0x80;
    high_ = 0xBF;
    if (--need_ > 0) return "";
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code_));
    // A C1 control would act on the terminal rather than show.
    return code_ < 0xA0 ? std::string(name) : std::string(name) + " " + bytes_;
  }
  // A byte that does not continue the character may start the next one.
  const Utf8Lead lead = utf8_lead(byte);
  need_ = std::max(lead.need, 0);
  low_ = lead.low;
  high_ = lead.high;
  // Keeps the lead's payload bits: \xc3 has need 1, the mask is 0x1F and the code 3; \xa9 then
  // makes it 3 * 64 + 0x29 = 0xE9.
  code_ = byte & (0x7Fu >> (need_ + 1));
  bytes_.assign(1, static_cast<char>(byte));
  return "";
}

}  // namespace tw
