// Lean output's state: one object, one reset.
#include "video/lean/lean_internal.h"
#include "video/lean/lean_seam.h"

namespace tw::lean {

State state;

void reset() { state = State{}; }

}  // namespace tw::lean
