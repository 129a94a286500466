// Modules and process information. Linux has no Presentation Manager and no
// OS/2 modules, so loads fail the way they fail on a system that lacks the
// module, and the caller's optional features stay off.
#include "desktop/os2/os2.h"

#include <unistd.h>

#include <cstring>

extern "C" APIRET DosLoadModule(PSZ failname, ULONG len, PCSZ name, HMODULE *module) {
  if (module != nullptr) *module = 0;
  if (name == nullptr || module == nullptr) return ERROR_INVALID_PARAMETER;
  if (failname != nullptr && len > 0) {
    std::size_t n = std::strlen(name);
    if (n > len - 1) n = len - 1;
    std::memcpy(failname, name, n);
    failname[n] = '\0';
  }
  return ERROR_FILE_NOT_FOUND;
}

extern "C" APIRET DosQueryProcAddr(HMODULE, ULONG, PCSZ, PFN *entry) {
  if (entry != nullptr) *entry = nullptr;
  return ERROR_INVALID_HANDLE;
}

extern "C" APIRET DosGetInfoBlocks(TIB **tib, PIB **pib) {
  // A text program in a terminal window: process type 2. The pid is fresh on
  // every call so that a forked child sees its own.
  static PIB block{0, 2};
  block.pib_ulpid = static_cast<ULONG>(getpid());
  if (tib != nullptr) *tib = nullptr;
  if (pib != nullptr) *pib = &block;
  return NO_ERROR;
}
