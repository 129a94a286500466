// wildcard_match against the matcher that follows the rules literally, on
// inputs short enough for that one; longer inputs only have to finish.
#include <cstddef>
#include <cstdint>
#include <string>

#include "util/match.h"
#include "util/testing/match_reference.h"

// Splits the input into a pattern and a text, runs the exact and the caseless matcher on them, and
// traps when the results contradict each other or, for short inputs, the reference.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string input(reinterpret_cast<const char *>(data), size);
  size_t cut = input.find('\0');
  if (cut == std::string::npos) cut = input.size() / 2;
  std::string pattern = input.substr(0, cut);
  // The byte at the cut is dropped even when it is no NUL: "abcd" gives "ab" and "d".
  std::string text = input.substr(cut < input.size() ? cut + 1 : cut);
  pattern.resize(pattern.find('\0') == std::string::npos ? pattern.size() : pattern.find('\0'));
  // Later NULs may remain here; without this cut, size() would count bytes that c_str() hides from
  // the matchers.
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));

  int exact = wildcard_match(pattern.c_str(), text.c_str());
  int nocase = wildcard_match_nocase(pattern.c_str(), text.c_str());
  if (exact != 0 && exact != 1) __builtin_trap();
  // Ignoring case can only add matches, whatever the length.
  if (exact && !nocase) __builtin_trap();
  if (pattern.size() <= 12 && text.size() <= 16) {
    if (exact != match_reference::wildcard(pattern.c_str(), text.c_str())) __builtin_trap();
    if (nocase != match_reference::wildcard_nocase(pattern, text)) __builtin_trap();
  }
  return 0;
}
