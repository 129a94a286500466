/* FTP locators ("ftp://user:password@host:port/path"): a fixed-size record
   of the parts, a lenient parser, a composer and the percent-encoder it
   applies to the path. */
#ifndef TELLWICK_UTIL_FTPURL_H
#define TELLWICK_UTIL_FTPURL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* The parts of one locator. Texts are NUL-terminated and cut to fit their
   fields. The caller owns the record. ip and the reserved fields are kept
   for callers: no routine here computes or reads them. */
typedef struct FtpUrl {
  char hostname[128];
  char userid[32];
  char password[32];
  char pathname[1024]; /* with or without a leading slash */
  char reserved_text[128];
  uint32_t ip;
  int32_t port;
  int32_t reserved_value;
} FtpUrl;

/* Empties every text field (only its first byte is cleared), sets ip and
   reserved_value to 0 and port to 21. */
void ftp_url_init(FtpUrl *url);

/* Initialises url and fills it from text, which is not changed. Lenient:
   "ftp://" is optional, backslashes count as slashes, a colon after the
   host starts a port when a digit follows and a path otherwise; overlong
   parts are cut. Traces the result with the password masked. Returns 0
   when a host was found, 1 when hostname is empty. */
int ftp_url_parse(const char *text, FtpUrl *url);

/* The locator for url and file as a new heap string (free it), or null
   when no memory is left. Users "anonymous" and "ftp" (any case) give no
   user part; the password appears only when with_password is non-zero and
   it is set; the path is percent-encoded. url is not changed. */
char *ftp_url_compose(const FtpUrl *url, const char *file, int with_password);

/* text with control bytes, bytes from 0x7F up and ;?:@&=+ "#%<> turned into
   "%XX" (upper-case hex), as a new heap string (free it); null when no
   memory is left. The slash stays. */
char *url_encode(const char *text);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
