// Mutex and event semaphores in named shared memory. A mutex is a robust,
// process-shared, recursive pthread mutex, so that an owner that dies hands
// it on to the next requester. An event is a counter guarded by a robust
// lock; waiters sleep on a futex over the post sequence, so that every post
// releases every waiter even when the event is reset straight away.
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <mutex>
#include <vector>

#include "desktop/os2/objects.h"
#include "desktop/os2/os2.h"
#include "desktop/os2/os2_internal.h"

namespace {

using os2::Guard;
using os2::Kind;

constexpr std::size_t kPosters = 64;

struct MutexObject {
  os2::Head head;
  pthread_mutex_t mutex;
};

struct EventObject {
  os2::Head head;
  pthread_mutex_t lock;
  std::atomic<uint32_t> sequence;  // futex word: changes with every post
  uint32_t count;                  // posts since the last reset
  uint64_t posts;                  // posts since creation
  int32_t posters[kPosters];
};

static_assert(std::atomic<uint32_t>::is_always_lock_free);

struct Slot {
  bool used = false;
  Kind kind = Kind::mutex;
  uint32_t generation = 0;
  bool creator = false;
  void *map = nullptr;
  std::size_t size = 0;
  std::string posix;
};

std::mutex table_lock;
std::vector<Slot> slots;

constexpr ULONG kSlotBits = 12;
constexpr std::size_t kMaxSlots = (1u << kSlotBits) - 1;

ULONG add(Kind kind, bool creator, void *map, std::size_t size, std::string posix) {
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
  s.posix = std::move(posix);
  return (s.generation << kSlotBits) | static_cast<ULONG>(i + 1);
}

// Looks a handle up; the object stays mapped while the handle is open.
void *find(ULONG handle, Kind kind) {
  std::lock_guard<std::mutex> g(table_lock);
  std::size_t i = (handle & kMaxSlots);
  if (i == 0 || i > slots.size()) return nullptr;
  const Slot &s = slots[i - 1];
  if (!s.used || s.kind != kind || s.generation != handle >> kSlotBits) return nullptr;
  return s.map;
}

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
    slot.posix.clear();
  }
  if (s.creator) os2::unlink_if_same(s.posix, static_cast<os2::Head *>(s.map));
  munmap(s.map, s.size);
  return NO_ERROR;
}

template <typename Object>
APIRET create(PCSZ name, Kind kind, ULONG *handle, Object **out) {
  if (handle == nullptr) return ERROR_INVALID_PARAMETER;
  *handle = 0;
  auto posix = os2::posix_name(name, os2::kSemPrefix);
  if (!posix) return ERROR_INVALID_NAME;
  void *map = os2::create(*posix, sizeof(Object));
  if (map == nullptr) return errno == EEXIST ? ERROR_DUPLICATE_NAME : ERROR_NOT_ENOUGH_MEMORY;
  *out = static_cast<Object *>(map);
  *handle = add(kind, true, map, sizeof(Object), *posix);
  if (*handle == 0) {
    shm_unlink(posix->c_str());
    munmap(map, sizeof(Object));
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  return NO_ERROR;
}

APIRET open_sem(PCSZ name, Kind kind, std::size_t size, ULONG *handle) {
  if (handle == nullptr) return ERROR_INVALID_PARAMETER;
  *handle = 0;
  auto posix = os2::posix_name(name, os2::kSemPrefix);
  if (!posix) return ERROR_INVALID_NAME;
  std::size_t mapped = 0;
  void *map = os2::open(*posix, kind, size, &mapped);
  if (map == nullptr) return ERROR_SEM_NOT_FOUND;
  // A semaphore lives as long as its creator: one left by a server that
  // died is gone, as it would be on OS/2.
  if (!os2::alive(static_cast<os2::Head *>(map)->creator)) {
    munmap(map, mapped);
    return ERROR_SEM_NOT_FOUND;
  }
  *handle = add(kind, false, map, mapped, *posix);
  if (*handle == 0) {
    munmap(map, mapped);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  return NO_ERROR;
}

// Absolute CLOCK_MONOTONIC time `ms` from now.
timespec deadline(ULONG ms) {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  t.tv_sec += ms / 1000;
  t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (t.tv_nsec >= 1000000000L) {
    t.tv_sec += 1;
    t.tv_nsec -= 1000000000L;
  }
  return t;
}

// Time left until `end`, or false when it has passed.
bool remaining(const timespec &end, timespec *left) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  left->tv_sec = end.tv_sec - now.tv_sec;
  left->tv_nsec = end.tv_nsec - now.tv_nsec;
  if (left->tv_nsec < 0) {
    left->tv_sec -= 1;
    left->tv_nsec += 1000000000L;
  }
  return left->tv_sec >= 0;
}

}  // namespace

extern "C" APIRET DosCreateMutexSem(PCSZ name, HMTX *mutex, ULONG, ULONG owned) {
  MutexObject *m = nullptr;
  APIRET rc = create(name, Kind::mutex, mutex, &m);
  if (rc != NO_ERROR) return rc;
  os2::init_lock(&m->mutex, true);
  if (owned) os2::lock(&m->mutex);
  os2::publish(&m->head, Kind::mutex);
  return NO_ERROR;
}

extern "C" APIRET DosOpenMutexSem(PCSZ name, HMTX *mutex) {
  return open_sem(name, Kind::mutex, sizeof(MutexObject), mutex);
}

extern "C" APIRET DosRequestMutexSem(HMTX mutex, ULONG timeout) {
  auto *m = static_cast<MutexObject *>(find(mutex, Kind::mutex));
  if (m == nullptr) return ERROR_INVALID_HANDLE;
  int rc;
  if (timeout == SEM_INDEFINITE_WAIT) {
    rc = pthread_mutex_lock(&m->mutex);
  } else if (timeout == SEM_IMMEDIATE_RETURN) {
    rc = pthread_mutex_trylock(&m->mutex);
  } else {
    timespec end = deadline(timeout);
    rc = pthread_mutex_clocklock(&m->mutex, CLOCK_MONOTONIC, &end);
    if (rc == EINVAL) {
      // Kernels without monotonic lock deadlines for such mutexes.
      timespec now;
      clock_gettime(CLOCK_REALTIME, &now);
      timespec left{};
      (void)remaining(end, &left);
      now.tv_sec += left.tv_sec;
      now.tv_nsec += left.tv_nsec;
      if (now.tv_nsec >= 1000000000L) {
        now.tv_sec += 1;
        now.tv_nsec -= 1000000000L;
      }
      rc = pthread_mutex_timedlock(&m->mutex, &now);
    }
  }
  switch (rc) {
    case 0:
      return NO_ERROR;
    case EOWNERDEAD:
      pthread_mutex_consistent(&m->mutex);
      return ERROR_SEM_OWNER_DIED;
    case EBUSY:
    case ETIMEDOUT:
      return ERROR_TIMEOUT;
    default:
      return ERROR_INVALID_HANDLE;
  }
}

extern "C" APIRET DosReleaseMutexSem(HMTX mutex) {
  auto *m = static_cast<MutexObject *>(find(mutex, Kind::mutex));
  if (m == nullptr) return ERROR_INVALID_HANDLE;
  return pthread_mutex_unlock(&m->mutex) == 0 ? NO_ERROR : ERROR_NOT_OWNER;
}

extern "C" APIRET DosCloseMutexSem(HMTX mutex) { return close(mutex, Kind::mutex); }

extern "C" APIRET DosCreateEventSem(PCSZ name, HEV *event, ULONG, ULONG posted) {
  EventObject *e = nullptr;
  APIRET rc = create(name, Kind::event, event, &e);
  if (rc != NO_ERROR) return rc;
  os2::init_lock(&e->lock, false);
  e->sequence.store(0);
  e->count = posted ? 1 : 0;
  e->posts = 0;
  os2::publish(&e->head, Kind::event);
  return NO_ERROR;
}

extern "C" APIRET DosOpenEventSem(PCSZ name, HEV *event) {
  return open_sem(name, Kind::event, sizeof(EventObject), event);
}

extern "C" APIRET DosResetEventSem(HEV event, ULONG *count) {
  auto *e = static_cast<EventObject *>(find(event, Kind::event));
  if (e == nullptr) return ERROR_INVALID_HANDLE;
  ULONG was;
  {
    Guard g(&e->lock);
    if (!g.ok()) return ERROR_INVALID_HANDLE;
    was = e->count;
    e->count = 0;
  }
  if (count != nullptr) *count = was;
  return was == 0 ? ERROR_ALREADY_RESET : NO_ERROR;
}

extern "C" APIRET DosPostEventSem(HEV event) {
  auto *e = static_cast<EventObject *>(find(event, Kind::event));
  if (e == nullptr) return ERROR_INVALID_HANDLE;
  bool already;
  {
    Guard g(&e->lock);
    if (!g.ok()) return ERROR_INVALID_HANDLE;
    already = e->count > 0;
    if (e->count < UINT32_MAX) ++e->count;
    // The poster first: an end between the two lines leaves no post that
    // names the wrong process.
    e->posters[(e->posts + 1) % kPosters] = os2::self().pid;
    ++e->posts;
    e->sequence.fetch_add(1, std::memory_order_release);
  }
  syscall(SYS_futex, &e->sequence, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
  return already ? ERROR_ALREADY_POSTED : NO_ERROR;
}

extern "C" APIRET DosWaitEventSem(HEV event, ULONG timeout) {
  auto *e = static_cast<EventObject *>(find(event, Kind::event));
  if (e == nullptr) return ERROR_INVALID_HANDLE;
  uint32_t start;
  {
    Guard g(&e->lock);
    if (!g.ok()) return ERROR_INVALID_HANDLE;
    if (e->count > 0) return NO_ERROR;
    start = e->sequence.load(std::memory_order_acquire);
  }
  timespec end = deadline(timeout == SEM_INDEFINITE_WAIT ? 0 : timeout);
  for (;;) {
    timespec left{};
    timespec *limit = nullptr;
    if (timeout != SEM_INDEFINITE_WAIT) {
      if (!remaining(end, &left)) return ERROR_TIMEOUT;
      limit = &left;
    }
    syscall(SYS_futex, &e->sequence, FUTEX_WAIT, start, limit, nullptr, 0);
    if (e->sequence.load(std::memory_order_acquire) != start) return NO_ERROR;
  }
}

extern "C" APIRET DosCloseEventSem(HEV event) { return close(event, Kind::event); }

extern "C" APIRET os2_event_posts(HEV event, uint64_t *posts) {
  auto *e = static_cast<EventObject *>(find(event, Kind::event));
  if (e == nullptr || posts == nullptr) return ERROR_INVALID_HANDLE;
  Guard g(&e->lock);
  if (!g.ok()) return ERROR_INVALID_HANDLE;
  *posts = e->posts;
  return NO_ERROR;
}

extern "C" APIRET os2_event_poster(HEV event, uint64_t post, PID *pid) {
  auto *e = static_cast<EventObject *>(find(event, Kind::event));
  if (e == nullptr || pid == nullptr) return ERROR_INVALID_HANDLE;
  Guard g(&e->lock);
  if (!g.ok()) return ERROR_INVALID_HANDLE;
  if (post == 0 || post > e->posts || post + kPosters <= e->posts) return ERROR_INVALID_PARAMETER;
  *pid = static_cast<PID>(e->posters[post % kPosters]);
  return NO_ERROR;
}
