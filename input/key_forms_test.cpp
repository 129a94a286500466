/*
 * Checks the reader of modified-key sequences by tables: a row holds the bytes of one sequence and
 * what the functions must make of them. Most tests run a row through bytes() into key_form_read
 * and compare the fields of the KeyReport it fills; others do the same for the syntax check, the
 * override, the Alt rule and the explanation. For keys that take a modifier parameter,
 * check_modifiers builds the sequences from a pattern and compares each with an array of codes
 * indexed by that parameter. The tests share only constant tables and small helpers, so they can
 * run in any order.
 */
#include "input/key_forms_internal.h"
#include "keys/keys.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace {

// The span points into the string's own storage and copies nothing, so it is good only while the
// string lives. In a call such as key_form_read(bytes(c.s), &r) with a const char * the temporary
// string lasts until the whole expression ends, which is long enough; a span kept in a variable
// from such a call would dangle. A string made from a const char * also ends at the first NUL, so
// a sequence that holds one needs a std::string built with its length.
std::span<const unsigned char> bytes(const std::string &s) {
  return {reinterpret_cast<const unsigned char *>(s.data()), s.size()};
}

// Makes a sequence readable in a failure message: ESC comes out as \x1b, a printable byte as
// itself. Bytes are taken as unsigned char because a signed 0x9b would be widened to a negative
// int, print as ffffff9b and be cut by the 8-byte buffer. The input is only ever an argument of
// snprintf, not its format, so a pattern that still holds %d passes through unchanged.
std::string printable(const std::string &s) {
  std::string out;
  for (const unsigned char c : s) {
    char hex[8];
    std::snprintf(hex, sizeof hex, c < 0x20 || c >= 0x7f ? "\\x%02x" : "%c", c);
    out += hex;
  }
  return out;
}

// The codes of one key for the modifier parameters 1 to 8: none, Shift,
// Alt, Alt+Shift, Ctrl, Ctrl+Shift, Ctrl+Alt, Ctrl+Alt+Shift.
using Codes = std::array<KeyCode, 8>;

// The index in the array is the modifier parameter less one, so the arguments are not in array
// order: alt, the last argument, goes to index 2 (parameter 3) and ctrl to index 4 (parameter 5).
// Two codes swapped in a call still compile and show up only as failed expectations. The
// combinations of two or three modifiers are 0 here; a key that has a code for one of them needs
// its array written out.
constexpr Codes fkey(KeyCode plain, KeyCode shift, KeyCode ctrl, KeyCode alt) {
  return {plain, shift, alt, 0, ctrl, 0, 0, 0};
}

// Each modifier value 1..8 with the lock bits (64 Caps Lock, 128 Num Lock)
// that change nothing, and with the bits 8, 16 and 32 that leave no code.
void check_modifiers(const std::string &label, const Codes &codes, KeyForm form,
                     const std::function<std::string(int)> &make) {
  // The parameter is one more than the sum of the bits, and m - 1 fills only the lowest three, so
  // adding a lock value never carries into another bit. With m = 5 and lock = 192 the parameter is
  // 197; less one that is 196 = 128 + 64 + 4, and once the lock bits are dropped 4 remains, which
  // is Ctrl. The largest value made here is 200, within the accepted 1 to 256.
  for (int m = 1; m <= 8; ++m) {
    for (const int lock : {0, 64, 128, 192}) {
      const std::string s = make(m + lock);
      KeyReport r{};
      // A failed ASSERT returns from this helper only, so the rest of this key's parameters are
      // skipped while the calling test goes on with the next key. It has to come before the
      // comparisons, since a report that was not filled would say nothing about the form.
      ASSERT_TRUE(key_form_read(bytes(s), &r)) << printable(s);
      EXPECT_EQ(r.code, codes[m - 1]) << label << " " << printable(s);
      EXPECT_EQ(r.mods, unsigned(m - 1)) << printable(s);
      EXPECT_EQ(r.form, form) << printable(s);
    }
    // Unlike the lock bits, these must stay in mods and take the code away, even from a key that
    // has one without modifiers. With m = 5 and extra = 8 the parameter is 13; less one that is 12
    // = 8 + 4, so mods keeps both Super and Ctrl and the code is 0 instead of the Ctrl code. The
    // sequence still counts as read.
    for (const int extra : {8, 16, 32}) {
      const std::string s = make(m + extra);
      KeyReport r{};
      ASSERT_TRUE(key_form_read(bytes(s), &r)) << printable(s);
      EXPECT_EQ(r.code, 0) << label << " " << printable(s);
      EXPECT_EQ(r.mods, unsigned(m - 1 + extra)) << printable(s);
    }
  }
}

// Fills in a pattern with one or two %d. With one, b is passed but ignored, as printf does with
// surplus arguments. The compiler cannot check the pattern against the arguments because it is no
// literal here, so a table row must hold no other conversion, and a literal percent sign would
// have to be doubled.
std::string with(const char *pattern, int a, int b = 0) {
  char s[64];
  std::snprintf(s, sizeof s, pattern, a, b);
  return s;
}

// One row stands for 56 sequences: check_modifiers goes through eight parameters, each with four
// lock values and three extra bits.
struct ModifiedKey {
  const char *pattern;  // one %d: the modifier parameter
  KeyForm form;
  Codes codes;
};

// These arrays are named because one key arrives in several encodings that must all agree. F1, for
// example, is checked as CSI 1;m P, as SS3 m P and as CSI 11;m ~ against this one array, so a
// changed code is edited once.
const Codes kF1 = fkey(KEY_F1, KEY_SHIFT_F1, KEY_CTRL_F1, KEY_ALT_F1);
const Codes kF2 = fkey(KEY_F2, KEY_SHIFT_F2, KEY_CTRL_F2, KEY_ALT_F2);
const Codes kF3 = fkey(KEY_F3, KEY_SHIFT_F3, KEY_CTRL_F3, KEY_ALT_F3);
const Codes kF4 = fkey(KEY_F4, KEY_SHIFT_F4, KEY_CTRL_F4, KEY_ALT_F4);
// The 0 in second place means that Shift with this key is read but has no code. The same holds for
// the other arrows, Home, End, Delete, PgUp and PgDn, while Insert and the function keys do have a
// Shift code.
const Codes kUp = fkey(KEY_UP, 0, KEY_CTRL_UP, KEY_ALT_UP);
const Codes kDown = fkey(KEY_DOWN, 0, KEY_CTRL_DOWN, KEY_ALT_DOWN);
const Codes kLeft = fkey(KEY_LEFT, 0, KEY_CTRL_LEFT, KEY_ALT_LEFT);
const Codes kRight = fkey(KEY_RIGHT, 0, KEY_CTRL_RIGHT, KEY_ALT_RIGHT);
const Codes kHome = fkey(KEY_HOME, 0, KEY_CTRL_HOME, KEY_ALT_HOME);
const Codes kEnd = fkey(KEY_END, 0, KEY_CTRL_END, KEY_ALT_END);
// Gold has a code with Ctrl but none with Alt, which is also what key_form_alt must answer for it.
// The keypad's 5 shares the key: alone it gives '5', with Ctrl it gives KEY_CTRL_GOLD.
const Codes kGold = fkey(KEY_GOLD, 0, KEY_CTRL_GOLD, 0);
const Codes kInsert = fkey(KEY_INSERT, KEY_SHIFT_INSERT, KEY_CTRL_INSERT, KEY_ALT_INSERT);
const Codes kDelete = fkey(KEY_DELETE, 0, KEY_CTRL_DELETE, KEY_ALT_DELETE);
const Codes kPgUp = fkey(KEY_PGUP, 0, KEY_CTRL_PGUP, KEY_ALT_PGUP);
const Codes kPgDn = fkey(KEY_PGDN, 0, KEY_CTRL_PGDN, KEY_ALT_PGDN);

// clang-format off
const ModifiedKey kModifiedKeys[] = {
    // xterm: CSI 1;m X, SS3 with the modifier in the middle or as 1;m.
    {"\033[1;%dA", KeyForm::xterm, kUp},      {"\033[1;%dB", KeyForm::xterm, kDown},
    {"\033[1;%dC", KeyForm::xterm, kRight},   {"\033[1;%dD", KeyForm::xterm, kLeft},
    {"\033[1;%dH", KeyForm::xterm, kHome},    {"\033[1;%dF", KeyForm::xterm, kEnd},
    {"\033[1;%dE", KeyForm::xterm, kGold},    {"\033[1;%dP", KeyForm::xterm, kF1},
    {"\033[1;%dQ", KeyForm::xterm, kF2},      {"\033[1;%dR", KeyForm::xterm, kF3},
    {"\033[1;%dS", KeyForm::xterm, kF4},      {"\033O%dA", KeyForm::xterm, kUp},
    {"\033O%dF", KeyForm::xterm, kEnd},       {"\033O%dP", KeyForm::xterm, kF1},
    {"\033O%dS", KeyForm::xterm, kF4},        {"\033O1;%dD", KeyForm::xterm, kLeft},
    {"\033O1;%dQ", KeyForm::xterm, kF2},
    // CSI n;m ~, both numberings of Home, End and F1 to F4.
    {"\033[2;%d~", KeyForm::xterm, kInsert},  {"\033[3;%d~", KeyForm::xterm, kDelete},
    {"\033[5;%d~", KeyForm::xterm, kPgUp},    {"\033[6;%d~", KeyForm::xterm, kPgDn},
    {"\033[1;%d~", KeyForm::xterm, kHome},    {"\033[7;%d~", KeyForm::xterm, kHome},
    {"\033[4;%d~", KeyForm::xterm, kEnd},     {"\033[8;%d~", KeyForm::xterm, kEnd},
    {"\033[11;%d~", KeyForm::xterm, kF1},     {"\033[12;%d~", KeyForm::xterm, kF2},
    {"\033[13;%d~", KeyForm::xterm, kF3},     {"\033[14;%d~", KeyForm::xterm, kF4},
    {"\033[15;%d~", KeyForm::xterm, fkey(KEY_F5, KEY_SHIFT_F5, KEY_CTRL_F5, KEY_ALT_F5)},
    {"\033[17;%d~", KeyForm::xterm, fkey(KEY_F6, KEY_SHIFT_F6, KEY_CTRL_F6, KEY_ALT_F6)},
    {"\033[18;%d~", KeyForm::xterm, fkey(KEY_F7, KEY_SHIFT_F7, KEY_CTRL_F7, KEY_ALT_F7)},
    {"\033[19;%d~", KeyForm::xterm, fkey(KEY_F8, KEY_SHIFT_F8, KEY_CTRL_F8, KEY_ALT_F8)},
    {"\033[20;%d~", KeyForm::xterm, fkey(KEY_F9, KEY_SHIFT_F9, KEY_CTRL_F9, KEY_ALT_F9)},
    {"\033[21;%d~", KeyForm::xterm, fkey(KEY_F10, KEY_SHIFT_F10, KEY_CTRL_F10, KEY_ALT_F10)},
    {"\033[23;%d~", KeyForm::xterm, fkey(KEY_F11, KEY_SHIFT_F11, KEY_CTRL_F11, KEY_ALT_F11)},
    {"\033[24;%d~", KeyForm::xterm, fkey(KEY_F12, KEY_SHIFT_F12, KEY_CTRL_F12, KEY_ALT_F12)},
    // The keypad in application mode.
    {"\033O%dj", KeyForm::keypad, fkey('*', 0, KEY_CTRL_NUM_ASTERISK, KEY_ALT_NUM_ASTERISK)},
    {"\033O%dk", KeyForm::keypad, fkey('+', 0, KEY_CTRL_NUM_PLUS, KEY_ALT_NUM_PLUS)},
    {"\033O%dm", KeyForm::keypad, fkey('-', 0, KEY_CTRL_NUM_MINUS, KEY_ALT_NUM_MINUS)},
    {"\033O%do", KeyForm::keypad, fkey('/', 0, KEY_CTRL_NUM_SLASH, KEY_ALT_NUM_SLASH)},
    {"\033O%dM", KeyForm::keypad, fkey(KEY_ENTER, 0, KEY_CTRL_ENTER, KEY_ALT_NUM_ENTER)},
    {"\033O%dn", KeyForm::keypad, fkey('.', 0, 0, 0)},
    {"\033O%dl", KeyForm::keypad, fkey(',', 0, 0, 0)},
    {"\033O%dX", KeyForm::keypad, fkey('=', 0, 0, 0)},
    {"\033O%dp", KeyForm::keypad, fkey('0', 0, 0, 0)},
    {"\033O%du", KeyForm::keypad, fkey('5', 0, KEY_CTRL_GOLD, 0)},  // the centre key
    {"\033O%dy", KeyForm::keypad, fkey('9', 0, 0, 0)},
    // kitty's own numbers for the keypad.
    {"\033[57399;%du", KeyForm::kitty, fkey('0', 0, 0, 0)},
    {"\033[57404;%du", KeyForm::kitty, fkey('5', 0, KEY_CTRL_GOLD, 0)},
    {"\033[57408;%du", KeyForm::kitty, fkey('9', 0, 0, 0)},
    {"\033[57409;%du", KeyForm::kitty, fkey('.', 0, 0, 0)},
    {"\033[57410;%du", KeyForm::kitty, fkey('/', 0, KEY_CTRL_NUM_SLASH, KEY_ALT_NUM_SLASH)},
    {"\033[57411;%du", KeyForm::kitty, fkey('*', 0, KEY_CTRL_NUM_ASTERISK, KEY_ALT_NUM_ASTERISK)},
    {"\033[57412;%du", KeyForm::kitty, fkey('-', 0, KEY_CTRL_NUM_MINUS, KEY_ALT_NUM_MINUS)},
    {"\033[57413;%du", KeyForm::kitty, fkey('+', 0, KEY_CTRL_NUM_PLUS, KEY_ALT_NUM_PLUS)},
    {"\033[57414;%du", KeyForm::kitty, fkey(KEY_ENTER, 0, KEY_CTRL_ENTER, KEY_ALT_NUM_ENTER)},
    {"\033[57415;%du", KeyForm::kitty, fkey('=', 0, 0, 0)},
    {"\033[57416;%du", KeyForm::kitty, fkey(',', 0, 0, 0)},
    {"\033[57417;%du", KeyForm::kitty, kLeft},   {"\033[57418;%du", KeyForm::kitty, kRight},
    {"\033[57419;%du", KeyForm::kitty, kUp},     {"\033[57420;%du", KeyForm::kitty, kDown},
    {"\033[57421;%du", KeyForm::kitty, kPgUp},   {"\033[57422;%du", KeyForm::kitty, kPgDn},
    {"\033[57423;%du", KeyForm::kitty, kHome},   {"\033[57424;%du", KeyForm::kitty, kEnd},
    {"\033[57425;%du", KeyForm::kitty, kInsert}, {"\033[57426;%du", KeyForm::kitty, kDelete},
    {"\033[57427;%du", KeyForm::kitty, kGold},
};
// clang-format on

TEST(KeyForms, ModifiedKeysGiveTheirCodes) {
  for (const ModifiedKey &key : kModifiedKeys) {
    // The lambda gets the finished parameter, lock and extra bits included, and only puts it into
    // the pattern. It holds key by reference, which is enough because check_modifiers calls it
    // before returning and does not keep it.
    check_modifiers(printable(key.pattern), key.codes, key.form,
                    [&](int m) { return with(key.pattern, m); });
  }
}

// A character key as modifyOtherKeys (CSI 27;m;k ~) and kitty (CSI k;m u)
// report it; k is the key's character.
struct CharacterKey {
  // An int, as the rows go beyond char: 0xe9 must be read and yet give no code, and the control
  // characters 9, 13, 27 and 8 stand for keys of their own.
  int k;
  // Written out instead of built by fkey, because punctuation and digits can have codes for two
  // modifiers. For '2', index 5 (parameter 6, Ctrl+Shift) is KEY_CTRL_2 just as index 4 is, while
  // for the letter 'c' index 5 is 0. Rows for '1' and '!' differ only in the plain code, so the
  // Alt code does not depend on whether the terminal reports the shifted or the unshifted
  // character.
  Codes codes;
};

// clang-format off
const CharacterKey kCharacterKeys[] = {
    {'a', {'a', 'A', KEY_ALT_A, 0, KEY_CTRL_A, 0, 0, 0}},
    {'c', {'c', 'C', KEY_ALT_C, 0, KEY_CTRL_C, 0, 0, 0}},
    {'m', {'m', 'M', KEY_ALT_M, 0, KEY_CTRL_M, 0, 0, 0}},
    {'z', {'z', 'Z', KEY_ALT_Z, 0, KEY_CTRL_Z, 0, 0, 0}},
    {'Q', {'Q', 'Q', KEY_ALT_Q, 0, KEY_CTRL_Q, 0, 0, 0}},  // Caps Lock in xterm
    // Digits and punctuation: Shift added keeps the Alt and Ctrl codes.
    {'1', {'1', '!', KEY_ALT_1, KEY_ALT_1, 0, 0, 0, 0}},
    {'!', {'!', '!', KEY_ALT_1, KEY_ALT_1, 0, 0, 0, 0}},
    {'2', {'2', '@', KEY_ALT_2, KEY_ALT_2, KEY_CTRL_2, KEY_CTRL_2, 0, 0}},
    {'@', {'@', '@', KEY_ALT_2, KEY_ALT_2, KEY_CTRL_2, KEY_CTRL_2, 0, 0}},
    {'6', {'6', '^', KEY_ALT_6, KEY_ALT_6, KEY_CTRL_6, KEY_CTRL_6, 0, 0}},
    {'0', {'0', ')', KEY_ALT_0, KEY_ALT_0, 0, 0, 0, 0}},
    {'-', {'-', '_', KEY_ALT_MINUS, KEY_ALT_MINUS, KEY_CTRL_MINUS, KEY_CTRL_MINUS, 0, 0}},
    {'=', {'=', '+', KEY_ALT_EQUAL, KEY_ALT_EQUAL, 0, 0, 0, 0}},
    {'+', {'+', '+', KEY_ALT_EQUAL, KEY_ALT_EQUAL, 0, 0, 0, 0}},
    {'[', {'[', '{', KEY_ALT_LBRACKET, KEY_ALT_LBRACKET, KEY_ESC, KEY_ESC, 0, 0}},
    {']', {']', '}', KEY_ALT_RBRACKET, KEY_ALT_RBRACKET, KEY_CTRL_RBRACKET, KEY_CTRL_RBRACKET, 0, 0}},
    {'\\', {'\\', '|', KEY_ALT_BACKSLASH, KEY_ALT_BACKSLASH, KEY_CTRL_BACKSLASH, KEY_CTRL_BACKSLASH, 0, 0}},
    {';', {';', ':', KEY_ALT_SEMICOLON, KEY_ALT_SEMICOLON, 0, 0, 0, 0}},
    {'\'', {'\'', '"', KEY_ALT_APOSTROPHE, KEY_ALT_APOSTROPHE, 0, 0, 0, 0}},
    // Plain, the backquote is a second Esc as its byte is.
    {'`', {KEY_ESC, '~', KEY_ALT_BACKQUOTE, KEY_ALT_BACKQUOTE, 0, 0, 0, 0}},
    {',', {',', '<', KEY_ALT_COMMA, KEY_ALT_COMMA, 0, 0, 0, 0}},
    {'.', {'.', '>', KEY_ALT_PERIOD, KEY_ALT_PERIOD, 0, 0, 0, 0}},
    {'/', {'/', '?', KEY_ALT_SLASH, KEY_ALT_SLASH, 0, 0, 0, 0}},
    {'?', {'?', '?', KEY_ALT_SLASH, KEY_ALT_SLASH, 0, 0, 0, 0}},
    // The other character keys.
    {9, {KEY_TAB, KEY_SHIFT_TAB, KEY_ALT_TAB, 0, KEY_CTRL_TAB, 0, 0, 0}},
    {13, {KEY_ENTER, 0, KEY_ALT_ENTER, 0, KEY_CTRL_ENTER, 0, 0, 0}},
    {27, {KEY_ESC, 0, KEY_ALT_ESC, 0, 0, 0, 0, 0}},
    // Plain, DEL is Delete as its byte is.
    {127, {KEY_DELETE, 0, KEY_ALT_BACKSPACE, 0, KEY_CTRL_BACKSPACE, 0, 0, 0}},
    {8, {KEY_BACKSPACE, 0, KEY_ALT_BACKSPACE, 0, KEY_CTRL_BACKSPACE, 0, 0, 0}},
    {32, {KEY_SPACE, KEY_SPACE, KEY_ALT_SPACE, 0, 0, 0, 0, 0}},
    // Nothing outside the single-byte code page has a code.
    {0xe9, {0, 0, 0, 0, 0, 0, 0, 0}},
    {3, {0, 0, 0, 0, 0, 0, 0, 0}},
};
// clang-format on

TEST(KeyForms, CharacterKeysInBothReports) {
  for (const CharacterKey &key : kCharacterKeys) {
    // The two reports carry the same numbers in opposite order: modifyOtherKeys has the modifier
    // first, kitty the key. For k = 99 and m = 5 that gives CSI 27;5;99 ~ here and CSI 99;5 u
    // below, hence the swapped arguments of with(). One set of codes serves both, so a key cannot
    // mean different things by protocol.
    check_modifiers(std::to_string(key.k), key.codes, KeyForm::modify_other_keys,
                    [&](int m) { return with("\033[27;%d;%d~", m, key.k); });
    check_modifiers(std::to_string(key.k), key.codes, KeyForm::kitty,
                    [&](int m) { return with("\033[%d;%du", key.k, m); });
  }
}

// Forms without a modifier parameter, and what was read from them.
struct Plain {
  const char *s;
  KeyCode code;
  const char *key;
  // For several rows these bits come from the final byte alone, without a parameter: Z implies
  // Shift, and ^, $ and @ give Ctrl, Shift and both.
  unsigned mods;
  KeyForm form;
};

constexpr unsigned kCtrlShift = KEY_MOD_CTRL | KEY_MOD_SHIFT;

// The final byte is part of a key's identity, not just its number: CSI 13 ~ is F3 here, while CSI
// 13 u is Enter in the events test. Rows with code 0 must still be read. 57376 is 0xE020, a number
// without a name in the reader, so the key is shown as U+E020 and the code stays 0.
const Plain kPlain[] = {
    {"\033[A", KEY_UP, "Up", 0, KeyForm::xterm},
    {"\033OH", KEY_HOME, "Home", 0, KeyForm::xterm},
    {"\033[E", KEY_GOLD, "Gold", 0, KeyForm::xterm},
    {"\033[P", KEY_F1, "F1", 0, KeyForm::kitty},
    {"\033[S", KEY_F4, "F4", 0, KeyForm::kitty},
    {"\033[Z", KEY_SHIFT_TAB, "Tab", KEY_MOD_SHIFT, KeyForm::xterm},
    {"\033[7~", KEY_HOME, "Home", 0, KeyForm::xterm},
    {"\033[8~", KEY_END, "End", 0, KeyForm::xterm},
    {"\033[13~", KEY_F3, "F3", 0, KeyForm::xterm},
    {"\033[27u", KEY_ESC, "Esc", 0, KeyForm::kitty},
    {"\033[97u", 'a', "a", 0, KeyForm::kitty},
    {"\033[57414u", KEY_ENTER, "keypad Enter", 0, KeyForm::kitty},
    {"\033[57376u", 0, "U+E020", 0, KeyForm::kitty},
    {"\033[233;3u", 0, "U+00E9", KEY_MOD_ALT, KeyForm::kitty},
    {"\033Oj", '*', "keypad *", 0, KeyForm::keypad},
    {"\033OM", KEY_ENTER, "keypad Enter", 0, KeyForm::keypad},
    {"\033Ov", '6', "keypad 6", 0, KeyForm::keypad},
    // rxvt-unicode: ^ Ctrl, $ Shift, @ Ctrl+Shift; SS3 a..d Ctrl with the arrows.
    {"\033[11^", KEY_CTRL_F1, "F1", KEY_MOD_CTRL, KeyForm::rxvt},
    {"\033[21^", KEY_CTRL_F10, "F10", KEY_MOD_CTRL, KeyForm::rxvt},
    {"\033[24^", KEY_CTRL_F12, "F12", KEY_MOD_CTRL, KeyForm::rxvt},
    {"\033[3^", KEY_CTRL_DELETE, "Delete", KEY_MOD_CTRL, KeyForm::rxvt},
    {"\033[7^", KEY_CTRL_HOME, "Home", KEY_MOD_CTRL, KeyForm::rxvt},
    {"\033[6^", KEY_CTRL_PGDN, "PgDn", KEY_MOD_CTRL, KeyForm::rxvt},
    {"\033[23$", KEY_SHIFT_F11, "F11", KEY_MOD_SHIFT, KeyForm::rxvt},
    {"\033[24$", KEY_SHIFT_F12, "F12", KEY_MOD_SHIFT, KeyForm::rxvt},
    {"\033[2$", KEY_SHIFT_INSERT, "Insert", KEY_MOD_SHIFT, KeyForm::rxvt},
    {"\033[3$", 0, "Delete", KEY_MOD_SHIFT, KeyForm::rxvt},
    {"\033[11@", 0, "F1", kCtrlShift, KeyForm::rxvt},
    {"\033[2@", 0, "Insert", kCtrlShift, KeyForm::rxvt},
    {"\033Oa", KEY_CTRL_UP, "Up", KEY_MOD_CTRL, KeyForm::rxvt},
    {"\033Ob", KEY_CTRL_DOWN, "Down", KEY_MOD_CTRL, KeyForm::rxvt},
    {"\033Oc", KEY_CTRL_RIGHT, "Right", KEY_MOD_CTRL, KeyForm::rxvt},
    {"\033Od", KEY_CTRL_LEFT, "Left", KEY_MOD_CTRL, KeyForm::rxvt},
};

TEST(KeyForms, FormsWithoutAModifierParameter) {
  for (const Plain &c : kPlain) {
    KeyReport r{};
    ASSERT_TRUE(key_form_read(bytes(c.s), &r)) << printable(c.s);
    EXPECT_EQ(r.code, c.code) << printable(c.s);
    // STREQ compares the characters; EXPECT_EQ on the array and the pointer would compare
    // addresses and fail even for equal names.
    EXPECT_STREQ(r.key, c.key) << printable(c.s);
    EXPECT_EQ(r.mods, c.mods) << printable(c.s);
    EXPECT_EQ(r.form, c.form) << printable(c.s);
  }
}

TEST(KeyForms, SequencesNoFormReadLeaveTheReportAlone) {
  // Being refused differs from being read without a code: CSI 233;3 u is read with code 0, while
  // the sequences here must return false. Several rows sit just past a limit. The modifier
  // parameter ends at 256, which is one more than all eight bits (255), so 257 is refused; 1114112
  // is 0x110000, one past the last Unicode character; and nine text characters are one more than
  // KEY_FORM_TEXT holds.
  const std::string kNotRead[] = {
      "",
      "a",
      "\033",
      "\033a",
      "\033[1;5",       // not finished
      "\033[1;5A\033",  // more than one sequence
      "\033\033[1;5A",  // ESC in front: the caller's Alt rule
      "\033[?1;5A",     // private marker
      "\033[1:1;5A",    // fields in the key's parameter
      "\033[1;5:4A",    // no event 4
      "\033[1;5:1:1A",
      "\033[3;5:2:1~",
      "\033[27;5:1;97~",  // modifyOtherKeys has no fields
      "\033[11:1^",
      "\033[97:65:113:1u",  // kitty's key has three fields at most
      "\033[97;5:3:1u",
      "\033[97:0u",
      "\033[97::0u",
      "\033[97;;u",  // text must be characters
      "\033[97;;13u",
      "\033[97;;127u",
      "\033[97;;55296u",
      "\033[97;;1:2:3:4:5:6:7:8:9u",
      "\033[ A",  // intermediate byte
      "\033[5A",  // a modifier needs the 1; before it
      "\033[2;5A",
      "\033[1;0A",  // modifier parameters run from 1 to 256
      "\033[1;257A",
      "\033[1;2;3;4~",  // too many parameters
      "\033[99~",       // no key of that number
      "\033[25~",       // rxvt-unicode's Shift-F3: the tables' row
      "\033[~",
      "\033[27;5~",  // modifyOtherKeys without its key
      "\033[27;5;0~",
      "\033[0u",
      "\033[;5u",
      "\033[1114112u",  // beyond Unicode
      "\033[99999999999999999999999u",
      "\033[11;5^",  // rxvt-unicode's forms have no modifier parameter
      "\033[99^",
      "\033O1a",
      "\033Oz",
      "\033O2;5A",
      "\033[[A",  // the linux console's F1: the tables' row
      "\033[1;5Z",
      "\033[Y",
  };
  for (const std::string &s : kNotRead) {
    KeyReport r{};
    // A value that the reader has no reason to write. With the 0 from r{} a reader that cleared
    // the report before returning false would go unnoticed. Only code is watched, not the other
    // fields.
    r.code = -7;
    EXPECT_FALSE(key_form_read(bytes(s), &r)) << printable(s);
    EXPECT_EQ(r.code, -7) << printable(s);
  }
}

// The report of Ctrl alone with a character key carries its control byte,
// so that Ctrl-C, Ctrl-\ and Ctrl-Z keep the effect of their bytes.
TEST(KeyForms, ControlByteOnlyForCtrlAloneWithACharacterKey) {
  const struct {
    const char *s;
    KeyCode code;
    // Kept apart from code because the two do not follow from each other. Ctrl with the backslash
    // key gives KEY_CTRL_BACKSLASH both with and without Shift, but control is 28 only without it,
    // so a caller must decide about signals by control. The value is the low five bits of the
    // character: 99 & 31 = 3, 122 & 31 = 26, 92 & 31 = 28. Tab and the digit 2 have Ctrl codes and
    // still give 0.
    int control;
  } kCases[] = {
      {"\033[99;5u", KEY_CTRL_C, 3},
      {"\033[27;5;99~", KEY_CTRL_C, 3},
      {"\033[27;5;67~", KEY_CTRL_C, 3},  // Caps Lock in xterm
      {"\033[99;69u", KEY_CTRL_C, 3},    // Caps Lock bit
      {"\033[99;133u", KEY_CTRL_C, 3},   // Num Lock bit
      {"\033[122;5u", KEY_CTRL_Z, 26},
      {"\033[27;5;122~", KEY_CTRL_Z, 26},
      {"\033[92;5u", KEY_CTRL_BACKSLASH, 28},
      {"\033[27;5;92~", KEY_CTRL_BACKSLASH, 28},
      {"\033[99;6u", 0, 0},   // Ctrl+Shift
      {"\033[99;7u", 0, 0},   // Ctrl+Alt
      {"\033[99;13u", 0, 0},  // Ctrl+Super
      {"\033[99;3u", KEY_ALT_C, 0},
      {"\033[99u", 'c', 0},
      {"\033[122;6u", 0, 0},
      {"\033[92;6u", KEY_CTRL_BACKSLASH, 0},  // Ctrl-| : the code, no signal
      {"\033[9;5u", KEY_CTRL_TAB, 0},
      {"\033[50;5u", KEY_CTRL_2, 0},
      {"\033[57414;5u", KEY_CTRL_ENTER, 0},  // the keypad is no character key
      {"\033[1;5P", KEY_CTRL_F1, 0},
      {"\033Oa", KEY_CTRL_UP, 0},
  };
  for (const auto &c : kCases) {
    KeyReport r{};
    ASSERT_TRUE(key_form_read(bytes(c.s), &r)) << printable(c.s);
    EXPECT_EQ(r.code, c.code) << printable(c.s);
    EXPECT_EQ(r.control, c.control) << printable(c.s);
  }
}

// kitty with alternate keys (CSI key:shifted:base ; mods u): with Ctrl or
// Alt an ASCII letter decides, anything else goes by the key at its place
// on the US PC layout; without a base key as before.
TEST(KeyForms, BaseLayoutKeyDecidesCtrlAndAltOfOtherLayouts) {
  const struct {
    const char *layout;
    // The key parameter is key:shifted:base, and the empty middle field in 1089::99 means that no
    // shifted character was reported. Being ASCII is not enough to win over the base key: 46 (the
    // full stop) at 47 gives Alt with the slash, since it is no letter, whereas 122 at 121 stays
    // Alt-Z.
    const char *s;
    KeyCode code;
    // The name follows the key that decided, so 1089::99 is "c" with Ctrl but "U+0441" without a
    // modifier. Where no base key was sent the character itself is named, even if its code is that
    // of another character: 38 gives KEY_ALT_7 and is still called "&".
    const char *key;
  } kCases[] = {
      {"Russian с at c", "\033[1089::99;5u", KEY_CTRL_C, "c"},
      {"Russian с, Alt", "\033[1089::99;3u", KEY_ALT_C, "c"},
      {"Russian й at q", "\033[1081::113;3u", KEY_ALT_Q, "q"},
      {"Russian Й with Shift", "\033[1081:1049:113;4u", 0, "q"},
      {"Russian х at [", "\033[1093::91;3u", KEY_ALT_LBRACKET, "["},
      {"Russian . at /", "\033[46::47;3u", KEY_ALT_SLASH, "/"},
      {"Greek α at a", "\033[945::97;3u", KEY_ALT_A, "a"},
      {"Greek ς at w", "\033[962::119;5u", KEY_CTRL_W, "w"},
      {"Hebrew ש at a", "\033[1513::97;5u", KEY_CTRL_A, "a"},
      {"Hebrew / at q", "\033[47::113;3u", KEY_ALT_Q, "q"},
      {"Arabic ش at a", "\033[1588::97;3u", KEY_ALT_A, "a"},
      {"Arabic ض at q", "\033[1590::113;5u", KEY_CTRL_Q, "q"},
      {"German ö at ;", "\033[246::59;3u", KEY_ALT_SEMICOLON, ";"},
      {"German ß at -", "\033[223::45;3u", KEY_ALT_MINUS, "-"},
      {"German - at /", "\033[45::47;3u", KEY_ALT_SLASH, "/"},
      {"QWERTZ z at y", "\033[122::121;3u", KEY_ALT_Z, "z"},
      {"QWERTZ y at z", "\033[121::122;5u", KEY_CTRL_Y, "y"},
      {"AZERTY a at q", "\033[97::113;3u", KEY_ALT_A, "a"},
      {"AZERTY & at 1", "\033[38::49;3u", KEY_ALT_1, "1"},
      {"AZERTY é at 2", "\033[233::50;3u", KEY_ALT_2, "2"},
      {"AZERTY à at 0, Ctrl", "\033[224::48;5u", 0, "0"},
      {"AZERTY ^ at [, Ctrl", "\033[94::91;5u", KEY_ESC, "["},
      {"AZERTY m at ;", "\033[109::59;3u", KEY_ALT_M, "m"},
      {"no base key", "\033[1089;5u", 0, "U+0441"},
      {"no base key, punctuation", "\033[38;3u", KEY_ALT_7, "&"},
      {"US layout, base left out", "\033[99;5u", KEY_CTRL_C, "c"},
      {"plain: the character", "\033[1089::99u", 0, "U+0441"},
  };
  for (const auto &c : kCases) {
    // Adds the layout to each failure message of this round, as the bytes alone do not tell which
    // keyboard a row is about.
    SCOPED_TRACE(c.layout);
    KeyReport r{};
    ASSERT_TRUE(key_form_read(bytes(c.s), &r)) << printable(c.s);
    EXPECT_EQ(r.code, c.code) << printable(c.s);
    EXPECT_STREQ(r.key, c.key) << printable(c.s);
    EXPECT_EQ(r.form, KeyForm::kitty);
  }
  // Ctrl+с stands for the interrupt as Ctrl+c does.
  KeyReport r{};
  ASSERT_TRUE(key_form_read(bytes("\033[1089::99;5u"), &r));
  EXPECT_EQ(r.control, 3);
  // The character stays the one the layout gave, although code and control were derived from the
  // base key. Both are needed by anyone who wants to name the key as the user sees it.
  EXPECT_EQ(r.character, 1089);
  EXPECT_EQ(r.base, 99);
}

// With events (flag 2), all keys as reports (8) and their text (16).
TEST(KeyForms, EventsModifierKeysAndText) {
  using E = KeyEvent;
  const struct {
    const char *s;
    KeyCode code;
    const char *key;
    // A release fills code and text just as a press does: CSI 97;1:3 u gives 'a' and the text
    // {'a'}. A caller that looked only at code would type the letter a second time when the key
    // comes up, so event has to be checked first.
    E event;
    bool modifier;
    // The characters the key types, expected even when the report has no text field: CSI 97;2 u
    // must yield 'A' from the character and Shift. It is empty for keys such as Enter, Tab and
    // Space, whose code says everything. Where text and code differ, as for the backquote with
    // code KEY_ESC, both are checked. With several characters the code is that of the first:
    // 101:769 gives 'e'.
    std::vector<uint32_t> text;
  } kCases[] = {
      {"\033[97u", 'a', "a", E::press, false, {'a'}},
      {"\033[97;1:1u", 'a', "a", E::press, false, {'a'}},
      {"\033[97;1:2u", 'a', "a", E::repeat, false, {'a'}},
      {"\033[97;1:3u", 'a', "a", E::release, false, {'a'}},
      {"\033[97;;97u", 'a', "a", E::press, false, {'a'}},
      {"\033[97:65;2;65u", 'A', "a", E::press, false, {'A'}},
      {"\033[97:65;2u", 'A', "a", E::press, false, {'A'}},
      {"\033[97;2u", 'A', "a", E::press, false, {'A'}},
      {"\033[49:33;2;33u", '!', "1", E::press, false, {'!'}},
      // Caps Lock: the lock bit says nothing, the text says A.
      {"\033[97;65;65u", 'A', "a", E::press, false, {'A'}},
      // AltGr with q on a German layout: no modifier kitty reports.
      {"\033[64::113;;64u", '@', "@", E::press, false, {'@'}},
      // Every key as its byte gives it.
      {"\033[13u", KEY_ENTER, "Enter", E::press, false, {}},
      {"\033[13;1:3u", KEY_ENTER, "Enter", E::release, false, {}},
      {"\033[9u", KEY_TAB, "Tab", E::press, false, {}},
      {"\033[127u", KEY_DELETE, "Backspace", E::press, false, {}},
      {"\033[8u", KEY_BACKSPACE, "Backspace", E::press, false, {}},
      {"\033[27u", KEY_ESC, "Esc", E::press, false, {}},
      {"\033[96u", KEY_ESC, "`", E::press, false, {'`'}},
      {"\033[96;;96u", KEY_ESC, "`", E::press, false, {'`'}},
      {"\033[32;;32u", KEY_SPACE, "Space", E::press, false, {}},
      {"\033[1;1:3A", KEY_UP, "Up", E::release, false, {}},
      {"\033[1;5:2A", KEY_CTRL_UP, "Up", E::repeat, false, {}},
      {"\033[15;1:3~", KEY_F5, "F5", E::release, false, {}},
      {"\033[3;5:2~", KEY_CTRL_DELETE, "Delete", E::repeat, false, {}},
      {"\033[57414;1:3u", KEY_ENTER, "keypad Enter", E::release, false, {}},
      // Non-ASCII text: the core gives it as keys.
      {"\033[1081::113;;1081u", 0, "U+0439", E::press, false, {1081}},
      {"\033[1081:1049:113;2;1049u", 0, "U+0439", E::press, false, {1049}},
      {"\033[233u", 0, "U+00E9", E::press, false, {233}},
      {"\033[101;;101:769u", 'e', "e", E::press, false, {'e', 769}},
      // Modifier and lock keys on their own.
      {"\033[57441;2u", 0, "Left Shift", E::press, true, {}},
      {"\033[57441;1:3u", 0, "Left Shift", E::release, true, {}},
      {"\033[57448;5u", 0, "Right Ctrl", E::press, true, {}},
      {"\033[57443;3:2u", 0, "Left Alt", E::repeat, true, {}},
      {"\033[57444;9u", 0, "Left Super", E::press, true, {}},
      {"\033[57358;65u", 0, "Caps Lock", E::press, true, {}},
      {"\033[57360;129:3u", 0, "Num Lock", E::release, true, {}},
      {"\033[57453u", 0, "AltGr", E::press, true, {}},
  };
  for (const auto &c : kCases) {
    KeyReport r{};
    ASSERT_TRUE(key_form_read(bytes(c.s), &r)) << printable(c.s);
    EXPECT_EQ(r.code, c.code) << printable(c.s);
    EXPECT_STREQ(r.key, c.key) << printable(c.s);
    EXPECT_EQ(r.event, c.event) << printable(c.s);
    EXPECT_EQ(r.modifier, c.modifier) << printable(c.s);
    // Building a vector from the first text_count entries compares the number and the characters
    // in one step. What lies in the array after them is not looked at.
    EXPECT_EQ(std::vector<uint32_t>(r.text, r.text + r.text_count), c.text) << printable(c.s);
  }
  // A release of Ctrl+C is no interrupt; a repeat is one, as its byte is.
  KeyReport r{};
  ASSERT_TRUE(key_form_read(bytes("\033[99;5:3u"), &r));
  EXPECT_EQ(r.code, KEY_CTRL_C);
  EXPECT_EQ(r.control, 0);
  // Reads into the same r on purpose or not, this also requires that control is written anew by
  // each successful read: it was 0 after the release and must now be 3.
  ASSERT_TRUE(key_form_read(bytes("\033[99;5:2u"), &r));
  EXPECT_EQ(r.control, 3);
}

// Forms some further terminals send.
TEST(KeyForms, KeypadWithZeroFirstParameterAndAltBackspaceAsCtrlH) {
  const struct {
    // The parameter after the zero is the usual one: 3 less one is 2, Alt, and 5 less one is 4,
    // Ctrl. SS3 0;5 u and SS3 5 u must therefore give the same code. The last row is ESC and the
    // byte 8, written in octal.
    const char *s;
    KeyCode code;
  } kCases[] = {
      {"\033O0;3j", KEY_ALT_NUM_ASTERISK},  {"\033O0;3m", KEY_ALT_NUM_MINUS},
      {"\033O0;3k", KEY_ALT_NUM_PLUS},      {"\033O0;3o", KEY_ALT_NUM_SLASH},
      {"\033O0;5j", KEY_CTRL_NUM_ASTERISK}, {"\033O0;5m", KEY_CTRL_NUM_MINUS},
      {"\033O0;5k", KEY_CTRL_NUM_PLUS},     {"\033O0;5o", KEY_CTRL_NUM_SLASH},
      {"\033O0;5u", KEY_CTRL_GOLD},         {"\033O5u", KEY_CTRL_GOLD},
      {"\033\010", KEY_ALT_BACKSPACE},
  };
  for (const auto &c : kCases) {
    KeyReport r{};
    ASSERT_TRUE(key_form_read(bytes(c.s), &r)) << printable(c.s);
    EXPECT_EQ(r.code, c.code) << printable(c.s);
  }
  // The zero stands only before a keypad key.
  KeyReport r{};
  // The arrows and F1 to F4 accept a first parameter of 1 in SS3 (1;m), so letting the zero
  // through for every final byte would widen those forms as well.
  EXPECT_FALSE(key_form_read(bytes("\033O0;5A"), &r));
  EXPECT_FALSE(key_form_read(bytes("\033O0;5P"), &r));
}

// The override is asked before the tables and the reader, so it must match a sequence as a whole.
// If it took CSI 1;5 P for CSI P, the answer would be plain F1 and Ctrl would be lost. A trailing
// byte, a second ESC in front or a missing ESC gives 0 too, and so does SS3 P, which is left to
// the later steps.
TEST(KeyForms, OverridesComeOnlyFromTheirFiveSequences) {
  const struct {
    const char *s;
    KeyCode code;
  } kCases[] = {
      {"\033[Z", KEY_SHIFT_TAB}, {"\033[P", KEY_F1}, {"\033[Q", KEY_F2}, {"\033[R", KEY_F3},
      {"\033[S", KEY_F4},        {"\033[T", 0},      {"\033[1;2Z", 0},   {"\033[1P", 0},
      {"\033[1;5P", 0},          {"\033OP", 0},      {"\033[Z ", 0},     {"\033[", 0},
      {"\033\033[Z", 0},         {"[Z", 0},
  };
  for (const auto &c : kCases) EXPECT_EQ(key_form_override(bytes(c.s)), c.code) << printable(c.s);
}

TEST(KeyForms, AltWithTheKeyOfASequence) {
  // Enter gives KEY_ALT_NUM_ENTER here, whereas a report of the character 13 with Alt gives
  // KEY_ALT_ENTER: a code that came from a sequence is taken for the keypad's. Codes that already
  // hold a modifier must give 0 instead of losing it, so Ctrl-F1 does not turn into Alt-F1.
  const struct {
    KeyCode code;
    KeyCode alt;
  } kCases[] = {
      {KEY_F1, KEY_ALT_F1},
      {KEY_F10, KEY_ALT_F10},
      {KEY_F11, KEY_ALT_F11},
      {KEY_F12, KEY_ALT_F12},
      {KEY_HOME, KEY_ALT_HOME},
      {KEY_UP, KEY_ALT_UP},
      {KEY_PGDN, KEY_ALT_PGDN},
      {KEY_INSERT, KEY_ALT_INSERT},
      {KEY_DELETE, KEY_ALT_DELETE},
      {'*', KEY_ALT_NUM_ASTERISK},
      {'+', KEY_ALT_NUM_PLUS},
      {'-', KEY_ALT_NUM_MINUS},
      {'/', KEY_ALT_NUM_SLASH},
      {KEY_ENTER, KEY_ALT_NUM_ENTER},
      // Combinations no code names.
      {KEY_GOLD, 0},
      {'5', 0},
      {'.', 0},
      {'a', 0},
      {0, 0},
      {KEY_CTRL_F1, 0},
      {KEY_SHIFT_F1, 0},
      {KEY_CTRL_UP, 0},
      {KEY_SHIFT_TAB, 0},
      {KEY_ALT_LBRACKET, 0},
      {KEY_SHIFT_INSERT, 0},
  };
  for (const auto &c : kCases) EXPECT_EQ(key_form_alt(c.code), c.alt) << c.code;

  // rxvt-unicode's Alt: the code of what follows the first ESC.
  const struct {
    // The sequence after the leading ESC has been taken off, since key_form_read refuses one with
    // two. CSI 11 ~ is read as KEY_F1 and becomes KEY_ALT_F1; CSI 11 ^ is read as KEY_CTRL_F1, for
    // which the Alt rule has no code.
    const char *rest;
    KeyCode alt;
  } kRxvt[] = {{"\033[11~", KEY_ALT_F1},
               {"\033Oj", KEY_ALT_NUM_ASTERISK},
               {"\033[3~", KEY_ALT_DELETE},
               {"\033[11^", 0},
               {"\033Oa", 0}};
  for (const auto &c : kRxvt) {
    KeyReport r{};
    ASSERT_TRUE(key_form_read(bytes(c.rest), &r)) << printable(c.rest);
    EXPECT_EQ(key_form_alt(r.code), c.alt) << printable(c.rest);
  }
}

TEST(KeyForms, SyntaxSaysWhenASequenceIsWhole) {
  // As the check runs after each byte, the rows must fit together as a sequence grows: ESC, ESC [
  // and ESC [ 1;5 are partial, ESC [ 1;5 A is complete, and one more byte makes it invalid. A
  // prefix wrongly called complete would cut a key in two. The dollar sign shows how context
  // matters: after a number (CSI 23 $) it ends the sequence, directly after CSI it does not.
  // Complete says nothing about meaning, as CSI ?1;2 c is complete and no form reads it.
  const struct {
    const char *s;
    KeySyntax syntax;
  } kCases[] = {
      {"\033", KeySyntax::partial},
      {"\033[", KeySyntax::partial},
      {"\033[1;5", KeySyntax::partial},
      {"\033[27;5;97", KeySyntax::partial},
      {"\033[1 ", KeySyntax::partial},
      {"\033O", KeySyntax::partial},
      {"\033O5", KeySyntax::partial},
      {"\033\033", KeySyntax::partial},
      {"\033\033[", KeySyntax::partial},
      {"\033\033O", KeySyntax::partial},
      {"\033[[", KeySyntax::partial},
      {"\033[$", KeySyntax::partial},
      {"\033a", KeySyntax::complete},
      {"\033\177", KeySyntax::complete},
      {"\033 ", KeySyntax::complete},
      {"\033[A", KeySyntax::complete},
      {"\033[1;5A", KeySyntax::complete},
      {"\033[27;5;97~", KeySyntax::complete},
      {"\033[97;5u", KeySyntax::complete},
      {"\033[23$", KeySyntax::complete},
      {"\033[11^", KeySyntax::complete},
      {"\033[11@", KeySyntax::complete},
      {"\033[[A", KeySyntax::complete},
      {"\033OP", KeySyntax::complete},
      {"\033O5m", KeySyntax::complete},
      {"\033[?1;2c", KeySyntax::complete},
      {"\033[1 q", KeySyntax::complete},
      {"\033\033[11~", KeySyntax::complete},
      {"\033\033Oj", KeySyntax::complete},
      {"", KeySyntax::invalid},
      {"a", KeySyntax::invalid},
      {"\033[1\001", KeySyntax::invalid},
      {"\033[1\033", KeySyntax::invalid},
      {"\033[A1", KeySyntax::invalid},
      {"\033[1;5A\033", KeySyntax::invalid},
      {"\033[1 5", KeySyntax::invalid},
      {"\033ab", KeySyntax::invalid},
      {"\033\033a", KeySyntax::invalid},
      {"\033\033\033", KeySyntax::invalid},
      {"\033O5 m", KeySyntax::invalid},
      {"\033O?", KeySyntax::invalid},
      {"\033[[AB", KeySyntax::invalid},
      {"\033[1;5\x9b", KeySyntax::invalid},
      {"\033[\x7f", KeySyntax::invalid},
  };
  for (const auto &c : kCases) EXPECT_EQ(key_form_syntax(bytes(c.s)), c.syntax) << printable(c.s);
}

TEST(KeyForms, DescriberNamesTheSyntaxAndTheKey) {
  const struct {
    // A std::string and not a const char * as in the other tables, because the last row is a
    // single NUL byte. As a C string it would end before that byte and the empty sequence would be
    // tested instead.
    std::string s;
    // The whole text is compared, so a change of wording has to be made here too. Modifiers are
    // named with Ctrl before Alt, not by the order of their bits: parameter 7 less one is 6 = 4 +
    // 2 and reads Ctrl+Alt, while 11 less one is 10 = 8 + 2 and reads Alt+Super.
    const char *text;
  } kCases[] = {
      {"\033[1;5A", "CSI 1;5 A: Ctrl+Up as xterm sends it; tellwick --modern reads it"},
      {"\033[1;2A", "CSI 1;2 A: Shift+Up as xterm sends it; no key code names it"},
      {"\033[1;6P", "CSI 1;6 P: Ctrl+Shift+F1 as xterm sends it; no key code names it"},
      {"\033[1;11A", "CSI 1;11 A: Alt+Super+Up as xterm sends it; no key code names it"},
      {"\033O5m",
       "SS3 5 m: Ctrl+keypad - as the keypad sends it in application mode; "
       "tellwick --modern reads it"},
      {"\033[27;3;97~",
       "CSI 27;3;97 ~: Alt+a as xterm's modifyOtherKeys sends it; tellwick --modern reads it"},
      {"\033[97;7u",
       "CSI 97;7 u: Ctrl+Alt+a as the kitty keyboard protocol sends it; no key code names it"},
      {"\033[11^", "CSI 11 ^: Ctrl+F1 as rxvt-unicode sends it; tellwick --modern reads it"},
      {"\033\033[11~", "ESC CSI 11 ~: Alt+F1 as rxvt-unicode sends it; tellwick --modern reads it"},
      {"\033\033Oj",
       "ESC SS3 j: Alt+keypad * as rxvt-unicode sends it; tellwick --modern reads it"},
      {"\033\033[11^", "ESC CSI 11 ^: Ctrl+Alt+F1 as rxvt-unicode sends it; no key code names it"},
      {"\033\033[[A",
       "ESC CSI [ A: ESC in front of a sequence, the way rxvt-unicode sends Alt with a key"},
      {"\033[200~", "CSI 200 ~: not a key known here (parameters 200, final byte ~)"},
      {"\033[?1;2c", "CSI ?1;2 c: not a key known here (parameters ?1;2, final byte c)"},
      {"\033[1 q",
       "CSI 1 SP q: not a key known here (parameters 1, intermediate bytes SP, final byte q)"},
      {"\033[[F", "CSI [ F: not a key known here (the linux console's form, final byte F)"},
      {"\033Oz", "SS3 z: not a key known here (final byte z)"},
      {"\033A", "ESC A: ESC and one byte, the way terminals send Alt with a key"},
      {"\033\010",
       "ESC \\x08: Alt+Backspace as a terminal whose Backspace sends ^H sends it; "
       "tellwick --modern reads it"},
      {"\033[27;5;1089~",
       "CSI 27;5;1089 ~: Ctrl with U+0441: the terminal does not say which key; terminals with "
       "the kitty protocol's alternate keys do"},
      {"\033[1089;7u",
       "CSI 1089;7 u: Ctrl+Alt with U+0441: the terminal does not say which key; terminals "
       "with the kitty protocol's alternate keys do"},
      {"\033[1089::99;5u",
       "CSI 1089::99;5 u: Ctrl+c (U+0441 on this layout) as the kitty keyboard protocol sends "
       "it; tellwick --modern reads it"},
      {"\033[97;1:3u",
       "CSI 97;1:3 u: a, released, as the kitty keyboard protocol sends it; tellwick --modern "
       "reads it"},
      {"\033[57441;2u",
       "CSI 57441;2 u: Shift+Left Shift alone as the kitty keyboard protocol sends it; a "
       "modifier key has no code"},
      {"\033[1;", "CSI 1;: an incomplete sequence"},
      {"\033[1\001", "CSI 1 \\x01: not a well-formed sequence"},
      {std::string("\0", 1), "\\x00: not a well-formed sequence"},
  };
  for (const auto &c : kCases) {
    char buf[200];
    const int n = key_form_explain(bytes(c.s), buf, sizeof buf);
    EXPECT_STREQ(buf, c.text) << printable(c.s);
    // The result counts the text without its NUL, as snprintf does. Equal to the full length, it
    // also shows that buf was large enough for the comparison above.
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.text))) << printable(c.s);
  }
}

TEST(KeyForms, DescriberCutsToTheBuffer) {
  const std::string s = "\033[1;5A";
  // Size 0 with a null buffer only measures. The value, 64 for this sequence, is what the cut
  // calls below must return again, so that a caller can tell from a result not less than size that
  // its text was cut.
  const int whole = key_form_explain(bytes(s), nullptr, 0);
  EXPECT_EQ(whole, static_cast<int>(std::strlen(
                       "CSI 1;5 A: Ctrl+Up as xterm sends it; tellwick --modern reads it")));
  // One byte more than the size passed below, filled with 'x', so that index 8 can show a write
  // past the end.
  char buf[9];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(key_form_explain(bytes(s), buf, 8), whole);
  // Size 8 leaves room for seven characters, "CSI 1;5", and the NUL at index 7.
  EXPECT_STREQ(buf, "CSI 1;5");
  EXPECT_EQ(buf[8], 'x');
  // With size 1 there is room for the NUL alone. The byte starts as 'x' so that the final check
  // proves it was written.
  char one[1] = {'x'};
  EXPECT_EQ(key_form_explain(bytes(s), one, 1), whole);
  EXPECT_EQ(one[0], '\0');
}

}  // namespace
