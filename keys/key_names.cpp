// The key-name tables and their lookups. The lookups go through indexes
// that the compiler builds from the tables, so that nothing is set up at run
// time and a key costs a few loads instead of a walk over a table.
#include "keys/keys.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

extern "C" {

// clang-format off
constexpr KeyName key_name_table[311] = {
    // Capital letters.
    {"A", 65}, {"B", 66}, {"C", 67}, {"D", 68}, {"E", 69}, {"F", 70}, {"G", 71},
    {"H", 72}, {"I", 73}, {"J", 74}, {"K", 75}, {"L", 76}, {"M", 77}, {"N", 78},
    {"O", 79}, {"P", 80}, {"Q", 81}, {"R", 82}, {"S", 83}, {"T", 84}, {"U", 85},
    {"V", 86}, {"W", 87}, {"X", 88}, {"Y", 89}, {"Z", 90},
    // Small letters (key_code never returns these: the capitals come first).
    {"a", 97}, {"b", 98}, {"c", 99}, {"d", 100}, {"e", 101}, {"f", 102},
    {"g", 103}, {"h", 104}, {"i", 105}, {"j", 106}, {"k", 107}, {"l", 108},
    {"m", 109}, {"n", 110}, {"o", 111}, {"p", 112}, {"q", 113}, {"r", 114},
    {"s", 115}, {"t", 116}, {"u", 117}, {"v", 118}, {"w", 119}, {"x", 120},
    {"y", 121}, {"z", 122},
    // Digits.
    {"0", 48}, {"1", 49}, {"2", 50}, {"3", 51}, {"4", 52}, {"5", 53}, {"6", 54},
    {"7", 55}, {"8", 56}, {"9", 57},
    // Ctrl with a letter.
    {"ctrl-a", 1}, {"ctrl-b", 2}, {"ctrl-c", 3}, {"ctrl-d", 4}, {"ctrl-e", 5},
    {"ctrl-f", 6}, {"ctrl-g", 7}, {"ctrl-h", 8}, {"ctrl-i", 9}, {"ctrl-j", 10},
    {"ctrl-k", 11}, {"ctrl-l", 12}, {"ctrl-m", 13}, {"ctrl-n", 14},
    {"ctrl-o", 15}, {"ctrl-p", 16}, {"ctrl-q", 17}, {"ctrl-r", 18},
    {"ctrl-s", 19}, {"ctrl-t", 20}, {"ctrl-u", 21}, {"ctrl-v", 22},
    {"ctrl-w", 23}, {"ctrl-x", 24}, {"ctrl-y", 25}, {"ctrl-z", 26},
    // Single keys.
    {"esc", 27}, {"approx", 126}, {"backapostrophe", 96}, {"exclamation", 33},
    {"at", 64}, {"grate", 35}, {"dollar", 36}, {"percentsign", 37},
    {"caret", 94}, {"ampersand", 38}, {"asterisk", 42}, {"lparenth", 40},
    {"rparenth", 41}, {"minus", 45}, {"underline", 95}, {"plus", 43},
    {"equalsign", 61}, {"vertline", 124}, {"backslash", 92}, {"backspace", 8},
    {"tab", 9}, {"enter", 13}, {"space", 32}, {"lrbracket", 91},
    {"rrbracket", 93}, {"lcbracket", 123}, {"rcbracket", 125}, {"colon", 58},
    {"semicolon", 59}, {"doublequote", 34}, {"apostrophe", 39},
    {"lessthan", 60}, {"comma", 44}, {"greaterthan", 62}, {"period", 46},
    {"questionmark", 63}, {"slash", 47},
    // Ctrl with other keys.
    {"ctrl-tab", 404}, {"ctrl-enter", 10}, {"ctrl-lrbracket", 27},
    {"ctrl-lcbracket", 27}, {"ctrl-backslash", 28}, {"ctrl-vertline", 28},
    {"ctrl-rrbracket", 29}, {"ctrl-rcbracket", 29}, {"ctrl-6", 30},
    {"ctrl-caret", 30}, {"ctrl-minus", 31}, {"ctrl-underline", 31},
    {"ctrl-backspace", 127}, {"ctrl-2", 259}, {"ctrl-at", 259},
    // Alt with a letter.
    {"alt-a", 286}, {"alt-b", 304}, {"alt-c", 302}, {"alt-d", 288},
    {"alt-e", 274}, {"alt-f", 289}, {"alt-g", 290}, {"alt-h", 291},
    {"alt-i", 279}, {"alt-j", 292}, {"alt-k", 293}, {"alt-l", 294},
    {"alt-m", 306}, {"alt-n", 305}, {"alt-o", 280}, {"alt-p", 281},
    {"alt-q", 272}, {"alt-r", 275}, {"alt-s", 287}, {"alt-t", 276},
    {"alt-u", 278}, {"alt-v", 303}, {"alt-w", 273}, {"alt-x", 301},
    {"alt-y", 277}, {"alt-z", 300},
    // Alt with a digit key, the digit before its shifted symbol.
    {"alt-1", 376}, {"alt-exclamation", 376}, {"alt-2", 377}, {"alt-at", 377},
    {"alt-3", 378}, {"alt-grate", 378}, {"alt-4", 379}, {"alt-dollar", 379},
    {"alt-5", 380}, {"alt-percentsign", 380}, {"alt-6", 381},
    {"alt-caret", 381}, {"alt-7", 382}, {"alt-ampersand", 382}, {"alt-8", 383},
    {"alt-asterisk", 383}, {"alt-9", 384}, {"alt-lparenth", 384},
    {"alt-0", 385}, {"alt-rparenth", 385},
    // Alt with other keys.
    {"alt-esc", 257}, {"alt-backapostrophe", 297}, {"alt-approx", 297},
    {"alt-minus", 387}, {"alt-underline", 387}, {"alt-plus", 386},
    {"alt-equalsign", 386}, {"alt-backslash", 299}, {"alt-vertline", 299},
    {"alt-lrbracket", 282}, {"alt-lcbracket", 282}, {"alt-rrbracket", 283},
    {"alt-rcbracket", 283}, {"alt-semicolon", 295}, {"alt-colon", 295},
    {"alt-apostrophe", 296}, {"alt-doublequote", 296}, {"alt-comma", 307},
    {"alt-lessthan", 307}, {"alt-period", 308}, {"alt-greaterthan", 308},
    {"alt-slash", 309}, {"alt-questionmark", 309}, {"alt-tab", 421},
    {"alt-backspace", 270}, {"alt-enter", 284},
    // The two names spelled with a plus.
    {"shift+tab", 271}, {"shift+insert", 423},
    // Function keys.
    {"f1", 315}, {"f2", 316}, {"f3", 317}, {"f4", 318}, {"f5", 319},
    {"f6", 320}, {"f7", 321}, {"f8", 322}, {"f9", 323}, {"f10", 324},
    {"f11", 389}, {"f12", 390},
    // Ctrl with a function key.
    {"ctrl-f1", 350}, {"ctrl-f2", 351}, {"ctrl-f3", 352}, {"ctrl-f4", 353},
    {"ctrl-f5", 354}, {"ctrl-f6", 355}, {"ctrl-f7", 356}, {"ctrl-f8", 357},
    {"ctrl-f9", 358}, {"ctrl-f10", 359}, {"ctrl-f11", 393}, {"ctrl-f12", 394},
    // Shift with a function key.
    {"shift-f1", 340}, {"shift-f2", 341}, {"shift-f3", 342}, {"shift-f4", 343},
    {"shift-f5", 344}, {"shift-f6", 345}, {"shift-f7", 346}, {"shift-f8", 347},
    {"shift-f9", 348}, {"shift-f10", 349}, {"shift-f11", 391},
    {"shift-f12", 392},
    // Alt with a function key.
    {"alt-f1", 360}, {"alt-f2", 361}, {"alt-f3", 362}, {"alt-f4", 363},
    {"alt-f5", 364}, {"alt-f6", 365}, {"alt-f7", 366}, {"alt-f8", 367},
    {"alt-f9", 368}, {"alt-f10", 369}, {"alt-f11", 395}, {"alt-f12", 396},
    // Cursor and editing keys.
    {"insert", 338}, {"delete", 339}, {"home", 327}, {"end", 335},
    {"pgup", 329}, {"pgdn", 337}, {"left", 331}, {"right", 333}, {"up", 328},
    {"down", 336},
    // Alt with a cursor or editing key.
    {"alt-insert", 418}, {"alt-delete", 419}, {"alt-home", 407},
    {"alt-end", 415}, {"alt-pgup", 409}, {"alt-pgdn", 417}, {"alt-left", 411},
    {"alt-right", 413}, {"alt-up", 408}, {"alt-down", 416},
    // Ctrl with a cursor or editing key.
    {"ctrl-insert", 402}, {"ctrl-delete", 403}, {"ctrl-home", 375},
    {"ctrl-end", 373}, {"ctrl-pgup", 388}, {"ctrl-pgdn", 374},
    {"ctrl-left", 371}, {"ctrl-right", 372}, {"ctrl-up", 397},
    {"ctrl-down", 401},
    // Numeric keypad.
    {"gold", 332}, {"numinsert", 338}, {"numdelete", 339}, {"numslash", 47},
    {"numasterisk", 42}, {"numminus", 45}, {"numplus", 43}, {"numenter", 13},
    {"alt-numslash", 420}, {"alt-numasterisk", 311}, {"alt-numminus", 330},
    {"alt-numplus", 334}, {"alt-numenter", 422}, {"ctrl-numslash", 405},
    {"ctrl-numasterisk", 406}, {"ctrl-numminus", 398}, {"ctrl-numplus", 400},
    {"ctrl-numenter", 10}, {"ctrl-gold", 399},
};
// clang-format on

// clang-format off
constexpr KeyName key_display_table[271] = {
    // The character codes.
    {"Ctrl-A", 1}, {"Ctrl-B", 2}, {"Ctrl-C", 3}, {"Ctrl-D", 4}, {"Ctrl-E", 5},
    {"Ctrl-F", 6}, {"Ctrl-G", 7}, {"Backspace", 8}, {"Tab", 9}, {"Ctrl-J", 10},
    {"Ctrl-K", 11}, {"Ctrl-L", 12}, {"Enter", 13}, {"Ctrl-N", 14},
    {"Ctrl-O", 15}, {"Ctrl-P", 16}, {"Ctrl-Q", 17}, {"Ctrl-R", 18},
    {"Ctrl-S", 19}, {"Ctrl-T", 20}, {"Ctrl-U", 21}, {"Ctrl-V", 22},
    {"Ctrl-W", 23}, {"Ctrl-X", 24}, {"Ctrl-Y", 25}, {"Ctrl-Z", 26}, {"Esc", 27},
    {"Ctrl-\\", 28}, {"Ctrl-]", 29}, {"Ctrl-6", 30}, {"Ctrl-minus", 31},
    {"Space", 32}, {"!", 33}, {"\"", 34}, {"#", 35}, {"$", 36}, {"%", 37},
    {"&", 38}, {"'", 39}, {"(", 40}, {")", 41}, {"*", 42}, {"+", 43}, {",", 44},
    {"-", 45}, {".", 46}, {"/", 47}, {"0", 48}, {"1", 49}, {"2", 50}, {"3", 51},
    {"4", 52}, {"5", 53}, {"6", 54}, {"7", 55}, {"8", 56}, {"9", 57}, {":", 58},
    {";", 59}, {"<", 60}, {"=", 61}, {">", 62}, {"?", 63}, {"@", 64},
    {"Shift-A", 65}, {"Shift-B", 66}, {"Shift-C", 67}, {"Shift-D", 68},
    {"Shift-E", 69}, {"Shift-F", 70}, {"Shift-G", 71}, {"Shift-H", 72},
    {"Shift-I", 73}, {"Shift-J", 74}, {"Shift-K", 75}, {"Shift-L", 76},
    {"Shift-M", 77}, {"Shift-N", 78}, {"Shift-O", 79}, {"Shift-P", 80},
    {"Shift-Q", 81}, {"Shift-R", 82}, {"Shift-S", 83}, {"Shift-T", 84},
    {"Shift-U", 85}, {"Shift-V", 86}, {"Shift-W", 87}, {"Shift-X", 88},
    {"Shift-Y", 89}, {"Shift-Z", 90}, {"[", 91}, {"\\", 92}, {"]", 93},
    {"^", 94}, {"_", 95}, {"`", 96}, {"a", 97}, {"b", 98}, {"c", 99},
    {"d", 100}, {"e", 101}, {"f", 102}, {"g", 103}, {"h", 104}, {"i", 105},
    {"j", 106}, {"k", 107}, {"l", 108}, {"m", 109}, {"n", 110}, {"o", 111},
    {"p", 112}, {"q", 113}, {"r", 114}, {"s", 115}, {"t", 116}, {"u", 117},
    {"v", 118}, {"w", 119}, {"x", 120}, {"y", 121}, {"z", 122}, {"{", 123},
    {"|", 124}, {"}", 125}, {"~", 126}, {"Ctrl-Backspace", 127},
    // The extended codes.
    {"Alt-Esc", 257}, {"Ctrl-2", 259}, {"Alt-Backspace", 270},
    {"Shift+Tab", 271}, {"Alt-Q", 272}, {"Alt-W", 273}, {"Alt-E", 274},
    {"Alt-R", 275}, {"Alt-T", 276}, {"Alt-Y", 277}, {"Alt-U", 278},
    {"Alt-I", 279}, {"Alt-O", 280}, {"Alt-P", 281}, {"Alt-[", 282},
    {"Alt-]", 283}, {"Alt-Enter", 284}, {"Alt-A", 286}, {"Alt-S", 287},
    {"Alt-D", 288}, {"Alt-F", 289}, {"Alt-G", 290}, {"Alt-H", 291},
    {"Alt-J", 292}, {"Alt-K", 293}, {"Alt-L", 294}, {"Alt-;", 295},
    {"Alt-'", 296}, {"Alt-`", 297}, {"Alt-\\", 299}, {"Alt-Z", 300},
    {"Alt-X", 301}, {"Alt-C", 302}, {"Alt-V", 303}, {"Alt-B", 304},
    {"Alt-N", 305}, {"Alt-M", 306}, {"Alt-,", 307}, {"Alt-.", 308},
    {"Alt-/", 309}, {"Alt-num*", 311}, {"F1", 315}, {"F2", 316}, {"F3", 317},
    {"F4", 318}, {"F5", 319}, {"F6", 320}, {"F7", 321}, {"F8", 322},
    {"F9", 323}, {"F10", 324}, {"Home", 327}, {"Up", 328}, {"PgUp", 329},
    {"Alt-num-", 330}, {"<-", 331}, {"Gold", 332}, {"->", 333},
    {"Alt-num+", 334}, {"End", 335}, {"Down", 336}, {"PgDn", 337},
    {"Insert", 338}, {"Delete", 339}, {"Shift-F1", 340}, {"Shift-F2", 341},
    {"Shift-F3", 342}, {"Shift-F4", 343}, {"Shift-F5", 344}, {"Shift-F6", 345},
    {"Shift-F7", 346}, {"Shift-F8", 347}, {"Shift-F9", 348}, {"Shift-F10", 349},
    {"Ctrl-F1", 350}, {"Ctrl-F2", 351}, {"Ctrl-F3", 352}, {"Ctrl-F4", 353},
    {"Ctrl-F5", 354}, {"Ctrl-F6", 355}, {"Ctrl-F7", 356}, {"Ctrl-F8", 357},
    {"Ctrl-F9", 358}, {"Ctrl-F10", 359}, {"Alt-F1", 360}, {"Alt-F2", 361},
    {"Alt-F3", 362}, {"Alt-F4", 363}, {"Alt-F5", 364}, {"Alt-F6", 365},
    {"Alt-F7", 366}, {"Alt-F8", 367}, {"Alt-F9", 368}, {"Alt-F10", 369},
    {"Ctrl-<-", 371}, {"Ctrl-->", 372}, {"Ctrl-end", 373}, {"Ctrl-PgDn", 374},
    {"Ctrl-Home", 375}, {"Alt-1", 376}, {"Alt-2", 377}, {"Alt-3", 378},
    {"Alt-4", 379}, {"Alt-5", 380}, {"Alt-6", 381}, {"Alt-7", 382},
    {"Alt-8", 383}, {"Alt-9", 384}, {"Alt-0", 385}, {"Alt-+", 386},
    {"Alt-minus", 387}, {"Ctrl-PgUp", 388}, {"F11", 389}, {"F12", 390},
    {"Shift-F11", 391}, {"Shift-F12", 392}, {"Ctrl-F11", 393},
    {"Ctrl-F12", 394}, {"Alt-F11", 395}, {"Alt-F12", 396}, {"Ctrl-Up", 397},
    {"Ctrl-num-", 398}, {"Ctrl-Gold", 399}, {"Ctrl-num+", 400},
    {"Ctrl-Down", 401}, {"Ctrl-Insert", 402}, {"Ctrl-Delete", 403},
    {"Ctrl-Tab", 404}, {"Ctrl-num/", 405}, {"Ctrl-num*", 406},
    {"Alt-Home", 407}, {"Alt-Up", 408}, {"Alt-PgUp", 409}, {"Alt-<-", 411},
    {"Alt-->", 413}, {"Alt-End", 415}, {"Alt-Down", 416}, {"Alt-PgDn", 417},
    {"Alt-Insert", 418}, {"Alt-Delete", 419}, {"Alt-num/", 420},
    {"Alt-Tab", 421}, {"Alt-numenter", 422}, {"Shift-Insert", 423},
};
// clang-format on

}  // extern "C"

namespace {

constexpr KeyCode highest_code = [] {
  KeyCode highest = 0;
  for (const KeyName &e : key_name_table) highest = std::max(highest, e.code);
  for (const KeyName &e : key_display_table) highest = std::max(highest, e.code);
  return highest;
}();

constexpr bool in_range(KeyCode code) { return code >= 0 && code <= highest_code; }

static_assert(std::all_of(std::begin(key_name_table), std::end(key_name_table),
                          [](const KeyName &e) { return in_range(e.code); }));
static_assert(std::all_of(std::begin(key_display_table), std::end(key_display_table),
                          [](const KeyName &e) { return in_range(e.code); }));

constexpr std::size_t index_size = static_cast<std::size_t>(highest_code) + 1;

// The configuration names grouped by code, each group in table order: the
// names of code c are names[first[c]] up to names[first[c + 1]].
struct NamesByCode {
  std::array<std::uint16_t, index_size + 1> first{};
  std::array<const char *, std::size(key_name_table)> names{};
};

constexpr NamesByCode names_by_code = [] {
  NamesByCode index;
  for (const KeyName &e : key_name_table) ++index.first[static_cast<std::size_t>(e.code) + 1];
  for (std::size_t c = 1; c < index.first.size(); ++c) index.first[c] += index.first[c - 1];
  auto next = index.first;
  for (const KeyName &e : key_name_table) {
    index.names[next[static_cast<std::size_t>(e.code)]++] = e.name;
  }
  return index;
}();

// The name list below keeps a null slot at its end for any code.
static_assert([] {
  for (std::size_t c = 0; c < index_size; ++c) {
    if (names_by_code.first[c + 1] - names_by_code.first[c] > 15) return false;
  }
  return true;
}());

// The first display name of each code, as a walk over the table finds it.
constexpr std::array<const char *, index_size> display_by_code = [] {
  std::array<const char *, index_size> index{};
  for (const KeyName &e : key_display_table) {
    auto &slot = index[static_cast<std::size_t>(e.code)];
    if (slot == nullptr) slot = e.name;
  }
  return index;
}();

std::array<const char *, 16> name_list;

constexpr unsigned char fold(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Orders names as their folded bytes, unsigned, do. Only A-Z are folded:
// bytes from 128 up must compare as they are, whatever the locale says about
// them.
constexpr int compare_folded(const char *a, const char *b) {
  for (;; ++a, ++b) {
    const auto x = fold(static_cast<unsigned char>(*a));
    const auto y = fold(static_cast<unsigned char>(*b));
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

// The entries of the name table sorted by folded name, names that fold alike
// in table order, so that the first one a search finds is the one that comes
// first in the table ("a" finds "A").
constexpr auto entries_by_name = [] {
  std::array<std::uint16_t, std::size(key_name_table)> order{};
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint16_t>(i);
  std::sort(order.begin(), order.end(), [](std::uint16_t i, std::uint16_t j) {
    const int c = compare_folded(key_name_table[i].name, key_name_table[j].name);
    return c != 0 ? c < 0 : i < j;
  });
  return order;
}();

}  // namespace

extern "C" const char **key_names(KeyCode code) {
  std::size_t from = 0;
  std::size_t count = 0;
  if (in_range(code)) {
    from = names_by_code.first[static_cast<std::size_t>(code)];
    count = names_by_code.first[static_cast<std::size_t>(code) + 1] - from;
  }
  // Every slot is written, the names and then nulls, in one pass: clearing
  // the list first and copying after costs more than the lookup itself.
  for (std::size_t i = 0; i < name_list.size(); ++i) {
    name_list[i] = i < count ? names_by_code.names[from + i] : nullptr;
  }
  return name_list.data();
}

extern "C" const char *key_display_name(KeyCode code) {
  return in_range(code) ? display_by_code[static_cast<std::size_t>(code)] : nullptr;
}

extern "C" KeyCode key_code(const char *name) {
  const auto *found = std::lower_bound(
      entries_by_name.begin(), entries_by_name.end(), name,
      [](std::uint16_t i, const char *n) { return compare_folded(key_name_table[i].name, n) < 0; });
  if (found == entries_by_name.end() || compare_folded(key_name_table[*found].name, name) != 0) {
    return -1;
  }
  return key_name_table[*found].code;
}
