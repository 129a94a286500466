#include "util/listing.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "util/match.h"
#include "util/stredit.h"

namespace {

constexpr std::string_view kMonths[] = {"Jan ", "Feb ", "Mar ", "Apr ", "May ", "Jun ",
                                        "Jul ", "Aug ", "Sep ", "Oct ", "Nov ", "Dec "};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_line_end(char c) { return c == '\n' || c == '\r'; }

// True when text begins with the shape: "#" a digit, any other
// byte itself. The terminator matches nothing, so this never reads past it.
bool shaped(const char *text, std::string_view shape) {
  for (size_t i = 0; i < shape.size(); ++i) {
    char c = text[i];
    bool ok = shape[i] == '#' ? is_digit(c) : c == shape[i];
    if (!ok) return false;
  }
  return true;
}

const char *skip_blanks(const char *p) {
  while (is_blank(*p)) ++p;
  return p;
}

// Where the line of name starts its rest, or npos. The search runs on folded
// copies so that every further occurrence costs no new copy of the text.
size_t find_line(const char *text, const char *name) {
  std::string low_text = text, low_name = name;
  str_lower(low_text.data());
  str_lower(low_name.data());
  size_t from = 0;
  for (;;) {
    size_t at = low_text.find(low_name, from);
    if (at == std::string::npos) return at;
    size_t after = at + low_name.size();
    from = after;
    if (at > 0 && !is_line_end(text[at - 1])) continue;
    char next = text[after];
    if (is_blank(next) || next == '\\') return after + 1;
    if (next == '/' && is_blank(text[after + 1])) return after + 2;
  }
}

// Moves past the leading fields in their fixed order; null when the line
// ends right after a month name.
const char *strip_fields(const char *p, uint32_t size) {
  p = skip_blanks(p);
  if ((*p == '-' || *p == '=') && p[1] == ' ') p = skip_blanks(p + 2);

  char size_text[16];
  std::snprintf(size_text, sizeof size_text, "%lu ", static_cast<unsigned long>(size));
  if (const char *hit = std::strstr(p, size_text)) p = hit + std::strlen(size_text);
  p = skip_blanks(p);

  if (shaped(p, "DIR ")) p += 4;
  p = skip_blanks(p);

  bool month = false;
  for (std::string_view m : kMonths) month = month || shaped(p, m);
  if (month) {
    p += 4;
    if (*p == '\0') return nullptr;
    if ((is_digit(p[0]) || p[0] == ' ') && is_digit(p[1]) && p[2] == ' ') {
      p = skip_blanks(p + 3);
      if (shaped(p, "19##") || shaped(p, "20##")) p += 4;
      if (shaped(p, "##:##")) p += 5;
    }
  } else if (shaped(p, "###### ")) {
    p += 7;
  } else if (shaped(p, "####/##/## ")) {
    p += 11;
  }
  return skip_blanks(p);
}

}  // namespace

char *listing_description(const char *text, const char *name, uint32_t size) try {
  // Every position would hold an empty name: no file is called that.
  if (*name == '\0') return nullptr;
  size_t start = find_line(text, name);
  if (start == std::string::npos) return nullptr;
  size_t end = start;
  while (text[end] && !is_line_end(text[end])) ++end;
  std::string line(text + start, end - start);

  const char *rest = strip_fields(line.c_str(), size);
  if (!rest) return nullptr;
  std::string description = rest;
  str_rtrim_set(description.data(), " \n\r\t");
  const char *kept = description.c_str();
  if (*kept == '\0') return nullptr;
  return strdup(kept);
} catch (const std::bad_alloc &) {
  return nullptr;
}
