// term_probe against a fake terminal on a pseudo-terminal: it reads what the
// program writes and answers the queries as a scenario says.
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>

#include "input/input_seam.h"
#include "keys/keys.h"
#include "term/term.h"
#include "term/term_seam.h"
#include "term/testing/term_guard.h"
#include "video/video.h"

namespace {

const std::string kQuery = "\033[c";  // the primary attributes: the probe's last query
const std::string kVersion = "\033P>|XTerm(379)\033\\";
const std::string kPrimary = "\033[?64;1;2;6;9;15;18;21;22c";

class FakeTerminal : public testing::Test {
 public:
  void send(const std::string &bytes) const {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

 protected:
  void SetUp() override {
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = 80;
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    saved_stdin_ = dup(0);
    ASSERT_EQ(dup2(slave_, 0), 0);
    out_ = fdopen(dup(slave_), "w");
    ASSERT_NE(out_, nullptr);
    (void)setvbuf(out_, nullptr, _IOFBF, 1 << 16);
    term_set_output(out_);
    reader_ = std::thread([this] { serve(); });
  }

  void TearDown() override {
    term_end();
    term_set_output(nullptr);
    (void)fclose(out_);
    stop_ = true;
    reader_.join();
    dup2(saved_stdin_, 0);
    close(saved_stdin_);
    close(slave_);
    close(master_);
  }

  // Called with everything written so far each time a query has arrived in
  // full; writes the terminal's answer.
  void on_query(std::function<void(FakeTerminal &)> answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
  }

  // What the program wrote, once it holds the pattern.
  std::string written_when(const std::regex &pattern) {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(20),
                                  [&] { return std::regex_search(written_, pattern); }))
        << "never written: the terminal got " << written_;
    return written_;
  }
  std::string written() {
    std::lock_guard lock(mutex_);
    return written_;
  }

  TermProbe probe_{};

 private:
  void serve() {
    std::size_t answered = 0;
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) continue;
      std::function<void(FakeTerminal &)> answer;
      {
        std::lock_guard lock(mutex_);
        written_.append(buf, static_cast<std::size_t>(n));
        const std::size_t at = written_.find(kQuery, answered);
        if (at != std::string::npos) {
          answered = at + kQuery.size();
          answer = answer_;
        }
      }
      changed_.notify_all();
      if (answer) answer(*this);
    }
  }

  int master_ = -1;
  int slave_ = -1;
  int saved_stdin_ = -1;
  FILE *out_ = nullptr;
  std::thread reader_;
  std::atomic<bool> stop_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string written_;
  std::function<void(FakeTerminal &)> answer_;
  term_testing::TermGuard guard_;
};

TEST_F(FakeTerminal, AllAnsweredEndsAtThePrimaryAttributes) {
  on_query([](FakeTerminal &t) {
    t.send(kVersion + "\033[>41;379;0c\033[?2u\033[>4;1m\033[?1036;2$y\033[?1039;1$y\033[?1;1$y");
    t.send("\033[?66;2$y\033[2;2R" + kPrimary);
  });
  term_start(1);
  // Far more than the answers need: the probe must end at the last one.
  EXPECT_EQ(term_probe(60'000, &probe_), 0);
  EXPECT_EQ(probe_.answered, 1);
  EXPECT_STREQ(probe_.primary, "64;1;2;6;9;15;18;21;22");
  EXPECT_STREQ(probe_.secondary, "41;379;0");
  EXPECT_STREQ(probe_.version, "XTerm(379)");
  EXPECT_EQ(probe_.kitty_flags, 2);
  EXPECT_EQ(probe_.modify_other_keys, 1);
  EXPECT_EQ(probe_.meta_sends_escape, 2);
  EXPECT_EQ(probe_.alt_sends_escape, 1);
  EXPECT_EQ(probe_.cursor_keys, 1);
  EXPECT_EQ(probe_.keypad, 2);
  EXPECT_EQ(probe_.utf8, 1);
  // The queries in one write, the character on row 2 with its cells put
  // back, the attributes reset and the cursor put back before the last one.
  const std::string w = written();
  const std::size_t q = w.find("\033[>0q");
  ASSERT_NE(q, std::string::npos);
  EXPECT_EQ(w.substr(q, 30), "\033[>0q\033[>c\033[?u\033[?4m\033[?1036$p\033[?");
  const std::string tail = w.substr(q);
  EXPECT_NE(tail.find("\033[2;1H\xc3\xa9\033[6n"), std::string::npos);
  EXPECT_NE(tail.find("\033[2;1H "), std::string::npos);
  EXPECT_NE(tail.find("\033[2;2H "), std::string::npos);
  EXPECT_NE(tail.find("\033[0m\033[1;1H\033[c"), std::string::npos);
}

TEST_F(FakeTerminal, UnansweredQueriesAreNotTold) {
  on_query([](FakeTerminal &t) { t.send("\033[?1;2c"); });
  term_start(1);
  EXPECT_EQ(term_probe(60'000, &probe_), 0);
  EXPECT_STREQ(probe_.primary, "1;2");
  EXPECT_STREQ(probe_.secondary, "");
  EXPECT_STREQ(probe_.version, "");
  EXPECT_EQ(probe_.kitty_flags, -1);
  EXPECT_EQ(probe_.modify_other_keys, -1);
  EXPECT_EQ(probe_.meta_sends_escape, 0);
  EXPECT_EQ(probe_.keypad, 0);
  EXPECT_EQ(probe_.utf8, -1);
}

TEST_F(FakeTerminal, TwoCellsForTheCharacterAndNonsenseIgnored) {
  on_query([](FakeTerminal &t) {
    t.send("\033P>|" + std::string(10'000, 'v') + "\033\\\033[?99999999999u\033[>4;77m");
    t.send("\033[?1036;9$y\033[2;3R\033[?1c");
  });
  term_start(1);
  EXPECT_EQ(term_probe(60'000, &probe_), 0);
  EXPECT_STREQ(probe_.version, "");
  EXPECT_EQ(probe_.kitty_flags, -1);
  EXPECT_EQ(probe_.modify_other_keys, -1);
  EXPECT_EQ(probe_.meta_sends_escape, 0);
  EXPECT_EQ(probe_.utf8, 0);
}

// Keys typed before, between and after the answers all come, in order; a
// Shift-F3 stays Shift-F3 beside the cursor position report.
TEST_F(FakeTerminal, KeysTypedMeanwhileAreKept) {
  key_modern = 1;
  on_query([](FakeTerminal &t) {
    t.send("a\033[1;2R");
    t.send("\033[2;2R\033[A" + kPrimary + "b");
  });
  term_start(1);
  EXPECT_EQ(term_probe(60'000, &probe_), 0);
  EXPECT_EQ(key_read(0), 'a');
  EXPECT_EQ(key_read(0), KEY_SHIFT_F3);
  EXPECT_EQ(key_read(0), KEY_UP);
  EXPECT_EQ(key_read(5'000), 'b');
}

// Over a slow link, 100 ms each way: the probe still ends on the primary
// attributes, not at its deadline.
TEST_F(FakeTerminal, ASlowLinkEndsOnThePrimaryAttributes) {
  on_query([](FakeTerminal &t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // there and back
    t.send(kVersion + "\033[>41;379;0c\033[2;2R" + kPrimary);
  });
  term_start(1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(term_probe(5'000, &probe_), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2'500));
  EXPECT_STREQ(probe_.version, "XTerm(379)");
}

// No answer: the probe ends at its deadline. The answers that come later
// are no keys: key_read skips them and returns the key after them.
TEST_F(FakeTerminal, LateAnswersAreDropped) {
  term_start(1);
  EXPECT_EQ(term_probe(50, &probe_), 1);
  EXPECT_EQ(probe_.answered, 0);
  EXPECT_STREQ(probe_.primary, "");
  send(kVersion + "\033[?2u" + kPrimary + "\033[2;2R");
  EXPECT_EQ(key_read(0), 0);  // only answers so far
  send("x");
  EXPECT_EQ(key_read(-1), 'x');
}

TEST_F(FakeTerminal, NoProbeOffATerminalOrWithoutASession) {
  EXPECT_EQ(term_probe(10, &probe_), -1);
  EXPECT_EQ(probe_.kitty_flags, -1);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int tty = dup(0);
  ASSERT_EQ(dup2(fds[0], 0), 0);
  term_start(1);
  EXPECT_EQ(term_probe(10, &probe_), -1);
  term_end();
  dup2(tty, 0);
  close(tty);
  close(fds[0]);
  close(fds[1]);
  EXPECT_EQ(written().find("\033[>0q"), std::string::npos);
}

// With key_modern and term_probe_first the session asks for only what the
// terminal told it has, and takes back exactly what it found. No flag
// value is pinned: the kitty push is any CSI > flags u.
struct Plan {
  const char *name;
  std::string answers;
  bool kitty_asked, other_keys_asked;
  const char *undo;  // the requests, their undo and the clear at the end
};

class ModernPlan : public FakeTerminal, public testing::WithParamInterface<Plan> {};

TEST_P(ModernPlan, AsksForWhatTheTerminalHas) {
  const Plan &plan = GetParam();
  key_modern = 1;
  term_probe_first = 1;
  on_query([&](FakeTerminal &t) { t.send(plan.answers); });
  term_start(1);
  EXPECT_EQ(term_probe(60'000, &probe_), 0);
  const std::string before = written();
  const std::size_t probe_at = before.find("\033[>0q");
  ASSERT_NE(probe_at, std::string::npos);
  const std::regex kitty("\033\\[>[0-9]+u");
  const std::regex other_keys("\033\\[>4;2m");
  EXPECT_FALSE(std::regex_search(before.substr(0, probe_at), kitty)) << "asked before the probe";
  EXPECT_FALSE(std::regex_search(before.substr(0, probe_at), other_keys));
  const std::regex any_request(plan.kitty_asked ? "\033\\[>[0-9]+u" : "\033\\[>4;2m");
  const std::string after = written_when(any_request).substr(probe_at);
  EXPECT_EQ(std::regex_search(after, kitty), plan.kitty_asked);
  EXPECT_EQ(std::regex_search(after, other_keys), plan.other_keys_asked);
  term_end();
  const std::string end = written_when(std::regex("\033\\[2J$")).substr(probe_at);
  EXPECT_TRUE(std::regex_search(end, std::regex(plan.undo))) << end;
}

INSTANTIATE_TEST_SUITE_P(
    Probe, ModernPlan,
    testing::Values(Plan{"kitty", "\033[?0u\033[>4;1m" + kPrimary, true, false,
                         "\033\\[>[0-9]+u\033\\[<u\033\\[0m\033\\[2J$"},
                    Plan{"other_keys", "\033[>4;1m" + kPrimary, false, true,
                         "\033\\[>4;2m\033\\[>4;1m\033\\[0m\033\\[2J$"},
                    Plan{"neither", kPrimary, true, true,
                         "\033\\[>[0-9]+u\033\\[<u\033\\[>4m\033\\[0m\033\\[2J$"}),
    [](const testing::TestParamInfo<Plan> &info) { return std::string(info.param.name); });

}  // namespace
