// What input/ offers the other folders beyond term.h (not installed): the
// decoder core and its driver (offline modes, fuzzers, benchmarks), the key
// forms and their explanation (the inspector's --bytes), the key reader's
// last key, whether answers show (--bytes), the byte reader's tap and clock
// (recordings), and the
// readers' reset (the terminal layer's test guard).
#ifndef TELLWICK_INPUT_INPUT_SEAM_H
#define TELLWICK_INPUT_INPUT_SEAM_H

#include "input/decoder_internal.h"
#include "input/feed_internal.h"
#include "input/key_forms_internal.h"
#include "input/probe_internal.h"
#include "input/reader_internal.h"
#include "input/state_internal.h"

#endif
