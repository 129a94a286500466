// The sheet of keys seen, for someone testing a terminal or a layout.
#pragma once

#include <bitset>
#include <string>

#include "keys/keys.h"

namespace tw {

class Coverage {
 public:
  void see(KeyCode code);
  // Grids of the extended keys, each cell "x" seen, "." not seen, "-" no
  // such code; first the count of the 145 extended codes seen.
  std::string sheet() const;

 private:
  std::bitset<512> seen_;
};

}  // namespace tw
