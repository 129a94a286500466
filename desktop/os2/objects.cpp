// Named objects on POSIX shared memory. Every object is a file under the
// POSIX shared-memory namespace, created owner-only; one that belongs to
// another user, or that is not owner-only, counts as missing so that nobody
// else can read our data or pose as our server.
#include "desktop/os2/objects.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "desktop/os2/os2_internal.h"

namespace os2 {
namespace {

constexpr std::size_t kMaxScope = 32;
constexpr std::size_t kMaxName = 255;
constexpr time_t kUnreadySeconds = 2;
// Where shm_open keeps its objects on Linux; new objects are linked there.
constexpr char kShmDir[] = "/dev/shm";
// For looking at whatever holds a name: a FIFO put there by someone else
// must not block the open.
constexpr int kLookFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;

std::mutex scope_lock;
std::string scope;

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

// Start time of a process in clock ticks since boot (field 22 of its stat
// line); 0 when it is gone or a zombie, whose locks the kernel already
// gave up.
uint64_t start_time(int32_t pid) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[1024];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return 0;
  buf[n] = '\0';
  const char *p = std::strrchr(buf, ')');
  if (p == nullptr) return 0;
  char state = 0;
  unsigned long long start = 0;
  // After the name: state, then fields 4 to 21, then the start time.
  if (std::sscanf(p + 1, " %c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                  &state, &start) != 2)
    return 0;
  if (state == 'Z' || state == 'X') return 0;
  return start;
}

bool owned_by_us(const struct stat &st) {
  return st.st_uid == geteuid() && (st.st_mode & 077) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

ProcessId self() {
  static thread_local ProcessId cached{0, 0, 0};
  int32_t pid = static_cast<int32_t>(getpid());
  if (cached.pid != pid) cached = ProcessId{pid, 0, start_time(pid)};
  return cached;
}

bool alive(const ProcessId &id) {
  if (id.pid <= 0) return false;
  uint64_t start = start_time(id.pid);
  return start != 0 && start == id.start;
}

std::optional<std::string> posix_name(const char *name, std::string_view prefix) {
  if (name == nullptr) return std::nullopt;
  std::string_view s(name);
  if (s.size() > kMaxName || !starts_with_nocase(s, prefix)) return std::nullopt;
  std::string out = "/tellwick-" + std::to_string(geteuid());
  {
    std::lock_guard<std::mutex> g(scope_lock);
    if (!scope.empty()) out += "-" + scope;
  }
  // The prefix's own components ("SEM32", "SHAREMEM") stay in the name, so
  // that semaphores and memory never share one.
  std::string_view rest = s.substr(1);
  while (!rest.empty()) {
    std::size_t end = rest.find('\\');
    std::string_view part = rest.substr(0, end);
    if (part.empty()) return std::nullopt;
    out += '.';
    for (char c : part) {
      if (!word_char(c)) return std::nullopt;
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (end == std::string_view::npos) break;
    rest = rest.substr(end + 1);
    if (rest.empty()) return std::nullopt;
  }
  if (out.size() > kMaxName) return std::nullopt;
  return out;
}

// True when the object under `posix` was left half made: its creator ended
// before it was ready, or it has stayed unready far longer than making one
// takes. Such an object is removed.
bool abandoned(const std::string &posix) {
  int fd = shm_open(posix.c_str(), kLookFlags, 0);
  if (fd < 0) return errno == ENOENT;
  struct stat st;
  bool stale = false;
  if (fstat(fd, &st) == 0 && st.st_uid == geteuid()) {
    bool old = time(nullptr) - st.st_mtime >= kUnreadySeconds;
    if (static_cast<std::size_t>(st.st_size) < sizeof(Head)) {
      stale = old;
    } else {
      void *map = mmap(nullptr, sizeof(Head), PROT_READ, MAP_SHARED, fd, 0);
      if (map != MAP_FAILED) {
        const auto *head = static_cast<const Head *>(map);
        if (head->ready.load(std::memory_order_acquire) != 1)
          stale = old || (head->creator.pid != 0 && !alive(head->creator));
        munmap(map, sizeof(Head));
      }
    }
  }
  struct stat now;
  if (stale && fstat(fd, &now) == 0) {
    int again = shm_open(posix.c_str(), kLookFlags, 0);
    struct stat named;
    if (again >= 0 && fstat(again, &named) == 0 && named.st_ino == now.st_ino && named.st_dev == now.st_dev)
      shm_unlink(posix.c_str());
    if (again >= 0) ::close(again);
  }
  ::close(fd);
  return stale;
}

void *create(const std::string &posix, std::size_t size) {
  // Made under a name of its own and linked into place only once its maker
  // is recorded: a maker killed half-way then never leaves the real name
  // taken by an object nobody can tell is abandoned.
  static std::atomic<unsigned> made{0};
  std::string draft = posix + ".draft" + std::to_string(getpid()) + "_" + std::to_string(made++);
  int fd = shm_open(draft.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  void *map = MAP_FAILED;
  // The mode is fixed again in case a umask cleared an owner bit.
  if (fchmod(fd, 0600) == 0 && ftruncate(fd, static_cast<off_t>(size)) == 0)
    map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  int e = errno;
  ::close(fd);
  if (map != MAP_FAILED) {
    static_cast<Head *>(map)->creator = self();
    std::string from = std::string(kShmDir) + draft;
    std::string to = std::string(kShmDir) + posix;
    for (int attempt = 0;; ++attempt) {
      if (link(from.c_str(), to.c_str()) == 0) {
        shm_unlink(draft.c_str());
        return map;
      }
      e = errno;
      if (e == EEXIST && attempt == 0 && abandoned(posix)) continue;
      break;
    }
    munmap(map, size);
  }
  shm_unlink(draft.c_str());
  errno = e;
  return nullptr;
}

void *open(const std::string &posix, Kind kind, std::size_t min_size, std::size_t *size) {
  int fd = shm_open(posix.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !owned_by_us(st) || static_cast<std::size_t>(st.st_size) < min_size ||
      static_cast<std::size_t>(st.st_size) < sizeof(Head)) {
    ::close(fd);
    return nullptr;
  }
  std::size_t n = static_cast<std::size_t>(st.st_size);
  void *map = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return nullptr;
  auto *head = static_cast<Head *>(map);
  if (head->ready.load(std::memory_order_acquire) != 1 || head->magic != kMagic || head->kind != kind) {
    munmap(map, n);
    return nullptr;
  }
  *size = n;
  return map;
}

bool foreign(const std::string &posix) {
  int fd = shm_open(posix.c_str(), kLookFlags, 0);
  if (fd < 0) return false;
  struct stat st;
  bool other = fstat(fd, &st) == 0 && st.st_uid != geteuid();
  ::close(fd);
  return other;
}

void unlink_if_same(const std::string &posix, const Head *mine) {
  int fd = shm_open(posix.c_str(), kLookFlags, 0);
  if (fd < 0) return;
  struct stat st;
  bool same = false;
  // Our own object is removed even when its mode was changed since.
  if (fstat(fd, &st) == 0 && st.st_uid == geteuid() && static_cast<std::size_t>(st.st_size) >= sizeof(Head)) {
    void *map = mmap(nullptr, sizeof(Head), PROT_READ, MAP_SHARED, fd, 0);
    if (map != MAP_FAILED) {
      same = static_cast<const Head *>(map)->nonce == mine->nonce;
      munmap(map, sizeof(Head));
    }
  }
  ::close(fd);
  if (same) shm_unlink(posix.c_str());
}

void publish(Head *head, Kind kind) {
  head->magic = kMagic;
  head->kind = kind;
  uint64_t nonce = 0;
  if (getrandom(&nonce, sizeof nonce, 0) != static_cast<ssize_t>(sizeof nonce))
    nonce = reinterpret_cast<uintptr_t>(head) ^ static_cast<uint64_t>(getpid());
  head->nonce = nonce;
  head->creator = self();
  head->ready.store(1, std::memory_order_release);
}

void init_lock(pthread_mutex_t *m, bool recursive) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutexattr_settype(&attr, recursive ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_ERRORCHECK);
  // Priority inheritance makes the kernel hand the lock over: with a plain
  // futex an unlock wakes one waiter, and a waiter killed right then would
  // take that wake-up with it and leave the others asleep for ever.
  pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
  pthread_mutex_init(m, &attr);
  pthread_mutexattr_destroy(&attr);
}

int lock(pthread_mutex_t *m) {
  int rc = pthread_mutex_lock(m);
  if (rc == EOWNERDEAD) pthread_mutex_consistent(m);
  return rc;
}

}  // namespace os2

extern "C" int os2_set_scope(const char *word) {
  std::string s = word == nullptr ? "" : word;
  if (s.size() > os2::kMaxScope) return -1;
  for (char c : s)
    if (!os2::word_char(c)) return -1;
  std::lock_guard<std::mutex> g(os2::scope_lock);
  os2::scope = s;
  return 0;
}

extern "C" int os2_posix_name(const char *name, char *out, size_t size) {
  auto posix = os2::posix_name(name, os2::kSemPrefix);
  if (!posix) posix = os2::posix_name(name, os2::kMemPrefix);
  if (!posix || out == nullptr || posix->size() + 1 > size) return -1;
  std::memcpy(out, posix->c_str(), posix->size() + 1);
  return 0;
}

extern "C" APIRET os2_remove_object(PCSZ name) {
  auto posix = os2::posix_name(name, os2::kSemPrefix);
  if (!posix) posix = os2::posix_name(name, os2::kMemPrefix);
  if (!posix) return ERROR_INVALID_NAME;
  if (os2::foreign(*posix)) return ERROR_ACCESS_DENIED;
  shm_unlink(posix->c_str());
  // Drafts of the name whose maker was killed before linking them in.
  std::string draft = posix->substr(1) + ".draft";
  if (DIR *dir = opendir(os2::kShmDir)) {
    while (dirent *e = readdir(dir)) {
      std::string_view entry(e->d_name);
      if (entry.substr(0, draft.size()) != draft) continue;
      long pid = std::strtol(e->d_name + draft.size(), nullptr, 10);
      if (os2_process_running(static_cast<PID>(pid)) == 0) shm_unlink(("/" + std::string(entry)).c_str());
    }
    closedir(dir);
  }
  return NO_ERROR;
}

extern "C" int os2_process_running(PID pid) {
  return pid > 0 && pid <= INT32_MAX && os2::start_time(static_cast<int32_t>(pid)) != 0 ? 1 : 0;
}
