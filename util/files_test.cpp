#include "util/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Every test gets a fresh directory and the file-creation mask 022.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/files_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    old_mask_ = umask(022);
  }
  void TearDown() override {
    umask(old_mask_);
    chmod(root_.c_str(), 0700);
    fs::remove_all(root_);
  }
  std::string path(const std::string &name) const { return root_ + "/" + name; }
  void put(const std::string &name, const std::string &bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  std::string get(const std::string &name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  mode_t mode(const std::string &name) const {
    struct stat info {};
    EXPECT_EQ(stat(path(name).c_str(), &info), 0) << name;
    return info.st_mode & 07777;
  }
  std::vector<std::string> listing(const std::string &directory = "") const {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(directory.empty() ? root_ : path(directory))) {
      names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string root_;
  mode_t old_mask_ = 0;
};

using Names = std::vector<std::string>;

TEST_F(Files, ReadGivesTheBytesAndATerminator) {
  const std::string contents[] = {""s, "abc"s, "a\0b\n"s, std::string(100000, 'x')};
  for (const std::string &bytes : contents) {
    put("f", bytes);
    char *buffer = nullptr;
    int size = file_read(path("f").c_str(), &buffer);
    ASSERT_EQ(size, static_cast<int>(bytes.size()));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::string(buffer, bytes.size()), bytes);
    EXPECT_EQ(buffer[size], '\0');
    std::free(buffer);
  }
}

TEST_F(Files, ReadFailsCleanly) {
  fs::create_directory(path("dir"));
  // Sparse files of these sizes take no space: one just past what the
  // buffer length can hold as an int, one past 32 bits of size.
  for (off_t size : {static_cast<off_t>(INT_MAX) - 1, static_cast<off_t>(1) << 32}) {
    int fd = open(path("huge").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
    char *buffer = reinterpret_cast<char *>(1);
    EXPECT_EQ(file_read(path("huge").c_str(), &buffer), -1) << size;
    EXPECT_EQ(buffer, nullptr);
  }
  // /dev/zero seeks to 0 and then reads on: a file that grows while read.
  for (std::string bad : {path("missing"), path("dir"), "/dev/zero"s}) {
    char *buffer = reinterpret_cast<char *>(1);
    EXPECT_EQ(file_read(bad.c_str(), &buffer), -1) << bad;
    EXPECT_EQ(buffer, nullptr);
  }
}

// Attribute files claim a page but hold less: a file that shrinks.
TEST_F(Files, ReadFailsOnAFileShorterThanItsSize) {
  const char *attribute = "/sys/kernel/mm/transparent_hugepage/enabled";
  int fd = open(attribute, O_RDONLY);
  if (fd < 0) {
    GTEST_SKIP() << "no " << attribute;
  }
  off_t claimed = file_size(fd);
  char scratch[8192];
  ssize_t held = read(fd, scratch, sizeof scratch);
  close(fd);
  if (claimed <= held) {
    GTEST_SKIP() << attribute << " holds its full size";
  }
  char *buffer = nullptr;
  EXPECT_EQ(file_read(attribute, &buffer), -1);
  EXPECT_EQ(buffer, nullptr);
}

TEST_F(Files, SizePutsThePositionBack) {
  put("f", "0123456789");
  int fd = open(path("f").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(lseek(fd, 3, SEEK_SET), 3);
  EXPECT_EQ(file_size(fd), 10);
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 3);
  close(fd);

  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  EXPECT_EQ(file_size(pipe_ends[0]), -1);
  close(pipe_ends[0]);
  close(pipe_ends[1]);
}

TEST_F(Files, WriteCreatesDataFilesWithoutExecuteBits) {
  EXPECT_EQ(file_write(path("f").c_str(), "hello", 5), 5);
  EXPECT_EQ(get("f"), "hello");
  EXPECT_EQ(mode("f"), 0644u);

  umask(0);
  EXPECT_EQ(file_write(path("open").c_str(), "x", 1), 1);
  EXPECT_EQ(mode("open"), 0666u);

  EXPECT_EQ(file_write(path("f").c_str(), "ab", 2), 2);  // truncates
  EXPECT_EQ(get("f"), "ab");
  EXPECT_EQ(file_write(path("f").c_str(), "", 0), 0);
  EXPECT_EQ(get("f"), "");

  EXPECT_EQ(file_write(path("neg").c_str(), "x", -1), -1);
  EXPECT_FALSE(fs::exists(path("neg")));
  EXPECT_EQ(file_write(path("no/such/dir").c_str(), "x", 1), -1);
}

TEST_F(Files, CopyReportsEveryFailure) {
  const std::string binary = "line\r\n\0\xff tail"s;
  put("src", binary);
  EXPECT_EQ(file_copy(path("src").c_str(), path("dst").c_str()), 0);
  EXPECT_EQ(get("dst"), binary);

  put("empty", "");
  put("dst", "old");
  EXPECT_EQ(file_copy(path("empty").c_str(), path("dst").c_str()), 0);
  EXPECT_EQ(get("dst"), "");

  EXPECT_EQ(file_copy(path("missing").c_str(), path("never").c_str()), 1);
  EXPECT_FALSE(fs::exists(path("never")));
  EXPECT_EQ(file_copy(path("src").c_str(), path("no/dir").c_str()), 1);
}

TEST_F(Files, PrintTypesTheFileUnchanged) {
  auto printed = [this](const std::string &name) {
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    int out = open(path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDOUT_FILENO);
    close(out);
    file_print(path(name).c_str());
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    return get("out");
  };
  const std::string text = "first\r\n" + std::string(20000, 'w') + "\nwith\0nul\n"s + "no end";
  put("text", text);
  EXPECT_EQ(printed("text"), text);
  EXPECT_EQ(printed("missing"), "");
}

TEST(TextSplitLines, EachLineEndBecomesOneNul) {
  struct Case {
    std::string text, lines;
  } cases[] = {
      {"", "\0"s},
      {"ab", "ab\0"s},
      {"a\r\nb", "a\0b\0"s},
      {"a\n\rb", "a\0b\0"s},
      {"a\n\nb", "a\0\0b\0"s},
      {"a\r\rb", "a\0\0b\0"s},
      {"a\r\n\nb", "a\0\0b\0"s},
      {"a\n\r\nb", "a\0\0b\0"s},
      {"a\rb\n", "a\0b\0\0"s},
      {"\n", "\0\0"s},
      {"a\0b\nc"s, "a\0"s},  // a NUL ends the text
  };
  for (const Case &c : cases) {
    std::vector<char> buffer(c.text.begin(), c.text.end());
    buffer.push_back('\0');
    int length = text_split_lines(buffer.data());
    ASSERT_EQ(length, static_cast<int>(c.lines.size())) << testing::PrintToString(c.text);
    EXPECT_EQ(std::string(buffer.data(), length), c.lines) << testing::PrintToString(c.text);
  }
}

TEST_F(Files, ReadLinesCountsAFinalEmptyLine) {
  struct Case {
    std::string contents;
    std::vector<std::string> lines;
  } cases[] = {
      {"one\ntwo\n", {"one", "two", ""}},
      {"one\ntwo", {"one", "two"}},
      {"x", {"x"}},
      {"\n", {"", ""}},
      {"a\0b\r\nc\0"s, {"a b", "c "}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.contents));
    put("f", c.contents);
    char **lines = nullptr;
    int count = file_read_lines(path("f").c_str(), &lines);
    ASSERT_EQ(count, static_cast<int>(c.lines.size()));
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(lines[i], c.lines[i]) << i;
    }
    // The three slots past the lines are the caller's to use.
    lines[count] = lines[count + 1] = lines[count + 2] = nullptr;
    std::free(lines[0]);
    std::free(lines);
  }
  put("empty", "");
  char **lines = nullptr;
  EXPECT_EQ(file_read_lines(path("empty").c_str(), &lines), -1);
  EXPECT_EQ(file_read_lines(path("missing").c_str(), &lines), -1);
}

TEST_F(Files, SetEntryCreatesAMissingFile) {
  EXPECT_EQ(file_set_entry("colour", "blue green", path("conf").c_str()), 0);
  EXPECT_EQ(get("conf"), "colour blue green\n");
  EXPECT_EQ(mode("conf"), 0644u);

  put("empty", "");
  EXPECT_EQ(file_set_entry("k", "v", path("empty").c_str()), 0);
  EXPECT_EQ(get("empty"), "k v\n");
  EXPECT_EQ(listing(), (Names{"conf", "empty"}));
}

TEST_F(Files, SetEntryReplacesTheKeyAndKeepsTheRest) {
  put("conf",
      "alpha 1\n"
      "key old\n"
      "\n"
      "beta 2\r\n"
      "key\tolder\n"
      "key\n"
      "keyx 3\n"
      " key 4\n"
      "last");
  chmod(path("conf").c_str(), 0640);
  EXPECT_EQ(file_set_entry("key", "new", path("conf").c_str()), 0);
  EXPECT_EQ(get("conf"),
            "alpha 1\n"
            "beta 2\n"
            "key\n"
            "keyx 3\n"
            " key 4\n"
            "last\n"
            "key new\n");
  EXPECT_EQ(mode("conf"), 0640u);
  EXPECT_EQ(listing(), Names{"conf"});  // nothing left beside it

  EXPECT_EQ(file_set_entry("alpha", "9", path("conf").c_str()), 0);
  EXPECT_EQ(get("conf"), "beta 2\nkey\nkeyx 3\n key 4\nlast\nkey new\nalpha 9\n");
}

// The file written beside the old one needs a name of its own; a target
// whose name is as long as a name can be must still be replaceable.
TEST_F(Files, SetEntryOnTheLongestNames) {
  const std::string name(NAME_MAX, 'n');
  EXPECT_EQ(file_set_entry("k", "1", path(name).c_str()), 0);
  EXPECT_EQ(file_set_entry("k", "2", path(name).c_str()), 0);
  EXPECT_EQ(get(name), "k 2\n");
  EXPECT_EQ(listing(), Names{name});
}

// Read, write and execute bits carry over; set-id bits do not, so a
// rewrite by another user never makes a set-id file of theirs.
TEST_F(Files, SetEntryDropsSetIdBits) {
  put("conf", "a 1\n");
  chmod(path("conf").c_str(), 04750);
  EXPECT_EQ(file_set_entry("b", "2", path("conf").c_str()), 0);
  EXPECT_EQ(mode("conf"), 0750u);
}

TEST_F(Files, SetEntryLeavesADirectoryAlone) {
  fs::create_directory(path("conf"));
  put("conf/inside", "kept");
  EXPECT_EQ(file_set_entry("k", "v", path("conf").c_str()), -1);
  EXPECT_TRUE(fs::is_directory(path("conf")));
  EXPECT_EQ(get("conf/inside"), "kept");
  EXPECT_EQ(listing(), Names{"conf"});
  EXPECT_EQ(listing("conf"), Names{"inside"});
}

// The rename over the old file is refused: the old entries stay, and the
// new file written beside it is taken away again. As root this needs
// another user: in a sticky directory nobody may replace root's file but
// may create files of its own.
TEST_F(Files, SetEntryKeepsTheOldFileWhenTheRenameFails) {
  const std::string entries = "alpha 1\nkey old\n";
  const std::string target = path("shared/conf");
  ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
  ASSERT_TRUE(fs::create_directory(path("shared")));
  std::ofstream(target) << entries;
  ASSERT_EQ(chmod(target.c_str(), 0644), 0);
  if (geteuid() != 0) {
    ASSERT_EQ(chmod(path("shared").c_str(), 0555), 0);
    EXPECT_EQ(file_set_entry("key", "new", target.c_str()), -1);
    chmod(path("shared").c_str(), 0755);
  } else {
    ASSERT_EQ(chmod(path("shared").c_str(), 01777), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) {
        _exit(2);
      }
      // Creating beside works, replacing does not: only the rename fails.
      std::string probe = path("shared/probe");
      int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      bool rename_refused = fd >= 0 && rename(probe.c_str(), target.c_str()) != 0;
      if (fd >= 0) {
        close(fd);
        unlink(probe.c_str());
      }
      if (!rename_refused) {
        _exit(3);
      }
      _exit(file_set_entry("key", "new", target.c_str()) == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  EXPECT_EQ(get("shared/conf"), entries);
  EXPECT_EQ(listing("shared"), Names{"conf"});
}

TEST(TextSplitAssignment, KeyAndValueWithoutBlanks) {
  struct Case {
    const char *text, *key, *value;
  } cases[] = {
      {" key = value ", "key", "value"},
      {"key=value", "key", "value"},
      {"\tk\t= \tv\t ", "\tk\t", "\tv\t"},  // tabs stay
      {"a=b=c", "a", "b=c"},
      {" = ", "", ""},
      {"=", "", ""},
  };
  for (const Case &c : cases) {
    char *key = nullptr;
    char *value = nullptr;
    ASSERT_EQ(text_split_assignment(c.text, &key, &value), 0) << c.text;
    EXPECT_STREQ(key, c.key) << c.text;
    EXPECT_STREQ(value, c.value) << c.text;
    std::free(key);
    std::free(value);
  }
  char *key = reinterpret_cast<char *>(1);
  char *value = reinterpret_cast<char *>(2);
  EXPECT_EQ(text_split_assignment("no equals sign", &key, &value), -1);
  EXPECT_EQ(key, reinterpret_cast<char *>(1));
  EXPECT_EQ(value, reinterpret_cast<char *>(2));
}

}  // namespace
