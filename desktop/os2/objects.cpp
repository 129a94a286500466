// Named objects as files that every process maps. They live in a directory
// only their user can write (the session's runtime directory, or one we make
// under /dev/shm), so that nobody else can take a name; a file there that
// belongs to another user, or that is not owner-only, still counts as
// missing. What a process of the same user may write into a file, or cut it
// to, never crashes a reader: heads are checked, locks take over words that
// name no running thread, and a mapping whose file was cut reads as zeros.
#include "desktop/os2/objects.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "desktop/os2/os2_internal.h"

namespace os2 {
namespace {

constexpr std::size_t kMaxScope = 32;
constexpr std::size_t kMaxName = 255;
constexpr time_t kUnreadySeconds = 2;
// Memory-backed, like the runtime directory: the parent of our own
// directory when the session has none.
constexpr char kShmDir[] = "/dev/shm";
constexpr std::size_t kRanges = 4096;
constexpr long kSliceNanos = 100000000L;

std::mutex scope_lock;
std::string scope;

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

bool owned_by_us(const struct stat &st) {
  return st.st_uid == geteuid() && (st.st_mode & 077) == 0 && S_ISREG(st.st_mode);
}

// A lock owner: the thread id and the low half of its start time; beside
// it in the lock, the low half of the thread's birth.
struct Thread {
  pid_t tid = 0;
  uint64_t identity = 0;
  uint32_t birth = 0;
};

const Thread &this_thread() {
  static thread_local Thread t;
  pid_t now = gettid();
  if (now != t.tid) {
    t.tid = now;
    t.identity = static_cast<uint32_t>(now) | (start_time(now) & 0xFFFFFFFFu) << 32;
    t.birth = static_cast<uint32_t>(birth(now, true));
  }
  return t;
}

uint64_t thread_identity() { return this_thread().identity; }

bool thread_alive(uint64_t identity, uint32_t born) {
  auto tid = static_cast<int32_t>(static_cast<uint32_t>(identity));
  if (tid <= 0) return false;
  uint64_t start = start_time(tid);
  if (start == 0 || (start & 0xFFFFFFFFu) != identity >> 32) return false;
  uint32_t now = born != 0 ? static_cast<uint32_t>(birth(tid, true)) : 0;
  return now == 0 || now == born;
}

// Our mappings of object files, for the SIGBUS handler: begin and end,
// begin 0 for a free entry.
struct Range {
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> end{0};
};
Range ranges[kRanges];
struct sigaction previous_bus;
uintptr_t page_size = 4096;
std::once_flag bus_once;

// A bus error that is not ours goes to the disposition that was there
// before us, as the kernel would have delivered it there: a default or
// ignored one ends the process (a fault repeats on return, a signal sent
// with kill is raised again; only a sent one can be ignored), a handler
// runs as it asked to (its mask, back to the default first when it is a
// one-shot one). Only async-signal-safe calls.
void pass_on(int sig, siginfo_t *info, void *context) {
  const struct sigaction &below = previous_bus;
  const bool fault = info->si_code > 0;
  const bool handler =
      (below.sa_flags & SA_SIGINFO) || (below.sa_handler != SIG_DFL && below.sa_handler != SIG_IGN);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  if (!handler) {
    if (below.sa_handler == SIG_IGN && !fault) return;
    (void)sigaction(sig, &dfl, nullptr);
    if (!fault) (void)raise(sig);  // delivered once we return
    return;
  }
  if (below.sa_flags & static_cast<int>(SA_RESETHAND)) (void)sigaction(sig, &dfl, nullptr);
  sigset_t mask = below.sa_mask;
  if (!(below.sa_flags & SA_NODEFER)) sigaddset(&mask, sig);
  sigset_t was;
  (void)pthread_sigmask(SIG_BLOCK, &mask, &was);
  if (below.sa_flags & SA_SIGINFO)
    below.sa_sigaction(sig, info, context);
  else
    below.sa_handler(sig);
  (void)pthread_sigmask(SIG_SETMASK, &was, nullptr);
}

// Another process of our user cut an object's file under our mapping at
// `at`: the rest of that mapping becomes private zeros, which no check of
// ours takes for an object, and the access that faulted goes on. False when
// `at` is in none of our mappings.
bool mend(uintptr_t at) {
  for (Range &r : ranges) {
    uintptr_t begin = r.begin.load(std::memory_order_acquire);
    uintptr_t end = r.end.load(std::memory_order_acquire);
    if (begin == 0 || at < begin || at >= end) continue;
    uintptr_t page = at & ~(page_size - 1);
    // The faulting page's own address, which only exists as a number here.
    void *fault_page = reinterpret_cast<void *>(page);  // NOLINT(performance-no-int-to-ptr)
    // Nothing is reserved: the file may have been grown far beyond memory
    // before it was mapped, and only the pages read get backing. Where even
    // that is refused, the faulting page alone is replaced; the next page
    // faults and comes here in turn.
    constexpr int kZeros = MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
    return mmap(fault_page, end - page, PROT_READ | PROT_WRITE, kZeros, -1, 0) != MAP_FAILED ||
           mmap(fault_page, page_size, PROT_READ | PROT_WRITE, kZeros, -1, 0) != MAP_FAILED;
  }
  return false;
}

// Only a fault (never a signal sent with kill, whose address field is no
// address) can be ours; any other bus error is passed on.
void on_bus(int sig, siginfo_t *info, void *context) {
  if (info->si_code > 0 && mend(reinterpret_cast<uintptr_t>(info->si_addr))) return;
  pass_on(sig, info, context);
}

void *map_file(int fd, std::size_t size) {
  std::call_once(bus_once, [] {
    page_size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    struct sigaction act {};
    act.sa_sigaction = on_bus;
    // On the alternate stack when the program has one, so that a handler we
    // pass a fault on to gets it there.
    act.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&act.sa_mask);
    sigaction(SIGBUS, &act, &previous_bus);
  });
  void *map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) return nullptr;
  auto begin = reinterpret_cast<uintptr_t>(map);
  for (Range &r : ranges) {
    uintptr_t free = 0;
    if (r.begin.compare_exchange_strong(free, begin, std::memory_order_acq_rel)) {
      r.end.store(begin + size, std::memory_order_release);
      break;
    }
  }
  return map;
}

// The head of the object behind `fd`, read without mapping it; false when
// the file is too short to hold one.
bool read_head(int fd, Head *head) {
  return pread(fd, static_cast<void *>(head), sizeof(Head), 0) ==
         static_cast<ssize_t>(sizeof(Head));
}

uint64_t random_word() {
  uint64_t r = 0;
  if (getrandom(&r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    r = static_cast<uint64_t>(t.tv_nsec) ^ static_cast<uint64_t>(t.tv_sec) << 30 ^
        static_cast<uint64_t>(getpid());
  }
  return r;
}

std::string random_hex() {
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(random_word()));
  return out;
}

}  // namespace

uint64_t birth(int32_t id, bool thread) {
  // PIDFD_THREAD and PID_FS_MAGIC, which older kernel headers lack.
  constexpr unsigned kThread = O_EXCL;
  constexpr long kPidFs = 0x50494446;
  int fd = static_cast<int>(syscall(SYS_pidfd_open, id, thread ? kThread : 0u));
  if (fd < 0) return 0;
  struct statfs fs;
  struct stat st;
  uint64_t number = 0;
  if (fstatfs(fd, &fs) == 0 && static_cast<long>(fs.f_type) == kPidFs && fstat(fd, &st) == 0)
    number = st.st_ino;
  ::close(fd);
  return number;
}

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
  if (std::sscanf(
          p + 1, " %c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
          &state, &start) != 2)
    return 0;
  if (state == 'Z' || state == 'X') return 0;
  return start;
}

ProcessId self() {
  static thread_local ProcessId cached{};
  int32_t pid = static_cast<int32_t>(getpid());
  if (cached.pid != pid) {
    // One token for all threads of the process: made by whichever asks
    // first, made anew in a forked child.
    static std::atomic<uint64_t> shared{0};  // pid in the high half, token in the low
    uint64_t was = shared.load(std::memory_order_acquire);
    if (static_cast<int32_t>(was >> 32) != pid) {
      uint32_t token = 0;
      while (token == 0) token = static_cast<uint32_t>(random_word());
      uint64_t mine = static_cast<uint64_t>(static_cast<uint32_t>(pid)) << 32 | token;
      if (!shared.compare_exchange_strong(was, mine, std::memory_order_acq_rel)) mine = was;
      was = mine;
    }
    cached = ProcessId{pid, static_cast<uint32_t>(was), start_time(pid), birth(pid, false)};
  }
  return cached;
}

bool alive(const ProcessId &id) {
  if (id.pid <= 0) return false;
  uint64_t start = start_time(id.pid);
  if (start == 0 || start != id.start) return false;
  // Where the birth cannot be had now, the start time has to do.
  uint64_t now = id.birth != 0 ? birth(id.pid, false) : 0;
  return now == 0 || now == id.birth;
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

std::optional<std::string> object_dir(std::string *problem) {
  const char *runtime = std::getenv("XDG_RUNTIME_DIR");
  bool ours = runtime == nullptr || *runtime == '\0';
  std::string dir =
      ours ? std::string(kShmDir) + "/tellwick-" + std::to_string(geteuid()) : runtime;
  if (ours && mkdir(dir.c_str(), 0700) == 0) (void)chmod(dir.c_str(), 0700);  // whatever the umask
  struct stat st;
  const char *why = nullptr;
  if (dir[0] != '/')
    why = "is not an absolute path";
  else if (lstat(dir.c_str(), &st) != 0)
    why = "cannot be reached";
  else if (S_ISLNK(st.st_mode))
    why = "is a symbolic link";
  else if (!S_ISDIR(st.st_mode))
    why = "is not a directory";
  else if (st.st_uid != geteuid())
    why = "belongs to another user";
  else if ((st.st_mode & 077) != 0)
    why = "is open to other users";
  if (why == nullptr) return dir;
  if (problem != nullptr)
    *problem = "the directory for the named objects, " + dir +
               (ours ? "," : " (XDG_RUNTIME_DIR),") + " " + why;
  return std::nullopt;
}

std::optional<std::string> object_path(const std::string &posix) {
  auto dir = object_dir();
  if (!dir) return std::nullopt;
  return *dir + posix;
}

// True when the object at `path` is no object: too short for a head or
// with a broken one (an object is linked in whole, its maker recorded), left
// by a maker that ended before it was ready, or unready far longer than
// making one takes. Such an object is removed.
bool abandoned(const std::string &path) {
  int fd = ::open(path.c_str(), kLookFlags);
  if (fd < 0) return errno == ENOENT;
  struct stat st;
  bool stale = false;
  if (fstat(fd, &st) == 0 && st.st_uid == geteuid()) {
    bool old = time(nullptr) - st.st_mtime >= kUnreadySeconds;
    Head head;
    if (!read_head(fd, &head))
      stale = true;
    else if (head.ready.load(std::memory_order_relaxed) != 1)
      stale = old || !alive(head.creator);
    else
      stale = head.magic != kMagic;
  }
  struct stat now;
  if (stale && fstat(fd, &now) == 0) {
    int again = ::open(path.c_str(), kLookFlags);
    struct stat named;
    if (again >= 0 && fstat(again, &named) == 0 && named.st_ino == now.st_ino &&
        named.st_dev == now.st_dev)
      unlink(path.c_str());
    if (again >= 0) ::close(again);
  }
  ::close(fd);
  return stale;
}

void *create(const std::string &path, std::size_t size) {
  // Made under a name of its own and linked into place only once its maker
  // is recorded: a maker killed half-way then never leaves the real name
  // taken by an object nobody can tell is abandoned. The draft's name is
  // not guessable and is made only if it is new.
  std::string draft = path + kDraftMark + std::to_string(getpid()) + "_" + random_hex();
  int fd = ::open(draft.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  void *map = nullptr;
  // The mode is fixed again in case a umask cleared an owner bit.
  if (fchmod(fd, 0600) == 0 && ftruncate(fd, static_cast<off_t>(size)) == 0)
    map = map_file(fd, size);
  int e = errno;
  ::close(fd);
  if (map != nullptr) {
    static_cast<Head *>(map)->creator = self();
    for (int attempt = 0;; ++attempt) {
      if (link(draft.c_str(), path.c_str()) == 0) {
        unlink(draft.c_str());
        return map;
      }
      e = errno;
      if (e == EEXIST && attempt == 0 && abandoned(path)) continue;
      break;
    }
    unmap(map, size);
  }
  unlink(draft.c_str());
  errno = e;
  return nullptr;
}

void *open(const std::string &path, Kind kind, std::size_t min_size, std::size_t *size) {
  int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !owned_by_us(st) || static_cast<std::size_t>(st.st_size) < min_size ||
      static_cast<std::size_t>(st.st_size) < sizeof(Head)) {
    ::close(fd);
    return nullptr;
  }
  std::size_t n = static_cast<std::size_t>(st.st_size);
  void *map = map_file(fd, n);
  ::close(fd);
  if (map == nullptr) return nullptr;
  auto *head = static_cast<Head *>(map);
  if (head->ready.load(std::memory_order_acquire) != 1 || head->magic != kMagic ||
      head->kind != kind) {
    unmap(map, n);
    return nullptr;
  }
  *size = n;
  return map;
}

void unmap(void *map, std::size_t size) {
  auto begin = reinterpret_cast<uintptr_t>(map);
  for (Range &r : ranges) {
    if (r.begin.load(std::memory_order_acquire) != begin) continue;
    r.end.store(0, std::memory_order_release);
    r.begin.store(0, std::memory_order_release);
    break;
  }
  munmap(map, size);
}

void unlink_if_same(const std::string &path, const Head *mine) {
  int fd = ::open(path.c_str(), kLookFlags);
  if (fd < 0) return;
  struct stat st;
  Head head;
  // Our own object is removed even when its mode was changed since.
  bool same = fstat(fd, &st) == 0 && st.st_uid == geteuid() && read_head(fd, &head) &&
              head.nonce == mine->nonce;
  ::close(fd);
  if (same) unlink(path.c_str());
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

bool usable(const Head *head, Kind kind) {
  if (head->magic != kMagic || head->kind != kind ||
      head->ready.load(std::memory_order_acquire) != 1)
    return false;
  return kind == Kind::memory || alive(head->creator);
}

timespec deadline_in(unsigned long ms) {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  t.tv_sec += static_cast<time_t>(ms / 1000);
  t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (t.tv_nsec >= 1000000000L) {
    t.tv_sec += 1;
    t.tv_nsec -= 1000000000L;
  }
  return t;
}

bool passed(const timespec &deadline) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec > deadline.tv_sec ||
         (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

bool sleep_on(std::atomic<uint32_t> *word, uint32_t value, const timespec *deadline) {
  timespec slice{0, kSliceNanos};
  if (deadline != nullptr) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long left =
        (deadline->tv_sec - now.tv_sec) * 1000000000LL + (deadline->tv_nsec - now.tv_nsec);
    if (left <= 0) return true;
    if (left < kSliceNanos) slice.tv_nsec = static_cast<long>(left);
  }
  long rc = syscall(SYS_futex, word, FUTEX_WAIT, value, &slice, nullptr, 0);
  return rc == 0 || errno != EFAULT;
}

void wake_on(std::atomic<uint32_t> *word) {
  syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

Locked lock(Lock *l, const timespec *deadline, const Head *object, Kind kind) {
  const Thread &t = this_thread();
  uint64_t me = t.identity;
  uint32_t token = self().token;
  auto take = [&] {
    l->token.store(token, std::memory_order_relaxed);
    l->birth.store(t.birth, std::memory_order_relaxed);
    l->depth = 1;
  };
  for (;;) {
    // Read before looking at the owner: a release in between changes it,
    // and the sleep below returns at once.
    uint32_t seen = l->wakes.load(std::memory_order_acquire);
    uint64_t owner = 0;
    if (l->owner.compare_exchange_strong(owner, me, std::memory_order_acquire)) {
      take();
      return Locked::yes;
    }
    // An owner word that names this very thread with another token (or
    // with none: it died before it could write its own) is a dead thread's
    // whose id this one got within the same tick.
    bool dead = owner == me ? l->token.load(std::memory_order_relaxed) != token
                            : !thread_alive(owner, l->birth.load(std::memory_order_relaxed));
    if (dead) {
      if (l->owner.compare_exchange_strong(owner, me, std::memory_order_acquire)) {
        take();
        return Locked::owner_died;
      }
      continue;
    }
    if (object != nullptr && !usable(object, kind)) return Locked::gone;
    if (deadline != nullptr && passed(*deadline)) return Locked::timeout;
    if (!sleep_on(&l->wakes, seen, deadline)) return Locked::gone;
  }
}

bool holds(const Lock *l) {
  return l->owner.load(std::memory_order_relaxed) == thread_identity() &&
         l->token.load(std::memory_order_relaxed) == self().token;
}

bool held_by(const Lock *l, const ProcessId &id) {
  return l->owner.load(std::memory_order_relaxed) != 0 &&
         l->token.load(std::memory_order_relaxed) == id.token;
}

void unlock(Lock *l) {
  if (!holds(l)) return;
  uint64_t me = thread_identity();
  l->token.store(0, std::memory_order_relaxed);
  l->birth.store(0, std::memory_order_relaxed);
  if (!l->owner.compare_exchange_strong(me, 0, std::memory_order_release)) return;
  wake_all(l);
}

void wake_all(Lock *l) {
  l->wakes.fetch_add(1, std::memory_order_release);
  wake_on(&l->wakes);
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
