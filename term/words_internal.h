/* Byte scans a machine word at a time, for the refreshes and lean output
   (not installed). */
#ifndef TELLWICK_TERM_WORDS_INTERNAL_H
#define TELLWICK_TERM_WORDS_INTERNAL_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tw::term {

using Word = uint64_t;
inline constexpr std::size_t kWord = sizeof(Word);

inline Word load(const char *p) {
  Word w;
  std::memcpy(&w, p, kWord);
  return w;
}

// Index of the first set byte of a nonzero word, in memory order.
inline std::size_t first_byte(Word w) {
  if constexpr (std::endian::native == std::endian::little)
    return static_cast<std::size_t>(std::countr_zero(w)) / 8;
  else
    return static_cast<std::size_t>(std::countl_zero(w)) / 8;
}

// First byte in [from, to) of p that is not `value`, or `to`.
inline std::size_t run_end(const char *p, char value, std::size_t from, std::size_t to) {
  const Word pattern = Word{0x0101010101010101} * static_cast<unsigned char>(value);
  std::size_t i = from;
  for (; i + kWord <= to; i += kWord) {
    const Word diff = load(p + i) ^ pattern;
    if (diff) return i + first_byte(diff);
  }
  for (; i < to; ++i)
    if (p[i] != value) return i;
  return to;
}

}  // namespace tw::term

#endif
