// The server's part of the layer, on the same object files and handle table
// as the client's part in desktop/os2/.
#include "desktop/clipd/os2_server.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "desktop/os2/objects.h"
#include "desktop/os2/sem.h"

namespace {

using os2::EventObject;
using os2::Guard;
using os2::Kind;
using os2::MutexObject;

// Creates and removes the named semaphores and answers questions about events, blocks and
// processes through a C interface. The two DosCreate calls share create, which turns a name into a
// path, makes and maps the object's file and registers a handle; they then fill in the fields and
// publish the head last. Later calls turn the handle back into the mapping with os2::mapped, which
// is given the expected kind, and read event data under the object's own lock. Process identities
// cross the interface as OS2PROCESS and are converted by from and to.
template <typename Object>
APIRET create(PCSZ name, Kind kind, ULONG *handle, Object **out) {
  if (handle == nullptr) return ERROR_INVALID_PARAMETER;
  *handle = 0;
  auto posix = os2::posix_name(name, os2::kSemPrefix);
  if (!posix) return ERROR_INVALID_NAME;
  auto path = os2::object_path(*posix);
  if (!path) return ERROR_ACCESS_DENIED;
  void *map = os2::create(*path, sizeof(Object));
  // errno has to be read straight after os2::create, before another call can change it.
  if (map == nullptr) return errno == EEXIST ? ERROR_DUPLICATE_NAME : ERROR_NOT_ENOUGH_MEMORY;
  *out = static_cast<Object *>(map);
  *handle = os2::add_handle(kind, true, map, sizeof(Object), *path);
  // A handle of 0 means that none could be registered, so the file and mapping just made are
  // undone; a file left here would make the next create report a duplicate name.
  if (*handle == 0) {
    unlink(path->c_str());
    os2::unmap(map, sizeof(Object));
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  return NO_ERROR;
}

OS2PROCESS from(const os2::ProcessId &id) {
  return OS2PROCESS{static_cast<PID>(id.pid), id.token, id.start, id.birth};
}

os2::ProcessId to(const OS2PROCESS &p) {
  return os2::ProcessId{static_cast<int32_t>(p.pid), p.token, p.start, p.birth};
}

// True when the name exists and belongs to another user.
bool foreign(const std::string &path) {
  int fd = ::open(path.c_str(), os2::kLookFlags);
  struct stat st;
  bool other = false;
  if (fd >= 0) {
    // A name that can be neither opened nor examined leaves this false, so a missing one does not
    // count as foreign.
    other = fstat(fd, &st) == 0 && st.st_uid != geteuid();
    ::close(fd);
  } else if (lstat(path.c_str(), &st) == 0) {
    other = st.st_uid != geteuid();  // a link
  }
  return other;
}

}  // namespace

extern "C" APIRET DosCreateMutexSem(PCSZ name, HMTX *mutex, ULONG, ULONG owned) {
  MutexObject *m = nullptr;
  APIRET rc = create(name, Kind::mutex, mutex, &m);
  if (rc != NO_ERROR) return rc;
  // Ownership is taken before publishing, so a client that finds the object published also finds
  // it held.
  if (owned) (void)os2::lock(&m->lock, nullptr, nullptr, Kind::mutex);
  os2::publish(&m->head, Kind::mutex);
  return NO_ERROR;
}

extern "C" APIRET DosCreateEventSem(PCSZ name, HEV *event, ULONG, ULONG posted) {
  EventObject *e = nullptr;
  APIRET rc = create(name, Kind::event, event, &e);
  if (rc != NO_ERROR) return rc;
  e->sequence.store(0);
  // An event created as posted has count 1 but posts 0: the initial state is not a post and has no
  // poster to ask for.
  e->count = posted ? 1 : 0;
  e->posts = 0;
  os2::publish(&e->head, Kind::event);
  return NO_ERROR;
}

extern "C" int os2_object_path(const char *name, char *out, size_t size) {
  auto posix = os2::posix_name(name, os2::kSemPrefix);
  if (!posix) posix = os2::posix_name(name, os2::kMemPrefix);
  auto path = posix ? os2::object_path(*posix) : std::nullopt;
  // The added 1 is for the closing NUL: a path of 20 characters needs a size of 21. A path that
  // does not fit is refused, not cut.
  if (!path || out == nullptr || path->size() + 1 > size) return -1;
  std::memcpy(out, path->c_str(), path->size() + 1);
  return 0;
}

extern "C" int os2_object_dir(char *out, size_t size) {
  std::string problem;
  auto dir = os2::object_dir(&problem);
  const std::string &text = dir ? *dir : problem;
  if (out != nullptr && size > 0) {
    // Directory or problem text is cut to leave room for the NUL, so a size of 8 keeps at most 7
    // bytes.
    std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
  }
  return dir ? 0 : -1;
}

// Clears a name before it is created anew. A name that does not exist is no error, and its drafts
// are still looked for.
extern "C" APIRET os2_remove_object(PCSZ name) {
  auto posix = os2::posix_name(name, os2::kSemPrefix);
  if (!posix) posix = os2::posix_name(name, os2::kMemPrefix);
  if (!posix) return ERROR_INVALID_NAME;
  auto dir = os2::object_dir();
  if (!dir) return ERROR_ACCESS_DENIED;
  std::string path = *dir + *posix;
  if (foreign(path)) return ERROR_ACCESS_DENIED;
  unlink(path.c_str());
  // Drafts of the name whose maker was killed before linking them in.
  std::string draft = posix->substr(1) + os2::kDraftMark;
  if (DIR *d = opendir(dir->c_str())) {
    while (dirent *e = readdir(d)) {
      std::string_view entry(e->d_name);
      if (entry.substr(0, draft.size()) != draft) continue;
      // The maker's process id follows the mark in the entry's name. Where no digits follow,
      // strtol gives 0, which counts as not running, and the entry is removed too.
      long pid = std::strtol(e->d_name + draft.size(), nullptr, 10);
      // A draft whose maker still runs is kept, since that process may be about to link it in.
      if (os2_process_running(static_cast<PID>(pid)) == 0)
        unlink((*dir + "/" + std::string(entry)).c_str());
    }
    closedir(d);
  }
  return NO_ERROR;
}

extern "C" int os2_process_running(PID pid) {
  // The upper bound is tested before the cast, which would otherwise turn a large PID into another
  // number. Only the number is looked at, so a later process with a reused id counts as running;
  // os2_process_alive compares a whole identity.
  return pid > 0 && pid <= INT32_MAX && os2::start_time(static_cast<int32_t>(pid)) != 0 ? 1 : 0;
}

extern "C" APIRET os2_event_posts(HEV event, uint64_t *posts) {
  auto *e = static_cast<EventObject *>(os2::mapped(event, Kind::event));
  if (e == nullptr || posts == nullptr || !os2::usable(&e->head, Kind::event))
    return ERROR_INVALID_HANDLE;
  // Held while the count is copied, as posts may be changing in another process.
  Guard g(&e->lock);
  *posts = e->posts;
  return NO_ERROR;
}

extern "C" APIRET os2_event_poster(HEV event, uint64_t post, OS2PROCESS *poster) {
  auto *e = static_cast<EventObject *>(os2::mapped(event, Kind::event));
  if (e == nullptr || poster == nullptr) return ERROR_INVALID_HANDLE;
  Guard g(&e->lock);
  // Posts are numbered from 1 and only the last kPosters are remembered, in a ring. Were kPosters
  // 8 and 10 posts made, 3 to 10 could be asked for: post 2 fails because 2 + 8 <= 10, and post 10
  // is in slot 2.
  if (post == 0 || post > e->posts || post + os2::kPosters <= e->posts)
    return ERROR_INVALID_PARAMETER;
  *poster = from(e->posters[post % os2::kPosters]);
  return NO_ERROR;
}

extern "C" APIRET os2_block_maker(PVOID base, OS2PROCESS *maker) {
  os2::ProcessId id{};
  if (maker == nullptr || !os2::block_maker(base, &id)) return ERROR_INVALID_ADDRESS;
  *maker = from(id);
  return NO_ERROR;
}

extern "C" int os2_same_process(const OS2PROCESS *a, const OS2PROCESS *b) {
  return a != nullptr && b != nullptr && os2::same(to(*a), to(*b)) ? 1 : 0;
}

extern "C" int os2_mutex_held_by(HMTX mutex, const OS2PROCESS *process) {
  auto *m = static_cast<MutexObject *>(os2::mapped(mutex, Kind::mutex));
  return m != nullptr && process != nullptr && os2::held_by(&m->lock, to(*process)) ? 1 : 0;
}

extern "C" int os2_process_alive(const OS2PROCESS *process) {
  return process != nullptr && os2::alive(to(*process)) ? 1 : 0;
}

// The handle is tried as each kind in turn, and the first that maps decides. A 0 therefore means
// either a damaged object or a handle that is no semaphore.
extern "C" int os2_sem_intact(ULONG handle) {
  for (Kind kind : {Kind::mutex, Kind::event})
    if (void *map = os2::mapped(handle, kind))
      return os2::usable(static_cast<os2::Head *>(map), kind) ? 1 : 0;
  return 0;
}
