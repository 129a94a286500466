// The termcap key table set by hand, for tests of the decoder and the key
// reader.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "term/term.h"

// Gives the row of code the key string bytes (cut to the row's 8 bytes).
inline void set_termcap_row(KeyCode code, const std::string &bytes) {
  for (KeySequence &row : key_termcap_table) {
    if (row.code != code) continue;
    std::memset(row.seq, 0, sizeof row.seq);
    std::memcpy(row.seq, bytes.data(), std::min(bytes.size(), sizeof row.seq));
  }
}

// Empties every row, as a terminal without a description leaves them.
inline void clear_termcap_table() {
  for (KeySequence &row : key_termcap_table) std::memset(row.seq, 0, sizeof row.seq);
}
