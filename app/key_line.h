// The line drawn for each key.
#pragma once

#include <string>

#include "keys/keys.h"

namespace tw {

// "code : 256+scan : " (or the code alone), every configuration name in
// brackets, then the display name in parentheses.
std::string key_line(KeyCode key);

// The code part alone: "code : 256+scan : " or the code with a blank scan.
std::string key_code_part(KeyCode key);

// The same line from the names on: what follows the code part.
std::string key_names_part(KeyCode key);

}  // namespace tw
