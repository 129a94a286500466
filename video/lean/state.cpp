// Lean output's state: one object, one reset.
#include "video/lean/lean_internal.h"
#include "video/lean/lean_seam.h"

namespace tw::lean {

State state;

void reset() { state = State{}; }

void forget() { state.left.valid = false; }

const char *region_reset() { return state.caps.region_reset.c_str(); }

}  // namespace tw::lean
