// Key reports of the interrupt, quit and suspend keys keep their effect
// with key_modern on: a program on the library under a job-control relay,
// fed the reports that xterm's modifyOtherKeys and the kitty protocol send
// for Ctrl-C, Ctrl-\ and Ctrl-Z (the terminal driver sees no signal byte).
#include <gtest/gtest.h>

#include "app/testing/job.h"
#include "keys/keys.h"

namespace {

using e2e::Job;
using e2e::JobOptions;

const std::string kReportsOn = "\x1b[>4;2m\x1b[>5u";
const std::string kReportsOff = "\x1b[<u\x1b[>4m";
const std::string kClear = "\x1b[0m\x1b[2J";

std::string quoted(const std::string &s) { return testing::PrintToString(s); }

JobOptions modern_keys() {
  JobOptions o;
  o.program = e2e::build_path("tests/e2e/modern_keys");
  return o;
}

// Started, with the reports asked for, and the first keys read: reports of
// the same keys with Shift or Alt added are keys like any other.
void start(Job &j) {
  ASSERT_TRUE(j.wait_for(kReportsOn)) << quoted(j.output());
  j.send("\x1b[99;6u");
  ASSERT_TRUE(j.wait_for("key 0"));
  j.send("\x1b[27;3;99~");
  ASSERT_TRUE(j.wait_for("key " + std::to_string(KEY_ALT_C)));
  j.send("\x1b[122;7u");
  ASSERT_TRUE(j.wait_for("key 0", j.output().find("key 302")));
}

TEST(ModernSignals, InterruptReportRestoresTheTerminalAndExitsWithOne) {
  for (const std::string report : {"\x1b[99;5u", "\x1b[27;5;99~"}) {
    SCOPED_TRACE(quoted(report));
    Job j(modern_keys());
    start(j);
    j.send(report);
    const std::optional<int> status = j.wait_end();
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status)) << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_TRUE(e2e::same_modes(j.modes(), j.initial_modes()));
    EXPECT_NE(j.output().find(kReportsOff, j.output().rfind(kReportsOn)), std::string::npos)
        << quoted(j.output());
    EXPECT_TRUE(j.output().ends_with(kClear)) << quoted(j.output());
  }
}

TEST(ModernSignals, QuitReportRestoresTheTerminalAndDiesByQuit) {
  JobOptions o = modern_keys();
  o.env.push_back({"ASAN_OPTIONS", "detect_leaks=0"});
  Job j(o);
  start(j);
  j.send("\x1b[92;5u");
  const std::optional<int> status = j.wait_end();
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(WIFSIGNALED(*status)) << *status;
  EXPECT_EQ(WTERMSIG(*status), SIGQUIT);
  EXPECT_TRUE(e2e::same_modes(j.modes(), j.initial_modes()));
  EXPECT_NE(j.output().find(kReportsOff, j.output().rfind(kReportsOn)), std::string::npos)
      << quoted(j.output());
}

// Ctrl-Z as a report stops the program as the Ctrl-Z byte does, with the
// terminal's signals on or off (stty -isig): the reports are taken back
// before the stop and asked for again on fg.
class ModernSuspend : public testing::TestWithParam<bool> {};

TEST_P(ModernSuspend, SuspendReportStopsAndFgAsksForTheReportsAgain) {
  JobOptions o = modern_keys();
  o.signals = GetParam();
  Job j(o);
  start(j);
  j.send("\x1b[122;5u");
  ASSERT_TRUE(j.wait_stopped()) << quoted(j.output());
  // What the program wrote before it stopped is all there to read.
  EXPECT_TRUE(j.wait_for(kReportsOff, j.output().rfind(kReportsOn))) << quoted(j.output());
  const std::size_t stopped_at = j.output().size();
  EXPECT_TRUE(e2e::same_modes(j.modes(), j.initial_modes()));

  j.foreground();
  ASSERT_TRUE(j.wait_for(kReportsOn, stopped_at)) << quoted(j.output().substr(stopped_at));
  const std::size_t continued_at = j.output().size();
  j.send("\x1b[97;5u");
  ASSERT_TRUE(j.wait_for("key 1", continued_at)) << quoted(j.output().substr(continued_at));
  j.send("q");
  const std::optional<int> status = j.wait_end();
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(WIFEXITED(*status)) << *status;
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_TRUE(e2e::same_modes(j.modes(), j.initial_modes()));
  EXPECT_GT(j.output().rfind(kReportsOff), j.output().rfind(kReportsOn));
}

INSTANTIATE_TEST_SUITE_P(Signals, ModernSuspend, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &p) {
                           return p.param ? "SignalsOn" : "SignalsOff";
                         });

// The inspector with --events: one push of every kitty flag and its one
// pop, also around a stop; lines for a repeat, a release and a modifier key
// alone; the release of the X does not leave the exit wait.
TEST(Events, InspectorAsksForEventsShowsThemAndPopsOnce) {
  const std::string on = "\x1b[>4;2m\x1b[>31u";
  JobOptions o;
  o.args = {"--modern", "--events"};
  Job j(o);
  ASSERT_TRUE(j.wait_for(on)) << quoted(j.output());
  EXPECT_EQ(j.output().find(kReportsOn), std::string::npos) << quoted(j.output());
  j.send("\x1b[57441;2u");
  ASSERT_TRUE(j.wait_for("0 :         : Left Shift")) << quoted(j.output());
  j.send("\x1b[97:65;2;65u\x1b[97;2:2;65u\x1b[97;2:3u\x1b[57441;1:3u");
  ASSERT_TRUE(j.wait_for("(Shift-A)  repeat")) << quoted(j.output());
  ASSERT_TRUE(j.wait_for("(Shift-A)  release")) << quoted(j.output());
  ASSERT_TRUE(j.wait_for("Left Shift  release")) << quoted(j.output());

  j.send("\x1b[122;5u");
  ASSERT_TRUE(j.wait_stopped()) << quoted(j.output());
  EXPECT_TRUE(j.wait_for(kReportsOff, j.output().rfind(on))) << quoted(j.output());
  const std::size_t stopped_at = j.output().size();
  j.foreground();
  ASSERT_TRUE(j.wait_for(on, stopped_at)) << quoted(j.output().substr(stopped_at));

  j.send("\x1b[88;2;88u\x1b[88;2:3u\x1b[57441;1:3u");
  ASSERT_TRUE(j.wait_for("Press any key to exit...")) << quoted(j.output());
  // Still waiting for a key after the releases: Ctrl-Z stops it there.
  j.send("\x1b[122;5u");
  ASSERT_TRUE(j.wait_stopped()) << quoted(j.output());
  const std::size_t exit_stop = j.output().size();
  j.foreground();
  ASSERT_TRUE(j.wait_for(on, exit_stop)) << quoted(j.output().substr(exit_stop));
  j.send("q");
  const std::optional<int> status = j.wait_end();
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(WIFEXITED(*status)) << *status;
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_TRUE(e2e::same_modes(j.modes(), j.initial_modes()));
  const std::string &out = j.output();
  EXPECT_EQ(out.find(kReportsOff, out.rfind(on)), out.rfind(kReportsOff)) << quoted(out);
  EXPECT_NE(out.rfind(kReportsOff), std::string::npos);
  EXPECT_GT(out.rfind(kReportsOff), out.rfind(on));
}

}  // namespace
