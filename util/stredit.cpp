#include "util/stredit.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Membership table for a set string; the terminator is never a member.
class ByteSet {
 public:
  explicit ByteSet(const char *set) {
    for (; *set; ++set) member_[static_cast<unsigned char>(*set)] = true;
  }
  bool has(char c) const { return member_[static_cast<unsigned char>(c)]; }

 private:
  std::array<bool, 256> member_{};
};

constexpr size_t kPoolBlock = 262144;

// The pool's blocks are kept on a list that is never destroyed, so they stay
// reachable (and never released) until the program ends.
struct Pool {
  std::vector<char *> blocks;
  size_t size = 0;  // of the current block, the last on the list
  size_t used = 0;
};

Pool &pool() {
  static Pool *instance = new Pool;
  return *instance;
}

char thousands[14];

}  // namespace

size_t str_count_char(const char *text, char byte) {
  size_t n = 0;
  for (; *text; ++text)
    if (*text == byte) ++n;
  return n;
}

char *str_find_last_of(const char *text, const char *set) {
  ByteSet members(set);
  const char *last = nullptr;
  for (; *text; ++text)
    if (members.has(*text)) last = text;
  return const_cast<char *>(last);
}

char *str_find_unquoted(const char *text, char byte) {
  if (byte == '\0' || text[0] == '\0') return nullptr;
  if (text[0] == byte) return const_cast<char *>(text);
  bool quoted = text[0] == '"';
  for (size_t i = 1; text[i]; ++i) {
    bool escaped = text[i - 1] == '\\';
    if (text[i] == byte && !escaped && !quoted) return const_cast<char *>(text + i);
    if (text[i] == '"' && !escaped) quoted = !quoted;
  }
  return nullptr;
}

void str_rtrim_set(char *text, const char *set) {
  ByteSet members(set);
  size_t len = std::strlen(text);
  while (len > 0 && members.has(text[len - 1])) --len;
  text[len] = '\0';
}

void str_trim_set(char *text, const char *set) {
  ByteSet members(set);
  size_t lead = 0;
  while (text[lead] && members.has(text[lead])) ++lead;
  size_t len = std::strlen(text + lead);
  while (len > 0 && members.has(text[lead + len - 1])) --len;
  std::memmove(text, text + lead, len);
  text[len] = '\0';
}

void str_delete_at(char *text, char *position) {
  // Compared as addresses: a position before text is a caller's slip that
  // must change nothing, not undefined pointer arithmetic.
  auto start = reinterpret_cast<std::uintptr_t>(text);
  auto at = reinterpret_cast<std::uintptr_t>(position);
  size_t len = std::strlen(text);
  if (at < start || at - start >= len) return;
  size_t offset = at - start;
  std::memmove(text + offset, text + offset + 1, len - offset);
}

void str_replace_char(char *text, char from, char to) {
  if (from == '\0') return;
  for (; *text; ++text)
    if (*text == from) *text = to;
}

size_t str_replace(char *text, const char *from, const char *to, int restart) {
  size_t from_len = std::strlen(from);
  size_t to_len = std::strlen(to);
  if (from_len == 0 || to_len > from_len) return 0;
  if (restart && to_len == from_len && std::memcmp(from, to, from_len) == 0) restart = 0;

  // The text is [text, out) followed by [in, end]: what is done, a gap that
  // the shrinking leaves, and what is still to search. In restart mode a new
  // occurrence can only begin within the from_len - 1 bytes before the
  // inserted text or inside it (everything before had none), so those bytes
  // go back in front of the unsearched part instead of searching again from
  // the beginning: the same result, without the repeated scans.
  char *out = text;
  char *in = text;
  size_t count = 0;
  while (const char *hit = std::strstr(in, from)) {
    size_t lead = static_cast<size_t>(hit - in);
    std::memmove(out, in, lead);
    out += lead;
    // The text's own terminator is moved in at the end.
    std::memcpy(out, to, to_len);  // NOLINT(bugprone-not-null-terminated-result)
    out += to_len;
    in += lead + from_len;
    ++count;
    if (restart) {
      size_t back = std::min(static_cast<size_t>(out - text), from_len - 1 + to_len);
      in -= back;
      out -= back;
      std::memmove(in, out, back);
    }
  }
  std::memmove(out, in, std::strlen(in) + 1);
  return count;
}

char *str_next_token(char **cursor, char separator) {
  char *start = *cursor;
  if (separator != '\0')
    while (*start == separator) ++start;
  if (*start == '\0' || separator == '\0') return nullptr;
  char *end = std::strchr(start, separator);
  if (!end) return nullptr;
  *end = '\0';
  *cursor = end + 1;
  return start;
}

void str_copy_bounded(char *destination, const char *source, size_t size) {
  if (size == 0) return;
  size_t len = strnlen(source, size - 1);
  std::memcpy(destination, source, len);
  std::memset(destination + len, 0, size - len);
}

char *str_pool_save(const char *text) {
  Pool &p = pool();
  size_t len = std::strlen(text);
  // Measured against the current block's real size: a block made large for
  // one long text has no room left after it.
  if (p.blocks.empty() || p.size - p.used < len + 3) {
    size_t size = std::max(kPoolBlock, len + 2);
    auto *block = static_cast<char *>(std::malloc(size));
    if (!block) return nullptr;
    p.blocks.push_back(block);
    p.size = size;
    p.used = 0;
  }
  char *copy = p.blocks.back() + p.used;
  std::memcpy(copy, text, len + 1);
  p.used += len + 1;
  return copy;
}

const char *num_thousands(uint32_t value) {
  char digits[11];
  std::snprintf(digits, sizeof digits, "%010lu", static_cast<unsigned long>(value));
  std::snprintf(thousands, sizeof thousands, "%c,%.3s,%.3s,%.3s", digits[0], digits + 1, digits + 4,
                digits + 7);
  for (char *c = thousands; *c == '0' || *c == ','; ++c) *c = ' ';
  if (thousands[12] == ' ') thousands[12] = '0';
  return thousands;
}

const char *num_thousands_trimmed(uint32_t value) {
  const char *text = num_thousands(value);
  while (*text == ' ') ++text;
  return text;
}
