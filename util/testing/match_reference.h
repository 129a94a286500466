// The wildcard matcher exactly as its rules read, for the test and the
// fuzzer to compare against: a "*" tries one skipped byte, then two, and so
// on. Exponential, so only for short inputs.
#ifndef TELLWICK_UTIL_TESTING_MATCH_REFERENCE_H
#define TELLWICK_UTIL_TESTING_MATCH_REFERENCE_H

#include <cstring>
#include <string>

namespace match_reference {

inline int walk(const char *p, const char *t) {
  for (;;) {
    if (*p == '\0') return *t == '\0';
    if (*t == '\0') return std::strcmp(p, "*") == 0;
    if (*p == '*') {
      for (size_t skip = 1; skip <= std::strlen(t); ++skip)
        if (walk(p + 1, t + skip)) return 1;
      return 0;
    }
    if (*p != '?' && *p != *t) return 0;
    ++p;
    ++t;
  }
}

inline int wildcard(const char *pattern, const char *text) {
  if (std::strcmp(pattern, "*") == 0) return 1;
  return walk(pattern, text);
}

inline std::string lowered(std::string s) {
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

inline int wildcard_nocase(const std::string &pattern, const std::string &text) {
  return wildcard(lowered(pattern).c_str(), lowered(text).c_str());
}

}  // namespace match_reference

#endif
