// Presentation Manager access: load PMWIN and PMSHAPI at run time, attach the
// process to the Presentation Manager and set the window title.
#include "desktop/desktop.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "desktop/os2/os2.h"

// Nonzero means different things as start-up proceeds: pm_load sets it once the entry points are
// found, and pm_attach clears it and sets it again only when the window and switch entry are
// known. pm_set_title relies on the second meaning.
int pm_available = 0;

namespace {

using WinInitializeFn = HAB (*)(ULONG);
using WinTerminateFn = ULONG (*)(HAB);
using WinCreateMsgQueueFn = HMQ (*)(HAB, ULONG);
using WinSetWindowTextFn = ULONG (*)(HWND, PCSZ);
using WinChangeSwitchEntryFn = ULONG (*)(HSWITCH, SWCNTRL *);
using WinQuerySwitchEntryFn = ULONG (*)(HSWITCH, SWCNTRL *);
using WinQuerySwitchHandleFn = HSWITCH (*)(HWND, PID);

constexpr std::size_t kTitleBuffer = 8192;
constexpr std::size_t kTitleMax = MAXNAMEL;
constexpr std::size_t kFailName = 512;

// Filled by ordinal and kept untyped. The two unused entries still have to resolve, or pm_load
// reports no Presentation Manager.
struct Entries {
  PFN initialize = nullptr;
  PFN terminate = nullptr;
  PFN create_queue = nullptr;
  PFN unused_726 = nullptr;
  PFN unused_841 = nullptr;
  PFN set_window_text = nullptr;
  PFN change_switch_entry = nullptr;
  PFN query_switch_entry = nullptr;
  PFN query_switch_handle = nullptr;
};

Entries entries;
HAB anchor = 0;
HMQ queue = 0;
HSWITCH switch_handle = 0;
SWCNTRL switch_entry{};
HWND frame = 0;

// The cast is unchecked, so Fn must match the function behind the ordinal stored in that field.
template <typename Fn>
Fn entry(PFN pfn) {
  return reinterpret_cast<Fn>(pfn);
}

}  // namespace

extern "C" void pm_load(void) {
  pm_available = 0;
  char failed[kFailName];
  HMODULE pmwin = 0;
  if (DosLoadModule(failed, sizeof failed, "PMWIN", &pmwin) != NO_ERROR) return;
  // All lookups run before any result is tested.
  APIRET rc[6] = {
      DosQueryProcAddr(pmwin, 763, nullptr, &entries.initialize),
      DosQueryProcAddr(pmwin, 888, nullptr, &entries.terminate),
      DosQueryProcAddr(pmwin, 716, nullptr, &entries.create_queue),
      DosQueryProcAddr(pmwin, 726, nullptr, &entries.unused_726),
      DosQueryProcAddr(pmwin, 841, nullptr, &entries.unused_841),
      DosQueryProcAddr(pmwin, 877, nullptr, &entries.set_window_text),
  };
  // Returning here can leave some entries filled; pm_available stays 0, and that is what keeps
  // callers away from them.
  for (APIRET r : rc)
    if (r != NO_ERROR) return;
  HMODULE pmshapi = 0;
  if (DosLoadModule(failed, sizeof failed, "PMSHAPI", &pmshapi) != NO_ERROR) return;
  APIRET shapi[3] = {
      DosQueryProcAddr(pmshapi, 123, nullptr, &entries.change_switch_entry),
      DosQueryProcAddr(pmshapi, 124, nullptr, &entries.query_switch_entry),
      DosQueryProcAddr(pmshapi, 125, nullptr, &entries.query_switch_handle),
  };
  for (APIRET r : shapi)
    if (r != NO_ERROR) return;
  pm_available = 1;
}

extern "C" void pm_attach(void) {
  pm_load();
  if (!pm_available) return;
  // Cleared until attaching is complete, so that each early return below leaves pm_set_title doing
  // nothing.
  pm_available = 0;
  TIB *tib = nullptr;
  PIB *pib = nullptr;
  if (DosGetInfoBlocks(&tib, &pib) != NO_ERROR || pib == nullptr) return;
  // The process type has to be changed before WinInitialize is called.
  pib->pib_ultype = 3;
  anchor = entry<WinInitializeFn>(entries.initialize)(0);
  if (anchor == 0) return;
  queue = entry<WinCreateMsgQueueFn>(entries.create_queue)(anchor, 0);
  if (queue == 0) {
    (void)entry<WinTerminateFn>(entries.terminate)(anchor);
    return;
  }
  switch_handle = entry<WinQuerySwitchHandleFn>(entries.query_switch_handle)(0, pib->pib_ulpid);
  if (switch_handle == 0) return;
  // Here nonzero means failure, while for the anchor, queue and switch handle above it is zero.
  if (entry<WinQuerySwitchEntryFn>(entries.query_switch_entry)(switch_handle, &switch_entry) != 0)
    return;
  // The whole entry is kept as well, because pm_set_title replaces only its title and hands the
  // rest back unchanged.
  frame = switch_entry.hwnd;
  pm_available = 1;
}

extern "C" void pm_set_title(const char *format, ...) {
  if (!pm_available || format == nullptr) return;
  // One static buffer serves all calls, so calls must not overlap.
  static char text[kTitleBuffer];
  va_list args;
  va_start(args, format);
  // Bounded: a title longer than the buffer is cut, never written past it.
  (void)std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // Cuts the text to kTitleMax bytes, so the window and the switch list show the same title.
  text[kTitleMax] = '\0';
  (void)entry<WinSetWindowTextFn>(entries.set_window_text)(frame, text);
  // strncpy fills the rest of the field with zeros, so nothing of a longer earlier title remains.
  // A text of exactly kTitleMax bytes gets no terminator from it, hence the explicit one.
  std::strncpy(switch_entry.szSwtitle, text, kTitleMax);
  switch_entry.szSwtitle[kTitleMax] = '\0';
  (void)entry<WinChangeSwitchEntryFn>(entries.change_switch_entry)(switch_handle, &switch_entry);
}
