// The terminal's set from the environment, and the switch that reads it.
#include <locale.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "codepage/codepage_seam.h"

// glibc 2.36's newlocale keeps the list it splits LOCPATH into; only the
// built-locale case sets LOCPATH, and the leak is the C library's.
extern "C" __attribute__((visibility("default"))) const char *__lsan_default_suppressions() {
  return "leak:__argz_add_sep\n";
}

namespace {

constexpr const char *kVariables[] = {"LC_ALL", "LC_CTYPE", "LANG", "LOCPATH", "TELLWICK_CODEPAGE"};

// The locale variables as a case sets them, put back afterwards.
class Environment {
 public:
  Environment() {
    for (const char *v : kVariables)
      if (const char *value = getenv(v)) saved_[v] = value;
    clear();
  }
  ~Environment() {
    clear();
    for (const auto &[name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }
  static void clear() {
    for (const char *v : kVariables) unsetenv(v);
  }
  static void set(const char *name, const char *value) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }

 private:
  std::map<std::string, std::string> saved_;
};

struct LocaleCase {
  const char *lc_all, *lc_ctype, *lang;
  const char *set;
};

// This machine may hold more locales than C, C.UTF-8 and POSIX, so no case
// depends on a locale being absent except through a name no machine has.
const LocaleCase kLocales[] = {
    {nullptr, nullptr, nullptr, "UTF-8"},
    {nullptr, nullptr, "C", "UTF-8"},
    {"POSIX", nullptr, nullptr, "UTF-8"},
    {nullptr, nullptr, "C.UTF-8", "UTF-8"},
    // Not loadable: the name says the set.
    {nullptr, nullptr, "xx_NOWHERE.UTF-8", "UTF-8"},
    {nullptr, nullptr, "xx_NOWHERE.utf8", "UTF-8"},
    {nullptr, nullptr, "xx_NOWHERE.ISO-8859-1", "ISO-8859-1"},
    {nullptr, nullptr, "xx_NOWHERE.KOI8-R@latin", "KOI8-R"},
    {nullptr, "xx_NOWHERE.ISO-8859-15", "xx_NOWHERE.KOI8-R", "ISO-8859-15"},
    {"", "", "xx_NOWHERE.KOI8-R", "KOI8-R"},           // empty counts as unset
    {"C", nullptr, "xx_NOWHERE.ISO-8859-1", "UTF-8"},  // LC_ALL wins
    {nullptr, nullptr, "xx_NOWHERE", "UTF-8"},
    {nullptr, nullptr, "xx_NOWHERE.NO-SUCH-SET", "UTF-8"},
    {nullptr, nullptr, "xx_NOWHERE.UTF-16", "UTF-8"},  // not one a terminal speaks
    {nullptr, nullptr, "xx_NOWHERE.EBCDIC-US", "UTF-8"},
};

TEST(TerminalCharset, FromTheEnvironment) {
  Environment env;
  for (const LocaleCase &c : kLocales) {
    SCOPED_TRACE(std::string(c.lc_all ? c.lc_all : "-") + " " + (c.lc_ctype ? c.lc_ctype : "-") +
                 " " + (c.lang ? c.lang : "-"));
    Environment::set("LC_ALL", c.lc_all);
    Environment::set("LC_CTYPE", c.lc_ctype);
    Environment::set("LANG", c.lang);
    const std::string set = tw::codepage::terminal_charset();
    EXPECT_EQ(set, c.set);
  }
}

// A locale of our own whose name does not say its set: only loading it can
// tell ISO-8859-1.
class BuiltLocale : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    char dir[] = "/tmp/codepage_locale_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    const std::string command =
        "localedef -i en_US -f ISO-8859-1 " + dir_ + "/latin >/dev/null 2>&1";
    (void)std::system(command.c_str());
    ASSERT_TRUE(std::filesystem::exists(dir_ + "/latin/LC_CTYPE"))
        << "localedef could not build the test locale (Debian's locales package)";
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }
  static inline std::string dir_;
};

TEST_F(BuiltLocale, ReadWithoutChangingTheProgramsLocale) {
  Environment env;
  Environment::set("LOCPATH", dir_.c_str());
  Environment::set("LANG", "latin");
  const std::string before = setlocale(LC_CTYPE, nullptr);
  EXPECT_EQ(tw::codepage::terminal_charset(), "ISO-8859-1");
  EXPECT_EQ(setlocale(LC_CTYPE, nullptr), before);
  Environment::set("LC_CTYPE", "C");
  EXPECT_EQ(tw::codepage::terminal_charset(), "UTF-8");
}

class Switch : public testing::Test {
 protected:
  void SetUp() override { tw::codepage::reset(); }
  void TearDown() override { tw::codepage::reset(); }
  Environment env_;
};

TEST_F(Switch, CallsAndTheirTables) {
  EXPECT_EQ(tw::codepage::active(), nullptr);
  uint64_t seen = tw::codepage::generation();
  Environment::set("LANG", "xx_NOWHERE.ISO-8859-1");
  ASSERT_EQ(tw::codepage::switch_to("CP437"), 0);
  ASSERT_NE(tw::codepage::active(), nullptr);
  EXPECT_EQ(tw::codepage::active()->name(), "CP437");
  EXPECT_EQ(tw::codepage::active()->terminal(), "ISO-8859-1");  // read at the call
  EXPECT_GT(tw::codepage::generation(), seen);
  seen = tw::codepage::generation();

  EXPECT_EQ(tw::codepage::switch_to("UTF-8"), -1);  // refused: nothing changes
  EXPECT_EQ(tw::codepage::active()->name(), "CP437");
  EXPECT_EQ(tw::codepage::generation(), seen);

  // The environment no longer counts after a call, but the locale is read
  // again at the start.
  Environment::set("TELLWICK_CODEPAGE", "KOI8-R");
  Environment::set("LANG", "xx_NOWHERE.UTF-8");
  tw::codepage::at_start();
  EXPECT_EQ(tw::codepage::active()->name(), "CP437");
  EXPECT_EQ(tw::codepage::active()->terminal(), "UTF-8");
  EXPECT_GT(tw::codepage::generation(), seen);
  seen = tw::codepage::generation();
  tw::codepage::at_start();  // nothing changed
  EXPECT_EQ(tw::codepage::generation(), seen);

  ASSERT_EQ(tw::codepage::switch_to(nullptr), 0);
  EXPECT_EQ(tw::codepage::active(), nullptr);
  EXPECT_GT(tw::codepage::generation(), seen);
  tw::codepage::at_start();  // off by the program's choice
  EXPECT_EQ(tw::codepage::active(), nullptr);
}

struct EnvCase {
  const char *value;
  const char *page;  // null: off
};

const EnvCase kEnvCases[] = {
    {nullptr, nullptr}, {"", nullptr},      {"CP437", "CP437"},       {"cp850", "cp850"},
    {"UTF-8", nullptr}, {"CP864", nullptr}, {"NO-SUCH-SET", nullptr},
};

TEST_F(Switch, TheEnvironmentAtTheStart) {
  for (const EnvCase &c : kEnvCases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    tw::codepage::reset();
    Environment::set("TELLWICK_CODEPAGE", c.value);
    tw::codepage::at_start();
    if (c.page) {
      ASSERT_NE(tw::codepage::active(), nullptr);
      EXPECT_EQ(tw::codepage::active()->name(), c.page);
    } else {
      EXPECT_EQ(tw::codepage::active(), nullptr);
    }
  }
  // Taken again at each start while the program has not chosen.
  Environment::set("TELLWICK_CODEPAGE", "CP437");
  tw::codepage::at_start();
  Environment::set("TELLWICK_CODEPAGE", nullptr);
  tw::codepage::at_start();
  EXPECT_EQ(tw::codepage::active(), nullptr);
}

}  // namespace
