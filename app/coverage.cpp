/*
 * Collects key codes in a bit set and prints them as text grids that show which extended keys have
 * been seen. see() can be called at any time and in any order; sheet() changes nothing and builds
 * the whole text anew, grid by grid, then puts the count in front. The count comes from a walk
 * over the code range and not from the grids, so a code that is added needs its cell, its name and
 * the total brought into line.
 */
#include "app/coverage.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace tw {

namespace {

// Not computed, so it must be kept in step by hand. It equals the cells below that have a code: 48
// function keys, 30 cursor and editing keys, 26 letters, 21 digits and punctuation marks, 11
// keypad keys and 9 others.
constexpr int kExtendedCodes = 145;

// One line of a grid. Codes are matched to columns by position alone, so their order must be that
// of the column labels, with 0 holding the place of a missing one.
struct Row {
  const char *label;
  std::vector<KeyCode> codes;  // 0: the combination has no code
};

}  // namespace

// Codes outside 1 to 511 are dropped, as set() would throw past the end, and 0 stands for no code
// in the grids. Plain character codes are stored too, but the count starts at KEY_EXTENDED.
void Coverage::see(KeyCode code) {
  if (code > 0 && static_cast<std::size_t>(code) < seen_.size())
    seen_.set(static_cast<std::size_t>(code));
}

std::string Coverage::sheet() const {
  std::string out;
  // A title, the column labels, then one row of cells per label.
  const auto grid = [&](const char *title, std::initializer_list<const char *> columns,
                        const std::vector<Row> &rows) {
    std::size_t label_width = 0;
    for (const Row &r : rows) label_width = std::max(label_width, std::string(r.label).size());
    // Two blanks of indent before the label and two behind the longest one: with "Shift" the cells
    // start at column 9.
    label_width += 4;
    std::size_t cell = 2;
    // The widest column label plus one blank, so that labels do not touch: "F10" gives cells of 4,
    // single letters give 2.
    for (const char *c : columns) cell = std::max(cell, std::string(c).size() + 1);
    const auto line = [&](std::string text) {
      while (!text.empty() && text.back() == ' ') text.pop_back();
      out += text + "\n";
    };
    std::string head(label_width, ' ');
    for (const char *c : columns)
      head += std::string(c) + std::string(cell - std::string(c).size(), ' ');
    out += std::string(title) + "\n";
    line(head);
    for (const Row &r : rows) {
      std::string text = std::string("  ") + r.label;
      text.resize(label_width, ' ');
      for (const KeyCode code : r.codes) {
        // The test for 0 comes first, so a missing code shows as "-" and is not looked up in the
        // set.
        text += code == 0 ? '-' : seen_.test(static_cast<std::size_t>(code)) ? 'x' : '.';
        text += std::string(cell - 1, ' ');
      }
      line(text);
    }
    out += "\n";
  };

  std::vector<Row> function_keys;
  const char *mods[] = {"none", "Shift", "Ctrl", "Alt"};
  const KeyCode first[] = {KEY_F1, KEY_SHIFT_F1, KEY_CTRL_F1, KEY_ALT_F1};
  const KeyCode eleventh[] = {KEY_F11, KEY_SHIFT_F11, KEY_CTRL_F11, KEY_ALT_F11};
  for (int m = 0; m < 4; ++m) {
    Row r{mods[m], {}};
    // Relies on the codes of F1 to F10 being consecutive under each modifier. F11 and F12 start
    // from a code of their own, with F12 right after F11.
    for (int f = 0; f < 10; ++f) r.codes.push_back(first[m] + f);
    r.codes.push_back(eleventh[m]);
    r.codes.push_back(eleventh[m] + 1);
    function_keys.push_back(r);
  }
  grid("Function keys", {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"},
       function_keys);

  grid("Cursor and editing keys", {"none", "Ctrl", "Alt"},
       {{"Insert", {KEY_INSERT, KEY_CTRL_INSERT, KEY_ALT_INSERT}},
        {"Delete", {KEY_DELETE, KEY_CTRL_DELETE, KEY_ALT_DELETE}},
        {"Home", {KEY_HOME, KEY_CTRL_HOME, KEY_ALT_HOME}},
        {"End", {KEY_END, KEY_CTRL_END, KEY_ALT_END}},
        {"PgUp", {KEY_PGUP, KEY_CTRL_PGUP, KEY_ALT_PGUP}},
        {"PgDn", {KEY_PGDN, KEY_CTRL_PGDN, KEY_ALT_PGDN}},
        {"Left", {KEY_LEFT, KEY_CTRL_LEFT, KEY_ALT_LEFT}},
        {"Right", {KEY_RIGHT, KEY_CTRL_RIGHT, KEY_ALT_RIGHT}},
        {"Up", {KEY_UP, KEY_CTRL_UP, KEY_ALT_UP}},
        {"Down", {KEY_DOWN, KEY_CTRL_DOWN, KEY_ALT_DOWN}}});

  // The Alt codes in the order of the keys' labels.
  grid("Alt with a letter", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
                             "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z"},
       {{"Alt", {KEY_ALT_A, KEY_ALT_B, KEY_ALT_C, KEY_ALT_D, KEY_ALT_E, KEY_ALT_F, KEY_ALT_G,
                 KEY_ALT_H, KEY_ALT_I, KEY_ALT_J, KEY_ALT_K, KEY_ALT_L, KEY_ALT_M, KEY_ALT_N,
                 KEY_ALT_O, KEY_ALT_P, KEY_ALT_Q, KEY_ALT_R, KEY_ALT_S, KEY_ALT_T, KEY_ALT_U,
                 KEY_ALT_V, KEY_ALT_W, KEY_ALT_X, KEY_ALT_Y, KEY_ALT_Z}}});
  grid("Alt with a digit or punctuation", {"1", "2", "3", "4", "5", "6", "7",  "8", "9", "0", "-",
                                           "=", "[", "]", ";", "'", "`", "\\", ",", ".", "/"},
       {{"Alt", {KEY_ALT_1,         KEY_ALT_2,         KEY_ALT_3,         KEY_ALT_4,
                 KEY_ALT_5,         KEY_ALT_6,         KEY_ALT_7,         KEY_ALT_8,
                 KEY_ALT_9,         KEY_ALT_0,         KEY_ALT_MINUS,     KEY_ALT_EQUAL,
                 KEY_ALT_LBRACKET,  KEY_ALT_RBRACKET,  KEY_ALT_SEMICOLON, KEY_ALT_APOSTROPHE,
                 KEY_ALT_BACKQUOTE, KEY_ALT_BACKSLASH, KEY_ALT_COMMA,     KEY_ALT_PERIOD,
                 KEY_ALT_SLASH}}});
  // Plain keypad keys and Ctrl with its Enter give character codes, which
  // do not tell the keypad from the main keys: no cell of their own.
  grid("Keypad", {"/", "*", "-", "+", "Enter", "Gold"},
       {{"none", {0, 0, 0, 0, 0, KEY_GOLD}},
        {"Ctrl",
         {KEY_CTRL_NUM_SLASH, KEY_CTRL_NUM_ASTERISK, KEY_CTRL_NUM_MINUS, KEY_CTRL_NUM_PLUS, 0,
          KEY_CTRL_GOLD}},
        {"Alt",
         {KEY_ALT_NUM_SLASH, KEY_ALT_NUM_ASTERISK, KEY_ALT_NUM_MINUS, KEY_ALT_NUM_PLUS,
          KEY_ALT_NUM_ENTER, 0}}});
  grid("Other keys", {"seen"},
       {{"Alt-Esc", {KEY_ALT_ESC}},
        {"Alt-Tab", {KEY_ALT_TAB}},
        {"Alt-Enter", {KEY_ALT_ENTER}},
        {"Alt-Backspace", {KEY_ALT_BACKSPACE}},
        {"Alt-Space", {KEY_ALT_SPACE}},
        {"Ctrl-2", {KEY_CTRL_2}},
        {"Ctrl-Tab", {KEY_CTRL_TAB}},
        {"Shift+Tab", {KEY_SHIFT_TAB}},
        {"Shift-Insert", {KEY_SHIFT_INSERT}}});

  // Numbers in the range without a display name are passed over, so a stray code does not raise
  // the count.
  int count = 0;
  for (KeyCode code = KEY_EXTENDED; code < 512; ++code) {
    if (seen_.test(static_cast<std::size_t>(code)) && key_display_name(code) != nullptr) ++count;
  }
  // Added by hand because the loop skips it; given a display name, it would be counted twice.
  if (seen_.test(KEY_ALT_SPACE)) ++count;  // the one extended code without a name
  // Drops the blank line that the last grid leaves behind. The grids above are printed whatever
  // was seen, so out is not empty here.
  out.pop_back();
  return "Extended codes seen: " + std::to_string(count) + " of " + std::to_string(kExtendedCodes) +
         "\n\n" + out;
}

}  // namespace tw
