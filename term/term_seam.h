// What term/ offers the other folders beyond term.h (not installed): the
// output stream, its flush and the session's safe point and signal pipe
// (the refresh, the readers, benchmarks), the session's signal characters
// and window size (the key reader).
#ifndef TELLWICK_TERM_TERM_SEAM_H
#define TELLWICK_TERM_TERM_SEAM_H

#include "term/session_internal.h"
#include "term/term_internal.h"

#endif
