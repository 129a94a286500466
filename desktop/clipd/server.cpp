// The server's side of the exchange. A client posts its request semaphore
// twice per exchange while it holds the mutex: once to ask, once when it is
// done. The layer tells which process made each post (never a later one
// with the same id), so a done is told from the next client's request even
// when a client was killed in between; an exchange whose client ended
// without its second post is closed then.
#include "desktop/clipd/server.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

#include "desktop/clipd/os2_server.h"
#include "desktop/desktop_seam.h"

namespace clipd {
namespace {

using namespace clip_protocol;
constexpr ULONG kPollMillis = 50;
constexpr auto kDrain = std::chrono::seconds(1);
constexpr uint64_t kKnownPosts = 64;  // posters the layer keeps per event

// True once one of `ends` is pending. They stay pending until run() has
// returned, so each serving thread sees the signal from the moment it
// arrives, however late the thread that takes it gets to run.
bool ending(const sigset_t &ends) {
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  sigandset(&pending, &pending, &ends);
  return !sigisemptyset(&pending);
}

// Follows the posts of one request semaphore in order. `serve` answers a
// request (the poster and the post's number), `finish` closes the exchange
// in progress. Ends at once when `intact` finds the objects broken.
template <typename Intact, typename Serve, typename Finish>
void follow(HEV request, const sigset_t &ends, Intact intact, Serve serve, Finish finish) {
  // The server created the event, so its posts are all clients' requests,
  // also those made before this thread got going.
  uint64_t seen = 0;
  bool busy = false;
  OS2PROCESS client{};
  std::chrono::steady_clock::time_point drain_end{};
  for (;;) {
    if (ending(ends)) {
      // The client that has its answer may still be reading it: it gets a
      // moment for its last post before its block goes. Nobody else is
      // served any more.
      auto now = std::chrono::steady_clock::now();
      if (drain_end == std::chrono::steady_clock::time_point{}) drain_end = now + kDrain;
      if (!busy || now >= drain_end) break;
    }
    if (!intact()) break;
    (void)DosWaitEventSem(request, kPollMillis);
    // Looked at before the posts are read: a client that posted its done and
    // then ended has its post among them.
    OS2PROCESS checked = busy ? client : OS2PROCESS{};
    bool ended = checked.pid != 0 && !os2_process_alive(&checked);
    ULONG count = 0;
    (void)DosResetEventSem(request, &count);
    uint64_t posts = seen;
    (void)os2_event_posts(request, &posts);
    // A count that went back or leapt was written over: only the posts whose
    // posters the layer still knows are looked at.
    if (posts < seen || posts - seen > kKnownPosts)
      seen = posts > kKnownPosts ? posts - kKnownPosts : 0;
    while (seen < posts) {
      ++seen;
      OS2PROCESS poster{};
      if (os2_event_poster(request, seen, &poster) != NO_ERROR) poster = OS2PROCESS{};
      if (busy && poster.pid != 0 && os2_same_process(&poster, &client)) {
        finish(client, true);
        busy = false;
        continue;
      }
      if (busy) finish(client, false);
      busy = !ending(ends);
      if (!busy) continue;
      serve(poster, seen);
      client = poster;
    }
    if (ended && busy && os2_same_process(&client, &checked)) {
      finish(client, false);
      busy = false;
    }
  }
  if (busy) finish(client, false);
}

// The text of a put's block, up to its NUL or the end of the block.
std::string text_of(const char *block, ULONG size) {
  if (size <= kTextOffset) return "";
  const char *text = block + kTextOffset;
  return std::string(text, strnlen(text, size - kTextOffset));
}

// Answers post `post` of `request`, made by `client` (pid 0: a poster too
// old to be known), unless its exchange is over: a later post on `request`
// (the client's second one, or the next client's request) or the mutex no
// longer the client's (the next client has it, whatever its process id).
// The next client has reset CLIPEND and waits on it; a late answer would
// release it before its own answer is there.
void answer(HMTX sync, HEV end, HEV request, uint64_t post, const OS2PROCESS &client) {
  uint64_t posts = post;
  (void)os2_event_posts(request, &posts);
  if (posts != post || (client.pid != 0 && !os2_mutex_held_by(sync, &client))) return;
  (void)DosPostEventSem(end);
}

}  // namespace

std::string in_the_way(PCSZ name) {
  char path[4096];
  struct stat st;
  // A file is an object, or one that a client makes right now.
  if (os2_object_path(name, path, sizeof path) != 0 || lstat(path, &st) != 0 || S_ISREG(st.st_mode))
    return "";
  const char *what = S_ISDIR(st.st_mode)    ? "a directory"
                     : S_ISLNK(st.st_mode)  ? "a symbolic link"
                     : S_ISFIFO(st.st_mode) ? "a FIFO"
                     : S_ISSOCK(st.st_mode) ? "a socket"
                                            : "a device";
  return std::string("cannot create ") + name + ": " + what + " is in the way at " + path;
}

Server::~Server() {
  // Closing the creating handles removes the names.
  if (end_ != 0) (void)DosCloseEventSem(end_);
  if (put_ != 0) (void)DosCloseEventSem(put_);
  if (get_ != 0) (void)DosCloseEventSem(get_);
  if (sync_ != 0) (void)DosCloseMutexSem(sync_);
  // A data block whose client was killed before giving it up has nobody
  // left to remove it.
  (void)os2_remove_object(kData);
}

bool Server::start(std::string *error) {
  for (PCSZ name : kNames) {
    if (os2_remove_object(name) == ERROR_ACCESS_DENIED) {
      *error = std::string("the name ") + name + " is held by another user";
      return false;
    }
    // Whatever the clean-up could not remove keeps the name taken for good.
    *error = in_the_way(name);
    if (!error->empty()) return false;
  }
  APIRET rc = DosCreateMutexSem(kSync, &sync_, 0, 0);
  if (rc == NO_ERROR) rc = DosCreateEventSem(kGet, &get_, 0, 0);
  if (rc == NO_ERROR) rc = DosCreateEventSem(kPut, &put_, 0, 0);
  if (rc == NO_ERROR) rc = DosCreateEventSem(kEnd, &end_, 0, 0);
  if (rc != NO_ERROR) {
    *error = "cannot create the semaphores (error " + std::to_string(rc) + ")";
    return false;
  }
  log("serving, clipboard in %s", board_.source().c_str());
  return true;
}

void Server::run(const sigset_t &ends) {
  std::thread gets([&] { serve_gets(ends); });
  serve_puts(ends);
  gets.join();
  // A client still waiting for an answer gets none: closing the semaphores
  // (when the server goes) lets it go as one that found no server.
}

void Server::serve_gets(const sigset_t &ends) {
  PVOID block = nullptr;
  auto serve = [&](const OS2PROCESS &client, uint64_t post) {
    std::string text = board_.get();
    APIRET rc = ERROR_NOT_ENOUGH_MEMORY;
    if (text.size() <= kMaxText) rc = make_block(&block, block_size(text.size()));
    if (rc == NO_ERROR) {
      store(static_cast<char *>(block), text.data(), text.size());
      log("get by %lu: %zu bytes", static_cast<unsigned long>(client.pid), text.size());
    } else {
      block = nullptr;
      log("get by %lu: the data block cannot be made", static_cast<unsigned long>(client.pid));
    }
    answer(sync_, end_, get_, post, client);
  };
  auto finish = [&](const OS2PROCESS &client, bool done) {
    if (block != nullptr) (void)DosFreeMem(block);
    block = nullptr;
    if (!done) log("get by %lu ended without its client", static_cast<unsigned long>(client.pid));
  };
  follow(
      get_, ends, [this] { return intact(); }, serve, finish);
}

void Server::serve_puts(const sigset_t &ends) {
  auto serve = [&](const OS2PROCESS &client, uint64_t post) {
    PVOID block = nullptr;
    if (DosGetNamedSharedMem(&block, kData, PAG_READ | PAG_WRITE) != NO_ERROR) {
      log("put by %lu without data", static_cast<unsigned long>(client.pid));
    } else {
      // Only the client's own block holds its text. A client that could not
      // make one, or that was killed, leaves the name to another block: one
      // of an exchange before, or the one this server is making for a get.
      OS2PROCESS maker{};
      ULONG size = 0;
      ULONG flags = 0;
      if (os2_block_maker(block, &maker) != NO_ERROR || !os2_same_process(&maker, &client) ||
          client.pid == 0) {
        log("put by %lu without a block of its own", static_cast<unsigned long>(client.pid));
      } else if (DosQueryMem(block, &size, &flags) == NO_ERROR) {
        std::string text = text_of(static_cast<const char *>(block), size);
        board_.put(text);
        log("put by %lu: %zu bytes", static_cast<unsigned long>(client.pid), text.size());
      }
      (void)DosFreeMem(block);
    }
    answer(sync_, end_, put_, post, client);
  };
  auto finish = [&](const OS2PROCESS &client, bool done) {
    if (!done) log("put by %lu ended without its client", static_cast<unsigned long>(client.pid));
  };
  follow(
      put_, ends, [this] { return intact(); }, serve, finish);
}

bool Server::intact() {
  if (os2_sem_intact(sync_) && os2_sem_intact(get_) && os2_sem_intact(put_) && os2_sem_intact(end_))
    return true;
  // Another process wrote over a semaphore or cut its file: no client can
  // use it any more. The server ends the way a signal ends it, so that a new
  // one can start.
  if (!damaged_.exchange(true)) kill(getpid(), SIGTERM);
  return false;
}

void Server::log(const char *format, ...) {
  if (!verbose_) return;
  char line[512];
  va_list args;
  va_start(args, format);
  (void)std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::fprintf(stderr, "tellwick-clipd: %s\n", line);
}

}  // namespace clipd
