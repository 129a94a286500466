// Input bytes as a person reads them.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tw {

// \e for ESC, ^@ to ^_ for the other control bytes (^A is 1), \x7f, \xNN for
// bytes above 127 and \x20 for the blank (visible at the end of a line),
// \\ for the backslash; every other byte as itself: "\e[1;5A", "^A".
std::string bytes_notation(std::span<const unsigned char> bytes);

// How a UTF-8 character that begins with byte goes on: the number of
// continuation bytes (-1 when no character begins with it) and the range
// of the first of them. The ranges exclude overlong forms, surrogates and
// code points above U+10FFFF, so only characters a terminal can send pass.
struct Utf8Lead {
  int need;
  unsigned char low, high;
};
Utf8Lead utf8_lead(unsigned char byte);

// Names the characters that a run of single bytes forms in UTF-8. Fed one
// key's byte at a time; a key that is not a single byte resets it.
class Utf8Namer {
 public:
  // The name of the character this byte completes ("U+00E9 é"; a C1
  // control is named by its code point alone), or "" when it completes none.
  std::string feed(unsigned char byte);
  void reset() { need_ = 0; }

 private:
  char32_t code_ = 0;
  int need_ = 0;                            // continuation bytes still to come
  unsigned char low_ = 0x80, high_ = 0xBF;  // range of the next byte
  std::string bytes_;                       // the character so far
};

}  // namespace tw
