// Whether TERM fits the terminal, judged from the keys it sends: the key
// strings of the entry TERM names and of the other installed entries,
// through ncurses' terminfo interface.
#pragma once

#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "keys/keys.h"

namespace tw {

class TermHint {
 public:
  // Reads the entries. Call it before term_init: it loads and frees terminfo
  // entries of its own, which must not meet the library's termcap lookup.
  // term may be null (TERM unset).
  void load(const char *term);

  // A line naming the mismatch for one key, or "" when there is none: the
  // bytes are, in TERM's entry, the string of another key than the code
  // they were read as; or TERM's entry lacks them and another installed
  // entry has them as a key's string. A difference in the cursor-key mode
  // alone (\e[A against the entry's \eOA) is none.
  std::string check(std::span<const unsigned char> bytes, KeyCode code) const;

 private:
  std::string judge(const std::string &seq, KeyCode code) const;

  struct Entry {
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys;  // capability, string
  };
  // The capability holding bytes, or its cursor-mode twin; null when none.
  static const std::string *find(const Entry &entry, const std::string &bytes);

  std::string term_;
  bool term_found_ = false;
  Entry own_;
  std::vector<Entry> others_;
  // Answers by sequence and code: a stream repeats its keys, and each
  // answer costs a search of every entry.
  mutable std::unordered_map<std::string, std::string> answers_;
};

}  // namespace tw
