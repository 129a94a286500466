#include "util/match.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr unsigned char lower_of(int b) {
  return static_cast<unsigned char>(b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b);
}

struct FreeDeleter {
  void operator()(char *p) const { std::free(p); }
};
using HeapText = std::unique_ptr<char, FreeDeleter>;

unsigned char fold(char c) { return lower_map[static_cast<unsigned char>(c)]; }
unsigned char same(char c) { return static_cast<unsigned char>(c); }

HeapText lowered_copy(const char *text) {
  HeapText copy(strdup(text));
  if (copy) str_lower(copy.get());
  return copy;
}

// Every "*" but a final one stands for one or more bytes, so it is a "?"
// followed by an ordinary star; a final "*" takes whatever is left. With
// stars of that kind, going back only to the latest star on a mismatch is
// enough: the bytes an earlier star could take in addition are bytes the
// later one can take as well. That keeps the work at text length times
// pattern length, where trying every split would be exponential.
template <unsigned char (*Key)(char)>
int match(const char *p, const char *t) {
  const char *star_p = nullptr;  // pattern after the latest star
  const char *star_t = nullptr;  // text after what that star has taken
  while (*t) {
    if (*p == '*') {
      if (p[1] == '\0') return 1;
      star_p = ++p;
      star_t = ++t;
    } else if (*p && (*p == '?' || Key(*p) == Key(*t))) {
      ++p;
      ++t;
    } else if (star_p) {
      p = star_p;
      t = ++star_t;
    } else {
      return 0;
    }
  }
  return *p == '\0' || (p[0] == '*' && p[1] == '\0');
}

template <typename Compare>
int ends_with(const char *text, const char *suffix, Compare compare) {
  size_t text_len = std::strlen(text);
  size_t suffix_len = std::strlen(suffix);
  if (suffix_len == 0 || suffix_len > text_len) return 1;
  return compare(text + text_len - suffix_len, suffix);
}

}  // namespace

const unsigned char lower_map[256] = {
#define ROW(b)                                                                             \
  lower_of(b), lower_of((b) + 1), lower_of((b) + 2), lower_of((b) + 3), lower_of((b) + 4), \
      lower_of((b) + 5), lower_of((b) + 6), lower_of((b) + 7)
    ROW(0),   ROW(8),   ROW(16),  ROW(24),  ROW(32),  ROW(40),  ROW(48),  ROW(56),
    ROW(64),  ROW(72),  ROW(80),  ROW(88),  ROW(96),  ROW(104), ROW(112), ROW(120),
    ROW(128), ROW(136), ROW(144), ROW(152), ROW(160), ROW(168), ROW(176), ROW(184),
    ROW(192), ROW(200), ROW(208), ROW(216), ROW(224), ROW(232), ROW(240), ROW(248),
#undef ROW
};

void str_lower(char *text) {
  for (; *text; ++text) *text = static_cast<char>(fold(*text));
}

char char_lower(int byte) { return static_cast<char>(lower_map[byte & 0xFF]); }

int str_casecmp(const char *a, const char *b) {
  while (*a && *b && fold(*a) == fold(*b)) {
    ++a;
    ++b;
  }
  return static_cast<signed char>(fold(*a)) - static_cast<signed char>(fold(*b));
}

char *str_find_nocase(const char *text, const char *part) {
  HeapText low_text = lowered_copy(text);
  HeapText low_part = lowered_copy(part);
  if (!low_text || !low_part) return nullptr;
  const char *hit = std::strstr(low_text.get(), low_part.get());
  if (!hit) return nullptr;
  return const_cast<char *>(text) + (hit - low_text.get());
}

size_t str_common_prefix_nocase(const char *a, const char *b) {
  size_t n = 0;
  while (a[n] && b[n] && fold(a[n]) == fold(b[n])) ++n;
  return n;
}

int str_ends_with(const char *text, const char *suffix) {
  return ends_with(text, suffix, [](const char *a, const char *b) { return std::strcmp(a, b); });
}

int str_ends_with_nocase(const char *text, const char *suffix) {
  return ends_with(text, suffix, str_casecmp);
}

int wildcard_match(const char *pattern, const char *text) { return match<same>(pattern, text); }

int wildcard_match_nocase(const char *pattern, const char *text) {
  return match<fold>(pattern, text);
}
