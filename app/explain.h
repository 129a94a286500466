// The --bytes line: a key with the bytes it arrived as, their timing, where
// its code came from and, for a code of 0, why.
#pragma once

#include <string>
#include <vector>

#include "app/notation.h"
#include "input/input_seam.h"

namespace tw {

// The inspector's line of a key event (--events): a modifier key on its
// own has the code part of 0 and its name; a repeat and a release are
// marked after the line of their code.
std::string event_line(const tw::input::Key &key);

class Explainer {
 public:
  // The key's line. Keys come in the order they were read: a character
  // formed by single bytes in UTF-8 is named on its last byte's line.
  std::string line(const tw::input::Key &key);

 private:
  // The code part and the names of a code, made once per code: a long
  // stream repeats a few codes, whose parts need not be put together again.
  struct Parts {
    std::string code, names;
  };
  const Parts &parts(KeyCode code);

  Utf8Namer utf8_;
  // The first 512 codes, made on the first key: the inspector has an
  // explainer from its start but needs it only with --bytes.
  static constexpr std::size_t kCached = 512;
  std::vector<Parts> parts_;
  Parts other_;
};

}  // namespace tw
