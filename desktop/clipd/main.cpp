// tellwick-clipd: the clipboard server for programs built on the Tellwick
// library.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "desktop/clipd/board.h"
#include "desktop/clipd/os2_server.h"
#include "desktop/clipd/server.h"
#include "desktop/os2/os2_seam.h"

namespace {

// Starts the clipboard server and keeps it to one instance for a user and scope. main reads the
// options first, so that the scope is set before a name is asked for, then blocks the end signals,
// takes the lock through Instance, and only then builds the Board and the Server that works on it.
// Errors travel up as text in one string and are printed by main, which turns them into exit
// status 1; a wrong command line gives 2. Serving goes on inside Server::run until it returns.
constexpr const char *kHelp =
    "NAME\n"
    "    tellwick-clipd - clipboard server for Tellwick programs\n"
    "\n"
    "SYNOPSIS\n"
    "    tellwick-clipd [-v] [--scope WORD]\n"
    "    tellwick-clipd --help\n"
    "\n"
    "DESCRIPTION\n"
    "    Holds the clipboard for text programs built on the Tellwick library and\n"
    "    serves their clip_get and clip_put calls through named semaphores and a\n"
    "    named shared-memory block (\\SEM32\\QUILLET\\CLIPSYN, CLIPGET, CLIPPUT,\n"
    "    CLIPEND and \\SHAREMEM\\QUILLET\\CLIPDATA) that only the user who runs\n"
    "    it can reach: files in XDG_RUNTIME_DIR, or without it in\n"
    "    /dev/shm/tellwick-UID, a directory that must be the user's own and\n"
    "    closed to others. Run one per user, for example in the background\n"
    "    from the session's start-up file:\n"
    "\n"
    "        tellwick-clipd &\n"
    "\n"
    "    In a desktop session the server reads and writes the desktop's\n"
    "    clipboard with wl-paste and wl-copy (when WAYLAND_DISPLAY is set) or\n"
    "    xclip or xsel (when DISPLAY is set), found in PATH and started without\n"
    "    a shell. Without them it keeps the text in memory.\n"
    "\n"
    "    It runs until SIGTERM, SIGINT or SIGHUP, then removes its named\n"
    "    objects; clients waiting for it then fail as without a server, as\n"
    "    they do within a fraction of a second when it is killed. At start\n"
    "    it removes objects of the same user that a crashed server left\n"
    "    behind, and refuses to start while another server of the same user\n"
    "    runs.\n"
    "\n"
    "OPTIONS\n"
    "    -v, --verbose\n"
    "        Log every exchange to standard error. Without it the server\n"
    "        writes only its start-up errors.\n"
    "\n"
    "    --scope WORD\n"
    "        Serve a separate set of named objects (letters, digits and\n"
    "        underscores, at most 32), so that a second server can run beside\n"
    "        the usual one, as the tests do. Clients reach it only by choosing\n"
    "        the same scope.\n"
    "\n"
    "    -h, --help\n"
    "        Show this text and exit.\n"
    "\n"
    "ENVIRONMENT\n"
    "    XDG_RUNTIME_DIR, WAYLAND_DISPLAY, DISPLAY, PATH\n"
    "\n"
    "EXIT STATUS\n"
    "    0 after a signal ended it, 1 when it cannot start (another server of\n"
    "    the same user runs, the objects' directory is not the user's own, a\n"
    "    name is held by another user, or a directory or other non-file is in\n"
    "    the way of a name) or when another process damaged its semaphores, 2\n"
    "    for a wrong command line.\n";

// Hands back the exit status 2, so that main can print the problem and leave in one return
// statement.
int usage(const char *problem) {
  std::fprintf(stderr, "tellwick-clipd: %s\nTry 'tellwick-clipd --help'.\n", problem);
  return 2;
}

// The lock that keeps one server per user and scope; held until exit.
constexpr PCSZ kLock = "\\SHAREMEM\\QUILLET\\SERVER";
// A lock file under flock: the kernel drops the lock when its holder dies, so a file left by a
// killed server does not block the next one.
class Instance {
 public:
  bool take(std::string *error) {
    char name[4096];
    // On failure the call fills the same buffer with the reason instead of the directory, which is
    // why name becomes the error text.
    if (os2_object_dir(name, sizeof name) != 0) {
      *error = name;
      return false;
    }
    if (os2_object_path(kLock, name, sizeof name) != 0) {
      *error = "cannot name the server lock";
      return false;
    }
    name_ = name;
    // O_CLOEXEC matters beyond tidiness: a flock lasts as long as a descriptor of the open file
    // exists, and clipboard tools may leave helpers running that would otherwise inherit it.
    // O_NOFOLLOW makes a symbolic link at the name fail. There is no O_EXCL, since a leftover file
    // is simply locked again.
    fd_ = open(name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0) {
      // Saved before in_the_way and the string work, which may change errno.
      int e = errno;
      *error = clipd::in_the_way(kLock);
      if (error->empty()) *error = std::string("cannot open the server lock: ") + std::strerror(e);
      return false;
    }
    if (st.st_uid != geteuid()) {
      *error = "the server lock is held by another user";
      return false;
    }
    (void)fchmod(fd_, 0600);
    // LOCK_NB makes a lock held elsewhere fail at once instead of leaving the start hanging.
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      *error = "another tellwick-clipd runs for this user";
      return false;
    }
    // Set only after flock succeeded, so that a refused second server does not unlink the running
    // server's file in its destructor.
    held_ = true;
    return true;
  }
  ~Instance() {
    // The name goes while the lock is still held; closing the descriptor then releases it.
    if (held_) unlink(name_.c_str());
    if (fd_ >= 0) close(fd_);
  }

 private:
  std::string name_;
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace

int main(int argc, char **argv) {
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (arg == "-v" || arg == "--verbose") {
      verbose = true;
    } else if (arg == "--scope" || arg.rfind("--scope=", 0) == 0) {
      std::string word;
      if (arg == "--scope") {
        // With "--scope" as the last argument, i + 1 equals argc and there is no word to take;
        // otherwise ++i consumes the word so the loop does not read it as an option.
        if (i + 1 >= argc) return usage("--scope needs a word");
        word = argv[++i];
      } else {
        // "--scope=" is 8 characters long, so "--scope=test" gives "test" and a bare "--scope="
        // gives an empty word, refused below.
        word = arg.substr(8);
      }
      if (word.empty() || os2_set_scope(word.c_str()) != 0)
        return usage("the scope must be letters, digits or underscores, at most 32");
    } else {
      return usage(("unknown argument '" + arg + "'").c_str());
    }
  }

  // The end signals stay blocked in every thread: serving ends once one is
  // pending, and it is taken only then.
  sigset_t ends;
  sigemptyset(&ends);
  sigaddset(&ends, SIGTERM);
  sigaddset(&ends, SIGINT);
  sigaddset(&ends, SIGHUP);
  // Done before the server starts, because a new thread inherits the signal mask of the one that
  // creates it. Board gives its tools an empty mask again.
  pthread_sigmask(SIG_BLOCK, &ends, nullptr);
  // A tool that exits without reading all its input would otherwise kill the server when Board
  // writes to the pipe; ignored, the write fails with EPIPE.
  signal(SIGPIPE, SIG_IGN);

  std::string error;
  // Declared before board and server, so it is destroyed last and the lock outlasts them both.
  Instance instance;
  if (!instance.take(&error)) {
    std::fprintf(stderr, "tellwick-clipd: %s\n", error.c_str());
    return 1;
  }
  clipd::Board board;
  clipd::Server server(board, verbose);
  if (!server.start(&error)) {
    std::fprintf(stderr, "tellwick-clipd: %s\n", error.c_str());
    return 1;
  }
  server.run(ends);
  int sig = 0;
  while (sigwait(&ends, &sig) != 0) {
  }
  if (server.damaged()) {
    std::fprintf(stderr, "tellwick-clipd: another process damaged the named objects; ending\n");
    return 1;
  }
  if (verbose) std::fprintf(stderr, "tellwick-clipd: ended by signal %d\n", sig);
  return 0;
}
