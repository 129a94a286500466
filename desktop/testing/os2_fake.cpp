/*
 * Replaces the system calls with versions that log a line of text and return results scripted by a
 * test. Everything passes through one shared state: a test calls reset, sets up what layer
 * returns, runs the code and reads the log and captured values back. The Presentation Manager
 * functions are reached as in real use, through DosLoadModule and then DosQueryProcAddr, which
 * hands out pointers to local functions. The logged text is also the key under which a failure is
 * scripted, so changing a line's wording breaks the tests that name it.
 */
#include "desktop/testing/os2_fake.h"

#include <cstring>
#include <memory>

namespace fake {
namespace {

Layer state;
// Owns the latest block from DosAllocSharedMem. DosFreeMem does not release it; the next
// allocation or reset does.
std::unique_ptr<char[]> allocated;

// Fixed numbers, so opening a name twice gives the same handle and handle_name can turn it back
// into the name.
const std::map<std::string, ULONG> kHandles = {
    {"CLIPSYN", 1}, {"CLIPGET", 2}, {"CLIPPUT", 3}, {"CLIPEND", 4}};

// "\SEM32\QUILLET\CLIPEND" gives "CLIPEND"; a name without a backslash is returned whole.
std::string last_part(PCSZ name) {
  std::string s = name != nullptr ? name : "(null)";
  std::size_t at = s.rfind('\\');
  return at == std::string::npos ? s : s.substr(at + 1);
}

// A handle outside the table, such as the 0 left by a failed open, is logged as "handle0".
std::string handle_name(ULONG h) {
  for (const auto &[name, value] : kHandles)
    if (value == h) return name;
  return "handle" + std::to_string(h);
}

// The line is logged even when the call is to fail. A line in fail returns its error on each call,
// unless fail_times limits it: with a count of 2, two calls fail and the third returns ok. That
// value is the caller's default and may itself be an error.
APIRET record(const std::string &line, APIRET ok = NO_ERROR) {
  state.calls.push_back(line);
  auto it = state.fail.find(line);
  if (it == state.fail.end()) return ok;
  auto times = state.fail_times.find(line);
  if (times != state.fail_times.end() && times->second-- <= 0) return ok;
  return it->second;
}

// A name outside kHandles still returns NO_ERROR unless a failure is scripted, but its handle is
// 0.
APIRET open(const std::string &call, PCSZ name, ULONG *h) {
  std::string part = last_part(name);
  APIRET rc = record(call + " " + part);
  auto it = kHandles.find(part);
  *h = rc == NO_ERROR && it != kHandles.end() ? it->second : 0;
  return rc;
}

// The result of record is dropped, so a failure is simulated by setting the anchor to 0, not
// through fail. The queue and the switch handle work the same way.
HAB initialize(ULONG flags) {
  record("WinInitialize " + std::to_string(flags));
  return state.anchor;
}
ULONG terminate(HAB hab) { return record("WinTerminate " + std::to_string(hab)); }
HMQ create_queue(HAB hab, ULONG size) {
  record("WinCreateMsgQueue " + std::to_string(hab) + " " + std::to_string(size));
  return state.queue;
}
// Stands behind ordinals 726 and 841, which are looked up but not meant to be called; a call would
// show in the log.
void never_called() { record("unnamed entry called"); }
ULONG set_window_text(HWND hwnd, PCSZ text) {
  state.window_titles.push_back(text);
  return record("WinSetWindowText " + std::to_string(hwnd));
}
ULONG change_switch_entry(HSWITCH sw, SWCNTRL *entry) {
  state.switch_titles.push_back(entry->szSwtitle);
  // Keeps the whole field, including the bytes after the terminator, so that a test can check the
  // padding.
  state.switch_title_bytes.emplace_back(entry->szSwtitle,
                                        entry->szSwtitle + sizeof entry->szSwtitle);
  return record("WinChangeSwitchEntry " + std::to_string(sw));
}
// The entry is filled in even when an error is returned.
ULONG query_switch_entry(HSWITCH sw, SWCNTRL *entry) {
  std::memset(entry, 0, sizeof *entry);
  entry->hwnd = state.frame;
  return record("WinQuerySwitchEntry " + std::to_string(sw), state.query_entry_result);
}
HSWITCH query_switch_handle(HWND hwnd, PID pid) {
  record("WinQuerySwitchHandle " + std::to_string(hwnd) + " " + std::to_string(pid));
  return state.switch_handle;
}

PFN entry_for(const std::string &module, ULONG ordinal) {
  static const std::map<std::pair<std::string, ULONG>, PFN> entries = {
      {{"PMWIN", 763}, reinterpret_cast<PFN>(&initialize)},
      {{"PMWIN", 888}, reinterpret_cast<PFN>(&terminate)},
      {{"PMWIN", 716}, reinterpret_cast<PFN>(&create_queue)},
      {{"PMWIN", 726}, reinterpret_cast<PFN>(&never_called)},
      {{"PMWIN", 841}, reinterpret_cast<PFN>(&never_called)},
      {{"PMWIN", 877}, reinterpret_cast<PFN>(&set_window_text)},
      {{"PMSHAPI", 123}, reinterpret_cast<PFN>(&change_switch_entry)},
      {{"PMSHAPI", 124}, reinterpret_cast<PFN>(&query_switch_entry)},
      {{"PMSHAPI", 125}, reinterpret_cast<PFN>(&query_switch_handle)},
  };
  auto it = entries.find({module, ordinal});
  return it == entries.end() ? nullptr : it->second;
}

// These numbers must match the ones DosLoadModule hands out.
const char *module_name(HMODULE m) { return m == 100 ? "PMWIN" : m == 101 ? "PMSHAPI" : "?"; }

}  // namespace

Layer &layer() { return state; }

// Assigns in place, so a reference obtained from layer stays valid and sees the fresh state.
void reset() {
  state = Layer{};
  state.modules = {"PMWIN", "PMSHAPI"};
  allocated.reset();
}

}  // namespace fake

using fake::record;
using fake::state;

extern "C" APIRET DosLoadModule(PSZ, ULONG len, PCSZ name, HMODULE *module) {
  std::string n = name;
  state.load_buffers.push_back(len);
  *module = 0;
  // A module taken out of the set is not found, unless fail scripts another error for the same
  // line.
  if (!state.modules.count(n)) return record("DosLoadModule " + n, ERROR_FILE_NOT_FOUND);
  APIRET rc = record("DosLoadModule " + n);
  if (rc == NO_ERROR) *module = n == "PMWIN" ? 100 : 101;
  return rc;
}

extern "C" APIRET DosQueryProcAddr(HMODULE module, ULONG ordinal, PCSZ, PFN *entry) {
  std::string m = fake::module_name(module);
  std::string line = "DosQueryProcAddr " + m + " " + std::to_string(ordinal);
  *entry = nullptr;
  if (state.missing_ordinals.count({m, ordinal})) return record(line, ERROR_PROC_NOT_FOUND);
  APIRET rc = record(line);
  if (rc == NO_ERROR) *entry = fake::entry_for(m, ordinal);
  return rc;
}

// Points into the state, so a test can see what pm_attach writes to the block.
extern "C" APIRET DosGetInfoBlocks(TIB **tib, PIB **pib) {
  if (tib != nullptr) *tib = nullptr;
  *pib = &state.pib;
  return record("DosGetInfoBlocks");
}

extern "C" APIRET DosOpenMutexSem(PCSZ name, HMTX *h) {
  return fake::open("DosOpenMutexSem", name, h);
}
// Logged as signed, so a timeout of 0xFFFFFFFF reads as -1.
extern "C" APIRET DosRequestMutexSem(HMTX h, ULONG timeout) {
  return record("DosRequestMutexSem " + fake::handle_name(h) + " " +
                std::to_string(static_cast<int32_t>(timeout)));
}
extern "C" APIRET DosReleaseMutexSem(HMTX h) {
  return record("DosReleaseMutexSem " + fake::handle_name(h));
}
extern "C" APIRET DosCloseMutexSem(HMTX h) {
  return record("DosCloseMutexSem " + fake::handle_name(h));
}
extern "C" APIRET DosOpenEventSem(PCSZ name, HEV *h) {
  return fake::open("DosOpenEventSem", name, h);
}
extern "C" APIRET DosResetEventSem(HEV h, ULONG *count) {
  if (count != nullptr) *count = 0;
  return record("DosResetEventSem " + fake::handle_name(h));
}
extern "C" APIRET DosPostEventSem(HEV h) {
  return record("DosPostEventSem " + fake::handle_name(h));
}
// Returns at once whatever the timeout, so an expired wait has to be scripted through fail.
extern "C" APIRET DosWaitEventSem(HEV h, ULONG timeout) {
  return record("DosWaitEventSem " + fake::handle_name(h) + " " +
                std::to_string(static_cast<int32_t>(timeout)));
}
extern "C" APIRET DosCloseEventSem(HEV h) {
  return record("DosCloseEventSem " + fake::handle_name(h));
}

extern "C" APIRET DosAllocSharedMem(PVOID *base, PCSZ name, ULONG size, ULONG flags) {
  APIRET rc = record("DosAllocSharedMem " + fake::last_part(name) + " " + std::to_string(size) +
                     " " + std::to_string(flags));
  *base = nullptr;
  if (rc != NO_ERROR) return rc;
  state.alloc_size = size;
  state.alloc_flags = flags;
  fake::allocated.reset(new char[size]);
  *base = fake::allocated.get();
  return NO_ERROR;
}

// Hands out the state's own block, not a copy, so writes through the pointer change it.
extern "C" APIRET DosGetNamedSharedMem(PVOID *base, PCSZ name, ULONG flags) {
  APIRET rc = record("DosGetNamedSharedMem " + fake::last_part(name) + " " + std::to_string(flags),
                     state.has_block ? NO_ERROR : ERROR_FILE_NOT_FOUND);
  *base = rc == NO_ERROR ? state.block.data() : nullptr;
  return rc;
}

extern "C" APIRET DosQueryMem(PVOID base, ULONG *size, ULONG *flags) {
  *flags = PAG_READ | PAG_WRITE | PAG_COMMIT;
  if (base == state.block.data())
    *size = static_cast<ULONG>(state.block.size());
  else
    *size = state.alloc_size;
  return record("DosQueryMem");
}

extern "C" APIRET DosFreeMem(PVOID base) {
  // Captures what was written to the block before it is given up, even when the call is scripted
  // to fail.
  if (base != nullptr && base == fake::allocated.get())
    state.put_block.assign(fake::allocated.get(), fake::allocated.get() + state.alloc_size);
  return record("DosFreeMem");
}

extern "C" APIRET DosBeep(ULONG frequency, ULONG duration) {
  return record("DosBeep " + std::to_string(frequency) + " " + std::to_string(duration));
}
extern "C" APIRET DosSetDefaultDisk(ULONG drive) {
  return record("DosSetDefaultDisk " + std::to_string(drive));
}
// Both places are filled before any scripted failure is returned.
extern "C" APIRET DosQueryCurrentDisk(ULONG *drive, ULONG *map) {
  *drive = state.disk;
  *map = state.disk_map;
  return record("DosQueryCurrentDisk");
}
extern "C" APIRET DosStartSession(const STARTDATA *data, ULONG *session, PID *pid) {
  // A shallow copy: pointers such as ObjectBuffer lead to the caller's locals and must not be
  // followed after the call. The name is therefore kept as a string of its own.
  state.start = *data;
  state.start_name = data->PgmName != nullptr ? data->PgmName : "";
  std::string line = "DosStartSession";
  if (session == nullptr || pid == nullptr) line += " without places";
  return record(line);
}
