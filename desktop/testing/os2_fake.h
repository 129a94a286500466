// A fake of the OS/2-shaped layer for the desktop units' tests: it records
// every call in order and lets a test choose each call's result.
#ifndef TELLWICK_DESKTOP_TESTING_OS2_FAKE_H
#define TELLWICK_DESKTOP_TESTING_OS2_FAKE_H

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "desktop/os2/os2.h"

namespace fake {

struct Layer {
  // "DosPostEventSem CLIPGET", "WinInitialize 0", ... in call order.
  std::vector<std::string> calls;
  // A call whose log line is a key here returns that code.
  std::map<std::string, APIRET> fail;
  // When a key is here too, the failure above happens only that many times.
  std::map<std::string, int> fail_times;

  std::set<std::string> modules;                             // loadable
  std::vector<ULONG> load_buffers;                           // failname sizes given
  std::set<std::pair<std::string, ULONG>> missing_ordinals;  // (module, ordinal)
  PIB pib{4242, 2};
  HAB anchor = 5;
  HMQ queue = 6;
  HSWITCH switch_handle = 7;
  ULONG query_entry_result = 0;
  HWND frame = 77;
  std::vector<std::string> window_titles;
  std::vector<std::string> switch_titles;
  std::vector<std::vector<char>> switch_title_bytes;  // all 64 bytes each time

  bool has_block = true;
  std::vector<char> block;      // what DosGetNamedSharedMem maps
  std::vector<char> put_block;  // a put's block as it was at DosFreeMem
  ULONG alloc_size = 0;
  ULONG alloc_flags = 0;

  ULONG disk = 3;
  ULONG disk_map = 0x4;
  STARTDATA start{};
  std::string start_name;
};

Layer &layer();
void reset();

}  // namespace fake

#endif
