// Shared pieces of the layer's named objects: names and their private
// directory, owner checks, process identities that survive pid reuse, locks
// that survive their owners and whatever is written over them.
#ifndef TELLWICK_DESKTOP_OS2_OBJECTS_H
#define TELLWICK_DESKTOP_OS2_OBJECTS_H

#include <fcntl.h>
#include <sys/types.h>
#include <time.h>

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

// A process as it is now, so that a pid reused by a later process does not
// pass for the old one: the pid, a random value of its own, its start time
// and its birth. The start time tells two processes apart unless both
// started within the same clock tick; the birth always does, where the
// kernel has it; the random value tells the new process itself, and
// whoever compares two identities, that it is not the old one.
struct ProcessId {
  int32_t pid;
  uint32_t token;  // never 0 for a real process
  uint64_t start;
  uint64_t birth;  // 0 where the kernel gave none
};

ProcessId self();
bool alive(const ProcessId &id);
inline bool same(const ProcessId &a, const ProcessId &b) {
  return a.pid == b.pid && a.token == b.token && a.start == b.start && a.birth == b.birth;
}
// Start time of a process in clock ticks since boot (field 22 of its stat
// line); 0 when it is gone or a zombie, whose locks the kernel already gave
// up.
uint64_t start_time(int32_t pid);
// The number of the pid file system's inode of a process (or of a thread):
// never used twice in a boot. 0 when it cannot be had (kernels before 6.9,
// no descriptor left, no such process).
uint64_t birth(int32_t id, bool thread);

// Common head of every object; `ready` is set last by the creator, and a
// semaphore's creator sets it to kClosed when it closes the object.
struct Head {
  uint32_t magic;
  Kind kind;
  std::atomic<uint32_t> ready;
  uint32_t pad;
  uint64_t nonce;  // tells this object from a later one under the same name
  ProcessId creator;
};
constexpr uint32_t kMagic = 0x54574f32;  // "TWO2"
constexpr uint32_t kClosed = 2;

// For looking at whatever holds a name: a FIFO must not block the open, a
// link is not followed.
constexpr int kLookFlags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
// A new object is made as "<file>.draft<PID>_<random>" and linked to its
// name once whole.
constexpr char kDraftMark[] = ".draft";

// Maps an OS/2 name with the given prefix to the file name of its object
// ("tellwick-UID[-SCOPE].COMPONENT..."); nullopt when the name is not valid.
std::optional<std::string> posix_name(const char *name, std::string_view prefix);
// The directory of this user's objects: XDG_RUNTIME_DIR when it is set, else
// /dev/shm/tellwick-UID (made when missing). It must be a directory, not a
// link, owned by us and closed to everyone else; nullopt with `problem` set
// when it is not.
std::optional<std::string> object_dir(std::string *problem = nullptr);
// The file of the object called `posix`; nullopt when the directory is not
// private.
std::optional<std::string> object_path(const std::string &posix);

// Creates a new object of `size` bytes, owner-only, mapped read-write; null
// with errno EEXIST when the name exists.
void *create(const std::string &path, std::size_t size);
// Opens an existing object of the caller's user (owner-only mode, at least
// `min_size` bytes, of `kind` and ready) and maps all of it; null when there
// is none such. `size` receives the mapped size.
void *open(const std::string &path, Kind kind, std::size_t min_size, std::size_t *size);
// Gives up a mapping made by create or open.
void unmap(void *map, std::size_t size);
// Removes the name if it still names the object whose head is `mine`.
void unlink_if_same(const std::string &path, const Head *mine);
// Fills a new object's head; sets `ready` last.
void publish(Head *head, Kind kind);
// True while the object is whole and ready and (for a semaphore) its
// creator runs and has not closed it.
bool usable(const Head *head, Kind kind);

// The process that made the named block this process reaches at `base` (as
// DosAllocSharedMem or DosGetNamedSharedMem gave it); false for any other
// address.
bool block_maker(const void *base, ProcessId *maker);

// A lock in shared memory that no content can crash: the owner word names a
// thread with its start time, so one that died, or a word that names no
// running thread at all, is taken over; beside it the owner's process
// token, so that a thread that got a dead owner's id in the same tick
// neither passes for the owner nor waits for it. Waiters sleep in short
// slices on a wake counter and look again, so no lost wake-up can keep
// them asleep.
struct Lock {
  std::atomic<uint64_t> owner;  // 0 when free
  std::atomic<uint32_t> wakes;  // futex word, bumped by every release
  uint32_t depth;               // nested requests of the owner
  std::atomic<uint32_t> token;  // the owner's process token, 0 when free
  std::atomic<uint32_t> birth;  // low half of the owner thread's birth, or 0
};

enum class Locked { yes, owner_died, timeout, gone };
// Takes `lock`, waiting until `deadline` (CLOCK_MONOTONIC; null: no limit)
// or, when `object` is given, until that object stops being usable.
Locked lock(Lock *lock, const timespec *deadline, const Head *object, Kind kind);
// True when the calling thread holds `lock`.
bool holds(const Lock *lock);
// True when a thread of process `id` holds `lock`.
bool held_by(const Lock *lock, const ProcessId &id);
void unlock(Lock *lock);
// Wakes every waiter of `lock` so that it looks again.
void wake_all(Lock *lock);

// Sleeps on `word` while it holds `value`, at most one slice (a tenth of a
// second, after which sleepers look at the object again) and no later than
// `deadline` (null: no limit). False when the word cannot be read.
bool sleep_on(std::atomic<uint32_t> *word, uint32_t value, const timespec *deadline);
void wake_on(std::atomic<uint32_t> *word);
// Absolute CLOCK_MONOTONIC time `ms` from now; whether `deadline` has passed.
timespec deadline_in(unsigned long ms);
bool passed(const timespec &deadline);

// Holds a short internal lock for a scope.
class Guard {
 public:
  explicit Guard(Lock *l) : l_(l) { (void)lock(l, nullptr, nullptr, Kind::memory); }
  ~Guard() { unlock(l_); }
  Guard(const Guard &) = delete;
  Guard &operator=(const Guard &) = delete;

 private:
  Lock *l_;
};

}  // namespace os2

#endif
