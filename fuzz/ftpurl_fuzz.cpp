// ftp_url_parse on any text (with the trace on), then ftp_url_compose of
// the record it gives and url_encode of the text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "util/diag.h"
#include "util/ftpurl.h"

namespace {

// Taking the array by reference lets N be the field's own size, so a result of N means no NUL lies
// inside it.
template <size_t N>
void check_field(const char (&field)[N]) {
  if (strnlen(field, N) == N) __builtin_trap();
}

// A '%' fails here too, so the caller must test for an escape first.
bool plain_url_byte(unsigned char c) {
  return c >= 0x20 && c <= 0x7E && !std::strchr(";?:@&=+ \"#%<>", c);
}

// Lowercase digits give -1, so an escape such as "%2f" traps.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Opened on the first input and reused by later ones.
  static FILE *sink = std::fopen("/dev/null", "w");
  trace_stream = sink;
  std::string text(reinterpret_cast<const char *>(data), size);
  // Cuts at the first NUL, so the final comparison covers just what the C string calls saw.
  text.resize(std::strlen(text.c_str()));

  FtpUrl url;
  int result = ftp_url_parse(text.c_str(), &url);
  check_field(url.hostname);
  check_field(url.userid);
  check_field(url.password);
  check_field(url.pathname);
  if (result != (url.hostname[0] == '\0' ? 1 : 0) || url.ip != 0) __builtin_trap();

  for (int with_password = 0; with_password < 2; ++with_password) {
    char *locator = ftp_url_compose(&url, text.c_str(), with_password);
    if (!locator || std::strncmp(locator, "ftp://", 6) != 0) __builtin_trap();
    std::free(locator);
  }

  // The encoding holds only plain bytes and "%XX", and decodes to the text.
  char *encoded = url_encode(text.c_str());
  std::string decoded;
  for (const char *p = encoded; *p; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (c == '%') {
      int hi = hex_value(p[1]);
      // p[2] is read only after a valid p[1]; a text ending in '%' is not overrun.
      int lo = hi < 0 ? -1 : hex_value(p[2]);
      if (lo < 0) __builtin_trap();
      // "%2F" gives 2 * 16 + 15 = 47, a slash.
      decoded += static_cast<char>(hi * 16 + lo);
      p += 2;
    } else if (plain_url_byte(c)) {
      decoded += static_cast<char>(c);
    } else {
      __builtin_trap();
    }
  }
  if (decoded != text) __builtin_trap();
  std::free(encoded);
  trace_stream = nullptr;
  return 0;
}
