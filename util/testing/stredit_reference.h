// Replacement as its rules read, for the test and the fuzzer to compare
// against: after each replacement search again from the beginning
// (restart) or from right after the inserted text. Callers keep from
// non-empty and, with restart, different from to.
#ifndef TELLWICK_UTIL_TESTING_STREDIT_REFERENCE_H
#define TELLWICK_UTIL_TESTING_STREDIT_REFERENCE_H

#include <string>

namespace stredit_reference {

inline size_t replace(std::string &text, const std::string &from, const std::string &to,
                      bool restart) {
  if (to.size() > from.size()) return 0;
  size_t count = 0;
  size_t pos = text.find(from);
  while (pos != std::string::npos) {
    text.replace(pos, from.size(), to);
    ++count;
    pos = text.find(from, restart ? 0 : pos + to.size());
  }
  return count;
}

}  // namespace stredit_reference

#endif
