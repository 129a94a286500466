/*
 * Checks joining and normalizing on tables of inputs with literal results, and directory creation
 * on the real file system. Normalizing goes through a helper that copies its input to the heap.
 * The creation tests run in a fixture that makes a fresh directory under /tmp, fixes the
 * file-creation mask and undoes both afterwards; its helper hands the path back as the routine
 * left it, so the rewritten text can be checked too.
 */
#include "util/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A backslash does not count as a separator when joining, so a directory ending in one still gets
// a slash.
TEST(PathJoin, OneSlashBetween) {
  struct Case {
    const char *directory, *name, *result;
  } cases[] = {
      {"", "name", "name"},         {"dir", "name", "dir/name"},
      {"dir/", "name", "dir/name"}, {"dir\\", "name", "dir\\/name"},
      {"dir", "", "dir/"},          {"/", "etc", "/etc"},
  };
  for (const Case &c : cases) {
    char buffer[64];
    std::strcpy(buffer, c.directory);
    // This compares addresses: the caller's own buffer must come back.
    EXPECT_EQ(path_join(buffer, c.name), buffer);
    EXPECT_STREQ(buffer, c.result) << c.directory << " + " << c.name;
  }
}

// Each input sits in a heap block of exactly its own size, so a write
// beyond the text's terminator shows under the address sanitizer.
std::string normalized(const std::string &path) {
  auto buffer = std::make_unique<char[]>(path.size() + 1);
  std::memcpy(buffer.get(), path.c_str(), path.size() + 1);
  path_normalize(buffer.get());
  return buffer.get();
}

TEST(PathNormalize, CanonicalForms) {
  struct Case {
    const char *path, *result;
  } cases[] = {
      {"D:\\Dir\\..\\x", "d:/x"},
      {"/a/./b/../c/", "/a/c"},
      {"/a/b/..", "/a"},
      {"a/.", "a"},
      {"/..", "/"},
      {"/../b", "/b"},
      {"a/../b", "/b"},  // going up from a single name lands at the root
      {"/a/b/../../c", "/c"},
      {"/a/b/c/../../../..", "/"},
      {"/a/../../b", "/b"},
      {"/./././", "/"},
      {"a\\b\\", "a/b"},
      {"a//b/", "a//b"},
      {"///", "/"},
      {"", ""},
      {"/", "/"},
      {"D:", "d:"},
      {"x:", "x:"},
      {"1:/a/..", "1:/"},
      {"C:/./", "c:/"},
      {"C:..", "c:.."},
      {"../x", "../x"},
      {"..", ".."},
      {".", "."},
      {"a/..b/.c", "a/..b/.c"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(normalized(c.path), c.result) << c.path;
  }
}

// No fixed scratch space: a tail after "/../" far longer than any path
// buffer still comes out whole.
TEST(PathNormalize, LongTailsAreKept) {
  std::string tail(20000, 'b');
  EXPECT_EQ(normalized("/a/../" + tail + "/./c"), "/" + tail + "/c");
  std::string deep;
  for (int i = 0; i < 3000; ++i) {
    deep += "/d";
  }
  // Each "/.." cancels the nearest "/d" still standing to its left, so 3000 of them undo all 3000
  // levels and the "/e" added below is all that remains.
  for (int i = 0; i < 3000; ++i) {
    deep += "/..";
  }
  EXPECT_EQ(normalized(deep + "/e"), "/e");
}

class PathMakeDirs : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array.
    char pattern[] = "/tmp/paths_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // umask returns the mask it replaces, which TearDown puts back.
    old_mask_ = umask(022);
  }
  void TearDown() override {
    umask(old_mask_);
    fs::remove_all(root_);
  }
  // Runs path_make_dirs on a writable copy. The path gets the text back up to the first NUL, so
  // after a failure it names the directory where the walk stopped.
  int make(std::string &path) {
    std::vector<char> buffer(path.begin(), path.end());
    buffer.push_back('\0');
    int result = path_make_dirs(buffer.data());
    path = buffer.data();
    return result;
  }
  size_t entries() const {
    size_t count = 0;
    // Files and directories at any depth count; the root itself does not.
    for (auto it = fs::recursive_directory_iterator(root_);
         it != fs::recursive_directory_iterator(); ++it) {
      ++count;
    }
    return count;
  }
  std::string root_;
  mode_t old_mask_ = 0;
};

TEST_F(PathMakeDirs, CreatesEveryMissingLevel) {
  std::string path = root_ + "/one/two/three";
  EXPECT_EQ(make(path), 0);
  EXPECT_EQ(path, root_ + "/one/two/three");
  for (const char *level : {"/one", "/one/two", "/one/two/three"}) {
    struct stat info {};
    ASSERT_EQ(stat((root_ + level).c_str(), &info), 0) << level;
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0755u) << level;  // 0777 less the mask 022
  }
  EXPECT_EQ(entries(), 3u);
}

TEST_F(PathMakeDirs, ExistingDirectoriesAreLeftAlone) {
  ASSERT_TRUE(fs::create_directories(root_ + "/a/b"));
  std::string path = root_ + "/a/b";
  EXPECT_EQ(make(path), 0);
  EXPECT_EQ(entries(), 2u);

  // With a slash at the end, c is made when the text is cut at that slash, and the last round
  // finds it existing.
  std::string with_slash = root_ + "/a/b/c/";
  EXPECT_EQ(make(with_slash), 0);
  EXPECT_TRUE(fs::is_directory(root_ + "/a/b/c"));
  EXPECT_EQ(entries(), 3u);
}

TEST_F(PathMakeDirs, BackslashesBecomeSlashes) {
  std::string path = root_ + "\\x\\y";
  EXPECT_EQ(make(path), 0);
  EXPECT_EQ(path, root_ + "/x/y");
  EXPECT_TRUE(fs::is_directory(root_ + "/x/y"));
}

// The file passes the existence test, so the first failure is file/sub, which cannot be made below
// a regular file.
TEST_F(PathMakeDirs, FileInTheMiddleStopsAtTheNextLevel) {
  std::ofstream(root_ + "/file") << "keep";
  std::string path = root_ + "/file/sub/deeper";
  EXPECT_EQ(make(path), 1);
  EXPECT_EQ(path, root_ + "/file/sub");
  EXPECT_TRUE(fs::is_regular_file(root_ + "/file"));
  EXPECT_EQ(fs::file_size(root_ + "/file"), 4u);
  EXPECT_EQ(entries(), 1u);
}

TEST_F(PathMakeDirs, EmptyPathFails) {
  std::string path;
  EXPECT_EQ(make(path), 1);
}

TEST_F(PathMakeDirs, RelativePathFromTheWorkingDirectory) {
  char *previous = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(root_.c_str()), 0);
  std::string path = "rel/dir";
  int result = make(path);
  // The working directory belongs to the whole process, so it is put back before the result is
  // checked.
  ASSERT_EQ(chdir(previous), 0);
  std::free(previous);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(fs::is_directory(root_ + "/rel/dir"));
}

}  // namespace
