// --decode and --replay: the decoder core fed from a stream or a recording,
// one line per key on the output, no terminal session.
#pragma once

#include <cstdio>
#include <string>

#include "app/options.h"

namespace tw {

// Standard input to its end, as if it had arrived at once. Returns the exit
// status: 0, or 2 when the input cannot be read.
int run_decode(std::FILE *in, std::FILE *out, const Options &options);
// The input events of an asciicast v2 or v3 file at their times. Returns 0,
// or 2 after a message on standard error (the lines of the complete events
// are out by then).
int run_replay(const std::string &path, std::FILE *out, const Options &options);

}  // namespace tw
