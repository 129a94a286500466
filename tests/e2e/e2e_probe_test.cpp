// Asking the terminal, with the real binary on a pseudo-terminal whose test
// side plays the terminal: --probe's report, --modern's requests chosen from
// the answers, keys typed during the probe, late answers, --coverage to a
// file.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "app/testing/tmux.h"

namespace {

using e2e::quote;
using e2e::slurp;
using e2e::TempDir;

const std::string kQuery = "\033[c";  // the probe's last query
const std::string kXterm =
    "\033P>|XTerm(379)\033\\\033[>41;379;0c\033[>4;1m\033[?1036;2$y\033[?1039;2$y"
    "\033[?1;2$y\033[?66;2$y\033[2;2R\033[?64;1;2;6;9;15;18;21;22c";

using Probe = TempDir;

e2e::Options with(const std::string &args) {
  e2e::Options o;
  o.wrapper = {"sh", "-c", "exec \"$0\" " + args};
  return o;
}

TEST_F(Probe, ReportsWhatTheTerminalAnswers) {
  e2e::Tellwick t(with("--probe > " + quote(file("report"))));
  ASSERT_TRUE(t.wait_for(kQuery)) << t.output();
  t.send(kXterm);
  EXPECT_EQ(t.wait_exit(), 0);
  const std::string report = slurp(file("report"));
  for (const char *fact :
       {"terminal      XTerm 379 (its own answer); secondary attributes 41;379;0\n",
        "TERM          xterm: entry found; keypad mode: numeric, cursor keys normal\n",
        "UTF-8         decoded\n",
        "key reports   kitty keyboard protocol: not told; modifyOtherKeys (value now 1)\n",
        "Alt           no ESC prefix told (metaSendsEscape and altSendsEscape reset",
        "--modern      asks for: modifyOtherKeys; keypad transmit\n"})
    EXPECT_NE(report.find(fact), std::string::npos) << fact << "\n" << report;
  // Asked on the alternate screen, which is left again; the modes are back.
  const std::string &out = t.output();
  EXPECT_LT(out.find("\033[?1049h"), out.find(kQuery));
  EXPECT_GT(out.rfind("\033[?1049l"), out.find(kQuery));
  EXPECT_TRUE(e2e::same_modes(t.modes(), t.initial_modes()));
}

TEST_F(Probe, NoAnswerAndAVersionThatIsNoText) {
  {
    e2e::Tellwick t(with("--probe > " + quote(file("none"))));
    EXPECT_EQ(t.wait_exit(), 0);
    EXPECT_NE(slurp(file("none")).find("no answer within 200 ms"), std::string::npos)
        << slurp(file("none"));
  }
  e2e::Tellwick t(with("--probe > " + quote(file("odd"))));
  ASSERT_TRUE(t.wait_for(kQuery)) << t.output();
  t.send(
      "\033P>|a\x9b"
      "2Jb\x07\x01\033\\\033[?1c");
  EXPECT_EQ(t.wait_exit(), 0);
  EXPECT_NE(slurp(file("odd")).find("a\\x9b2Jb\\x07\\x01 (its own answer)"), std::string::npos)
      << slurp(file("odd"));
}

TEST(ProbeWithoutTerminal, EndsWithStatusOneAndAMessage) {
  const e2e::Result r = e2e::run("setsid " + e2e::program() + " --probe 2>&1 </dev/null");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("tellwick: cannot open /dev/tty"), std::string::npos) << r.out;
}

// --modern asks only for what the terminal told it has and takes exactly
// that back; keys typed before the answers come all show, in order, and a
// late answer shows as nothing. No flag value is pinned.
TEST(ModernProbe, AsksForWhatTheTerminalHasAndKeepsTheKeys) {
  e2e::Tellwick t(with("--modern"));
  ASSERT_TRUE(t.wait_for(kQuery)) << t.output();
  const std::size_t asked = t.output().find(kQuery);
  t.send("a\033[1;2R");
  t.send("\033[?0u\033[2;2R\033[?62;22cb");
  ASSERT_TRUE(t.wait_for("[b] (b)")) << t.output();
  EXPECT_NE(t.output().find("[a] (a)"), std::string::npos);
  EXPECT_NE(t.output().find("(Shift-F3)"), std::string::npos);
  const std::string after = t.output().substr(asked);
  EXPECT_TRUE(std::regex_search(after, std::regex("\033\\[>[0-9]+u"))) << after;
  EXPECT_EQ(t.output().find("\033[>4;2m"), std::string::npos);
  const std::size_t before_late = t.output().size();
  t.send("\033[?62;22c\033P>|late\033\\c");
  ASSERT_TRUE(t.wait_for("[c] (c)", before_late)) << t.output();
  EXPECT_EQ(t.output().find("   0 :         : "), std::string::npos) << "an answer as a key";
  t.send("X");
  t.send("z");
  EXPECT_EQ(t.wait_exit(), 0);
  EXPECT_NE(t.output().rfind("\033[<u"), std::string::npos);
  EXPECT_EQ(t.output().find("\033[>4m"), std::string::npos);
}

using Coverage = TempDir;

// The file gets the sheet alone; the screen goes to the terminal.
TEST_F(Coverage, ToAFileDrawsOnTheTerminal) {
  e2e::Tellwick t(with("--coverage > " + quote(file("sheet"))));
  ASSERT_TRUE(t.wait_for("Press keys to see")) << t.output();
  t.send("\033OP");
  ASSERT_TRUE(t.wait_for("(F1)")) << t.output();
  t.send("X");
  t.send("z");
  EXPECT_EQ(t.wait_exit(), 0);
  const std::string sheet = slurp(file("sheet"));
  EXPECT_NE(sheet.find("Extended codes seen: 1 of"), std::string::npos) << sheet;
  EXPECT_EQ(sheet.find('\033'), std::string::npos);
  EXPECT_EQ(sheet.find("Tellwick"), std::string::npos);
  EXPECT_NE(t.output().find("Tellwick 1"), std::string::npos) << "the banner on the terminal";
  EXPECT_TRUE(e2e::same_modes(t.modes(), t.initial_modes()));
}

}  // namespace
