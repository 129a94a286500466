#include "util/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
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

// The lock file that key-value updates of name leave beside it.
std::string lock_of(const std::string &name) {
  return "." + name.substr(0, NAME_MAX - 6) + ".lock";
}

// Runs body in a child process (as user 65534 when asked) and gives its
// exit status, or -1 when it did not exit by itself: a call that blocks is
// ended by the alarm.
int in_child(const std::function<int()> &body, bool as_nobody = false) {
  pid_t child = fork();
  if (child == 0) {
    alarm(20);
    if (as_nobody && (setgid(65534) != 0 || setuid(65534) != 0)) {
      _exit(99);
    }
    _exit(body());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) {
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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
    EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(length)), c.lines)
        << testing::PrintToString(c.text);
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
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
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
  EXPECT_EQ(listing(), (Names{".conf.lock", ".empty.lock", "conf", "empty"}));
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
            "beta 2\r\n"
            "key\n"
            "keyx 3\n"
            " key 4\n"
            "last\n"
            "key new\n");
  EXPECT_EQ(mode("conf"), 0640u);
  EXPECT_EQ(listing(), (Names{".conf.lock", "conf"}));  // no draft left beside it

  EXPECT_EQ(file_set_entry("alpha", "9", path("conf").c_str()), 0);
  EXPECT_EQ(get("conf"), "beta 2\r\nkey\nkeyx 3\n key 4\nlast\nkey new\nalpha 9\n");
}

// Lines other than the key's entries come back byte for byte: only a line
// feed ends a line, so CR LF stays, a lone CR and a NUL stay inside their
// line. Empty lines (also a CR alone before the line feed) go.
TEST_F(Files, SetEntryKeepsOtherLinesByteForByte) {
  put("conf",
      "crlf 1\r\n"
      "lone\rcr 2\n"
      "nul\0byte 3\n"
      "\n"
      "\r\n"
      "key old\r\n"
      "\rkey 4\n"
      "tail\r"s);
  EXPECT_EQ(file_set_entry("key", "new", path("conf").c_str()), 0);
  EXPECT_EQ(get("conf"),
            "crlf 1\r\n"
            "lone\rcr 2\n"
            "nul\0byte 3\n"
            "\rkey 4\n"
            "tail\r\n"
            "key new\n"s);
  // "cr 2" is not a line of its own, so not the entry of "cr".
  EXPECT_EQ(file_set_entry("cr", "x", path("conf").c_str()), 0);
  EXPECT_EQ(get("conf"), "crlf 1\r\nlone\rcr 2\nnul\0byte 3\n\rkey 4\ntail\r\nkey new\ncr x\n"s);
}

// The file written beside the old one needs a name of its own; a target
// whose name is as long as a name can be must still be replaceable.
TEST_F(Files, SetEntryOnTheLongestNames) {
  const std::string name(NAME_MAX, 'n');
  EXPECT_EQ(file_set_entry("k", "1", path(name).c_str()), 0);
  EXPECT_EQ(file_set_entry("k", "2", path(name).c_str()), 0);
  EXPECT_EQ(get(name), "k 2\n");
  EXPECT_EQ(listing(), (Names{lock_of(name), name}));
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

// A file the caller may neither replace nor write keeps its entries, and
// nothing new is left beside it. As root this needs another user: in a
// sticky directory the user nobody can create files of its own but cannot
// replace root's file (nor should it: the file is not nobody's).
TEST_F(Files, SetEntryKeepsAFileItMayNotWrite) {
  const std::string entries = "alpha 1\nkey old\n";
  const std::string target = path("shared/conf");
  ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
  ASSERT_TRUE(fs::create_directory(path("shared")));
  std::ofstream(target) << entries;
  ASSERT_EQ(chmod(target.c_str(), 0644), 0);
  Names left = {"conf"};
  if (geteuid() != 0) {
    // Without another user: nothing can be made beside the file, and the
    // file itself may not be written in place either.
    ASSERT_EQ(chmod(target.c_str(), 0444), 0);
    ASSERT_EQ(chmod(path("shared").c_str(), 0555), 0);
    EXPECT_EQ(file_set_entry("key", "new", target.c_str()), -1);
    chmod(path("shared").c_str(), 0755);
  } else {
    ASSERT_EQ(chmod(path("shared").c_str(), 01777), 0);
    left.insert(left.begin(), ".conf.lock");  // the other user's
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) {
        _exit(2);
      }
      // Creating beside works, replacing does not.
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
  EXPECT_EQ(listing("shared"), left);
}

// A FIFO would block the open until a writer comes, a device may never end.
TEST_F(Files, ReadingRefusesWhatIsNotARegularFile) {
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
  for (const std::string &source : {path("fifo"), "/dev/null"s}) {
    SCOPED_TRACE(source);
    EXPECT_EQ(in_child([&] {
                char *buffer = reinterpret_cast<char *>(1);
                char **lines = nullptr;
                return (file_read(source.c_str(), &buffer) == -1 && buffer == nullptr ? 0 : 1) |
                       (file_read_lines(source.c_str(), &lines) == -1 ? 0 : 2) |
                       (file_copy(source.c_str(), path("copy").c_str()) == 1 ? 0 : 4) |
                       (file_set_entry("k", "v", source.c_str()) == -1 ? 0 : 8);
              }),
              0);
  }
  EXPECT_EQ(listing(), Names{"fifo"});
}

// A line end in the key or the value would start a line of the caller's
// choosing: a new entry. A key with a blank or a tab, or an empty one,
// would be another key's entry ("a b 1" is the entry of "a") or every
// line's.
TEST_F(Files, SetEntryRefusesBadKeysAndLineEnds) {
  put("conf", "a 1\n");
  struct Case {
    const char *key, *value;
  } cases[] = {
      {"key", "v\nadmin yes"},
      {"key", "v\radmin yes"},
      {"key", "v\r\n"},
      {"admin yes\nkey", "v"},
      {"k\r", "v"},
      {"", "v"},
      {"a b", "v"},
      {"a\tb", "v"},
      {"a ", "v"},
      {" a", "v"},
      {"a\t", "v"},
      {"a\rb", "v"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.key) + " " + testing::PrintToString(c.value));
    errno = 0;
    EXPECT_EQ(file_set_entry(c.key, c.value, path("conf").c_str()), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(file_set_entry(c.key, c.value, path("new").c_str()), -1);
  }
  EXPECT_EQ(get("conf"), "a 1\n");
  EXPECT_EQ(listing(), Names{"conf"});
}

// Whatever is made beside the file must fit wherever the file's own path
// does, up to the longest path the system opens.
TEST_F(Files, TheLongestPaths) {
  for (size_t length : {size_t{4087}, size_t{PATH_MAX - 1}}) {
    std::string directory = path(std::to_string(length));
    ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
    while (length - directory.size() > NAME_MAX + 1) {
      directory += "/" + std::string(200, 'd');
      ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
    }
    const std::string name(length - directory.size() - 1, 'n');
    const std::string target = directory + "/" + name;
    ASSERT_EQ(target.size(), length);
    EXPECT_EQ(file_set_entry("k", "1", target.c_str()), 0) << length;
    EXPECT_EQ(file_set_entry("k", "2", target.c_str()), 0) << length;
    char *buffer = nullptr;
    EXPECT_EQ(file_read(target.c_str(), &buffer), 4) << length;
    EXPECT_STREQ(buffer, "k 2\n");
    std::free(buffer);
    EXPECT_EQ(file_write(target.c_str(), "new", 3), 3) << length;
    EXPECT_EQ(file_read(target.c_str(), &buffer), 3) << length;
    std::free(buffer);
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(directory)) {
      if (!entry.is_directory()) {
        names.push_back(entry.path().filename());
      }
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Names{lock_of(name), name})) << length;
  }
}

// A link at the path stays a link; the file it names gets the new contents,
// and a link that names no file yet makes that file.
TEST_F(Files, WritingFollowsSymbolicLinks) {
  ASSERT_TRUE(fs::create_directory(path("real")));
  fs::create_symlink("real/conf", path("relative"));
  fs::create_symlink(path("real/conf"), path("absolute"));
  fs::create_symlink("relative", path("chain"));
  for (const char *link : {"relative", "absolute", "chain"}) {
    SCOPED_TRACE(link);
    put("real/conf", "a 1\n");
    EXPECT_EQ(file_set_entry("k", "v", path(link).c_str()), 0);
    EXPECT_EQ(get("real/conf"), "a 1\nk v\n");
    EXPECT_TRUE(fs::is_symlink(path(link)));
    EXPECT_EQ(file_write(path(link).c_str(), "w", 1), 1);
    EXPECT_EQ(get("real/conf"), "w");
    EXPECT_TRUE(fs::is_symlink(path(link)));
  }
  fs::create_symlink("real/set", path("dangling-set"));
  fs::create_symlink("real/written", path("dangling-written"));
  EXPECT_EQ(file_set_entry("k", "v", path("dangling-set").c_str()), 0);
  EXPECT_EQ(file_write(path("dangling-written").c_str(), "w", 1), 1);
  EXPECT_EQ(get("real/set"), "k v\n");
  EXPECT_EQ(get("real/written"), "w");
  EXPECT_EQ(listing(),
            (Names{"absolute", "chain", "dangling-set", "dangling-written", "real", "relative"}));
  EXPECT_EQ(listing("real"), (Names{".conf.lock", ".set.lock", "conf", "set", "written"}));
}

// Where nothing new can be made beside the file (a directory the caller
// may not write), the file is rewritten in place: same file, new contents.
TEST_F(Files, RewritesInPlaceInADirectoryThatAdmitsNoNewFile) {
  const bool root = geteuid() == 0;
  ASSERT_TRUE(fs::create_directory(path("ro")));
  put("ro/conf", "a 1\n\nk old\nb 2\n");
  struct stat before {};
  ASSERT_EQ(stat(path("ro/conf").c_str(), &before), 0);
  if (root) {
    ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
    ASSERT_EQ(chown(path("ro/conf").c_str(), 65534, 65534), 0);
  } else {
    ASSERT_EQ(chmod(path("ro").c_str(), 0555), 0);
  }
  int status = in_child(
      [&] {
        int result = file_set_entry("k", "new", path("ro/conf").c_str()) == 0 ? 0 : 1;
        result |= get("ro/conf") == "a 1\nb 2\nk new\n" ? 0 : 2;
        result |= file_set_entry("k", "v", path("ro/missing").c_str()) == -1 ? 0 : 4;
        result |= file_write(path("ro/conf").c_str(), "data", 4) == 4 ? 0 : 8;
        return result;
      },
      root);
  EXPECT_EQ(status, 0);
  chmod(path("ro").c_str(), 0755);
  struct stat after {};
  ASSERT_EQ(stat(path("ro/conf").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(get("ro/conf"), "data");
  EXPECT_EQ(listing("ro"), Names{"conf"});
}

// A write that cannot be completed (here the file-size limit, as on a full
// disk) leaves the old file as it was.
TEST_F(Files, WriteThatFailsKeepsTheOldFile) {
  put("f", "old contents");
  const std::string big(1000, 'x');
  put("big", big);
  int status = in_child([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{100, 100};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      return 9;
    }
    int size = static_cast<int>(big.size());
    return (file_write(path("f").c_str(), big.data(), size) != size ? 0 : 1) |
           (file_copy(path("big").c_str(), path("f").c_str()) == 1 ? 0 : 2);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(get("f"), "old contents");
  EXPECT_EQ(listing(), (Names{"big", "f"}));
}

// A new file may only replace one that is the caller's alone: other names
// of it and another owner's file are written in place.
TEST_F(Files, WriteKeepsModeLinksAndOwner) {
  put("f", "old");
  ASSERT_EQ(chmod(path("f").c_str(), 0751), 0);
  EXPECT_EQ(file_write(path("f").c_str(), "new", 3), 3);
  EXPECT_EQ(get("f"), "new");
  EXPECT_EQ(mode("f"), 0751u);

  put("g", "old");
  ASSERT_EQ(link(path("g").c_str(), path("g2").c_str()), 0);
  EXPECT_EQ(file_write(path("g").c_str(), "new", 3), 3);
  EXPECT_EQ(get("g2"), "new");

  if (geteuid() == 0) {
    put("h", "old");
    ASSERT_EQ(chown(path("h").c_str(), 65534, 65534), 0);
    EXPECT_EQ(file_write(path("h").c_str(), "new", 3), 3);
    struct stat info {};
    ASSERT_EQ(stat(path("h").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(get("h"), "new");

    put("group", "old");
    ASSERT_EQ(chown(path("group").c_str(), 0, 65534), 0);
    EXPECT_EQ(file_write(path("group").c_str(), "new", 3), 3);
    ASSERT_EQ(stat(path("group").c_str(), &info), 0);
    EXPECT_EQ(info.st_gid, 65534u);
    EXPECT_EQ(get("group"), "new");
  }
  EXPECT_EQ(file_write("/dev/null", "x", 1), 1);
}

// Another name of a file sees the new entry: a file with several links is
// rewritten in place, under a lock that writers through each of its names
// take, so that no update through one name is lost to one through another.
TEST_F(Files, SetEntryKeepsHardLinksAndMode) {
  put("conf", "a 1\nk a long value\n");
  ASSERT_EQ(chmod(path("conf").c_str(), 0640), 0);
  ASSERT_EQ(link(path("conf").c_str(), path("alias").c_str()), 0);
  struct stat before {};
  ASSERT_EQ(stat(path("conf").c_str(), &before), 0);
  EXPECT_EQ(file_set_entry("k", "v", path("conf").c_str()), 0);
  EXPECT_EQ(file_set_entry("j", "w", path("alias").c_str()), 0);
  EXPECT_EQ(get("conf"), "a 1\nk v\nj w\n");
  EXPECT_EQ(get("alias"), "a 1\nk v\nj w\n");
  struct stat after {};
  ASSERT_EQ(stat(path("alias").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(after.st_mode & 07777, 0640u);

  // Each writer finds its own last update before it makes the next.
  constexpr int updates = 200;
  std::vector<pid_t> writers;
  for (const std::string name : {"conf", "alias"}) {
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      for (int i = 1; i <= updates; ++i) {
        if (i > 1 &&
            get(name).find("\n" + name + " " + std::to_string(i - 1) + "\n") == std::string::npos) {
          _exit(2);
        }
        if (file_set_entry(name.c_str(), std::to_string(i).c_str(), path(name).c_str()) != 0) {
          _exit(1);
        }
      }
      _exit(0);
    }
    writers.push_back(writer);
  }
  for (pid_t writer : writers) {
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  // The last two lines come in the order the writers ended.
  const std::string text = get("conf");
  EXPECT_TRUE(text == "a 1\nk v\nj w\nconf 200\nalias 200\n" ||
              text == "a 1\nk v\nj w\nalias 200\nconf 200\n")
      << text;
  EXPECT_EQ(get("alias"), text);
  EXPECT_EQ(listing(), (Names{".alias.lock", ".conf.lock", "alias", "conf"}));
}

// Root rewriting a user's file leaves it the user's, whose own writes then
// still work; a file in another group keeps its group.
TEST_F(Files, SetEntryKeepsOwnerAndGroup) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "giving a file another owner and group needs root";
  }
  ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
  struct Case {
    const char *name;
    uid_t owner;
    gid_t group;
    mode_t mode;
  } cases[] = {{"user", 65534, 65534, 0600}, {"group", 0, 65534, 0640}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    put(c.name, "a 1\n");
    ASSERT_EQ(chown(path(c.name).c_str(), c.owner, c.group), 0);
    ASSERT_EQ(chmod(path(c.name).c_str(), c.mode), 0);
    EXPECT_EQ(file_set_entry("k", "v", path(c.name).c_str()), 0);
    EXPECT_EQ(get(c.name), "a 1\nk v\n");
    struct stat info {};
    ASSERT_EQ(stat(path(c.name).c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, c.owner);
    EXPECT_EQ(info.st_gid, c.group);
    EXPECT_EQ(info.st_mode & 07777, c.mode);
  }
  EXPECT_EQ(in_child(
                [&] {
                  return (file_set_entry("k", "w", path("user").c_str()) == 0 ? 0 : 1) |
                         (file_write(path("user").c_str(), "k x\n", 4) == 4 ? 0 : 2);
                },
                true),
            0);
  EXPECT_EQ(get("user"), "k x\n");
}

// A FIFO that no one reads would hold the open for good: writing to it fails
// at once (ENXIO). A FIFO with a reader and a device are written as they are;
// more than a pipe holds must all reach the reader.
TEST_F(Files, WritingToAFifoOrADevice) {
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
  const std::string data(1 << 20, 'f');
  put("src", data);
  const std::string fifo = path("fifo");
  const std::string source = path("src");
  EXPECT_EQ(in_child([&] {
              errno = 0;
              int result = file_write(fifo.c_str(), "x", 1) == -1 && errno == ENXIO ? 0 : 1;
              errno = 0;
              result |= file_copy(source.c_str(), fifo.c_str()) == 1 && errno == ENXIO ? 0 : 2;
              return result;
            }),
            0);
  const std::function<bool()> routines[] = {
      [&] {
        return file_write(fifo.c_str(), data.data(), static_cast<int>(data.size())) == 1 << 20;
      },
      [&] { return file_copy(source.c_str(), fifo.c_str()) == 0; },
  };
  for (const auto &routine : routines) {
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(fcntl(reader, F_SETFL, 0), 0);
    // Held until the routine is done, so that the reader sees the end only
    // after it.
    int holder = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(holder, 0);
    std::string got;
    std::thread reading([&] {
      char piece[65536];
      ssize_t n;
      while ((n = read(reader, piece, sizeof piece)) > 0) {
        got.append(piece, static_cast<size_t>(n));
      }
    });
    EXPECT_TRUE(routine());
    close(holder);
    reading.join();
    close(reader);
    EXPECT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data);
  }
  EXPECT_TRUE(fs::is_fifo(path("fifo")));
  EXPECT_EQ(file_copy(source.c_str(), "/dev/null"), 0);
  EXPECT_EQ(listing(), (Names{"fifo", "src"}));
}

// A killed writer's draft carries its process id; the next call for the
// same file removes drafts of writers that are gone and nothing else.
TEST_F(Files, NextCallRemovesDraftsOfDeadWriters) {
  pid_t dead = fork();
  if (dead == 0) {
    _exit(0);
  }
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
  pid_t live = fork();
  if (live == 0) {
    pause();
    _exit(0);
  }
  const std::string dead_draft = "conf.tmp." + std::to_string(dead) + ".0123abcd";
  const Names kept = {"conf", "conf.tmp." + std::to_string(live) + ".0123abcd",
                      "conf.tmp.x.0123abcd", "other.tmp." + std::to_string(dead) + ".0123abcd"};
  const std::function<int()> routines[] = {
      [&] { return file_set_entry("k", "v", path("conf").c_str()); },
      [&] { return file_write(path("conf").c_str(), "k v\n", 4) == 4 ? 0 : -1; },
  };
  for (const auto &routine : routines) {
    for (const std::string &name : kept) {
      put(name, "x");
    }
    put("conf", "");
    put(dead_draft, "a draft");
    EXPECT_EQ(routine(), 0);
    EXPECT_EQ(get("conf"), "k v\n");
    Names left = kept;
    left.insert(left.begin(), ".conf.lock");  // from the first routine
    EXPECT_EQ(listing(), left);
  }
  kill(live, SIGKILL);
  waitpid(live, nullptr, 0);
}

// Three writers, each setting its own key over and over: every update
// counts and none is lost.
TEST_F(Files, SetEntryUnderConcurrentWriters) {
  constexpr int updates = 300;
  put("conf", "shared line\n");
  std::vector<pid_t> writers;
  for (const char *key : {"a", "b", "c"}) {
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      for (int i = 1; i <= updates; ++i) {
        if (file_set_entry(key, std::to_string(i).c_str(), path("conf").c_str()) != 0) {
          _exit(1);
        }
      }
      _exit(0);
    }
    writers.push_back(writer);
  }
  for (pid_t writer : writers) {
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::istringstream in(get("conf"));
  Names lines;
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "shared line");
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (Names{"a 300", "b 300", "c 300", "shared line"}));
  EXPECT_EQ(listing(), (Names{".conf.lock", "conf"}));
}

// Writers killed at random moments: the file holds the old or the new
// contents, killed writers leave next to nothing beside it, and the next
// call removes that. TELLWICK_KILL_ROUNDS sets the kills per routine.
TEST_F(Files, KilledWritersLeaveTheOldOrTheNewFile) {
  const char *setting = std::getenv("TELLWICK_KILL_ROUNDS");
  const int rounds = setting != nullptr ? std::atoi(setting) : 100;
  std::string lines;
  for (int i = 0; i < 20000; ++i) {
    lines += "line " + std::to_string(i) + " of the settings\n";
  }
  const std::string a(1 << 20, 'a');
  const std::string b(3 << 19, 'b');
  const std::string target = path("conf");
  struct Case {
    const char *routine;
    std::string first, second;
    Names left;  // what stays in the directory
    std::function<void(bool)> write;
  } cases[] = {
      {"file_write",
       a,
       b,
       {"conf"},
       [&](bool second) {
         const std::string &data = second ? b : a;
         file_write(target.c_str(), data.data(), static_cast<int>(data.size()));
       }},
      {"file_set_entry",
       lines + "k one\n",
       lines + "k two\n",
       {".conf.lock", "conf"},
       [&](bool second) { file_set_entry("k", second ? "two" : "one", target.c_str()); }},
  };
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<useconds_t> delay(0, 5000);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.routine);
    put("conf", c.first);
    std::set<std::string> leftovers;
    for (int round = 0; round < rounds; ++round) {
      pid_t writer = fork();
      ASSERT_GE(writer, 0);
      if (writer == 0) {
        for (unsigned i = 1;; ++i) {
          c.write(i & 1);
        }
      }
      usleep(delay(random));
      kill(writer, SIGKILL);
      ASSERT_EQ(waitpid(writer, nullptr, 0), writer);
      const std::string now = get("conf");
      ASSERT_TRUE(now == c.first || now == c.second)
          << "round " << round << ": " << now.size() << " bytes";
      for (const std::string &name : listing()) {
        if (name != "conf" && name != ".conf.lock") {
          leftovers.insert(name);
        }
      }
    }
    c.write(false);
    EXPECT_EQ(get("conf"), c.first);
    EXPECT_EQ(listing(), c.left);
    // A kill can only leave a name between the link and the rename.
    EXPECT_LE(leftovers.size() * 5, static_cast<size_t>(rounds))
        << leftovers.size() << " names left by " << rounds << " kills";
  }
}

// Writers racing each other over one file, all killed at one moment after a
// random time: the file holds one writer's whole contents, never an empty or
// torn one, at the kill and whenever it is read meanwhile. A new file only
// replaces the old one when complete, so a reader never sees less either.
// TELLWICK_KILL_ROUNDS sets the rounds for each number of writers.
TEST_F(Files, KilledRacingWritersLeaveAWholeFile) {
  const char *setting = std::getenv("TELLWICK_KILL_ROUNDS");
  const int rounds = setting != nullptr ? std::atoi(setting) : 200;
  const std::string target = path("conf");
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delay(0, 10000);
  for (int writers : {2, 10}) {
    SCOPED_TRACE(std::to_string(writers) + " writers");
    std::vector<std::string> contents;
    for (int i = 0; i < writers; ++i) {
      contents.push_back(std::string((64 << 10) + 4096 * i, static_cast<char>('a' + i)));
    }
    auto whole = [&](const std::string &now) {
      return std::find(contents.begin(), contents.end(), now) != contents.end();
    };
    put("conf", contents[0]);
    int seen_torn = 0;
    int left_empty = 0;
    int left_torn = 0;
    for (int round = 0; round < rounds; ++round) {
      pid_t group = 0;
      for (int i = 0; i < writers; ++i) {
        pid_t writer = fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
          setpgid(0, group);
          const std::string &data = contents[static_cast<size_t>(i)];
          for (;;) {
            file_write(target.c_str(), data.data(), static_cast<int>(data.size()));
          }
        }
        setpgid(writer, group);
        group = group == 0 ? writer : group;
      }
      auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(delay(random));
      do {
        seen_torn += !whole(get("conf"));
      } while (std::chrono::steady_clock::now() < until);
      kill(-group, SIGKILL);
      for (int i = 0; i < writers; ++i) {
        ASSERT_GT(waitpid(-group, nullptr, 0), 0);
      }
      const std::string now = get("conf");
      left_empty += now.empty();
      left_torn += !now.empty() && !whole(now);
    }
    EXPECT_EQ(left_empty, 0) << "of " << rounds << " rounds";
    EXPECT_EQ(left_torn, 0) << "of " << rounds << " rounds";
    EXPECT_EQ(seen_torn, 0) << "reads while the writers ran";
    // The next call removes what the killed writers left beside the file.
    EXPECT_EQ(file_write(target.c_str(), "x", 1), 1);
    EXPECT_EQ(listing(), Names{"conf"});
  }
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
