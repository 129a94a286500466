// UTF-8 read and written by hand: the decoder asks for it per key, where an
// iconv call would cost more than the key.
#include "codepage/codepage_seam.h"

namespace tw::codepage {

namespace {

// The range the second byte must fall in after each lead byte; the ranges
// keep out overlong forms (E0, F0), surrogates (ED) and values above
// U+10FFFF (F4).
struct Lead {
  int len;
  unsigned char low, high;
};

Lead lead_of(unsigned char b) {
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  return {0, 0, 0};
}

}  // namespace

Utf8 utf8_decode(std::span<const unsigned char> bytes) {
  if (bytes.empty()) return {Utf8Status::partial, 0, 0};
  const unsigned char first = bytes[0];
  if (first < 0x80) return {Utf8Status::complete, first, 1};
  const Lead lead = lead_of(first);
  if (lead.len == 0) return {Utf8Status::invalid, 0, 1};
  char32_t cp = first & (0x7F >> lead.len);
  for (int i = 1; i < lead.len; ++i) {
    if (static_cast<std::size_t>(i) == bytes.size()) return {Utf8Status::partial, 0, i};
    const unsigned char b = bytes[static_cast<std::size_t>(i)];
    const unsigned char low = i == 1 ? lead.low : 0x80;
    const unsigned char high = i == 1 ? lead.high : 0xBF;
    if (b < low || b > high) return {Utf8Status::invalid, 0, i};
    cp = (cp << 6) | (b & 0x3Fu);
  }
  return {Utf8Status::complete, cp, lead.len};
}

int utf8_encode(char32_t cp, char out[4]) {
  auto put = [&](int i, char32_t bits) { out[i] = static_cast<char>(bits); };
  if (cp < 0x80) {
    put(0, cp);
    return 1;
  }
  if (cp < 0x800) {
    put(0, 0xC0 | (cp >> 6));
    put(1, 0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
  if (cp < 0x10000) {
    put(0, 0xE0 | (cp >> 12));
    put(1, 0x80 | ((cp >> 6) & 0x3F));
    put(2, 0x80 | (cp & 0x3F));
    return 3;
  }
  if (cp > 0x10FFFF) return 0;
  put(0, 0xF0 | (cp >> 18));
  put(1, 0x80 | ((cp >> 12) & 0x3F));
  put(2, 0x80 | ((cp >> 6) & 0x3F));
  put(3, 0x80 | (cp & 0x3F));
  return 4;
}

}  // namespace tw::codepage
