#include "keys/keys.h"
#include "term/term.h"
#include "term/term_seam.h"
#include "term/testing/captured_output.h"
#include "term/testing/term_guard.h"
#include "term/testing/termcap_rows.h"
#include "video/testing/cells.h"
#include "video/video.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

long ms_since(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The reader ends the program on purpose in some cases; anywhere else an
// exit in the middle of a test would look like a clean run to the test
// driver, so it is turned into a failure.
bool exit_allowed = true;
[[maybe_unused]] const int exit_guard = std::atexit([] {
  if (!exit_allowed) _exit(3);
});

// Descriptor 0 is a pseudo-terminal (raw, so bytes pass at once and
// unchanged) or a pipe; the screen is 80 x 80 so that the echo row exists,
// and all terminal output goes to memory.
class Input : public ::testing::Test {
 protected:
  void SetUp() override {
    exit_allowed = false;
    saved_stdin_ = dup(0);
    ASSERT_GE(saved_stdin_, 0);
  }

  void TearDown() override {
    for (std::thread &t : writers_) t.join();
    dup2(saved_stdin_, 0);
    close(saved_stdin_);
    if (writer_ >= 0) close(writer_);
    exit_allowed = true;
  }

  void use_pty(int rows = 80, int cols = 80) {
    int slave = -1;
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ASSERT_EQ(openpty(&writer_, &slave, nullptr, nullptr, &ws), 0);
    termios modes{};
    ASSERT_EQ(tcgetattr(slave, &modes), 0);
    cfmakeraw(&modes);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &modes), 0);
    ASSERT_EQ(dup2(slave, 0), 0);
    close(slave);
  }

  void use_pipe() {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(dup2(fds[0], 0), 0);
    close(fds[0]);
    writer_ = fds[1];
  }

  void hang_up() {
    close(writer_);
    writer_ = -1;
  }

  void send(const std::string &bytes) const {
    ASSERT_EQ(write(writer_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  void send_later(std::chrono::milliseconds delay, std::string bytes) {
    const int fd = writer_;
    writers_.emplace_back([fd, delay, bytes] {
      std::this_thread::sleep_for(delay);
      (void)!write(fd, bytes.data(), bytes.size());
    });
  }

  // The echo's 22 cells on row 79; marked beforehand so that a missing echo
  // shows.
  static void mark_echo_row() { video_put_str("......................", 22, 79, 0); }
  static std::string echo_row() { return video_testing::cells(79, 0, 79, 21); }

  // For the cases that must end the program.
  static void expect_clean_exit(void (*read)()) {
    EXPECT_EXIT(
        {
          exit_allowed = true;
          read();
        },
        testing::ExitedWithCode(0), "");
  }

  int writer_ = -1;
  term_testing::TermGuard guard_;
  term_testing::CapturedOutput out_;

 private:
  int saved_stdin_ = -1;
  std::vector<std::thread> writers_;
};

class Keyboard : public Input {
 protected:
  void SetUp() override {
    Input::SetUp();
    use_pty();
    video_resize(80, 80);
  }
};

constexpr const char *kNoEcho = "......................";

std::string echo_of(uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "Key = %16llx", static_cast<unsigned long long>(value));
  return text;
}

struct KeyCase {
  std::string bytes;
  KeyCode code;
  bool echoed;
  uint64_t packed;  // the value the echo shows
};

TEST_F(Keyboard, DecodesBytesThatArriveAtOnce) {
  const KeyCase cases[] = {
      {"a", 'a', true, 0x61},
      {"\x7f", KEY_DELETE, true, 0x7f},
      {"\b", KEY_BACKSPACE, true, 0x08},
      {"\r", KEY_ENTER, true, 0x0d},
      {"\n", KEY_ENTER, false, 0},
      {"`", KEY_ESC, false, 0},
      {std::string(1, '\0'), 0, false, 0},
      {"\xe9", 0xe9, true, 0xe9},
      {"\033\033", KEY_ESC, false, 0},
      {"\033[A", KEY_UP, true, 0x415b1b},
      {"\033a", KEY_ALT_A, true, 0x611b},
      {"\033A", 0, true, 0x411b},
      {"\033 ", KEY_ALT_SPACE, true, 0x201b},
      {"\033\x7f", KEY_ALT_BACKSPACE, true, 0x7f1b},
      {"\033[Z", KEY_SHIFT_F2, true, 0x5a5b1b},
      {"\033[[A", KEY_F1, true, 0x415b5b1b},
      {"\033[224z", KEY_F1, true, 0x7a3432325b1b},
      {"\033[3~", KEY_DELETE, true, 0x7e335b1b},
      {"\033OA", 0, true, 0x414f1b},
      // The second ESC at position 3 belongs to the sequence.
      {"\033[\033[A", 0, true, 0x415b1b5b1b},
  };
  for (const KeyCase &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    mark_echo_row();
    send(c.bytes);
    EXPECT_EQ(key_read(1000), c.code);
    EXPECT_EQ(echo_row(), c.echoed ? echo_of(c.packed) : kNoEcho);
    EXPECT_EQ(key_pending_esc, 0);
    EXPECT_EQ(term_read_byte(0), 0) << "bytes left over";
  }
}

// key_modern through the live reader: the waits of ESC ESC, the bytes left
// behind after it, a report longer than a row with the echo of its first 8.
TEST_F(Keyboard, ModernFormsThroughTheLiveReader) {
  key_modern = 1;
  send("\033\033");
  const auto start = Clock::now();
  EXPECT_EQ(key_read(1000), KEY_ALT_ESC);
  EXPECT_GE(ms_since(start), 60);
  EXPECT_LT(ms_since(start), 500);

  send("\033\033a");
  EXPECT_EQ(key_read(1000), KEY_ALT_ESC);
  EXPECT_EQ(key_read(0), 'a');

  send("\033");
  send_later(150ms, "\033");
  EXPECT_EQ(key_read(1000), KEY_ESC);

  const KeyCase cases[] = {
      {std::string(1, '\0'), KEY_CTRL_2, false, 0},
      {"\033[1;5A", KEY_CTRL_UP, true, 0x41353b315b1b},
      {"\033[57411;3u", KEY_ALT_NUM_ASTERISK, true, 0x3b31313437355b1b},
      {"\033\033[11~", KEY_ALT_F1, true, 0x7e31315b1b1b},
      {"\033[27u", KEY_ESC, true, 0x7537325b1b},
  };
  for (const KeyCase &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    mark_echo_row();
    send(c.bytes + "b");
    EXPECT_EQ(key_read(1000), c.code);
    EXPECT_EQ(echo_row(), c.echoed ? echo_of(c.packed) : kNoEcho);
    EXPECT_EQ(key_read(0), 'b');
  }
}

// Releases and modifier keys on their own are no keys for key_read: it
// takes them and waits on, until its wait counted from the call ends; a
// repeat is its key again. key_read_event returns them all.
TEST_F(Keyboard, KeyReadSkipsReleasesAndModifierKeysWithinItsWait) {
  key_modern = 1;
  const std::string events = "\033[57441;2u\033[97:65;2;65u\033[97;2:3u\033[57441;1:3u\033[97;1:2u";
  send(events);
  mark_echo_row();
  EXPECT_EQ(key_read(1000), 'A');
  EXPECT_EQ(key_read(1000), 'a');
  EXPECT_EQ(key_last().event, KeyEvent::repeat);
  EXPECT_EQ(echo_row(), echo_of(key_pack("\033[97;1:2u")));
  EXPECT_EQ(term_read_byte(0), 0) << "bytes left over";

  send(events);
  const struct {
    KeyCode code;
    KeyEvent event;
    tw::input::Cause cause;
  } all[] = {
      {0, KeyEvent::press, tw::input::Cause::Modifier},
      {'A', KeyEvent::press, tw::input::Cause::None},
      {'A', KeyEvent::release, tw::input::Cause::None},
      {0, KeyEvent::release, tw::input::Cause::Modifier},
      {'a', KeyEvent::repeat, tw::input::Cause::None},
  };
  for (const auto &e : all) {
    EXPECT_EQ(key_read_event(1000), e.code);
    EXPECT_EQ(key_last().event, e.event);
    EXPECT_EQ(key_last().cause, e.cause);
  }

  // A release within the wait does not begin it again.
  send_later(800ms, "\033[97;1:3u");
  const auto start = Clock::now();
  EXPECT_EQ(key_read(1000), 0);
  const long took = ms_since(start);
  EXPECT_GE(took, 1000);
  EXPECT_LT(took, 1700);
  EXPECT_EQ(key_last().cause, tw::input::Cause::NoByte);
  send_later(300ms, "z");
  send("\033[122;1:3u");
  EXPECT_EQ(key_read(1000), 'z');
}

TEST_F(Keyboard, EchoReachesTheTerminalBeforeTheKeyIsReturned) {
  send("\033[A");
  EXPECT_EQ(getkey(), KEY_UP);
  EXPECT_NE(out_.take().find(echo_of(0x415b1b)), std::string::npos);
}

// With a code page, a character is one key and its echo shows its raw
// bytes once; a cut sequence's bytes still come out one key each, also to
// a reader that does not wait.
TEST_F(Keyboard, CodePageCharacterIsOneKeyEchoedOnce) {
  const char *saved = std::getenv("LC_ALL");
  const std::string old = saved != nullptr ? saved : "";
  setenv("LC_ALL", "C.UTF-8", 1);
  ASSERT_EQ(term_set_codepage("CP437"), 0);
  mark_echo_row();
  send("\xc3\xa9\xe2\x82x");
  EXPECT_EQ(key_read(1000), 130);
  EXPECT_EQ(echo_row(), "Key = " + std::string(12, ' ') + "a9c3");
  EXPECT_EQ(key_read(1000), 0xe2);
  EXPECT_EQ(key_poll(), 0x82);
  EXPECT_EQ(key_poll(), 'x');
  if (saved != nullptr) {
    setenv("LC_ALL", old.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
}

TEST_F(Keyboard, LoneEscWaitsSixHundredMilliseconds) {
  mark_echo_row();
  send("\033");
  const auto start = Clock::now();
  EXPECT_EQ(key_read(1000), KEY_ESC);
  const long took = ms_since(start);
  EXPECT_GE(took, 600);
  EXPECT_LT(took, 1500);
  EXPECT_EQ(echo_row(), "Key = " + std::string(14, ' ') + "1b");
}

TEST_F(Keyboard, EscBracketThenSilenceIsAltBracket) {
  mark_echo_row();
  send("\033[");
  EXPECT_EQ(key_read(1000), KEY_ALT_LBRACKET);
  EXPECT_EQ(echo_row(), echo_of(0x5b1b));
}

TEST_F(Keyboard, LateEscEndsTheSequenceAndStartsTheNextKey) {
  send("\033[1\033[A");
  mark_echo_row();
  EXPECT_EQ(key_read(1000), 0);
  EXPECT_EQ(echo_row(), echo_of(0x315b1b));
  EXPECT_EQ(key_pending_esc, 1);
  mark_echo_row();
  EXPECT_EQ(key_poll(), KEY_UP);
  EXPECT_EQ(echo_row(), echo_of(0x415b1b));
  EXPECT_EQ(key_pending_esc, 0);
}

TEST_F(Keyboard, PollTakesAWaitingKeyAndOtherwiseReturnsAtOnce) {
  const auto start = Clock::now();
  EXPECT_EQ(key_poll(), 0);
  EXPECT_LT(ms_since(start), 50);
  send("z");
  EXPECT_EQ(key_poll(), 'z');
}

TEST_F(Keyboard, WaitsForTheFirstByteAsLongAsAsked) {
  auto start = Clock::now();
  EXPECT_EQ(key_read(200), 0);
  EXPECT_GE(ms_since(start), 200);

  send_later(300ms, "k");
  start = Clock::now();
  EXPECT_EQ(getkey(), 'k');
  EXPECT_GE(ms_since(start), 290);
}

// Waits of a second and more are one limit, not an invalid time value.
TEST_F(Keyboard, WaitsLongerThanASecond) {
  send_later(1100ms, "m");
  EXPECT_EQ(key_read(1500), 'm');
}

TEST_F(Keyboard, EchoCanBeSwitchedOff) {
  key_echo = 0;
  mark_echo_row();
  send("\033[A");
  EXPECT_EQ(key_read(1000), KEY_UP);
  EXPECT_EQ(echo_row(), kNoEcho);
}

int stops = 0;
void count_stop(int) { ++stops; }

TEST_F(Keyboard, CtrlZRaisesTheStopSignalAndGivesNoKey) {
  struct sigaction sa {
  }, old{};
  sa.sa_handler = count_stop;
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(SIGTSTP, &sa, &old), 0);
  stops = 0;
  mark_echo_row();
  send(
      "\x1a"
      "b");
  EXPECT_EQ(key_read(1000), 0);
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(echo_row(), kNoEcho);
  EXPECT_EQ(key_read(1000), 'b');
  sigaction(SIGTSTP, &old, nullptr);
}

void ignore_alarm(int) {}

// A signal during the wait (here one without SA_RESTART, so poll fails with
// EINTR) neither ends the program nor cuts the wait short.
TEST_F(Keyboard, InterruptedWaitResumesForTheTimeLeft) {
  struct sigaction sa {
  }, old{};
  sa.sa_handler = ignore_alarm;
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(SIGALRM, &sa, &old), 0);
  itimerval timer{};
  timer.it_value.tv_usec = 100000;

  ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);
  auto start = Clock::now();
  EXPECT_EQ(term_read_byte(300), 0);
  EXPECT_GE(ms_since(start), 300);

  ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);
  send_later(250ms, "q");
  start = Clock::now();
  EXPECT_EQ(term_read_byte(-1), 'q');
  EXPECT_GE(ms_since(start), 240);
  sigaction(SIGALRM, &old, nullptr);
}

// With a session running, a window-size change during the wait comes in
// through the self-pipe: the screen takes the new size while the program
// still waits, and the key arrives afterwards as usual.
TEST_F(Keyboard, ResizeDuringTheWaitRedrawsAndTheWaitGoesOn) {
  key_echo = 0;  // the echo's refresh would be a safe point of its own
  term_start(1);
  ASSERT_GE(term_signal_fd(), 0);
  ASSERT_EQ(video_rows(), 80);
  winsize ws{};
  ws.ws_row = 90;
  ws.ws_col = 100;
  ASSERT_EQ(ioctl(writer_, TIOCSWINSZ, &ws), 0);
  const int fd = writer_;
  std::thread resizer([fd] {
    std::this_thread::sleep_for(100ms);
    kill(getpid(), SIGWINCH);
    std::this_thread::sleep_for(200ms);
    (void)!write(fd, "r", 1);
  });
  EXPECT_EQ(getkey(), 'r');
  resizer.join();
  EXPECT_EQ(video_rows(), 90);
  EXPECT_EQ(video_cols(), 100);
  term_end();
}

// Bytes that come with a complete sequence are the next keys, at once.
TEST_F(Keyboard, KeysThatArriveTogetherComeOutOneByOneWithoutWaiting) {
  send("\033[Ab\033[15~\033a\033OPz");
  const auto start = Clock::now();
  for (const KeyCode expected : std::vector<KeyCode>{KEY_UP, 'b', KEY_F5, KEY_ALT_A, KEY_F1, 'z'})
    EXPECT_EQ(key_read(1000), expected);
  EXPECT_LT(ms_since(start), 50);
}

// Keys read ahead echo as the first one does, and a termcap row or switch
// written between two calls counts for the next key.
TEST_F(Keyboard, KeysReadAheadEchoAndSeeRowsWrittenBetweenCalls) {
  send("a\033[A\033[A\033[Ab");
  const std::vector<std::pair<KeyCode, uint64_t>> expected = {
      {'a', 0x61}, {KEY_UP, 0x415b1b}, {KEY_F5, 0x415b1b}, {KEY_UP, 0x415b1b}, {'b', 0x62}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    if (i == 2) set_termcap_row(KEY_F5, "\033[A");
    if (i == 3) key_use_termcap = 0;
    mark_echo_row();
    EXPECT_EQ(key_read(1000), expected[i].first);
    EXPECT_EQ(echo_row(), echo_of(expected[i].second));
    EXPECT_EQ(key_last().length, i == 0 || i == 4 ? 1 : 3);
  }
  EXPECT_EQ(term_input_pending(), 0);
}

TEST_F(Keyboard, PendingInputCountsBytesAlreadyReadAhead) {
  EXPECT_EQ(term_input_pending(), 0);
  send("ab");
  pollfd fd{0, POLLIN, 0};
  ASSERT_EQ(poll(&fd, 1, 1000), 1);
  EXPECT_EQ(term_input_pending(), 1);
  EXPECT_EQ(key_read(1000), 'a');
  EXPECT_EQ(poll(&fd, 1, 0), 0) << "the reader takes the whole burst";
  EXPECT_EQ(term_input_pending(), 1);
  EXPECT_EQ(key_read(1000), 'b');
  EXPECT_EQ(term_input_pending(), 0);
}

// A signal that arrived before the input is served before the key is
// handed out, however much input there is.
TEST_F(Keyboard, SignalWorkComesBeforeWaitingInput) {
  key_echo = 0;
  term_start(1);
  winsize ws{};
  ws.ws_row = 90;
  ws.ws_col = 100;
  ASSERT_EQ(ioctl(writer_, TIOCSWINSZ, &ws), 0);
  send(std::string(3000, 'r'));
  kill(getpid(), SIGWINCH);
  EXPECT_EQ(getkey(), 'r');
  EXPECT_EQ(video_rows(), 90);
  EXPECT_EQ(video_cols(), 100);
  term_end();
}

TEST_F(Input, EchoIsLeftOutOrCutOnSmallScreens) {
  use_pty();
  video_resize(79, 80);
  send("\033[A");
  EXPECT_EQ(key_read(1000), KEY_UP);
  EXPECT_EQ(out_.take().find("Key"), std::string::npos);

  video_resize(80, 10);
  send("\033[A");
  EXPECT_EQ(key_read(1000), KEY_UP);
  EXPECT_EQ(echo_row(), "Key =     ");

  video_free();
  send("\033a");
  EXPECT_EQ(key_read(1000), KEY_ALT_A);
}

TEST_F(Input, BlockingWaitWithoutATerminalEndsTheProgram) {
  use_pipe();
  send("a");
  expect_clean_exit([] { (void)getkey(); });
}

TEST_F(Input, PipeInputIsReadUntilItsEndWhichEndsTheProgram) {
  use_pipe();
  send("xy");
  hang_up();
  EXPECT_EQ(key_read(1000), 'x');
  EXPECT_EQ(key_read(1000), 'y');
  expect_clean_exit([] { (void)key_read(1000); });
}

TEST_F(Input, EndOfInputInsideASequenceEndsTheProgram) {
  use_pipe();
  send("\033[");
  hang_up();
  expect_clean_exit([] { (void)key_read(1000); });
}

TEST_F(Input, HungUpTerminalEndsTheProgram) {
  use_pty();
  hang_up();
  expect_clean_exit([] { (void)getkey(); });
}

}  // namespace
