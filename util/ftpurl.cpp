/*
 * Splits an FTP locator into host, user, password, port and path fields, and builds a URL back
 * from such a record. Parsing resets the record first, then cuts views out of the input and copies
 * each into its fixed-size array. Composing reads those arrays with bounded lengths,
 * percent-encodes the path and returns a malloc block that the caller releases with free.
 */
#include "util/ftpurl.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "util/diag.h"
#include "util/match.h"
#include "util/stredit.h"

namespace {

constexpr std::string_view kPrefix = "ftp://";
constexpr std::string_view kMask = "***";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The field may have been filled by a caller: never read past its end.
template <size_t N>
std::string_view field(const char (&text)[N]) {
  return std::string_view(text, strnlen(text, N));
}

template <size_t N>
void store(char (&dest)[N], std::string_view value) {
  // Longer values are cut to N - 1 bytes so the terminator has room.
  size_t len = value.size() < N - 1 ? value.size() : N - 1;
  std::memcpy(dest, value.data(), len);
  dest[len] = '\0';
}

// atoi's reading of a run of digits, held to the int range, which atoi
// leaves undefined beyond.
int32_t port_number(std::string_view digits) {
  long long value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    // Checked after each digit, so value is at most INT32_MAX before the next multiplication and
    // long long cannot overflow: 4294967296 returns INT32_MAX at its tenth digit.
    if (value > INT32_MAX) return INT32_MAX;
  }
  return static_cast<int32_t>(value);
}

char *heap_copy(const std::string &text) {
  auto *copy = static_cast<char *>(std::malloc(text.size() + 1));
  if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

bool escaped(unsigned char c) {
  // The range test comes first because strchr would match its terminator for byte 0. Slash is not
  // in the set, so path separators survive, while a percent sign is escaped again: "%20" becomes
  // "%2520".
  return c < 0x20 || c > 0x7E || std::strchr(";?:@&=+ \"#%<>", c) != nullptr;
}

}  // namespace

void ftp_url_init(FtpUrl *url) {
  url->hostname[0] = '\0';
  url->userid[0] = '\0';
  url->password[0] = '\0';
  url->pathname[0] = '\0';
  url->reserved_text[0] = '\0';
  url->ip = 0;
  url->port = 21;
  url->reserved_value = 0;
}

int ftp_url_parse(const char *text, FtpUrl *url) {
  // Clears the record before text is read, so text must not point into url. Parts absent from the
  // locator keep these defaults, such as port 21.
  ftp_url_init(url);
  std::string_view locator = text;
  if (locator.starts_with(kPrefix)) locator.remove_prefix(kPrefix.size());

  // Backslashes count as slashes: they are searched as such here, and those
  // that end up in a field are turned into slashes there. No copy needed.
  size_t password_begin = 0, password_end = 0;  // in locator, for the echo
  std::string_view host_part = locator;
  size_t slash = locator.find_first_of("/\\");
  size_t at = locator.find('@');
  // An @ after the first slash belongs to the path: "host/a@b" has no user.
  if (at != std::string_view::npos && (slash == std::string_view::npos || at < slash)) {
    std::string_view user = locator.substr(0, at);
    size_t colon = user.find(':');
    if (colon != std::string_view::npos) {
      store(url->password, user.substr(colon + 1));
      password_begin = colon + 1;
      password_end = at;
      user = user.substr(0, colon);
    }
    store(url->userid, user);
    host_part = locator.substr(at + 1);
  }

  // The first separator decides: "h/pub" keeps its slash in the path, "h:2121:/pub" gives port
  // 2121 and "/pub", and "h:pub" gives the path "pub" with the port unchanged.
  size_t sep = host_part.find_first_of(":/\\");
  if (sep != std::string_view::npos) {
    std::string_view after = host_part.substr(sep + 1);
    std::string_view path;
    if (host_part[sep] != ':') {
      path = host_part.substr(sep);
    } else if (!after.empty() && is_digit(after[0])) {
      size_t digits = 0;
      while (digits < after.size() && is_digit(after[digits])) ++digits;
      url->port = port_number(after.substr(0, digits));
      path = after.substr(digits);
      if (path.starts_with(':')) path.remove_prefix(1);
    } else {
      path = after;
    }
    store(url->pathname, path);
  }
  store(url->hostname, host_part.substr(0, sep));
  for (char *part : {url->hostname, url->userid, url->password, url->pathname})
    str_replace_char(part, '\\', '/');

  // The password never reaches the trace, neither in its field nor in the
  // echoed locator.
  bool masked = password_end > password_begin;
  // For "u:pw@h/x" the password spans offsets 2 to 4, so the echo reads "u:***@h/x".
  std::string_view shown_before = locator.substr(0, masked ? password_begin : locator.size());
  std::string_view shown_after = masked ? locator.substr(password_end) : std::string_view();
  trace(
      "parsed [%.*s%s%.*s];\nresult: hostname = [%s], pathname = [%s], userid = [%s], "
      "password = [%s], ip = %lu, port = %d\n",
      static_cast<int>(shown_before.size()), shown_before.data(), masked ? kMask.data() : "",
      static_cast<int>(shown_after.size()), shown_after.data(), url->hostname, url->pathname,
      url->userid, url->password[0] ? kMask.data() : "", static_cast<unsigned long>(url->ip),
      static_cast<int>(url->port));
  return url->hostname[0] ? 0 : 1;
}

char *ftp_url_compose(const FtpUrl *url, const char *file, int with_password) try {
  std::string_view user = field(url->userid);
  std::string_view password = field(url->password);
  std::string_view pathname = field(url->pathname);
  // The comparison needs a terminated string and userid may lack a terminator, hence the copy.
  std::string user_text(user);
  bool anonymous = str_casecmp(user_text.c_str(), "anonymous") == 0 ||
                   str_casecmp(user_text.c_str(), "ftp") == 0;
  bool show_password = with_password && !password.empty();

  std::string path;
  // An empty pathname gives "/file", and "pub" gives "/pub/file".
  if (!pathname.starts_with('/')) path += '/';
  path += pathname;
  if (!pathname.empty()) path += '/';
  path += file;
  // Held by a smart pointer because the string appends below can throw; the deleter matches the
  // malloc in url_encode.
  std::unique_ptr<char, decltype(&std::free)> encoded(url_encode(path.c_str()), &std::free);
  if (!encoded) return nullptr;

  std::string result(kPrefix);
  if (!anonymous) {
    result += user;
    if (show_password) {
      result += ':';
      result += password;
    }
    result += '@';
  }
  result += field(url->hostname);
  if (url->port != 21) {
    result += ':';
    result += std::to_string(static_cast<unsigned>(url->port));
  }
  result += encoded.get();
  return heap_copy(result);
} catch (const std::bad_alloc &) {
  return nullptr;
}

char *url_encode(const char *text) {
  size_t len = std::strlen(text);
  // Worst case: every byte grows to three, plus the terminator.
  auto *out = static_cast<char *>(std::malloc(3 * len + 1));
  if (!out) return nullptr;
  char *w = out;
  for (const char *r = text; *r; ++r) {
    auto c = static_cast<unsigned char>(*r);
    if (escaped(c)) {
      // Size 4 leaves room for the terminator snprintf writes; the next byte or the final NUL
      // overwrites it.
      std::snprintf(w, 4, "%%%02X", c);
      w += 3;
    } else {
      *w++ = static_cast<char>(c);
    }
  }
  *w = '\0';
  return out;
}
