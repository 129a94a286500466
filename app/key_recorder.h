// The keys of a live run into a recording.
#pragma once

#include <cstdint>
#include <string>

#include "app/asciicast.h"
#include "term/decoder_internal.h"

namespace tw {

// Writes each key's bytes as an input event at the time they came. A
// character that UTF-8 spreads over several single-byte keys is held until
// it is whole, so that it goes out as one event of text, as it was read;
// only bytes that cannot become a character go out as bytes.
class KeyRecorder {
 public:
  // start: the reader's clock at the start of the recording.
  KeyRecorder(CastWriter &writer, int64_t start) : writer_(writer), start_(start) {}
  void key(const decoder::Key &key);
  // Writes what is held (the end of the run).
  void flush();

 private:
  void put(int64_t ms, const std::string &bytes);

  CastWriter &writer_;
  int64_t start_;
  std::string held_;
  int64_t held_ms_ = 0;
};

}  // namespace tw
