// Shared pieces of the layer's named objects: name mapping, owner checks,
// process identities that survive pid reuse, robust process-shared locks.
#ifndef TELLWICK_DESKTOP_OS2_OBJECTS_H
#define TELLWICK_DESKTOP_OS2_OBJECTS_H

#include <pthread.h>
#include <cerrno>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace os2 {

enum class Kind : uint32_t { mutex = 1, event = 2, memory = 3 };

constexpr std::string_view kSemPrefix = "\\SEM32\\";
constexpr std::string_view kMemPrefix = "\\SHAREMEM\\";

// A process as it is now: the pid and its start time, so that a pid reused
// by a later process does not pass for the old one.
struct ProcessId {
  int32_t pid;
  uint32_t pad;
  uint64_t start;
};

ProcessId self();
bool alive(const ProcessId &id);

// Common head of every object; `ready` is set last by the creator.
struct Head {
  uint32_t magic;
  Kind kind;
  std::atomic<uint32_t> ready;
  uint32_t pad;
  uint64_t nonce;  // tells this object from a later one under the same name
  ProcessId creator;
};
constexpr uint32_t kMagic = 0x54574f32;  // "TWO2"

// Maps an OS/2 name with the given prefix to its POSIX name; nullopt when
// the name is not valid.
std::optional<std::string> posix_name(const char *name, std::string_view prefix);

// Creates a new object of `size` bytes, owner-only, mapped read-write; null
// with errno EEXIST when the name exists.
void *create(const std::string &posix, std::size_t size);
// Opens an existing object of the caller's user (owner-only mode, at least
// `min_size` bytes, of `kind` and ready) and maps all of it; null when there
// is none such. `size` receives the mapped size.
void *open(const std::string &posix, Kind kind, std::size_t min_size, std::size_t *size);
// True when the name exists and belongs to another user.
bool foreign(const std::string &posix);
// Removes the name if it still names the object whose head is `mine`.
void unlink_if_same(const std::string &posix, const Head *mine);
// Fills a new object's head; sets `ready` last.
void publish(Head *head, Kind kind);

void init_lock(pthread_mutex_t *m, bool recursive);
// Locks a robust lock; an owner that died leaves it consistent for us.
// Returns 0, EOWNERDEAD (we own it, the previous owner died) or an error.
int lock(pthread_mutex_t *m);

class Guard {
 public:
  explicit Guard(pthread_mutex_t *m) : m_(m) { ok_ = lock(m) != ENOTRECOVERABLE; }
  ~Guard() {
    if (ok_) pthread_mutex_unlock(m_);
  }
  Guard(const Guard &) = delete;
  Guard &operator=(const Guard &) = delete;
  bool ok() const { return ok_; }

 private:
  pthread_mutex_t *m_;
  bool ok_;
};

}  // namespace os2

#endif
