/*
 * Checks what CastReader makes of recordings given as text and what CastWriter leaves in a file or
 * a pipe. read_text() runs a reader over a string in memory and gathers events, error and terminal
 * type, and inputs() flattens the input events to one string, so that a single comparison covers
 * times, bytes and order. Where a writer test replays its output, it goes through read_text() as
 * well. The writer tests get a directory of their own from TempDir, made before each test and
 * removed after it.
 */
#include "app/asciicast.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Read {
  std::vector<tw::CastEvent> events;
  std::string error;
  std::string term;
};

// Goes the way a caller has to: header first, then events until next() gives false, then error()
// to tell a clean end from a failure. The expected messages start with the name "rec.cast" given
// here.
Read read_text(const std::string &text) {
  Read r;
  std::FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
  if (text.empty()) f = std::fopen("/dev/null", "r");
  tw::CastReader reader(f, "rec.cast");
  if (reader.read_header()) {
    r.term = reader.term();
    for (tw::CastEvent e; reader.next(e);) r.events.push_back(e);
  }
  r.error = reader.error();
  std::fclose(f);
  return r;
}

std::string inputs(const Read &r) {
  std::string s;
  for (const auto &e : r.events)
    if (e.kind == tw::CastEvent::Kind::Input) s += std::to_string(e.ms) + ":" + e.bytes + ";";
  return s;
}

TEST(CastReader, Version2InputAndResizeEventsOutputSkipped) {
  const Read r = read_text(
      "{\"version\": 2, \"width\": 80, \"height\": 24, \"env\": {\"TERM\": \"xterm\"}}\n"
      "[0.5, \"o\", \"hello\"]\n"
      "[0.6, \"i\", \"\\u001b[A\"]\n"
      "[0.6, \"m\", \"\"]\n"
      "[1.25, \"r\", \"100x30\"]\n"
      "[2.0, \"i\", \"\\u00e9a\"]\n");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.term, "xterm");
  // The literal is split because \xa9a would be read as one hex escape.
  EXPECT_EQ(inputs(r),
            "600:\x1b[A;2000:\xc3\xa9"
            "a;");
  ASSERT_EQ(r.events.size(), 3u);
  EXPECT_EQ(r.events[1].kind, tw::CastEvent::Kind::Resize);
  EXPECT_EQ(r.events[1].ms, 1250);
  EXPECT_EQ(r.events[1].cols, 100);
  EXPECT_EQ(r.events[1].rows, 30);
}

TEST(CastReader, Version3IntervalsCommentsAndTermType) {
  const Read r = read_text(
      "# made by hand\n"
      "{\"version\": 3, \"term\": {\"cols\": 80, \"rows\": 24, \"type\": \"rxvt-unicode\"}}\n"
      "# a comment between events\n"
      "[0.1, \"i\", \"a\"]\n"
      "[0.05, \"o\", \"a\"]\n"
      "[0.2, \"i\", \"b\"]\n"
      "[0.0, \"x\", \"0\"]");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.term, "rxvt-unicode");
  EXPECT_EQ(inputs(r), "100:a;350:b;");
}

TEST(CastReader, BytesFromTheMarkedEventOn) {
  const Read r = read_text(
      "{\"version\": 2, \"width\": 80, \"height\": 24, \"tellwick_input\": \"bytes\", "
      "\"tellwick_bytes_from\": 1}\n"
      "[0.1, \"i\", \"\\u00e9\"]\n"
      "[0.2, \"i\", \"\\u00e9\\u00ff\\u0000\"]\n");
  EXPECT_EQ(r.error, "");
  // The NUL is added as a char, since a string made from a literal would end at it.
  EXPECT_EQ(inputs(r), std::string("100:\xc3\xa9;200:\xe9\xff") + '\0' + ";");
}

TEST(CastReader, BadRecordingsSayWhereAndKeepTheEventsBefore) {
  const std::string v2 = "{\"version\": 2, \"width\": 80, \"height\": 24}\n";
  // events is how many events must come out before the error: 1 where a good event comes before
  // the bad one.
  const struct {
    std::string text, error;
    std::size_t events;
  } cases[] = {
      {"", "rec.cast:1: empty, not an asciicast recording", 0},
      {"\x7f"
       "ELF\x02\x01\x01",
       "rec.cast:1: not an asciicast v2 or v3 recording (the first line is no JSON object)", 0},
      {"[1, \"i\", \"a\"]\n",
       "rec.cast:1: not an asciicast v2 or v3 recording (the first line is no JSON object)", 0},
      {"{\"version\": 1}\n",
       "rec.cast:1: not an asciicast v2 or v3 recording (version must be 2 or 3)", 0},
      {"{\"version\": \"2\", \"width\": 80, \"height\": 24}\n",
       "rec.cast:1: not an asciicast v2 or v3 recording (version must be 2 or 3)", 0},
      {"{\"version\": 2, \"width\": -80, \"height\": 24}\n",
       "rec.cast:1: an asciicast v2 header needs a positive width and height", 0},
      {"{\"version\": 3, \"term\": 5}\n",
       "rec.cast:1: an asciicast v3 header needs term with positive cols and rows", 0},
      {"{\"version\": 2, \"width\": 80, \"height\": 24, \"env\":" + std::string(100, '[') + "\n",
       "rec.cast:1: not an asciicast header (nested too deeply)", 0},
      {v2 + "[0.1, \"i\", \"a\"]\n[0.2, \"i\", \"b\"",
       "rec.cast:3: the recording breaks off in an event", 1},
      {v2 + "[0.1, \"i\", \"a\"]\nnot json\n", "rec.cast:3: an event that is no valid JSON", 1},
      {v2 + "[\"0.1\", \"i\", \"a\"]\n",
       "rec.cast:2: an event must be [time, code, data]: a number and two strings", 0},
      {v2 + "[0.1, \"i\", 65]\n",
       "rec.cast:2: an event must be [time, code, data]: a number and two strings", 0},
      {v2 + "[0.1, \"i\"]\n",
       "rec.cast:2: an event must be [time, code, data]: a number and two strings", 0},
      {v2 + "[-1, \"i\", \"a\"]\n", "rec.cast:2: an event time that is negative or absurd", 0},
      {v2 + "[1e300, \"i\", \"a\"]\n", "rec.cast:2: an event time that is negative or absurd", 0},
      {v2 + "[0.5, \"i\", \"a\"]\n[0.4, \"i\", \"b\"]\n",
       "rec.cast:3: an event time earlier than the one before", 1},
      {v2 + "[0.5, \"i\", \"\xff\"]\n", "rec.cast:2: an event that is no valid JSON", 0},
      {v2 + "[0.5, \"i\", \"\\ud800\"]\n", "rec.cast:2: an event that is no valid JSON", 0},
      {v2 + "[0.5, \"r\", \"80by24\"]\n", "rec.cast:2: a resize event whose data is not COLSxROWS",
       0},
      {v2 + "[0.5, [[[\"i\"]]], \"a\"]\n",
       "rec.cast:2: an event must be a flat array [time, code, data]", 0},
      {"{\"version\": 2, \"width\": 80, \"height\": 24, \"tellwick_input\": \"bytes\"}\n[0.1, "
       "\"i\", \"\\u0100\"]\n",
       "rec.cast:2: a character above U+00FF in an input event written as bytes", 0},
  };
  for (const auto &c : cases) {
    const Read r = read_text(c.text);
    EXPECT_EQ(r.error, c.error) << c.text.substr(0, 80);
    EXPECT_EQ(r.events.size(), c.events) << c.text.substr(0, 80);
  }
}

TEST(CastReader, ALineLongerThanTheLimitIsRefusedWithoutHoldingIt) {
  std::string text = "{\"version\": 2, \"width\": 80, \"height\": 24}\n[0.1, \"i\", \"";
  // The data alone is ten bytes past the limit, so the line is too long whatever stands around it.
  // 1 << 20 is the 1048576 in the message.
  text += std::string(tw::CastReader::kMaxLine + 10, 'a');
  text += "\"]\n";
  const Read r = read_text(text);
  EXPECT_EQ(r.error, "rec.cast:2: a line longer than 1048576 bytes");
}

class TempDir : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the name over the X's, so this has to be an array of its own and not a
    // pointer to a literal.
    char dir[] = "/tmp/tellwick-cast-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { (void)std::system(("rm -rf " + dir_).c_str()); }
  std::string path(const char *name) const { return dir_ + "/" + name; }
  static std::string slurp(const std::string &p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::string dir_;
};

using CastWriterTest = TempDir;

// The span owns nothing, so s has to outlive it. In a call such as input(5, bytes("b")) the
// temporary string lives until the call has returned.
std::span<const unsigned char> bytes(const std::string &s) {
  return {reinterpret_cast<const unsigned char *>(s.data()), s.size()};
}

TEST_F(CastWriterTest, RoundTripOfTextThenBytesAsTheyCame) {
  std::string error;
  const int fd = tw::open_recording(path("rec.cast"), false, error);
  ASSERT_GE(fd, 0) << error;
  // The first three reads are valid UTF-8 and go out as text. "\xe9" is a lead byte without the
  // rest, so it switches the writer to byte form, which then also holds for the last read, though
  // that one is valid by itself. The read with the NUL needs its length given, or the string would
  // end there.
  const std::vector<std::pair<int64_t, std::string>> reads = {{0, "a"},
                                                              {120, "\xc3\xa9"},
                                                              {130, "\x1b[A"},
                                                              {500, "\xe9"},
                                                              {501, std::string("\xc3\0\x7f", 3)},
                                                              {900, "\xe2\x82\xac"}};
  {
    tw::CastWriter writer(fd);
    writer.header(80, 24, 1700000000, "xterm-256color");
    writer.input(reads[0].first, bytes(reads[0].second));
    writer.input(reads[1].first, bytes(reads[1].second));
    // A resize between the reads does not count as input, so the mark in the header must still be
    // 3.
    writer.resize(125, 100, 40);
    for (std::size_t i = 2; i < reads.size(); ++i)
      writer.input(reads[i].first, bytes(reads[i].second));
    EXPECT_EQ(writer.failure(), "");
  }
  const std::string text = slurp(path("rec.cast"));
  // Before the first read in byte form, other players see the text.
  EXPECT_NE(text.find("[0.12,\"i\",\"\xc3\xa9\"]"), std::string::npos) << text;
  EXPECT_NE(text.find("\"tellwick_input\":\"bytes\",\"tellwick_bytes_from\":3"), std::string::npos)
      << text;
  // rfind with position 0 matches at the start of the text or not at all; the order of the fields
  // is part of the check.
  EXPECT_EQ(text.rfind("{\"version\":2,\"width\":80,\"height\":24,\"timestamp\":1700000000,"
                       "\"env\":{\"TERM\":\"xterm-256color\"}",
                       0),
            0u);
  const Read r = read_text(text);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.term, "xterm-256color");
  std::string expected;
  for (const auto &[ms, data] : reads) expected += std::to_string(ms) + ":" + data + ";";
  EXPECT_EQ(inputs(r), expected);
}

TEST_F(CastWriterTest, AStreamThatCannotBeRewrittenCarriesBytesFromTheStartTimesNeverGoBack) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  {
    // lseek fails on a pipe, so the header goes out unpadded with tellwick_bytes_from at 0, and
    // the two bytes of the first input are written as two characters.
    tw::CastWriter writer(p[1]);
    writer.header(80, 24, 0, nullptr);
    writer.input(10, bytes("\xc3\xa9"));
    writer.input(5, bytes("b"));  // read earlier than the event before: written at its time
  }
  char buf[4096];
  // The few short lines wait in the pipe and fit in buf, so one read gets them all.
  const ssize_t n = read(p[0], buf, sizeof buf);
  close(p[0]);
  ASSERT_GT(n, 0);
  const Read r = read_text(std::string(buf, static_cast<std::size_t>(n)));
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(inputs(r), "10:\xc3\xa9;10:b;");
}

TEST_F(CastWriterTest, AFullDiskStopsTheRecordingWithTheReason) {
  std::string error;
  // Writes to /dev/full fail with ENOSPC. The device exists, so without force O_EXCL would refuse
  // it. The header's write fails already; the input after it must not change the reason.
  const int fd = tw::open_recording("/dev/full", true, error);
  ASSERT_GE(fd, 0) << error;
  tw::CastWriter writer(fd);
  writer.header(80, 24, 0, "xterm");
  writer.input(1, bytes("a"));
  EXPECT_EQ(writer.failure(), "No space left on device");
}

// A disk that fills up at any byte (a file size limit, its signal ignored):
// the file holds whole lines only, and replays without an error.
TEST_F(CastWriterTest, AFullDiskLeavesWholeEventsOnly) {
  const std::string at = path("full.cast");
  // Steps of 23 bytes put the cut at varied places in the header and the events. Header and 40
  // events together need more than 700 bytes, so the recording is cut short at each limit.
  for (rlim_t limit = 1; limit < 700; limit += 23) {
    SCOPED_TRACE(limit);
    // The limit holds for a whole process, so it is set in a child. _exit skips the exit handlers
    // inherited from the parent, and its code tells what went wrong: 3 for setrlimit, 4 for
    // another failure text.
    const pid_t pid = fork();
    if (pid == 0) {
      // By default SIGXFSZ ends the process; with it ignored, write fails with EFBIG, which reads
      // "File too large".
      signal(SIGXFSZ, SIG_IGN);
      rlimit size{};
      getrlimit(RLIMIT_FSIZE, &size);
      size.rlim_cur = limit;
      if (setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(3);
      std::string error;
      tw::CastWriter writer(tw::open_recording(at, true, error));
      writer.header(80, 24, 1700000000, "xterm");
      // Event 5 is no valid UTF-8, so where the file gets that far the header is rewritten in
      // place as well.
      for (int i = 0; i < 40; ++i)
        writer.input(i * 10, bytes(i == 5 ? "\xe9" : i == 7 ? "\x1b[1;5A" : "a"));
      _exit(writer.failure() == "File too large" ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string text = slurp(at);
    EXPECT_LE(text.size(), limit);
    if (text.empty()) continue;  // not even the header fitted
    EXPECT_EQ(text.back(), '\n') << text;
    const Read r = read_text(text);
    EXPECT_EQ(r.error, "") << text;
    EXPECT_LT(r.events.size(), 40u);
  }
}

TEST_F(CastWriterTest, OpeningRefusesWhatItMustNotOverwrite) {
  std::string error;
  // The temporary stream is closed at the end of the statement, so "keep" is in the file before
  // open_recording() sees it.
  std::ofstream(path("old.cast")) << "keep";
  EXPECT_EQ(tw::open_recording(path("old.cast"), false, error), -1);
  EXPECT_EQ(error, path("old.cast") + " exists; --force replaces it");
  EXPECT_EQ(slurp(path("old.cast")), "keep");
  const int fd = tw::open_recording(path("old.cast"), true, error);
  EXPECT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(slurp(path("old.cast")), "");

  EXPECT_EQ(tw::open_recording(dir_, true, error), -1);
  EXPECT_EQ(error, "cannot record to " + dir_ + ": Is a directory");
  EXPECT_EQ(tw::open_recording(path("no/such/dir.cast"), false, error), -1);
  EXPECT_EQ(error, "cannot record to " + path("no/such/dir.cast") + ": No such file or directory");
  // Root may create files whatever the mode says, so the refusal shows for other users only. The
  // mode is set back at the end, or TearDown could not remove the files inside.
  if (geteuid() != 0) {
    chmod(dir_.c_str(), 0500);
    EXPECT_EQ(tw::open_recording(path("new.cast"), false, error), -1);
    EXPECT_EQ(error, "cannot record to " + path("new.cast") + ": Permission denied");
    chmod(dir_.c_str(), 0700);
  }
}

}  // namespace
