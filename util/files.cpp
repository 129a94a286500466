#include "util/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <tuple>

#include "util/stredit.h"

namespace {

// Closes the descriptor when the scope ends, whatever way it ends.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  ~Descriptor() { reset(-1); }
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) {
      close(fd_);
    }
    fd_ = fd;
  }
  // Hands the descriptor over and reports whether closing it failed.
  bool close_failed() {
    int fd = fd_;
    fd_ = -1;
    return close(fd) != 0;
  }

 private:
  int fd_;
};

// Reads exactly count bytes unless the file ends or fails first; returns
// the bytes read, or -1 on an error.
ssize_t read_fully(int fd, char *into, size_t count) {
  size_t got = 0;
  while (got < count) {
    ssize_t n = read(fd, into + got, count - got);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return -1;
    }
    if (n == 0) {
      break;
    }
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

bool write_fully(int fd, const std::string &text, off_t at) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = pwrite(fd, text.data() + done, text.size() - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads the open file whole into a new whole-file buffer; see file_read.
// Only a regular file has a size to read up to and an end that comes.
int read_whole(int fd, char **buffer) {
  *buffer = nullptr;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    return -1;
  }
  // The buffer is two bytes longer than the file and its length must
  // still be an int.
  off_t size = file_size(fd);
  if (size < 0 || size > INT_MAX - 2) {
    return -1;
  }
  auto length = static_cast<size_t>(size);
  auto *data = static_cast<char *>(std::malloc(length + 2));
  if (data == nullptr) {
    return -1;
  }
  // One byte more than the size must find the end: a file that grew or
  // shrank while it was read is not returned half old, half new.
  if (read_fully(fd, data, length) != size || read_fully(fd, data + length, 1) != 0) {
    std::free(data);
    return -1;
  }
  data[length] = '\0';
  data[length + 1] = '\0';
  *buffer = data;
  return static_cast<int>(size);
}

// Turns a whole-file buffer of size bytes (size > 0) into a line array.
int make_lines(char *buffer, int size, char ***lines) {
  for (int i = 0; i < size; ++i) {
    if (buffer[i] == '\0') {
      buffer[i] = ' ';
    }
  }
  int length = text_split_lines(buffer);
  int count = 0;
  for (int i = 0; i < length; ++i) {
    count += buffer[i] == '\0';
  }
  auto **array =
      static_cast<char **>(std::malloc((static_cast<size_t>(count) + 3) * sizeof(char *)));
  char *line = buffer;
  for (int i = 0; i < count; ++i) {
    array[i] = line;
    line += std::strlen(line) + 1;
  }
  *lines = array;
  return count;
}

// The failures that mean the directory admits no new file, so that a file
// in it can only be rewritten in place.
bool no_new_file(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// Where a path leads: the directory that holds the file it names once the
// symbolic links at its end are followed, and the file's name in it. Names
// made beside the file are used relative to the directory, so that they fit
// wherever the path itself does.
struct Place {
  Descriptor directory{AT_FDCWD};
  std::string name;
};

bool locate(const char *path, Place &place) {
  std::string rest = path;
  // As many links as the system itself follows in one path.
  for (int link = 0; link <= 40; ++link) {
    size_t slash = rest.rfind('/');
    place.name = slash == std::string::npos ? rest : rest.substr(slash + 1);
    if (place.name.empty()) {
      errno = EISDIR;
      return false;
    }
    if (slash != std::string::npos) {
      std::string head = slash == 0 ? "/" : rest.substr(0, slash);
      int directory = openat(place.directory.get(), head.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (directory < 0) {
        return false;
      }
      place.directory.reset(directory);
    }
    char target[PATH_MAX];
    ssize_t length = readlinkat(place.directory.get(), place.name.c_str(), target, sizeof target);
    if (length < 0) {
      // Not a link (EINVAL), or a name still to be made (ENOENT).
      return errno == EINVAL || errno == ENOENT;
    }
    if (static_cast<size_t>(length) == sizeof target) {
      errno = ENAMETOOLONG;
      return false;
    }
    // A relative target counts from the link's own directory.
    rest.assign(target, static_cast<size_t>(length));
  }
  errno = ELOOP;
  return false;
}

// name with its end cut off where name and suffix would not fit in one name.
std::string beside(const std::string &name, const std::string &suffix) {
  return name.substr(0, std::min(name.size(), NAME_MAX - suffix.size())) + suffix;
}

// Drafts are called <name>.tmp.<writer's process id>.<8 hex digits>: the
// process id tells the next writer whether the draft's writer is gone.
std::string draft_name(const std::string &target, unsigned random) {
  char suffix[40];
  std::snprintf(suffix, sizeof suffix, ".tmp.%ld.%08x", static_cast<long>(getpid()), random);
  return beside(target, suffix);
}

// The writer of a draft of target that has this name, or 0 when it is not
// one of target's drafts.
pid_t draft_writer(const std::string &name, const std::string &target) {
  const std::string digits = "0123456789";
  const std::string hex = digits + "abcdef";
  size_t random = name.size() < 8 ? 0 : name.size() - 8;
  if (random < 7 || name[random - 1] != '.' ||
      name.find_first_not_of(hex, random) != std::string::npos) {
    return 0;
  }
  size_t id = name.find_last_not_of(digits, random - 2) + 1;
  if (id == random - 1 || random - 1 - id > 9 || id < 5 || name.compare(id - 5, 5, ".tmp.") != 0) {
    return 0;
  }
  if (name == target || name != beside(target, name.substr(id - 5))) {
    return 0;
  }
  return static_cast<pid_t>(std::stol(name.substr(id, random - 1 - id)));
}

// Removes the drafts of target that writers killed before the rename left;
// a draft whose writer lives (or is this process) may still be renamed.
void remove_stale_drafts(const Place &place) {
  int fd = openat(place.directory.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR *directory = fd < 0 ? nullptr : fdopendir(fd);
  if (directory == nullptr) {
    if (fd >= 0) {
      close(fd);
    }
    return;
  }
  while (const dirent *entry = readdir(directory)) {
    pid_t writer = draft_writer(entry->d_name, place.name);
    if (writer > 0 && writer != getpid() && kill(writer, 0) != 0 && errno == ESRCH) {
      std::ignore = unlinkat(place.directory.get(), entry->d_name, 0);
    }
  }
  closedir(directory);
}

// The new contents of a file, written beside it and renamed over it once
// complete, so that a failure or a kill before the rename leaves the old
// file. Where the system allows it, the draft has no name until just
// before the rename: a writer killed while writing leaves nothing behind.
class Draft {
 public:
  explicit Draft(const Place &place) : place_(place) {}
  Draft(const Draft &) = delete;
  Draft &operator=(const Draft &) = delete;
  ~Draft() {
    if (!name_.empty()) {
      std::ignore = unlinkat(place_.directory.get(), name_.c_str(), 0);
    }
  }
  // A new empty file beside the target; 0666 lets the file-creation mask
  // decide the mode. False with errno set when none can be made.
  bool create() {
    // Linking an unnamed file in goes through its /proc entry.
    if (access("/proc/self/fd", X_OK) == 0) {
      fd_.reset(openat(place_.directory.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
      if (fd_.get() >= 0) {
        return true;
      }
    }
    // Created exclusively, so that nothing already there is ever opened.
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = draft_name(place_.name, random());
      fd_.reset(openat(place_.directory.get(), name.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
      if (fd_.get() >= 0) {
        name_ = name;
        return true;
      }
      if (errno != EEXIST) {
        return false;
      }
    }
    return false;
  }
  int fd() const { return fd_.get(); }
  // Flushes the draft to the disk, names it and renames it over the target:
  // a crash leaves either the old file or the complete new one.
  bool publish() {
    if (fsync(fd_.get()) != 0 || (name_.empty() && !link_in())) {
      return false;
    }
    // A delayed write error shows only at close; it must not pass as success.
    int directory = place_.directory.get();
    if (fd_.close_failed() ||
        renameat(directory, name_.c_str(), directory, place_.name.c_str()) != 0) {
      return false;
    }
    name_.clear();
    // Makes the rename itself durable; the contents are already on disk,
    // so a failure here does not undo the success.
    Descriptor listing(openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (listing.get() >= 0) {
      std::ignore = fsync(listing.get());
    }
    return true;
  }

 private:
  bool link_in() {
    std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = draft_name(place_.name, random());
      if (linkat(AT_FDCWD, self.c_str(), place_.directory.get(), name.c_str(), AT_SYMLINK_FOLLOW) ==
          0) {
        name_ = name;
        return true;
      }
      if (errno != EEXIST) {
        return false;
      }
    }
    return false;
  }

  const Place &place_;
  Descriptor fd_{-1};
  std::string name_;  // the draft's name once it has one, until the rename
};

// The advisory lock that makes one read-modify-write of a file wait for
// another's. It is held on a lock file beside the target, which outlives
// the rename that replaces the target, and stays there for the next
// writers: removing it would let a writer lock a file that is gone. Its
// name starts with a dot, and does not end in "<name>.lock", which other
// programs take for a lock held as long as the name exists.
class Lock {
 public:
  // False with errno set when there is no lock file to be had.
  bool take_beside(const Place &place) {
    const std::string name = beside("." + place.name, ".lock");
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    fd_.reset(openat(place.directory.get(), name.c_str(), O_RDWR | O_CREAT | flags, 0666));
    // Another user's lock file serves as well when it can be read.
    if (fd_.get() < 0 && errno == EACCES) {
      fd_.reset(openat(place.directory.get(), name.c_str(), O_RDONLY | flags));
      if (fd_.get() < 0) {
        errno = EACCES;
      }
    }
    struct stat info {};
    if (fd_.get() >= 0 && (fstat(fd_.get(), &info) != 0 || !S_ISREG(info.st_mode))) {
      fd_.reset(-1);
      errno = EEXIST;
    }
    if (fd_.get() >= 0 && !take(fd_.get())) {
      fd_.reset(-1);
    }
    return fd_.get() >= 0;
  }
  bool held() const { return fd_.get() >= 0; }
  static bool take(int fd) {
    int result;
    while ((result = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    return result == 0;
  }

 private:
  Descriptor fd_{-1};
};

// The file's new text: its lines but the empty ones and the key's entries,
// then the new entry. Only a line feed ends a line and every other byte is
// carried as it is, so a CR LF file keeps its CRs (a line of a CR alone is
// empty too) and a lone CR or a NUL stays inside its line.
std::string entries(const char *old, size_t size, const char *key, const char *value) {
  const std::string_view name(key);
  std::string text;
  for (size_t start = 0; start < size;) {
    const auto *end = static_cast<const char *>(std::memchr(old + start, '\n', size - start));
    size_t length = end == nullptr ? size - start : static_cast<size_t>(end - old) - start;
    const std::string_view line(old + start, length);
    const bool empty = line.empty() || line == "\r";
    const bool entry = line.size() > name.size() && line.compare(0, name.size(), name) == 0 &&
                       (line[name.size()] == ' ' || line[name.size()] == '\t');
    if (!empty && !entry) {
      text.append(line).push_back('\n');
    }
    start += length + 1;
  }
  text.append(name).append(" ").append(value).push_back('\n');
  return text;
}

// What a new file may stand in for: a regular file with one name that is
// the caller's. Another name of it, another owner's file or a device keeps
// its own identity, so it is written in place.
bool replaceable(const struct stat &info) {
  return S_ISREG(info.st_mode) && info.st_nlink == 1 && info.st_uid == geteuid();
}

bool same_file(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Gives the draft the old file's read, write and execute bits (not set-id
// bits) and its group; false when it cannot have them.
bool take_identity(int draft, const struct stat &old) {
  struct stat made {};
  return fchmod(draft, old.st_mode & 0777) == 0 && fstat(draft, &made) == 0 &&
         (made.st_gid == old.st_gid || fchown(draft, static_cast<uid_t>(-1), old.st_gid) == 0);
}

// A try of file_write that found the file changed under it: it starts over.
constexpr int kChanged = INT_MIN;

// The old way, for what may not be replaced: the file that was looked at
// (old; none means it did not exist and is made here) is cut and written
// over. kChanged when the name leads to another file by now, which is never
// cut. Opened without waiting: a FIFO that no one reads fails (ENXIO)
// rather than hold the open for good; the write itself then waits as usual.
int write_in_place(int directory, const char *name, const struct stat *old, const void *data,
                   int count) {
  const int flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  Descriptor file(old != nullptr ? openat(directory, name, flags)
                                 : openat(directory, name, flags | O_CREAT | O_EXCL, 0666));
  if (file.get() < 0) {
    return errno == (old != nullptr ? ENOENT : EEXIST) ? kChanged : -1;
  }
  struct stat info {};
  int status = fcntl(file.get(), F_GETFL);
  if (fstat(file.get(), &info) != 0 || status < 0 ||
      fcntl(file.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
    return -1;
  }
  // Another name of it made or removed, or the file renamed over, is a
  // change as well: the look that chose this way no longer holds.
  if (old != nullptr &&
      (!same_file(info, *old) || info.st_nlink != old->st_nlink || info.st_nlink == 0)) {
    return kChanged;
  }
  if (S_ISREG(info.st_mode) && ftruncate(file.get(), 0) != 0) {
    return -1;
  }
  ssize_t written = write(file.get(), data, static_cast<size_t>(count));
  // A delayed write error shows only at close; it must not pass as success.
  if (file.close_failed()) {
    return -1;
  }
  return static_cast<int>(written);
}

// One try of file_write, from the look at the file to the rename.
int write_once(const char *path, const void *data, int count) {
  struct stat old {};
  bool exists = stat(path, &old) == 0;
  if (!exists && errno != ENOENT) {
    return -1;
  }
  // A file renamed over just as it was looked at has no name left.
  if (exists && old.st_nlink == 0) {
    return kChanged;
  }
  const struct stat *seen = exists ? &old : nullptr;
  if (exists && (!replaceable(old) || faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0)) {
    return write_in_place(AT_FDCWD, path, seen, data, count);
  }
  Place place;
  if (!locate(path, place)) {
    return write_in_place(AT_FDCWD, path, seen, data, count);
  }
  // The file the links lead to must still be the one looked at: another
  // writer may have replaced it in between.
  struct stat found {};
  bool there = fstatat(place.directory.get(), place.name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists != there || (exists && !same_file(found, old))) {
    return kChanged;
  }
  const int directory = place.directory.get();
  Draft draft(place);
  if (!draft.create()) {
    // With nothing to lose, or nowhere to write beside it, the old way.
    return !exists || no_new_file(errno)
               ? write_in_place(directory, place.name.c_str(), seen, data, count)
               : -1;
  }
  remove_stale_drafts(place);
  if (exists && !take_identity(draft.fd(), old)) {
    return write_in_place(directory, place.name.c_str(), seen, data, count);
  }
  ssize_t written = write(draft.fd(), data, static_cast<size_t>(count));
  if (written != count) {
    return written < 0 ? -1 : static_cast<int>(written);
  }
  return draft.publish() ? count : -1;
}

char *heap_copy(const char *text, size_t length) {
  auto *copy = static_cast<char *>(std::malloc(length + 1));
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

}  // namespace

extern "C" off_t file_size(int descriptor) {
  off_t here = lseek(descriptor, 0, SEEK_CUR);
  off_t end = lseek(descriptor, 0, SEEK_END);
  if (here >= 0) {
    std::ignore = lseek(descriptor, here, SEEK_SET);
  }
  return end;
}

extern "C" int file_read(const char *path, char **buffer) {
  *buffer = nullptr;
  // Not blocking in the open: a FIFO would wait there for a writer.
  Descriptor file(open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) {
    return -1;
  }
  return read_whole(file.get(), buffer);
}

extern "C" int file_write(const char *path, const void *data, int count) {
  if (count < 0) {
    return -1;
  }
  // Writers that keep replacing the file could keep this one starting
  // over; past a bound it gives up rather than cut the file in place.
  for (int attempt = 0; attempt < 100; ++attempt) {
    int result = write_once(path, data, count);
    if (result != kChanged) {
      return result;
    }
  }
  errno = EAGAIN;
  return -1;
}

extern "C" int file_copy(const char *source, const char *target) {
  char *data = nullptr;
  int size = file_read(source, &data);
  if (size < 0) {
    return 1;
  }
  int written = file_write(target, data, size);
  std::free(data);
  return written == size ? 0 : 1;
}

extern "C" void file_print(const char *path) {
  FILE *in = std::fopen(path, "r");
  if (in == nullptr) {
    return;
  }
  // Pieces, not lines: a NUL byte inside a line must not cut it short.
  char piece[8192];
  size_t n;
  while ((n = std::fread(piece, 1, sizeof piece, in)) > 0) {
    if (std::fwrite(piece, 1, n, stdout) != n) {
      break;
    }
  }
  std::fclose(in);
}

extern "C" int text_split_lines(char *buffer) {
  size_t from = 0;
  size_t to = 0;
  while (buffer[from] != '\0') {
    char c = buffer[from++];
    if (c == '\n' || c == '\r') {
      char partner = c == '\n' ? '\r' : '\n';
      if (buffer[from] == partner) {
        ++from;
      }
      buffer[to++] = '\0';
    } else {
      buffer[to++] = c;
    }
  }
  buffer[to] = '\0';
  return to < INT_MAX ? static_cast<int>(to + 1) : -1;
}

extern "C" int file_read_lines(const char *path, char ***lines) {
  char *buffer = nullptr;
  int size = file_read(path, &buffer);
  if (size <= 0) {
    std::free(buffer);
    return -1;
  }
  return make_lines(buffer, size, lines);
}

extern "C" int file_set_entry(const char *key, const char *value, const char *path) {
  // A line end would start a line of the caller's choosing: a new entry. A
  // blank or a tab in the key, or no key at all, would make other keys'
  // entries (or every line) this key's.
  if (key[0] == '\0' || std::strpbrk(key, " \t\r\n") != nullptr ||
      std::strpbrk(value, "\r\n") != nullptr) {
    errno = EINVAL;
    return -1;
  }
  Place place;
  struct stat info {};
  if (!locate(path, place)) {
    return -1;
  }
  // Only a regular file is ours to rewrite.
  const int directory = place.directory.get();
  const char *name = place.name.c_str();
  if (fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(info.st_mode)) {
    return -1;
  }
  // Where no file can be made beside the old one, the old one is
  // rewritten in place; it is then its own lock.
  Lock lock;
  if (!lock.take_beside(place) && !no_new_file(errno)) {
    return -1;
  }
  bool in_place = !lock.held();
  // Opened for writing where it may be: a file that is not replaced is
  // rewritten through this descriptor.
  const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  Descriptor file(openat(directory, name, O_RDWR | flags));
  if (file.get() < 0 && errno != ENOENT) {
    file.reset(openat(directory, name, O_RDONLY | flags));
  }
  bool exists = file.get() >= 0;
  if (!exists && (errno != ENOENT || in_place)) {
    return -1;
  }
  // The lines are read under the lock: read before it, another writer's
  // update in between would be lost. Writers through another name of the
  // file hold another lock file, so the file itself is locked as well.
  std::string text;
  if (exists) {
    if (fstat(file.get(), &info) != 0 ||
        ((in_place || info.st_nlink > 1) &&
         (!Lock::take(file.get()) || fstat(file.get(), &info) != 0))) {
      return -1;
    }
    char *buffer = nullptr;
    int size = read_whole(file.get(), &buffer);
    if (size < 0) {
      return -1;
    }
    text = entries(buffer, static_cast<size_t>(size), key, value);
    std::free(buffer);
    in_place = in_place || !replaceable(info);
  } else {
    text = entries("", 0, key, value);
  }
  Draft draft(place);
  if (!in_place && !draft.create()) {
    if (!exists || !no_new_file(errno)) {
      return -1;
    }
    in_place = true;
  }
  in_place = in_place || (exists && !take_identity(draft.fd(), info));
  if (in_place) {
    // Written before the cut, so that a failure part way keeps the most.
    bool ok = write_fully(file.get(), text, 0) &&
              ftruncate(file.get(), static_cast<off_t>(text.size())) == 0 && fsync(file.get()) == 0;
    return ok ? 0 : -1;
  }
  remove_stale_drafts(place);
  return write_fully(draft.fd(), text, 0) && draft.publish() ? 0 : -1;
}

extern "C" int text_split_assignment(const char *text, char **key, char **value) {
  const char *equals = std::strchr(text, '=');
  if (equals == nullptr) {
    return -1;
  }
  *key = heap_copy(text, static_cast<size_t>(equals - text));
  *value = heap_copy(equals + 1, std::strlen(equals + 1));
  str_trim_set(*key, " ");
  str_trim_set(*value, " ");
  return 0;
}
