#include "util/files.h"

#include <fcntl.h>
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
#include <tuple>

#include "util/stredit.h"

namespace {

// Closes the descriptor when the scope ends, whatever way it ends.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  ~Descriptor() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  int get() const { return fd_; }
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
  auto **array = static_cast<char **>(std::malloc((static_cast<size_t>(count) + 3) * sizeof(char *)));
  char *line = buffer;
  for (int i = 0; i < count; ++i) {
    array[i] = line;
    line += std::strlen(line) + 1;
  }
  *lines = array;
  return count;
}

// Owns the line array of one file while it is rewritten.
struct LineFile {
  char **lines = nullptr;
  int count = 0;
  LineFile() = default;
  LineFile(const LineFile &) = delete;
  LineFile &operator=(const LineFile &) = delete;
  ~LineFile() {
    if (lines != nullptr) {
      std::free(lines[0]);
      std::free(lines);
    }
  }
};

// A new file beside target, created exclusively so that nothing already
// there is ever opened; 0666 lets the file-creation mask decide the mode.
// Its name is target's with a suffix, the target's part cut short where
// both would not fit in one name.
int create_beside(const std::string &target, std::string &name) {
  constexpr size_t suffix_length = 9;
  size_t base = target.rfind('/') + 1;
  std::string stem = target.substr(0, base + std::min(target.size() - base, NAME_MAX - suffix_length));
  std::random_device source;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[suffix_length + 1];
    std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(source()));
    name = stem + suffix;
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) {
      return fd;
    }
  }
  return -1;
}

bool is_entry_of(const char *line, const char *key, size_t key_length) {
  return std::strncmp(line, key, key_length) == 0 &&
         (line[key_length] == ' ' || line[key_length] == '\t');
}

// The new file's contents, flushed to the disk before it may replace the
// old one: a crash then leaves either the old file or the complete new one.
bool write_entries(int fd, const LineFile &old, const char *key, const char *value) {
  FILE *out = fdopen(fd, "w");
  if (out == nullptr) {
    close(fd);
    return false;
  }
  size_t key_length = std::strlen(key);
  bool ok = true;
  for (int i = 0; i < old.count && ok; ++i) {
    const char *line = old.lines[i];
    if (line[0] != '\0' && !is_entry_of(line, key, key_length)) {
      ok = std::fprintf(out, "%s\n", line) >= 0;
    }
  }
  ok = ok && std::fprintf(out, "%s %s\n", key, value) >= 0;
  ok = ok && std::fflush(out) == 0 && fsync(fileno(out)) == 0;
  ok = std::fclose(out) == 0 && ok;
  return ok;
}

// Makes the rename itself durable; the new contents are already on disk,
// so a failure here does not undo the success.
void sync_directory_of(const std::string &path) {
  size_t slash = path.rfind('/');
  std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    std::ignore = fsync(fd);
    close(fd);
  }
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
  Descriptor file(open(path, O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) {
    return -1;
  }
  // The buffer is two bytes longer than the file and its length must
  // still be an int.
  off_t size = file_size(file.get());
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
  if (read_fully(file.get(), data, length) != size || read_fully(file.get(), data + length, 1) != 0) {
    std::free(data);
    return -1;
  }
  data[length] = '\0';
  data[length + 1] = '\0';
  *buffer = data;
  return static_cast<int>(size);
}

extern "C" int file_write(const char *path, const void *data, int count) {
  if (count < 0) {
    return -1;
  }
  Descriptor file(open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.get() < 0) {
    return -1;
  }
  ssize_t written = write(file.get(), data, static_cast<size_t>(count));
  // A delayed write error shows only at close; it must not pass as success.
  if (file.close_failed()) {
    return -1;
  }
  return static_cast<int>(written);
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
  LineFile old;
  struct stat info {};
  bool exists = stat(path, &info) == 0;
  if (exists) {
    // Only a regular file is ours to replace, and only once its lines
    // are in hand: unread entries would be lost.
    if (!S_ISREG(info.st_mode)) {
      return -1;
    }
    char *buffer = nullptr;
    int size = file_read(path, &buffer);
    if (size < 0) {
      return -1;
    }
    if (size == 0) {
      std::free(buffer);
    } else {
      old.count = make_lines(buffer, size, &old.lines);
    }
  }

  std::string target(path);
  std::string temporary;
  int fd = create_beside(target, temporary);
  if (fd < 0) {
    return -1;
  }
  bool ok = !exists || fchmod(fd, info.st_mode & 0777) == 0;
  if (!ok) {
    close(fd);
  }
  ok = ok && write_entries(fd, old, key, value);
  ok = ok && rename(temporary.c_str(), path) == 0;
  if (!ok) {
    unlink(temporary.c_str());
    return -1;
  }
  sync_directory_of(target);
  return 0;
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
