// The server's side of the clipboard exchange.
#ifndef TELLWICK_DESKTOP_CLIPD_SERVER_H
#define TELLWICK_DESKTOP_CLIPD_SERVER_H

#include <signal.h>

#include <atomic>
#include <string>

#include "desktop/clipd/board.h"
#include "desktop/os2/os2.h"

namespace clipd {

// What stands at the file of the named object `name` that is no object and
// that the server may not remove (a directory, a device, ...): "cannot
// create NAME: a directory is in the way at PATH"; empty when nothing does.
std::string in_the_way(PCSZ name);

class Server {
 public:
  Server(Board &board, bool verbose) : board_(board), verbose_(verbose) {}
  ~Server();
  Server(const Server &) = delete;
  Server &operator=(const Server &) = delete;

  // Clears objects of our user that a crash left behind and creates the four
  // semaphores. False, with `error` set, when a name is held by another
  // user, is taken by something that is no object (see in_the_way) or
  // cannot be created.
  bool start(std::string *error);
  // Serves get and put exchanges until one of the signals `ends` is pending
  // (looked at before each exchange and every few tens of milliseconds).
  // They must be blocked in every thread and taken only after this returns:
  // no exchange then begins once one has arrived.
  void run(const sigset_t &ends);
  // True when serving ended because another process broke a semaphore.
  bool damaged() const { return damaged_.load(); }

 private:
  void serve_gets(const sigset_t &ends);
  void serve_puts(const sigset_t &ends);
  // False, once, with a SIGTERM to this process, when a semaphore is broken.
  bool intact();
  void log(const char *format, ...) __attribute__((format(printf, 2, 3)));

  Board &board_;
  bool verbose_;
  HMTX sync_ = 0;
  HEV get_ = 0;
  HEV put_ = 0;
  HEV end_ = 0;
  std::atomic<bool> damaged_{false};
};

}  // namespace clipd

#endif
