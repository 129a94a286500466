// The semaphore objects as they lie in their files, and this process's
// handles to them: shared by the semaphore calls that every client makes and
// the creating side that only the clipboard server has.
#ifndef TELLWICK_DESKTOP_OS2_SEM_H
#define TELLWICK_DESKTOP_OS2_SEM_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "desktop/os2/objects.h"
#include "desktop/os2/os2.h"

namespace os2 {

// The posters of an event's latest posts are kept.
constexpr std::size_t kPosters = 64;

struct MutexObject {
  Head head;
  Lock lock;
};

struct EventObject {
  Head head;
  Lock lock;
  std::atomic<uint32_t> sequence;  // futex word: changes with every post
  uint32_t count;                  // posts since the last reset
  uint64_t posts;                  // posts since creation
  ProcessId posters[kPosters];     // post n made by posters[n % kPosters]
};

// A new handle to the semaphore mapped at `map`; 0 when the table is full.
// Closing a creator's handle takes the name with it.
ULONG add_handle(Kind kind, bool creator, void *map, std::size_t size, std::string path);
// The mapping behind an open handle of `kind`, or null; it stays mapped
// while the handle is open.
void *mapped(ULONG handle, Kind kind);

}  // namespace os2

#endif
