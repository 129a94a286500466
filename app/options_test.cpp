/*
 * Runs the option parser on made-up command lines and checks both the outcome it returns and the
 * fields it fills in. Every case goes through one helper that lays the words out as main would
 * receive them. The tests take in turn lines that must run, lines that ask for help or the
 * version, and lines that must be refused.
 */
#include "app/options.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

tw::Parsed parse(std::vector<std::string> args, tw::Options &o) {
  // The program name goes in before any pointer is taken: an insertion moves the strings and would
  // leave earlier pointers dangling.
  args.insert(args.begin(), "tellwick");
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  // The closing null is not counted in argc: {"-z"} gives argc 2 and three pointers.
  argv.push_back(nullptr);
  return tw::parse_options(static_cast<int>(args.size()), argv.data(), o);
}

TEST(Options, EachOptionSetsItsField) {
  tw::Options o;
  ASSERT_EQ(parse({"-m", "-b", "--lean", "--coverage", "--record", "f.cast", "--force"}, o),
            tw::Parsed::Run);
  EXPECT_TRUE(o.modern && o.bytes && o.lean && o.coverage && o.force);
  EXPECT_EQ(o.record, "f.cast");
  tw::Options r;
  ASSERT_EQ(parse({"--replay=x.cast", "--bytes", "--modern"}, r), tw::Parsed::Run);
  EXPECT_EQ(r.replay, "x.cast");
  EXPECT_TRUE(r.bytes && r.modern && !r.decode);
  tw::Options e;
  ASSERT_EQ(parse({"--events", "--modern"}, e), tw::Parsed::Run);
  EXPECT_TRUE(e.events && e.modern);
  tw::Options d;
  ASSERT_EQ(parse({"--decode", "-c", "CP437"}, d), tw::Parsed::Run);
  EXPECT_TRUE(d.decode);
  EXPECT_EQ(d.codepage, "CP437");
  tw::Options l;
  ASSERT_EQ(parse({"--codepage=list"}, l), tw::Parsed::Run);
  EXPECT_EQ(l.codepage, "list");
  // An empty command line runs too, with these switches off.
  tw::Options none;
  ASSERT_EQ(parse({}, none), tw::Parsed::Run);
  EXPECT_FALSE(none.modern || none.events || none.bytes || none.lean || none.coverage ||
               none.decode);
  EXPECT_EQ(none.codepage, "");
}

TEST(Options, HelpAndVersionWinOverTheRest) {
  tw::Options o;
  EXPECT_EQ(parse({"--bytes", "--help"}, o), tw::Parsed::Help);
  EXPECT_EQ(parse({"--version"}, o), tw::Parsed::Version);
}

TEST(Options, BadCommandLinesAreErrors) {
  // Captured over the whole loop, so the check at the end proves only that some refusal wrote a
  // message, not that each did.
  testing::internal::CaptureStderr();
  const std::vector<std::vector<std::string>> bad = {
      {"--bogus"},
      {"-z"},
      {"stray"},
      {"--record"},
      {"--record="},
      {"--replay", ""},
      {"--force"},
      {"--decode", "--replay", "f"},
      {"--record", "f", "--decode"},
      {"--lean", "--decode"},
      {"--help=x"},
      {"-c"},
      {"--events"},
      {"--events", "--decode"},
      {"--events=x", "-m"},
  };
  for (const auto &args : bad) {
    tw::Options o;
    EXPECT_EQ(parse(args, o), tw::Parsed::Error) << args[0];
  }
  EXPECT_NE(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
