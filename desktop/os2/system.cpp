// Tone, drives and sessions on Linux.
//
// Drives: Linux has one file tree and no drive letters, so there is one
// drive, C:, standing for the root; it is always current, selecting it
// changes nothing (the working directory stays), and any other drive is
// ERROR_INVALID_DRIVE.
//
// Tone: on a Linux virtual console the console speaker plays the frequency;
// elsewhere the controlling terminal's bell rings. Either way the call
// returns after the duration, as on OS/2. Without a terminal there is nothing
// to sound: ERROR_NOT_SUPPORTED.
//
// Sessions: the program runs in a new POSIX session of its own, in the
// background, started directly (no shell; a name without a slash is looked
// up in PATH), with standard input and output on /dev/null, default signal
// handling and an empty signal mask. It is started through an intermediate
// process that ends at once, so no zombie is left behind.
#include <fcntl.h>
#include <linux/kd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "desktop/os2/os2.h"
#include "desktop/os2/program_path_internal.h"

namespace {

constexpr ULONG kDriveC = 3;
constexpr ULONG kMinFrequency = 37;
constexpr ULONG kMaxFrequency = 32767;
constexpr long kTimerHz = 1193180;  // the PC timer that the console divides

void sleep_ms(ULONG ms) {
  timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

// The program file for a start: a name with a slash as it is, otherwise the
// first executable regular file of that name in PATH.
std::string resolve(const char *name) {
  if (std::strchr(name, '/') != nullptr) return name;
  return os2::find_program(name, false);
}

APIRET code_for(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENOMEM:
    case EAGAIN: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_INVALID_PARAMETER;
  }
}

bool read_int(int fd, int *value) {
  char *p = reinterpret_cast<char *>(value);
  std::size_t got = 0;
  while (got < sizeof *value) {
    ssize_t n = read(fd, p + got, sizeof *value - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// In the started program's process, before exec: only async-signal-safe
// calls from here on.
[[noreturn]] void become(const char *file, char *const argv[], int report) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int s = 1; s < NSIG; ++s) sigaction(s, &dfl, nullptr);
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (null > 2) close(null);
  }
  close_range(3, static_cast<unsigned>(report) - 1, 0);
  close_range(static_cast<unsigned>(report) + 1, ~0u, 0);
  execv(file, argv);
  int err = errno;
  (void)!write(report, &err, sizeof err);
  _exit(127);
}

}  // namespace

extern "C" APIRET DosBeep(ULONG frequency, ULONG duration) {
  if (frequency < kMinFrequency || frequency > kMaxFrequency) return ERROR_INVALID_FREQUENCY;
  int tty = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return ERROR_NOT_SUPPORTED;
  unsigned long ms = duration > 0xFFFF ? 0xFFFF : duration;
  unsigned long tone =
      (ms << 16) | static_cast<unsigned long>(kTimerHz / static_cast<long>(frequency));
  if (ioctl(tty, KDMKTONE, tone) != 0) {
    ssize_t n;
    do {
      n = write(tty, "\a", 1);
    } while (n < 0 && errno == EINTR);
  }
  close(tty);
  sleep_ms(duration);
  return NO_ERROR;
}

extern "C" APIRET DosSetDefaultDisk(ULONG drive) {
  return drive == kDriveC ? NO_ERROR : ERROR_INVALID_DRIVE;
}

extern "C" APIRET DosQueryCurrentDisk(ULONG *drive, ULONG *map) {
  if (drive == nullptr || map == nullptr) return ERROR_INVALID_PARAMETER;
  *drive = kDriveC;
  *map = 1u << (kDriveC - 1);
  return NO_ERROR;
}

extern "C" APIRET DosStartSession(const STARTDATA *data, ULONG *session, PID *pid) {
  if (session != nullptr) *session = 0;
  if (pid != nullptr) *pid = 0;
  if (data == nullptr || data->PgmName == nullptr || data->PgmName[0] == '\0')
    return ERROR_INVALID_PARAMETER;
  std::string file = resolve(data->PgmName);
  if (file.empty()) return ERROR_FILE_NOT_FOUND;
  std::string arg0 = data->PgmName;
  char *argv[] = {arg0.data(), nullptr};

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return ERROR_NOT_ENOUGH_MEMORY;
  pid_t middle = fork();
  if (middle < 0) {
    close(fds[0]);
    close(fds[1]);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  if (middle == 0) {
    close(fds[0]);
    // The report descriptor must not be one that standard input or output
    // are about to take.
    int report = fds[1] > 2 ? fds[1] : fcntl(fds[1], F_DUPFD_CLOEXEC, 3);
    setsid();
    pid_t program = fork();
    if (program == 0) become(file.c_str(), argv, report);
    int value = program > 0 ? static_cast<int>(program) : -errno;
    (void)!write(report, &value, sizeof value);
    _exit(0);
  }
  close(fds[1]);
  int status = 0;
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  int started = 0;
  int err = 0;
  APIRET rc = NO_ERROR;
  if (!read_int(fds[0], &started) || started < 0) {
    rc = ERROR_NOT_ENOUGH_MEMORY;
  } else if (read_int(fds[0], &err)) {
    rc = code_for(err);
  }
  close(fds[0]);
  if (rc == NO_ERROR) {
    if (session != nullptr) *session = static_cast<ULONG>(middle);
    if (pid != nullptr) *pid = static_cast<PID>(started);
  }
  return rc;
}

std::string os2::find_program(const std::string &name, bool absolute_dirs_only) {
  const char *path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t at = 0;
  for (;;) {
    std::size_t end = dirs.find(':', at);
    std::string dir = dirs.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!absolute_dirs_only || (!dir.empty() && dir[0] == '/')) {
      std::string file = (dir.empty() ? std::string(".") : dir) + "/" + name;
      struct stat st;
      if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0)
        return file;
    }
    if (end == std::string::npos) return "";
    at = end + 1;
  }
}
