#include "keys/keys.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<std::string> names_of(KeyCode code) {
  std::vector<std::string> out;
  const char **list = key_names(code);
  for (int i = 0; i < 16 && list[i] != nullptr; ++i) out.emplace_back(list[i]);
  return out;
}

// The extended codes with a meaning: 257-424 without the holes of the PC
// scan-code set.
std::set<KeyCode> extended_codes_in_use() {
  const std::set<KeyCode> holes = {258, 260, 261, 262, 263, 264, 265, 266, 267, 268, 269, 285,
                                   298, 310, 312, 313, 314, 325, 326, 370, 410, 412, 414};
  std::set<KeyCode> codes;
  for (KeyCode c = 257; c <= 424; ++c) {
    if (holes.count(c) == 0) codes.insert(c);
  }
  return codes;
}

TEST(KeyNameTables, NameTheSameCodesAndOnlyTheCodesInUse) {
  std::set<KeyCode> expected = extended_codes_in_use();
  EXPECT_EQ(expected.size(), 145u);
  expected.erase(KEY_ALT_SPACE);  // produced by the decoder, named nowhere
  for (KeyCode c = 1; c <= 127; ++c) expected.insert(c);

  std::set<KeyCode> by_name;
  for (const KeyName &e : key_name_table) by_name.insert(e.code);
  std::set<KeyCode> by_display;
  for (const KeyName &e : key_display_table) by_display.insert(e.code);

  EXPECT_EQ(by_display, expected);
  EXPECT_EQ(by_name, expected);
}

TEST(KeyNameTables, DisplayTableIsStrictlyAscending) {
  for (std::size_t i = 1; i < std::size(key_display_table); ++i) {
    EXPECT_LT(key_display_table[i - 1].code, key_display_table[i].code) << "entry " << i + 1;
  }
  EXPECT_EQ(key_display_table[0].code, 1);
  EXPECT_EQ(key_display_table[270].code, KEY_SHIFT_INSERT);
}

TEST(KeyNameTables, ConfigurationNamesFollowTheSpellingRules) {
  std::set<std::string> seen;
  std::map<KeyCode, int> per_code;
  for (std::size_t i = 0; i < std::size(key_name_table); ++i) {
    const std::string name = key_name_table[i].name;
    EXPECT_TRUE(seen.insert(name).second) << "duplicate " << name;
    ++per_code[key_name_table[i].code];
    if (i < 26) {
      EXPECT_EQ(name, std::string(1, static_cast<char>('A' + i)));
      EXPECT_EQ(key_name_table[i].code, 'A' + static_cast<int>(i));
      continue;
    }
    for (char c : name) {
      EXPECT_TRUE(std::islower(static_cast<unsigned char>(c)) ||
                  std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+')
          << name;
    }
  }
  // The two plus spellings are the exceptions to the hyphen rule.
  EXPECT_EQ(seen.count("shift+tab"), 1u);
  EXPECT_EQ(seen.count("shift+insert"), 1u);
  for (const auto &[code, count] : per_code) EXPECT_LE(count, 3) << code;
}

// Both tables must agree where a key's two names are spelled alike: the
// configuration name "alt-q" and the display name "Alt-Q" name one code.
TEST(KeyNameTables, ModifiedLettersAndFunctionKeysAgreeAcrossTables) {
  const std::vector<std::pair<std::string, std::string>> prefixes = {{"alt-", "Alt-"},
                                                                     {"ctrl-f", "Ctrl-F"},
                                                                     {"shift-f", "Shift-F"},
                                                                     {"alt-f", "Alt-F"},
                                                                     {"f", "F"}};
  int checked = 0;
  for (const KeyName &e : key_name_table) {
    const std::string name = e.name;
    for (const auto &[conf, disp] : prefixes) {
      if (name.rfind(conf, 0) != 0) continue;
      std::string rest = name.substr(conf.size());
      const bool letter = rest.size() == 1 && std::islower(static_cast<unsigned char>(rest[0]));
      const bool number =
          !rest.empty() && rest.find_first_not_of("0123456789") == std::string::npos;
      if (!letter && !number) continue;
      for (char &c : rest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      const char *shown = key_display_name(e.code);
      ASSERT_NE(shown, nullptr) << name;
      EXPECT_EQ(std::string(shown), disp + rest) << name;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 26 + 10 + 4 * 12);  // Alt letters and digits; F keys plain, Ctrl, Shift, Alt
}

TEST(KeyNames, ListsEveryNameOfACodeInTableOrder) {
  const std::vector<std::pair<KeyCode, std::vector<std::string>>> cases = {
      {13, {"ctrl-m", "enter", "numenter"}},
      {10, {"ctrl-j", "ctrl-enter", "ctrl-numenter"}},
      {27, {"esc", "ctrl-lrbracket", "ctrl-lcbracket"}},
      {42, {"asterisk", "numasterisk"}},
      {339, {"delete", "numdelete"}},
      {97, {"a"}},
      {65, {"A"}},
      {KEY_SHIFT_TAB, {"shift+tab"}},
      {0, {}},
      {200, {}},
      {KEY_ALT_SPACE, {}},
      {-1, {}},
  };
  for (const auto &[code, expected] : cases) EXPECT_EQ(names_of(code), expected) << code;
}

TEST(KeyNames, NextCallOverwritesTheList) {
  const char **first = key_names(13);
  ASSERT_NE(first[0], nullptr);
  const char **second = key_names(0);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first[0], nullptr);
  key_names(27);
  EXPECT_STREQ(first[0], "esc");
  EXPECT_EQ(first[3], nullptr);
}

TEST(KeyDisplayName, NamesAndGaps) {
  const std::vector<std::pair<KeyCode, const char *>> cases = {
      {KEY_CTRL_END, "Ctrl-end"},
      {KEY_LEFT, "<-"},
      {KEY_RIGHT, "->"},
      {KEY_CTRL_RIGHT, "Ctrl-->"},
      {28, "Ctrl-\\"},
      {34, "\""},
      {92, "\\"},
      {96, "`"},
      {65, "Shift-A"},
      {97, "a"},
      {127, "Ctrl-Backspace"},
      {KEY_SHIFT_TAB, "Shift+Tab"},
      {KEY_ALT_NUM_ENTER, "Alt-numenter"},
      {KEY_ALT_EQUAL, "Alt-+"},
      {KEY_ALT_MINUS, "Alt-minus"},
      {KEY_CTRL_NUM_MINUS, "Ctrl-num-"},
      {KEY_SHIFT_INSERT, "Shift-Insert"},
      {0, nullptr},
      {200, nullptr},
      {255, nullptr},
      {256, nullptr},
      {258, nullptr},
      {KEY_ALT_SPACE, nullptr},
      {-5, nullptr},
  };
  for (const auto &[code, expected] : cases) {
    const char *got = key_display_name(code);
    if (expected == nullptr) {
      EXPECT_EQ(got, nullptr) << code;
    } else {
      ASSERT_NE(got, nullptr) << code;
      EXPECT_STREQ(got, expected) << code;
    }
  }
}

TEST(KeyCode, LooksNamesUpIgnoringCaseOfLettersOnly) {
  const std::vector<std::pair<const char *, KeyCode>> cases = {
      {"ENTER", 13},
      {"Enter", 13},
      {"x", 88},
      {"X", 88},
      {"Ctrl-NumEnter", 10},
      {"shift-tab", -1},
      {"shift+tab", 271},
      {"shift-f1", 340},
      {"", -1},
      {"f1 ", -1},
      {" f1", -1},
      {"f1", 315},
      {"F12", 390},
      {"alt-f12", KEY_ALT_F12},
      {"ctrl-pgup", KEY_CTRL_PGUP},
      {"gold", KEY_GOLD},
      {"ctrl-at", KEY_CTRL_2},
      {"alt-equalsign", 386},
      {"alt-underline", 387},
      {"esc\xc9", -1},
      {"numenter", 13},
      {"enterx", -1},
      {"ente", -1},
  };
  for (const auto &[name, expected] : cases) EXPECT_EQ(key_code(name), expected) << name;
}

// Every configuration name resolves to its own code, except the small
// letters, which the capital letters before them shadow.
TEST(KeyCode, EveryNameResolvesToItsFirstEntry) {
  for (std::size_t i = 0; i < std::size(key_name_table); ++i) {
    const KeyName &e = key_name_table[i];
    const KeyCode expected = (i >= 26 && i < 52) ? e.code - 32 : e.code;
    EXPECT_EQ(key_code(e.name), expected) << e.name;
  }
}

// The lookups against a walk over the tables, slot by slot and pointer by
// pointer: the same names from the same table entries, in table order, with
// every slot after them null, and the same list each time.
TEST(KeyLookups, AgreeWithAWalkOverTheTablesForEveryCode) {
  const char **list = key_names(0);
  for (KeyCode code = -1000; code <= 1000; ++code) {
    std::array<const char *, 16> expected{};
    std::size_t next = 0;
    for (const KeyName &e : key_name_table) {
      if (e.code == code) expected[next++] = e.name;
    }
    const char *display = nullptr;
    for (const KeyName &e : key_display_table) {
      if (e.code == code && display == nullptr) display = e.name;
    }
    list[15] = "left over by the caller";
    ASSERT_EQ(key_names(code), list) << code;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(list[i], expected[i]) << code << " slot " << i;
    }
    EXPECT_EQ(key_display_name(code), display) << code;
  }
}

// Every name, spelled as in the table, in capitals, cut short, lengthened
// and with its last byte moved up or down, finds the first entry that a walk
// comparing with A-Z folded finds, or nothing when the walk finds nothing.
TEST(KeyLookups, KeyCodeAgreesWithAWalkOverTheTableForEveryName) {
  const auto walk = [](const std::string &name) {
    const auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    for (const KeyName &e : key_name_table) {
      const std::string entry = e.name;
      if (entry.size() == name.size() &&
          std::equal(entry.begin(), entry.end(), name.begin(), [&](char a, char b) {
            return fold(static_cast<unsigned char>(a)) == fold(static_cast<unsigned char>(b));
          }))
        return e.code;
    }
    return -1;
  };
  std::vector<std::string> queries = {"", "\xc9", "\x7f", "~", " ", "-", "+", "0"};
  for (const KeyName &e : key_name_table) {
    const std::string name = e.name;
    std::string upper = name;
    for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    queries.insert(queries.end(), {name, upper, name + "a", name + "\xc9", name + "-"});
    for (std::size_t n = 0; n < name.size(); ++n) queries.push_back(name.substr(0, n));
    for (int step : {-1, 1}) {
      std::string moved = name;
      moved.back() = static_cast<char>(moved.back() + step);
      queries.push_back(moved);
    }
  }
  int found = 0;
  for (const std::string &q : queries) {
    const KeyCode expected = walk(q);
    EXPECT_EQ(key_code(q.c_str()), expected) << '"' << q << '"';
    found += expected != -1;
  }
  EXPECT_GT(found, 2 * 311);  // the names and their capitals at least
}

}  // namespace
