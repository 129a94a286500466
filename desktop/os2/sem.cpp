// Mutex and event semaphores in named shared memory. A mutex is the layer's
// own lock with a nesting count, so that an owner that dies hands it on to
// the next requester. An event is a counter guarded by such a lock; waiters
// sleep on a futex over the post sequence, so that every post releases every
// waiter even when the event is reset straight away. Waits look at the
// semaphore every slice: one whose creator closed it or ended is gone, and
// its waiters leave with ERROR_SEM_NOT_FOUND. Clients only open
// semaphores; the clipboard server creates them (desktop/clipd/os2_server.cpp).
#include "desktop/os2/sem.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "desktop/os2/objects.h"
#include "desktop/os2/os2.h"

namespace {

using os2::EventObject;
using os2::Guard;
using os2::Kind;
using os2::kPosters;
using os2::MutexObject;

static_assert(std::atomic<uint32_t>::is_always_lock_free);

struct Slot {
  bool used = false;
  Kind kind = Kind::mutex;
  uint32_t generation = 0;
  bool creator = false;
  void *map = nullptr;
  std::size_t size = 0;
  std::string path;
};

std::mutex table_lock;
std::vector<Slot> slots;

constexpr ULONG kSlotBits = 12;
constexpr std::size_t kMaxSlots = (1u << kSlotBits) - 1;

APIRET close(ULONG handle, Kind kind) {
  Slot s;
  {
    std::lock_guard<std::mutex> g(table_lock);
    std::size_t i = (handle & kMaxSlots);
    if (i == 0 || i > slots.size()) return ERROR_INVALID_HANDLE;
    Slot &slot = slots[i - 1];
    if (!slot.used || slot.kind != kind || slot.generation != handle >> kSlotBits)
      return ERROR_INVALID_HANDLE;
    s = slot;
    slot.used = false;
    slot.map = nullptr;
    slot.path.clear();
  }
  // Only the server creates semaphores, but its handles close through the
  // same calls as every client's.
  if (s.creator) {
    // Its waiters everywhere wake up, find it closed and leave.
    auto *head = static_cast<os2::Head *>(s.map);
    head->ready.store(os2::kClosed, std::memory_order_release);
    if (kind == Kind::mutex)
      os2::wake_all(&static_cast<MutexObject *>(s.map)->lock);
    else
      os2::wake_on(&static_cast<EventObject *>(s.map)->sequence);
    os2::unlink_if_same(s.path, head);
  }
  os2::unmap(s.map, s.size);
  return NO_ERROR;
}

APIRET open_sem(PCSZ name, Kind kind, std::size_t size, ULONG *handle) {
  if (handle == nullptr) return ERROR_INVALID_PARAMETER;
  *handle = 0;
  auto posix = os2::posix_name(name, os2::kSemPrefix);
  if (!posix) return ERROR_INVALID_NAME;
  auto path = os2::object_path(*posix);
  if (!path) return ERROR_SEM_NOT_FOUND;
  std::size_t mapped = 0;
  void *map = os2::open(*path, kind, size, &mapped);
  if (map == nullptr) return ERROR_SEM_NOT_FOUND;
  // A semaphore lives as long as its creator: one left by a server that
  // died is gone, as it would be on OS/2.
  if (!os2::alive(static_cast<os2::Head *>(map)->creator)) {
    os2::unmap(map, mapped);
    return ERROR_SEM_NOT_FOUND;
  }
  *handle = os2::add_handle(kind, false, map, mapped, *path);
  if (*handle == 0) {
    os2::unmap(map, mapped);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  return NO_ERROR;
}

// The limit of a wait of `timeout` ms; null for none.
const timespec *limit_of(ULONG timeout, timespec *end) {
  if (timeout == SEM_INDEFINITE_WAIT) return nullptr;
  *end = os2::deadline_in(timeout);
  return end;
}

}  // namespace

ULONG os2::add_handle(Kind kind, bool creator, void *map, std::size_t size, std::string path) {
  std::lock_guard<std::mutex> g(table_lock);
  std::size_t i = 0;
  while (i < slots.size() && slots[i].used) ++i;
  if (i == slots.size()) {
    if (slots.size() == kMaxSlots) return 0;
    slots.emplace_back();
  }
  Slot &s = slots[i];
  s.used = true;
  s.kind = kind;
  s.generation = (s.generation + 1) & 0xFFFFF;
  s.creator = creator;
  s.map = map;
  s.size = size;
  s.path = std::move(path);
  return (s.generation << kSlotBits) | static_cast<ULONG>(i + 1);
}

void *os2::mapped(ULONG handle, Kind kind) {
  std::lock_guard<std::mutex> g(table_lock);
  std::size_t i = (handle & kMaxSlots);
  if (i == 0 || i > slots.size()) return nullptr;
  const Slot &s = slots[i - 1];
  if (!s.used || s.kind != kind || s.generation != handle >> kSlotBits) return nullptr;
  return s.map;
}

extern "C" APIRET DosOpenMutexSem(PCSZ name, HMTX *mutex) {
  return open_sem(name, Kind::mutex, sizeof(MutexObject), mutex);
}

extern "C" APIRET DosRequestMutexSem(HMTX mutex, ULONG timeout) {
  auto *m = static_cast<MutexObject *>(os2::mapped(mutex, Kind::mutex));
  if (m == nullptr) return ERROR_INVALID_HANDLE;
  if (!os2::usable(&m->head, Kind::mutex)) return ERROR_SEM_NOT_FOUND;
  if (os2::holds(&m->lock)) {
    if (m->lock.depth < UINT32_MAX) ++m->lock.depth;
    return NO_ERROR;
  }
  timespec end;
  switch (os2::lock(&m->lock, limit_of(timeout, &end), &m->head, Kind::mutex)) {
    case os2::Locked::yes: return NO_ERROR;
    case os2::Locked::owner_died: return ERROR_SEM_OWNER_DIED;
    case os2::Locked::timeout: return ERROR_TIMEOUT;
    case os2::Locked::gone: break;
  }
  return ERROR_SEM_NOT_FOUND;
}

extern "C" APIRET DosReleaseMutexSem(HMTX mutex) {
  auto *m = static_cast<MutexObject *>(os2::mapped(mutex, Kind::mutex));
  if (m == nullptr) return ERROR_INVALID_HANDLE;
  if (!os2::holds(&m->lock)) return ERROR_NOT_OWNER;
  if (m->lock.depth > 1) {
    --m->lock.depth;
    return NO_ERROR;
  }
  os2::unlock(&m->lock);
  return NO_ERROR;
}

extern "C" APIRET DosCloseMutexSem(HMTX mutex) { return close(mutex, Kind::mutex); }

extern "C" APIRET DosOpenEventSem(PCSZ name, HEV *event) {
  return open_sem(name, Kind::event, sizeof(EventObject), event);
}

extern "C" APIRET DosResetEventSem(HEV event, ULONG *count) {
  auto *e = static_cast<EventObject *>(os2::mapped(event, Kind::event));
  if (e == nullptr) return ERROR_INVALID_HANDLE;
  ULONG was;
  {
    Guard g(&e->lock);
    was = e->count;
    e->count = 0;
  }
  if (count != nullptr) *count = was;
  return was == 0 ? ERROR_ALREADY_RESET : NO_ERROR;
}

extern "C" APIRET DosPostEventSem(HEV event) {
  auto *e = static_cast<EventObject *>(os2::mapped(event, Kind::event));
  if (e == nullptr) return ERROR_INVALID_HANDLE;
  bool already;
  {
    Guard g(&e->lock);
    already = e->count > 0;
    if (e->count < UINT32_MAX) ++e->count;
    // The poster first: an end between the two lines leaves no post that
    // names the wrong process.
    e->posters[(e->posts + 1) % kPosters] = os2::self();
    ++e->posts;
    e->sequence.fetch_add(1, std::memory_order_release);
  }
  os2::wake_on(&e->sequence);
  return already ? ERROR_ALREADY_POSTED : NO_ERROR;
}

extern "C" APIRET DosWaitEventSem(HEV event, ULONG timeout) {
  auto *e = static_cast<EventObject *>(os2::mapped(event, Kind::event));
  if (e == nullptr) return ERROR_INVALID_HANDLE;
  uint32_t start;
  {
    Guard g(&e->lock);
    if (e->count > 0) return NO_ERROR;
    start = e->sequence.load(std::memory_order_acquire);
  }
  timespec end;
  const timespec *limit = limit_of(timeout, &end);
  for (;;) {
    // A post first: an answer that came before the end still counts.
    if (e->sequence.load(std::memory_order_acquire) != start) return NO_ERROR;
    if (!os2::usable(&e->head, Kind::event)) return ERROR_SEM_NOT_FOUND;
    if (limit != nullptr && os2::passed(*limit)) return ERROR_TIMEOUT;
    if (!os2::sleep_on(&e->sequence, start, limit)) return ERROR_SEM_NOT_FOUND;
  }
}

extern "C" APIRET DosCloseEventSem(HEV event) { return close(event, Kind::event); }
