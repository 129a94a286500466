// Named shared memory blocks. Each block records the processes that have
// access to it; the last DosFreeMem removes the name, and a block whose
// holders have all ended counts as gone, the way OS/2 frees the memory of a
// process that ends.
#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>

#include "desktop/os2/objects.h"
#include "desktop/os2/os2.h"

namespace {

using os2::Guard;
using os2::Kind;
using os2::ProcessId;

constexpr std::size_t kHolders = 32;

struct MemoryHead {
  os2::Head head;
  os2::Lock lock;
  uint32_t gone;  // set with the name's removal; late openers back off
  uint32_t pad;
  ProcessId holders[kHolders];
};

// The caller's bytes start here, suitably aligned for any use.
constexpr std::size_t kData = (sizeof(MemoryHead) + 63) / 64 * 64;

struct Access {
  void *map;
  std::size_t size;  // whole mapping, head included
  std::string path;
};

std::mutex table_lock;
std::map<void *, Access> accesses;  // by the base handed out

bool has_holder(MemoryHead *m) {
  bool any = false;
  for (ProcessId &h : m->holders) {
    if (h.pid == 0) continue;
    if (os2::alive(h))
      any = true;
    else
      h = ProcessId{};
  }
  return any;
}

bool add_holder(MemoryHead *m) {
  for (ProcessId &h : m->holders) {
    if (h.pid == 0) {
      h = os2::self();
      return true;
    }
  }
  return false;
}

void remove_holder(MemoryHead *m) {
  ProcessId me = os2::self();
  for (ProcessId &h : m->holders) {
    if (os2::same(h, me)) {
      h = ProcessId{};
      return;
    }
  }
}

// Marks a block that nobody holds any more as gone and removes its name;
// the caller holds the block's lock.
void retire(MemoryHead *m, const std::string &path) {
  m->gone = 1;
  os2::unlink_if_same(path, &m->head);
}

void *remember(void *map, std::size_t size, const std::string &path) {
  void *base = static_cast<char *>(map) + kData;
  std::lock_guard<std::mutex> g(table_lock);
  accesses[base] = Access{map, size, path};
  return base;
}

// Opens the block at `path` and joins its holders; null when there is
// none (missing, another user's, or left by processes that all ended).
void *join(const std::string &path, std::size_t *size) {
  void *map = os2::open(path, Kind::memory, kData, size);
  if (map == nullptr) return nullptr;
  auto *m = static_cast<MemoryHead *>(map);
  bool joined = false;
  {
    Guard g(&m->lock);
    if (!m->gone) {
      if (!has_holder(m))
        retire(m, path);
      else
        joined = add_holder(m);
    } else {
      // Its last holder ended half-way through removing the name.
      os2::unlink_if_same(path, &m->head);
    }
  }
  if (!joined) {
    os2::unmap(map, *size);
    return nullptr;
  }
  return map;
}

}  // namespace

bool os2::block_maker(const void *base, ProcessId *maker) {
  std::lock_guard<std::mutex> g(table_lock);
  auto it = accesses.find(const_cast<void *>(base));
  if (it == accesses.end()) return false;
  *maker = static_cast<const MemoryHead *>(it->second.map)->head.creator;
  return true;
}

extern "C" APIRET DosAllocSharedMem(PVOID *base, PCSZ name, ULONG size, ULONG flags) {
  if (base == nullptr) return ERROR_INVALID_PARAMETER;
  *base = nullptr;
  constexpr ULONG kNeeded = PAG_COMMIT | PAG_READ | PAG_WRITE;
  if (size == 0 || (flags & kNeeded) != kNeeded) return ERROR_INVALID_PARAMETER;
  auto posix = os2::posix_name(name, os2::kMemPrefix);
  if (!posix) return ERROR_INVALID_NAME;
  auto path = os2::object_path(*posix);
  if (!path) return ERROR_ACCESS_DENIED;
  std::size_t total = kData + size;
  void *map = os2::create(*path, total);
  if (map == nullptr && errno == EEXIST) {
    // A block whose holders all ended is taken down, then the name is free.
    std::size_t old_size = 0;
    void *old = join(*path, &old_size);
    if (old != nullptr) {
      auto *m = static_cast<MemoryHead *>(old);
      {
        Guard g(&m->lock);
        remove_holder(m);
        if (!has_holder(m)) retire(m, *path);
      }
      os2::unmap(old, old_size);
    }
    map = os2::create(*path, total);
  }
  if (map == nullptr) return errno == EEXIST ? ERROR_ALREADY_EXISTS : ERROR_NOT_ENOUGH_MEMORY;
  auto *m = static_cast<MemoryHead *>(map);
  m->gone = 0;
  add_holder(m);
  os2::publish(&m->head, Kind::memory);
  *base = remember(map, total, *path);
  return NO_ERROR;
}

extern "C" APIRET DosGetNamedSharedMem(PVOID *base, PCSZ name, ULONG flags) {
  if (base == nullptr) return ERROR_INVALID_PARAMETER;
  *base = nullptr;
  if ((flags & (PAG_READ | PAG_WRITE)) == 0) return ERROR_INVALID_PARAMETER;
  auto posix = os2::posix_name(name, os2::kMemPrefix);
  if (!posix) return ERROR_INVALID_NAME;
  auto path = os2::object_path(*posix);
  if (!path) return ERROR_FILE_NOT_FOUND;
  std::size_t size = 0;
  void *map = join(*path, &size);
  if (map == nullptr) return ERROR_FILE_NOT_FOUND;
  *base = remember(map, size, *path);
  return NO_ERROR;
}

extern "C" APIRET DosQueryMem(PVOID base, ULONG *size, ULONG *flags) {
  std::lock_guard<std::mutex> g(table_lock);
  auto it = accesses.find(base);
  if (it == accesses.end()) return ERROR_INVALID_ADDRESS;
  std::size_t bytes = it->second.size - kData;
  if (size != nullptr) *size = bytes > UINT32_MAX ? UINT32_MAX : static_cast<ULONG>(bytes);
  if (flags != nullptr) *flags = PAG_COMMIT | PAG_READ | PAG_WRITE;
  return NO_ERROR;
}

extern "C" APIRET DosFreeMem(PVOID base) {
  Access a;
  {
    std::lock_guard<std::mutex> g(table_lock);
    auto it = accesses.find(base);
    if (it == accesses.end()) return ERROR_INVALID_ADDRESS;
    a = it->second;
    accesses.erase(it);
  }
  auto *m = static_cast<MemoryHead *>(a.map);
  {
    Guard g(&m->lock);
    remove_holder(m);
    if (!m->gone && !has_holder(m)) retire(m, a.path);
  }
  os2::unmap(a.map, a.size);
  return NO_ERROR;
}
