// The code page switch at the terminal's interface; the tables and the
// switch's state live with the code page tables, which the clipboard client
// shares.
#include <cerrno>

#include "codepage/codepage_seam.h"
#include "term/term.h"

int term_set_codepage(const char *name) {
  if (tw::codepage::switch_to(name) != 0) {
    errno = EINVAL;
    return -1;
  }
  return 0;
}

const char *term_codepage(void) {
  const tw::codepage::Tables *tables = tw::codepage::active();
  return tables ? tables->name().c_str() : nullptr;
}
