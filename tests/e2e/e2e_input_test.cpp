// Input that comes faster than the screen: the real binary on a
// pseudo-terminal.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "app/testing/harness.h"

namespace {

using e2e::Tellwick;

const std::string kHome = "\x1b[1;1H";
const std::string kClear = "\x1b[0m\x1b[2J";

std::size_t count(const std::string &text, const std::string &part, std::size_t from) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part, from); at != std::string::npos;
       at = text.find(part, at + 1))
    ++n;
  return n;
}

void wait_ready(Tellwick &t) {
  ASSERT_TRUE(t.wait_for("X to exit")) << t.output();
  ASSERT_TRUE(t.wait_for(kHome));
}

// Keys that arrive together are drawn with one refresh (or a few, as the
// terminal hands them over in pieces), not one each, and the screen ends
// with the last of them; an escape sequence inside the burst is its own key.
TEST(FastInput, BurstCostsAFewRefreshesAndShowsItsLastKeys) {
  Tellwick t;
  wait_ready(t);
  const std::size_t mark = t.output().size();
  t.send(std::string(1500, 'a') + "\x1b[A" + std::string(500, 'b') + "z");
  // The line of z replaces one of b: the refresh sends it from where they differ.
  ASSERT_TRUE(t.wait_for("z] (z)", mark)) << testing::PrintToString(t.output().substr(mark));
  t.settle(100);
  EXPECT_LT(count(t.output(), kHome, mark), 50u);
  t.send("X");
  t.send("q");
  EXPECT_EQ(t.wait_exit(), 0);
}

// An interrupt while a flood is still being read ends the program at once:
// the signal is served before the waiting input.
TEST(FastInput, InterruptDuringAFloodEndsWithOne) {
  Tellwick t;
  wait_ready(t);
  std::string flood;
  while (flood.size() < 1'000'000) flood += "abcdefghijklmnopqrstuvwxyz0123456789";
  t.send(flood);
  kill(t.pid(), SIGINT);
  EXPECT_EQ(t.wait_exit(), 1);
  const std::string &out = t.output();
  EXPECT_EQ(out.compare(out.size() - kClear.size(), kClear.size(), kClear), 0)
      << testing::PrintToString(out.substr(out.size() - 100));
}

}  // namespace
