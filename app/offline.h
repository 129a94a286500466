// --decode and --replay: the decoder core fed from a stream or a recording,
// one line per key on the output, no terminal session.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "app/options.h"
#include "input/decoder_internal.h"

namespace tw {

// Pushes timed bytes into a core of its own and hands out every key as the
// live reader would have returned it, the program answering at once.
class Feed {
 public:
  explicit Feed(std::function<void(const decoder::Key &)> emit) : emit_(std::move(emit)) {}
  void push(unsigned char byte, int64_t ms);
  // The input has ended: keys still waiting for a deadline end there.
  void finish();

 private:
  void settle(int64_t ms);

  decoder::Core core_;
  decoder::Step step_;
  std::function<void(const decoder::Key &)> emit_;
};

// Standard input to its end, as if it had arrived at once. Returns the exit
// status: 0, or 2 when the input cannot be read.
int run_decode(std::FILE *in, std::FILE *out, const Options &options);
// The input events of an asciicast v2 or v3 file at their times. Returns 0,
// or 2 after a message on standard error (the lines of the complete events
// are out by then).
int run_replay(const std::string &path, std::FILE *out, const Options &options);

}  // namespace tw
