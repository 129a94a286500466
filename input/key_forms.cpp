// The forms today's terminals send for modified keys: the key and its
// modifiers are read from the sequence and mapped to the one code that names
// that combination. Pure functions over constant tables.
#include "input/key_forms_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

namespace {

constexpr unsigned char kEsc = 0x1b;
constexpr unsigned kLockBits = 64 | 128;
constexpr long kMaxNumber = 0x10FFFF;  // beyond Unicode no parameter is a key

// A key with the codes of its four combinations that have one; a 0 column
// means no code names that combination.
struct NamedKey {
  const char *name;
  KeyCode plain, shift, ctrl, alt;
};

constexpr NamedKey kF[12] = {
    {"F1", KEY_F1, KEY_SHIFT_F1, KEY_CTRL_F1, KEY_ALT_F1},
    {"F2", KEY_F2, KEY_SHIFT_F2, KEY_CTRL_F2, KEY_ALT_F2},
    {"F3", KEY_F3, KEY_SHIFT_F3, KEY_CTRL_F3, KEY_ALT_F3},
    {"F4", KEY_F4, KEY_SHIFT_F4, KEY_CTRL_F4, KEY_ALT_F4},
    {"F5", KEY_F5, KEY_SHIFT_F5, KEY_CTRL_F5, KEY_ALT_F5},
    {"F6", KEY_F6, KEY_SHIFT_F6, KEY_CTRL_F6, KEY_ALT_F6},
    {"F7", KEY_F7, KEY_SHIFT_F7, KEY_CTRL_F7, KEY_ALT_F7},
    {"F8", KEY_F8, KEY_SHIFT_F8, KEY_CTRL_F8, KEY_ALT_F8},
    {"F9", KEY_F9, KEY_SHIFT_F9, KEY_CTRL_F9, KEY_ALT_F9},
    {"F10", KEY_F10, KEY_SHIFT_F10, KEY_CTRL_F10, KEY_ALT_F10},
    {"F11", KEY_F11, KEY_SHIFT_F11, KEY_CTRL_F11, KEY_ALT_F11},
    {"F12", KEY_F12, KEY_SHIFT_F12, KEY_CTRL_F12, KEY_ALT_F12},
};

constexpr NamedKey kHome = {"Home", KEY_HOME, 0, KEY_CTRL_HOME, KEY_ALT_HOME};
constexpr NamedKey kUp = {"Up", KEY_UP, 0, KEY_CTRL_UP, KEY_ALT_UP};
constexpr NamedKey kPgUp = {"PgUp", KEY_PGUP, 0, KEY_CTRL_PGUP, KEY_ALT_PGUP};
constexpr NamedKey kLeft = {"Left", KEY_LEFT, 0, KEY_CTRL_LEFT, KEY_ALT_LEFT};
constexpr NamedKey kGold = {"Gold", KEY_GOLD, 0, KEY_CTRL_GOLD, 0};
constexpr NamedKey kRight = {"Right", KEY_RIGHT, 0, KEY_CTRL_RIGHT, KEY_ALT_RIGHT};
constexpr NamedKey kEnd = {"End", KEY_END, 0, KEY_CTRL_END, KEY_ALT_END};
constexpr NamedKey kDown = {"Down", KEY_DOWN, 0, KEY_CTRL_DOWN, KEY_ALT_DOWN};
constexpr NamedKey kPgDn = {"PgDn", KEY_PGDN, 0, KEY_CTRL_PGDN, KEY_ALT_PGDN};
constexpr NamedKey kInsert = {"Insert", KEY_INSERT, KEY_SHIFT_INSERT, KEY_CTRL_INSERT,
                              KEY_ALT_INSERT};
constexpr NamedKey kDelete = {"Delete", KEY_DELETE, 0, KEY_CTRL_DELETE, KEY_ALT_DELETE};

// The character keys that are not symbols. Shift-Space is still a space.
constexpr NamedKey kTab = {"Tab", KEY_TAB, KEY_SHIFT_TAB, KEY_CTRL_TAB, KEY_ALT_TAB};
constexpr NamedKey kEnter = {"Enter", KEY_ENTER, 0, KEY_CTRL_ENTER, KEY_ALT_ENTER};
constexpr NamedKey kEscape = {"Esc", KEY_ESC, 0, 0, KEY_ALT_ESC};
constexpr NamedKey kBackspace = {"Backspace", KEY_BACKSPACE, 0, KEY_CTRL_BACKSPACE,
                                 KEY_ALT_BACKSPACE};
constexpr NamedKey kSpace = {"Space", KEY_SPACE, KEY_SPACE, 0, KEY_ALT_SPACE};

// The keypad in the order of kitty's numbers for it (57399 on).
// clang-format off
constexpr NamedKey kKeypad[29] = {
    {"keypad 0", '0', 0, 0, 0},
    {"keypad 1", '1', 0, 0, 0},
    {"keypad 2", '2', 0, 0, 0},
    {"keypad 3", '3', 0, 0, 0},
    {"keypad 4", '4', 0, 0, 0},
    {"keypad 5", '5', 0, KEY_CTRL_GOLD, 0},  // the centre key
    {"keypad 6", '6', 0, 0, 0},
    {"keypad 7", '7', 0, 0, 0},
    {"keypad 8", '8', 0, 0, 0},
    {"keypad 9", '9', 0, 0, 0},
    {"keypad .", '.', 0, 0, 0},
    {"keypad /", '/', 0, KEY_CTRL_NUM_SLASH, KEY_ALT_NUM_SLASH},
    {"keypad *", '*', 0, KEY_CTRL_NUM_ASTERISK, KEY_ALT_NUM_ASTERISK},
    {"keypad -", '-', 0, KEY_CTRL_NUM_MINUS, KEY_ALT_NUM_MINUS},
    {"keypad +", '+', 0, KEY_CTRL_NUM_PLUS, KEY_ALT_NUM_PLUS},
    {"keypad Enter", KEY_ENTER, 0, KEY_CTRL_ENTER, KEY_ALT_NUM_ENTER},
    {"keypad =", '=', 0, 0, 0},
    {"keypad ,", ',', 0, 0, 0},
    kLeft, kRight, kUp, kDown, kPgUp, kPgDn, kHome, kEnd, kInsert, kDelete, kGold,
};
// clang-format on
constexpr long kKittyKeypad = 57399;
constexpr int kKeypadCharacters = 18;  // the rows before the editing keys

// kitty's numbers of the modifier and lock keys, which it reports on their
// own once all keys are reports.
struct ModifierKey {
  long number;
  const char *name;
};
constexpr ModifierKey kModifierKeys[] = {
    {57358, "Caps Lock"},    {57359, "Scroll Lock"}, {57360, "Num Lock"},   {57441, "Left Shift"},
    {57442, "Left Ctrl"},    {57443, "Left Alt"},    {57444, "Left Super"}, {57445, "Left Hyper"},
    {57446, "Left Meta"},    {57447, "Right Shift"}, {57448, "Right Ctrl"}, {57449, "Right Alt"},
    {57450, "Right Super"},  {57451, "Right Hyper"}, {57452, "Right Meta"}, {57453, "AltGr"},
    {57454, "Level5 Shift"},
};
// kitty's own key numbers: no character.
constexpr long kPrivateFirst = 57344;
constexpr long kPrivateLast = 63743;

// The application keypad's final bytes, in the rows of kKeypad: SS3 p..y
// are the digits, then . / * - + Enter = ,.
constexpr char kKeypadFinals[kKeypadCharacters + 1] = "pqrstuvwxynojmkMXl";

// Alt with a letter, a to z.
constexpr KeyCode kAltLetter[26] = {
    KEY_ALT_A, KEY_ALT_B, KEY_ALT_C, KEY_ALT_D, KEY_ALT_E, KEY_ALT_F, KEY_ALT_G,
    KEY_ALT_H, KEY_ALT_I, KEY_ALT_J, KEY_ALT_K, KEY_ALT_L, KEY_ALT_M, KEY_ALT_N,
    KEY_ALT_O, KEY_ALT_P, KEY_ALT_Q, KEY_ALT_R, KEY_ALT_S, KEY_ALT_T, KEY_ALT_U,
    KEY_ALT_V, KEY_ALT_W, KEY_ALT_X, KEY_ALT_Y, KEY_ALT_Z,
};

// A digit or punctuation key: its two symbols, and the codes of Alt and of
// Ctrl with it. Either symbol names the key, with or without Shift, as the
// key names give Alt-! as Alt-1 and Ctrl-@ as Ctrl-2.
struct SymbolKey {
  char plain, shifted;
  KeyCode alt, ctrl;
};

constexpr SymbolKey kSymbols[21] = {
    {'1', '!', KEY_ALT_1, 0},
    {'2', '@', KEY_ALT_2, KEY_CTRL_2},
    {'3', '#', KEY_ALT_3, 0},
    {'4', '$', KEY_ALT_4, 0},
    {'5', '%', KEY_ALT_5, 0},
    {'6', '^', KEY_ALT_6, KEY_CTRL_6},
    {'7', '&', KEY_ALT_7, 0},
    {'8', '*', KEY_ALT_8, 0},
    {'9', '(', KEY_ALT_9, 0},
    {'0', ')', KEY_ALT_0, 0},
    {'[', '{', KEY_ALT_LBRACKET, KEY_ESC},
    {']', '}', KEY_ALT_RBRACKET, KEY_CTRL_RBRACKET},
    {';', ':', KEY_ALT_SEMICOLON, 0},
    {'\'', '"', KEY_ALT_APOSTROPHE, 0},
    {'`', '~', KEY_ALT_BACKQUOTE, 0},
    {'\\', '|', KEY_ALT_BACKSLASH, KEY_CTRL_BACKSLASH},
    {',', '<', KEY_ALT_COMMA, 0},
    {'.', '>', KEY_ALT_PERIOD, 0},
    {'/', '?', KEY_ALT_SLASH, 0},
    {'=', '+', KEY_ALT_EQUAL, 0},
    {'-', '_', KEY_ALT_MINUS, KEY_CTRL_MINUS},
};

KeyCode code_for(const NamedKey &key, unsigned mods) {
  switch (mods) {
    case 0: return key.plain;
    case KEY_MOD_SHIFT: return key.shift;
    case KEY_MOD_CTRL: return key.ctrl;
    case KEY_MOD_ALT: return key.alt;
    default: return 0;
  }
}

void fill(KeyReport &out, const char *name, unsigned mods, KeyForm form, KeyCode code) {
  out.code = code;
  std::snprintf(out.key, sizeof out.key, "%s", name);
  out.mods = mods;
  out.form = form;
  out.control = 0;
  out.event = KeyEvent::press;
  out.modifier = false;
  out.character = 0;
  out.base = 0;
  out.text_count = 0;
}

void fill_key(KeyReport &out, const NamedKey &key, unsigned mods, KeyForm form) {
  fill(out, key.name, mods, form, code_for(key, mods));
}

// The key of the letter final in CSI 1;m X and SS3 [m] X.
const NamedKey *cursor_key(unsigned char final) {
  switch (final) {
    case 'A': return &kUp;
    case 'B': return &kDown;
    case 'C': return &kRight;
    case 'D': return &kLeft;
    case 'E': return &kGold;
    case 'F': return &kEnd;
    case 'H': return &kHome;
    case 'P': return &kF[0];
    case 'Q': return &kF[1];
    case 'R': return &kF[2];
    case 'S': return &kF[3];
    default: return nullptr;
  }
}

// The key of CSI n ~ (and of rxvt-unicode's n ^ $ @), with both numberings
// of Home and End (1 and 4, 7 and 8) and of F1 to F4 (11 to 14 here, the
// SS3 letters elsewhere).
const NamedKey *tilde_key(long n) {
  switch (n) {
    case 1:
    case 7: return &kHome;
    case 2: return &kInsert;
    case 3: return &kDelete;
    case 4:
    case 8: return &kEnd;
    case 5: return &kPgUp;
    case 6: return &kPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return &kF[n - 11];
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return &kF[n - 12];
    case 23:
    case 24: return &kF[n - 13];
    default: return nullptr;
  }
}

// The parameters of a CSI or SS3 body: decimal numbers split by ';', each
// of them split by ':' into fields (kitty's key:shifted:base,
// modifiers:event and the text's characters), a left-out one -1. At most
// three parameters, as no key form has more.
struct Params {
  int count = 0;
  long value[3] = {-1, -1, -1};  // each parameter's first field
  int fields[3] = {0, 0, 0};
  long field[3][KEY_FORM_TEXT] = {};
};

bool parse_params(std::span<const unsigned char> body, Params &p) {
  if (body.empty()) return true;
  p.count = 1;
  p.fields[0] = 1;
  for (auto &fields : p.field) std::fill(std::begin(fields), std::end(fields), -1L);
  for (const unsigned char c : body) {
    const int i = p.count - 1;
    if (c == ';') {
      if (p.count == 3) return false;
      p.fields[p.count++] = 1;
    } else if (c == ':') {
      if (p.fields[i] == KEY_FORM_TEXT) return false;
      ++p.fields[i];
    } else if (c >= '0' && c <= '9') {
      long &v = p.field[i][p.fields[i] - 1];
      v = (v < 0 ? 0 : v * 10) + (c - '0');
      if (v > kMaxNumber) return false;
    } else {
      return false;
    }
  }
  for (int i = 0; i < p.count; ++i) p.value[i] = p.field[i][0];
  return true;
}

// No parameter has fields: the forms other than kitty's.
bool unsplit(const Params &p) {
  return std::all_of(p.fields, p.fields + p.count, [](int n) { return n <= 1; });
}

// The event of a modifier parameter's second field (left out: a press).
bool event_of(const Params &p, int i, KeyEvent &event) {
  event = KeyEvent::press;
  if (i >= p.count || p.fields[i] < 2) return true;
  if (p.fields[i] > 2) return false;
  switch (p.field[i][1]) {
    case -1:
    case 1: return true;
    case 2: event = KeyEvent::repeat; return true;
    case 3: event = KeyEvent::release; return true;
    default: return false;
  }
}

// The modifier bits of parameter m (left out: none).
bool modifiers(long m, unsigned &mods) {
  if (m < 0) {
    mods = 0;
    return true;
  }
  if (m < 1 || m > 256) return false;
  mods = static_cast<unsigned>(m - 1) & ~kLockBits;
  return true;
}

// The modifiers and the event of parameter i, which holds at most those two.
bool modifiers_of(const Params &p, int i, unsigned &mods, KeyEvent &event) {
  return event_of(p, i, event) && modifiers(i < p.count ? p.value[i] : -1, mods);
}

KeyCode symbol_code(const SymbolKey &key, long k, unsigned mods) {
  switch (mods) {
    case 0: return static_cast<KeyCode>(k);
    case KEY_MOD_SHIFT: return static_cast<unsigned char>(key.shifted);
    case KEY_MOD_CTRL:
    case KEY_MOD_CTRL | KEY_MOD_SHIFT: return key.ctrl;
    case KEY_MOD_ALT:
    case KEY_MOD_ALT | KEY_MOD_SHIFT: return key.alt;
    default: return 0;
  }
}

KeyCode letter_code(long k, unsigned mods) {
  const long lower = k | 0x20;
  switch (mods) {
    case 0: return static_cast<KeyCode>(k);
    case KEY_MOD_SHIFT: return static_cast<KeyCode>(lower - 0x20);
    case KEY_MOD_CTRL: return static_cast<KeyCode>(lower & 0x1f);
    case KEY_MOD_ALT: return kAltLetter[lower - 'a'];
    default: return 0;
  }
}

// A character key as a report gives it: its character, and from kitty also
// the shifted character, the base-layout key and the text (-1 or empty for
// none).
struct CharacterKey {
  long k;
  long shifted = -1;
  long base = -1;
  int text_count = 0;
  const long *text = nullptr;
};

bool ascii_letter(long k) { return (k >= 'a' && k <= 'z') || (k >= 'A' && k <= 'Z'); }

// A character that a key can type: printable, within Unicode, not a
// surrogate.
bool typable(long c) {
  return c >= ' ' && c != 127 && c <= kMaxNumber && !(c >= 0xD800 && c <= 0xDFFF);
}

// The code of a character typed as the only one: ASCII as its byte gives
// it (the backquote is a second Esc), anything else is for the core.
KeyCode typed_code(long c) {
  if (c == '`') return KEY_ESC;
  return c < 128 ? static_cast<KeyCode>(c) : 0;
}

// The code of a character key with its modifiers, named by character k.
void character_code(long k, unsigned mods, KeyForm form, KeyReport &out) {
  if (ascii_letter(k)) {
    const char name[2] = {static_cast<char>(k), '\0'};
    fill(out, name, mods, form, letter_code(k, mods));
    return;
  }
  const SymbolKey *symbol = nullptr;
  for (const SymbolKey &s : kSymbols) {
    if (k == s.plain || k == s.shifted) symbol = &s;
  }
  char name[sizeof out.key];
  if (symbol != nullptr) {
    std::snprintf(name, sizeof name, "%c", static_cast<char>(k));
  } else {
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(k));
  }
  fill(out, name, mods, form, symbol != nullptr ? symbol_code(*symbol, k, mods) : 0);
}

// The key of a modifyOtherKeys or kitty report: a character, or one of
// kitty's own numbers for the keypad and the modifier keys.
void read_character(const CharacterKey &c, unsigned mods, KeyEvent event, KeyForm form,
                    KeyReport &out) {
  const long k = c.k;
  for (const ModifierKey &m : kModifierKeys) {
    if (k == m.number) {
      fill(out, m.name, mods, form, 0);
      out.modifier = true;
      out.event = event;
      return;
    }
  }
  if (k >= kKittyKeypad && k < kKittyKeypad + 29) {
    fill_key(out, kKeypad[k - kKittyKeypad], mods, form);
    out.event = event;
    return;
  }
  const NamedKey *key = k == '\t'               ? &kTab
                        : k == '\r'             ? &kEnter
                        : k == kEsc             ? &kEscape
                        : k == '\b' || k == 127 ? &kBackspace
                        : k == ' '              ? &kSpace
                                                : nullptr;
  const bool typing = mods == 0 || mods == KEY_MOD_SHIFT;
  if (key != nullptr) {
    fill_key(out, *key, mods, form);
    // Plain, each key gives what its byte gives: DEL is Delete.
    if (k == 127 && mods == 0) out.code = KEY_DELETE;
  } else if (!typing && !ascii_letter(k) && c.base > 0) {
    // Ctrl or Alt with a key of another layout: the key at that place on
    // the PC keyboard, which is what the codes name.
    character_code(c.base, mods, form, out);
    out.base = c.base;
  } else {
    character_code(k, mods, form, out);
    if (c.base > 0) out.base = c.base;
  }
  out.character = key == nullptr && (k < kPrivateFirst || k > kPrivateLast) ? k : 0;
  out.event = event;
  if (typing && out.character != 0) {
    // The character typed: the text when the report has it, else the key's
    // own or, with Shift, its shifted one.
    if (c.text_count > 0) {
      for (int i = 0; i < c.text_count; ++i) out.text[i] = static_cast<uint32_t>(c.text[i]);
      out.text_count = c.text_count;
    } else {
      // modifyOtherKeys gives the shifted character itself.
      const long typed = mods == 0                            ? k
                         : c.shifted > 0                      ? c.shifted
                         : out.code >= ' ' && out.code < 127  ? out.code
                         : form == KeyForm::modify_other_keys ? k
                                                              : 0;
      if (typed > 0 && typable(typed)) {
        out.text[0] = static_cast<uint32_t>(typed);
        out.text_count = 1;
      }
    }
    if (out.text_count > 0) out.code = typed_code(out.text[0]);
  }
  // Ctrl-C, Ctrl-\ and Ctrl-Z reported this way must still reach the
  // signals; their release is no byte.
  if (mods == KEY_MOD_CTRL && event != KeyEvent::release &&
      ((out.code >= 1 && out.code <= 31) || out.code == 127)) {
    out.control = out.code;
  }
}

// kitty's CSI key[:shifted[:base]] [; modifiers[:event] [; text]] u.
bool read_kitty(const Params &p, KeyReport &out) {
  unsigned mods = 0;
  KeyEvent event = KeyEvent::press;
  if (p.count == 0 || p.value[0] < 1 || p.fields[0] > 3 || !modifiers_of(p, 1, mods, event))
    return false;
  CharacterKey c{p.value[0]};
  if (p.fields[0] > 1) c.shifted = p.field[0][1];
  if (p.fields[0] > 2) c.base = p.field[0][2];
  if ((c.shifted == 0) || (c.base == 0)) return false;
  if (p.count == 3) {
    for (int i = 0; i < p.fields[2]; ++i) {
      if (!typable(p.field[2][i])) return false;
    }
    c.text_count = p.fields[2];
    c.text = p.field[2];
  }
  read_character(c, mods, event, KeyForm::kitty, out);
  return true;
}

bool read_csi(const Params &p, unsigned char final, KeyReport &out) {
  unsigned mods = 0;
  KeyEvent event = KeyEvent::press;
  if (final == 'u') return read_kitty(p, out);
  // Only the modifier parameter of the xterm forms has a field more: the
  // event, which kitty adds.
  if (p.count > 0 && p.fields[0] > 1) return false;
  if (const NamedKey *key = cursor_key(final)) {
    if (p.count == 0) {
      // kitty sends F1 to F4 so once its protocol is on.
      fill_key(out, *key, 0, final >= 'P' ? KeyForm::kitty : KeyForm::xterm);
      return true;
    }
    if (p.count != 2 || (p.value[0] != 1 && p.value[0] != -1) || !modifiers_of(p, 1, mods, event))
      return false;
    fill_key(out, *key, mods, KeyForm::xterm);
    out.event = event;
    return true;
  }
  switch (final) {
    case 'Z':
      if (p.count != 0) return false;
      fill_key(out, kTab, KEY_MOD_SHIFT, KeyForm::xterm);
      return true;
    case '~':
      if (p.count == 3 && p.value[0] == 27) {
        if (!unsplit(p) || p.value[2] < 1 || !modifiers(p.value[1], mods)) return false;
        read_character({p.value[2]}, mods, KeyEvent::press, KeyForm::modify_other_keys, out);
        return true;
      }
      if (p.count == 0 || p.count == 3) return false;
      if (const NamedKey *key = tilde_key(p.value[0]);
          key != nullptr && modifiers_of(p, 1, mods, event)) {
        fill_key(out, *key, mods, KeyForm::xterm);
        out.event = event;
        return true;
      }
      return false;
    case '^': mods = KEY_MOD_CTRL; break;
    case '$': mods = KEY_MOD_SHIFT; break;
    case '@': mods = KEY_MOD_CTRL | KEY_MOD_SHIFT; break;
    default: return false;
  }
  const NamedKey *key = p.count == 1 && unsplit(p) ? tilde_key(p.value[0]) : nullptr;
  if (key == nullptr) return false;
  fill_key(out, *key, mods, KeyForm::rxvt);
  return true;
}

bool read_ss3(const Params &p, unsigned char final, KeyReport &out) {
  unsigned mods = 0;
  const char *keypad = final != '\0' ? std::strchr(kKeypadFinals, final) : nullptr;
  // xterm puts the modifier alone in the middle (SS3 5 m); SS3 1;5 m reads
  // too, and for the keypad also SS3 0;5 m, as some terminals send it.
  const bool first_ok = p.value[0] == 1 || p.value[0] == -1 || (keypad && p.value[0] == 0);
  const bool read_mods = p.count == 0   ? true
                         : p.count == 1 ? modifiers(p.value[0], mods)
                                        : p.count == 2 && first_ok && modifiers(p.value[1], mods);
  if (!read_mods) return false;
  if (const NamedKey *key = cursor_key(final)) {
    fill_key(out, *key, mods, KeyForm::xterm);
    return true;
  }
  if (const char *at = keypad; at != nullptr) {
    fill_key(out, kKeypad[at - kKeypadFinals], mods, KeyForm::keypad);
    return true;
  }
  // rxvt-unicode: Ctrl with the arrows.
  static constexpr const NamedKey *kCtrlArrows[4] = {&kUp, &kDown, &kRight, &kLeft};
  if (final < 'a' || final > 'd' || p.count != 0) return false;
  fill_key(out, *kCtrlArrows[final - 'a'], KEY_MOD_CTRL, KeyForm::rxvt);
  return true;
}

bool is_final(unsigned char c) { return c >= 0x40 && c <= 0x7e; }

// Where the parameter bytes (0x30-0x3f) at the start of a CSI body end.
std::size_t params_end(std::span<const unsigned char> body) {
  std::size_t n = 0;
  while (n < body.size() && body[n] >= 0x30 && body[n] <= 0x3f) ++n;
  return n;
}

KeySyntax csi_syntax(std::span<const unsigned char> body) {
  const std::size_t n = body.size();
  if (n > 0 && body[0] == '[') {  // the linux console's CSI [ A..E
    if (n == 1) return KeySyntax::partial;
    return n == 2 && is_final(body[1]) ? KeySyntax::complete : KeySyntax::invalid;
  }
  const std::size_t params = params_end(body);
  std::size_t i = params;
  while (i < n && body[i] >= 0x20 && body[i] <= 0x2f) ++i;
  if (i == n) {
    // rxvt-unicode ends its Shift forms in '$', an intermediate byte elsewhere.
    const bool rxvt_shift = params > 0 && n == params + 1 && body[params] == '$';
    return rxvt_shift ? KeySyntax::complete : KeySyntax::partial;
  }
  return is_final(body[i]) && i + 1 == n ? KeySyntax::complete : KeySyntax::invalid;
}

KeySyntax ss3_syntax(std::span<const unsigned char> body) {
  std::size_t i = 0;
  while (i < body.size() && ((body[i] >= '0' && body[i] <= '9') || body[i] == ';')) ++i;
  if (i == body.size()) return KeySyntax::partial;
  return is_final(body[i]) && i + 1 == body.size() ? KeySyntax::complete : KeySyntax::invalid;
}

// ---- the explanation ----

std::string byte_text(unsigned char c) {
  if (c == ' ') return "SP";
  if (c > ' ' && c < 0x7f) return std::string(1, static_cast<char>(c));
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\x%02x", c);
  return hex;
}

// Bytes one by one, blank between them: "SP q".
std::string bytes_text(std::span<const unsigned char> s) {
  std::string text;
  for (const unsigned char c : s) text += (text.empty() ? "" : " ") + byte_text(c);
  return text;
}

// Parameter bytes (0x30-0x3f, all printable) stand as they are: "1;5".
std::string params_text(std::span<const unsigned char> params) {
  return std::string(params.begin(), params.end());
}

// "CSI 1;5 A", "SS3 P", "ESC CSI 11 ~", "ESC a": the introducer, the
// parameter bytes, then the rest.
std::string syntax_text(std::span<const unsigned char> s) {
  if (s.empty() || s[0] != kEsc) return bytes_text(s);
  if (s.size() == 1) return "ESC";
  if (s[1] == kEsc) return "ESC " + syntax_text(s.subspan(1));
  if (s[1] != '[' && s[1] != 'O') return "ESC " + bytes_text(s.subspan(1));
  std::string text = s[1] == '[' ? "CSI" : "SS3";
  const auto body = s.subspan(2);
  const std::size_t params = params_end(body);
  if (params > 0) text += " " + params_text(body.first(params));
  if (params < body.size()) text += " " + bytes_text(body.subspan(params));
  return text;
}

std::string key_text(const KeyReport &r) {
  static constexpr struct {
    unsigned bit;
    const char *name;
  } kNames[] = {{KEY_MOD_CTRL, "Ctrl"},   {KEY_MOD_ALT, "Alt"},     {KEY_MOD_SHIFT, "Shift"},
                {KEY_MOD_SUPER, "Super"}, {KEY_MOD_HYPER, "Hyper"}, {KEY_MOD_META, "Meta"}};
  std::string text;
  for (const auto &m : kNames) {
    if (r.mods & m.bit) text += std::string(m.name) + "+";
  }
  return text + r.key;
}

const char *form_text(KeyForm form) {
  switch (form) {
    case KeyForm::xterm: return "xterm sends it";
    case KeyForm::modify_other_keys: return "xterm's modifyOtherKeys sends it";
    case KeyForm::kitty: return "the kitty keyboard protocol sends it";
    case KeyForm::rxvt: return "rxvt-unicode sends it";
    case KeyForm::keypad: return "the keypad sends it in application mode";
    case KeyForm::esc_byte: return "a terminal whose Backspace sends ^H sends it";
  }
  return "";
}

std::string mods_text(unsigned mods) {
  KeyReport r{};
  r.mods = mods;
  std::string text = key_text(r);
  if (!text.empty()) text.pop_back();
  return text;
}

const char *event_text(KeyEvent event) {
  switch (event) {
    case KeyEvent::press: return "";
    case KeyEvent::repeat: return ", repeated,";
    case KeyEvent::release: return ", released,";
  }
  return "";
}

std::string reading_text(const KeyReport &r) {
  const bool ctrl_alt = (r.mods & (KEY_MOD_CTRL | KEY_MOD_ALT)) != 0;
  if (r.code == 0 && ctrl_alt && r.character >= 128 && r.base == 0) {
    char ch[24];
    std::snprintf(ch, sizeof ch, "U+%04lX", static_cast<unsigned long>(r.character));
    return mods_text(r.mods) + " with " + ch +
           ": the terminal does not say which key; terminals with the kitty protocol's "
           "alternate keys do";
  }
  std::string key = key_text(r);
  if (r.modifier) key += " alone";
  if (ctrl_alt && r.base > 0 && r.character != 0 && !ascii_letter(r.character)) {
    char ch[48];
    std::snprintf(ch, sizeof ch, " (U+%04lX on this layout)",
                  static_cast<unsigned long>(r.character));
    key += ch;
  }
  return key + event_text(r.event) + " as " + form_text(r.form) +
         (r.code != 0  ? "; tellwick --modern reads it"
          : r.modifier ? "; a modifier key has no code"
                       : "; no key code names it");
}

// What an unknown but whole sequence is made of.
std::string parts_text(std::span<const unsigned char> s) {
  if (s[1] != '[' && s[1] != 'O') return "ESC and one byte, the way terminals send Alt with a key";
  const auto body = s.subspan(2, s.size() - 3);
  if (!body.empty() && body[0] == '[')
    return "not a key known here (the linux console's form, final byte " + byte_text(s.back()) +
           ")";
  const std::size_t params = params_end(body);
  std::string text = "not a key known here (";
  if (params > 0) text += "parameters " + params_text(body.first(params)) + ", ";
  if (params < body.size()) text += "intermediate bytes " + bytes_text(body.subspan(params)) + ", ";
  return text + "final byte " + byte_text(s.back()) + ")";
}

std::string explain(std::span<const unsigned char> s) {
  std::string text = syntax_text(s) + ": ";
  KeyReport r;
  const KeySyntax syntax = key_form_syntax(s);
  if (syntax == KeySyntax::partial) return text + "an incomplete sequence";
  if (syntax == KeySyntax::invalid) return text + "not a well-formed sequence";
  if (s[1] == kEsc) {
    if (!key_form_read(s.subspan(1), &r))
      return text + "ESC in front of a sequence, the way rxvt-unicode sends Alt with a key";
    r.code = key_form_alt(r.code);
    r.mods |= KEY_MOD_ALT;
    r.form = KeyForm::rxvt;
    return text + reading_text(r);
  }
  return text + (key_form_read(s, &r) ? reading_text(r) : parts_text(s));
}

}  // namespace

KeySyntax key_form_syntax(std::span<const unsigned char> s) {
  if (s.empty() || s[0] != kEsc) return KeySyntax::invalid;
  if (s.size() == 1) return KeySyntax::partial;
  switch (s[1]) {
    case kEsc:
      // rxvt-unicode's Alt: ESC in front of a CSI or SS3 sequence.
      if (s.size() == 2) return KeySyntax::partial;
      if (s[2] != '[' && s[2] != 'O') return KeySyntax::invalid;
      return key_form_syntax(s.subspan(1));
    case '[': return csi_syntax(s.subspan(2));
    case 'O': return ss3_syntax(s.subspan(2));
    default: return s.size() == 2 ? KeySyntax::complete : KeySyntax::invalid;
  }
}

bool key_form_read(std::span<const unsigned char> s, KeyReport *out) {
  if (s.size() == 2 && s[0] == kEsc && s[1] == '\b') {
    // Alt-Backspace where Backspace sends ^H.
    fill_key(*out, kBackspace, KEY_MOD_ALT, KeyForm::esc_byte);
    return true;
  }
  if (key_form_syntax(s) != KeySyntax::complete || s.size() < 3 || (s[1] != '[' && s[1] != 'O'))
    return false;
  Params p;
  if (!parse_params(s.subspan(2, s.size() - 3), p)) return false;
  KeyReport r;
  if (!(s[1] == '[' ? read_csi(p, s.back(), r) : read_ss3(p, s.back(), r))) return false;
  *out = r;
  return true;
}

KeyCode key_form_override(std::span<const unsigned char> s) {
  if (s.size() != 3 || s[0] != kEsc || s[1] != '[') return 0;
  switch (s[2]) {
    case 'Z': return KEY_SHIFT_TAB;
    case 'P': return KEY_F1;
    case 'Q': return KEY_F2;
    case 'R': return KEY_F3;
    case 'S': return KEY_F4;
    default: return 0;
  }
}

KeyCode key_form_alt(KeyCode code) {
  // The keypad first: a character from a sequence is a keypad key's.
  static constexpr const NamedKey *kOthers[] = {&kTab, &kEscape, &kBackspace, &kSpace};
  for (const NamedKey &key : kKeypad) {
    if (key.plain == code) return key.alt;
  }
  for (const NamedKey &key : kF) {
    if (key.plain == code) return key.alt;
  }
  for (const NamedKey *key : kOthers) {
    if (key->plain == code) return key->alt;
  }
  return 0;
}

int key_form_explain(std::span<const unsigned char> s, char *buf, std::size_t size) {
  const std::string text = explain(s);
  if (size > 0) {
    const std::size_t n = std::min(size - 1, text.size());
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
  }
  return static_cast<int>(text.size());
}
