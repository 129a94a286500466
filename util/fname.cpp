/*
 * Shortens file names to a base of 8 and an extension of 3 by dropping characters class by class.
 * Compile-time tables map a byte to class membership; drop_position tries the classes in priority
 * order to pick one character, and squeeze repeats that until the text fits. fname_short filters
 * the name, splits it at its last dot, squeezes both halves separately and puts a z or gz suffix
 * back. Its result is a static buffer, so threads must share it under a lock.
 */
#include "util/fname.h"

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "util/match.h"
#include "util/stredit.h"

extern "C" constexpr char fname_name_chars[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789()[]{}~!@#$%^&.-_";
extern "C" constexpr char fname_vowels[] = "AEIJOUYaeijouy";

namespace {

constexpr std::string_view punctuation = "()[]{}~!@#$%^&";
constexpr std::string_view dash_pair = "-_";
constexpr std::string_view consonants = "BCDFGHKLMNPQRSTVWXZbcdfghklmnpqrstvwxz";
constexpr std::string_view digits = "0123456789";

using ByteClass = std::array<bool, 256>;

constexpr ByteClass make_class(std::string_view members) {
  ByteClass set{};
  for (char c : members) {
    set[static_cast<unsigned char>(c)] = true;
  }
  return set;
}

constexpr ByteClass name_class = make_class(fname_name_chars);
constexpr ByteClass vowel_class = make_class(fname_vowels);
constexpr ByteClass punctuation_class = make_class(punctuation);
constexpr ByteClass dash_class = make_class(dash_pair);
constexpr ByteClass consonant_class = make_class(consonants);
constexpr ByteClass digit_class = make_class(digits);

// The cast matters where char is signed: byte 0xE9 would otherwise be a negative index.
bool in(const ByteClass &set, char c) { return set[static_cast<unsigned char>(c)]; }

// Index of the last byte of text in set at or after position from, or npos.
size_t last_of(std::string_view text, const ByteClass &set, size_t from) {
  // i stays one past the byte tested, so the unsigned counter can reach a from of 0 without
  // wrapping.
  for (size_t i = text.size(); i > from; --i) {
    if (in(set, text[i - 1])) {
      return i - 1;
    }
  }
  return std::string_view::npos;
}

size_t drop_position(std::string_view text) {
  struct Rule {
    const ByteClass *set;
    size_t from;
  };
  // Punctuation and digits may go from the first place too; dashes and
  // letters there keep the name recognisable.
  constexpr Rule rules[] = {{&punctuation_class, 0},
                            {&dash_class, 1},
                            {&vowel_class, 1},
                            {&consonant_class, 1},
                            {&digit_class, 0}};
  for (const Rule &rule : rules) {
    size_t at = last_of(text, *rule.set, rule.from);
    if (at != std::string_view::npos) {
      return at;
    }
  }
  // Reached by text such as "..", as a dot is in no class, or by a lone letter. The text must not
  // be empty, or the subtraction wraps.
  return text.size() - 1;
}

void squeeze(std::string &text, size_t n) {
  // Each pass picks afresh: "verylongname" with n = 8 loses e, a, o and y in turn, giving
  // "verlngnm".
  while (text.size() > n) {
    text.erase(drop_position(text), 1);
  }
}

}  // namespace

// Both sets are plain ASCII, so a negative value (a char with its high bit
// set) is in neither; a value above 255 is no byte and must not match
// through its low byte.
extern "C" int fname_is_name_char(int byte) {
  return byte > 0 && byte <= 255 && in(name_class, static_cast<char>(byte)) ? 1 : 0;
}

extern "C" int fname_is_vowel(int byte) {
  return byte > 0 && byte <= 255 && in(vowel_class, static_cast<char>(byte)) ? 1 : 0;
}

extern "C" void fname_drop_char(char *text) {
  size_t length = std::strlen(text);
  if (length == 0) {
    return;
  }
  size_t at = drop_position(std::string_view(text, length));
  std::memmove(text + at, text + at + 1, length - at);
}

extern "C" void fname_squeeze(char *destination, const char *source, int n) {
  if (n <= 0) {
    return;
  }
  std::string text(source);
  squeeze(text, static_cast<size_t>(n));
  std::strncpy(destination, text.c_str(), static_cast<size_t>(n));
  // strncpy adds no terminator when text fills all n bytes.
  destination[n] = '\0';
}

extern "C" const char *fname_short(const char *name) {
  static char result[13];
  if (name == nullptr) {
    return nullptr;
  }
  std::string text;
  for (const char *p = name; *p != '\0'; ++p) {
    if (in(name_class, *p)) {
      text.push_back(*p);
    }
  }
  str_rtrim_set(text.data(), ".");
  // The trim works on the raw buffer, so the string's own size has to be brought back in line.
  text.resize(std::strlen(text.c_str()));
  if (text.empty()) {
    return nullptr;
  }
  // Done before the suffix test, so ".gz" becomes "_gz" and is not taken for a suffix; the base is
  // then never empty once a suffix is cut.
  if (text[0] == '.') {
    text[0] = '_';
  }

  std::string_view suffix;
  // Both helpers return 0 for a match.
  if (str_ends_with_nocase(text.c_str(), ".Z") == 0) {
    suffix = "z";
  } else if (str_ends_with(text.c_str(), ".gz") == 0) {
    suffix = "gz";
  }
  if (!suffix.empty()) {
    text.resize(text.rfind('.'));
  }

  size_t dot = text.find('.');
  while (dot != std::string::npos && text.find('.', dot + 1) != std::string::npos) {
    text[dot] = '_';
    dot = text.find('.', dot + 1);
  }

  std::string extension;
  if (dot != std::string::npos) {
    extension = text.substr(dot + 1);
    text.resize(dot);
    squeeze(extension, 3);
  }
  squeeze(text, 8);

  if (!suffix.empty()) {
    if (extension.empty()) {
      extension = suffix;
    } else if (extension.size() == 1 && suffix.size() == 1) {
      // The suffix cannot sit in the third place with the second empty:
      // it follows the one character instead.
      extension += suffix;
    } else {
      // The padding is fully overwritten: "ps" becomes "ps " and then "psz", while "tar" with gz
      // becomes "tgz".
      extension.resize(3, ' ');
      extension.replace(3 - suffix.size(), suffix.size(), suffix);
    }
  }

  std::string shortened = text;
  if (!extension.empty()) {
    shortened += '.';
    shortened += extension;
  }
  // At most 8 + 1 + 3 characters plus the terminator, exactly the 13 bytes of result.
  std::memcpy(result, shortened.c_str(), shortened.size() + 1);
  return result;
}
