/*
 * Edits path texts in the caller's own buffer and creates directory trees. Normalizing and
 * creating both start by turning backslashes into slashes, so the steps after that look for one
 * separator. Normalizing then rewrites a copy of the text behind the drive prefix and copies it
 * back; creating cuts the text at one slash after another and makes what is missing from the top
 * down.
 */
#include "util/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "util/stredit.h"

namespace {

bool has_drive_prefix(const char *path) { return path[0] != '\0' && path[1] == ':'; }

void remove_dot_components(std::string &work) {
  for (size_t at = work.find("/./"); at != std::string::npos; at = work.find("/./")) {
    work.erase(at, 2);
  }
}

void remove_parent_components(std::string &work) {
  for (size_t at = work.find("/../"); at != std::string::npos; at = work.find("/../")) {
    // The tail keeps the closing slash of "/../": in "/a/b/../c/" it is "/c/", which replaces "/b"
    // and gives "/a/c/".
    std::string tail = work.substr(at + 3);
    work.resize(at);
    size_t last_slash = work.rfind('/');
    if (last_slash == std::string::npos) {
      work = std::move(tail);
    } else {
      work.replace(last_slash, std::string::npos, tail);
    }
  }
}

// A directory that appeared between the existence test and mkdir (another
// process making the same tree) is as good as one we made.
bool make_dir(const char *path) {
  if (mkdir(path, 0777) == 0) {
    return true;
  }
  struct stat info {};
  // errno is tested first because stat may overwrite it.
  return errno == EEXIST && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

extern "C" char *path_join(char *directory, const char *name) {
  size_t length = std::strlen(directory);
  if (length > 0 && directory[length - 1] != '/') {
    directory[length++] = '/';
  }
  std::strcpy(directory + length, name);
  return directory;
}

extern "C" void path_normalize(char *path) {
  str_replace_char(path, '\\', '/');
  char *area = has_drive_prefix(path) ? path + 2 : path;
  std::string work(area);
  // With a slash at the end, a final "." or ".." is matched like any other.
  if (!work.empty() && work.back() != '/') {
    work.push_back('/');
  }
  // Dot components go first: in "/a/./../b" the ".." would otherwise remove the "." and leave
  // "/a/b" instead of "/b".
  remove_dot_components(work);
  remove_parent_components(work);
  while (work.size() > 1 && work.back() == '/') {
    work.pop_back();
  }
  std::memcpy(area, work.c_str(), work.size() + 1);
  if (has_drive_prefix(path) && path[0] >= 'A' && path[0] <= 'Z') {
    path[0] = static_cast<char>(path[0] - 'A' + 'a');
  }
}

extern "C" int path_make_dirs(char *path) {
  str_replace_char(path, '\\', '/');
  // A leading slash is stepped over, since a cut there would leave the empty path to test.
  char *position = path[0] == '/' ? path + 1 : path;
  for (;;) {
    char *slash = std::strchr(position, '/');
    if (slash != nullptr) {
      *slash = '\0';
    }
    if (access(path, F_OK) != 0 && !make_dir(path)) {
      return 1;
    }
    if (slash == nullptr) {
      return 0;
    }
    *slash = '/';
    position = slash + 1;
  }
}
