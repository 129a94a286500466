// The --bytes line: a key with the bytes it arrived as, their timing, where
// its code came from and, for a code of 0, why.
#pragma once

#include <string>
#include <vector>

#include "app/notation.h"
#include "term/decoder_internal.h"

namespace tw {

class Explainer {
 public:
  // The key's line. Keys come in the order they were read: a character
  // formed by single bytes in UTF-8 is named on its last byte's line.
  std::string line(const decoder::Key &key);

 private:
  const std::string &names(KeyCode code);

  Utf8Namer utf8_;
  // The names of each code, looked up once (the lookups are linear).
  std::vector<std::string> names_ = std::vector<std::string>(512);
  std::vector<bool> named_ = std::vector<bool>(512);
  std::string other_;
};

// The unknown sequence read by its syntax, for a code-0 line.
std::string describe_sequence(const decoder::Key &key);

}  // namespace tw
