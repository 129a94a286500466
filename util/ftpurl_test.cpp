#include "util/ftpurl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "util/diag.h"

namespace {

std::string take(char *heap) {
  std::string s = heap ? heap : "(null)";
  std::free(heap);
  return s;
}

// Collects what trace() writes while it lives.
class TraceCapture {
 public:
  TraceCapture() : file_(std::tmpfile()) { trace_stream = file_; }
  ~TraceCapture() {
    trace_stream = nullptr;
    std::fclose(file_);
  }
  std::string text() {
    std::string out;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) out += static_cast<char>(c);
    return out;
  }

 private:
  FILE *file_;
};

TEST(FtpUrlParse, Fields) {
  struct Case {
    const char *text;
    int result;
    const char *host, *user, *password, *path;
    int port;
  } cases[] = {
      {"", 1, "", "", "", "", 21},
      {"/pub/file", 1, "", "", "", "/pub/file", 21},
      {"ftp://host.example:2121/pub/x", 0, "host.example", "", "", "/pub/x", 2121},
      {"host:pub/dir", 0, "host", "", "", "pub/dir", 21},
      {"FTP://host/pub", 0, "FTP", "", "", "//host/pub", 21},
      {"host/dir/a@b", 0, "host", "", "", "/dir/a@b", 21},
      {"user@host", 0, "host", "user", "", "", 21},
      {"ftp://user:secret@host:21:pub", 0, "host", "user", "secret", "pub", 21},
      {"host\\pub\\file", 0, "host", "", "", "/pub/file", 21},
      {"ftp:\\\\host\\pub", 0, "ftp", "", "", "//host/pub", 21},
      {"host:0021", 0, "host", "", "", "", 21},
      {"host:8021x", 0, "host", "", "", "x", 8021},
      {"u:p:q@h", 0, "h", "u", "p:q", "", 21},
      {"a@b@c/d", 0, "b@c", "a", "", "/d", 21},
      {"@host", 0, "host", "", "", "", 21},
      {"user@", 1, "", "user", "", "", 21},
      {"host:99999999999999/x", 0, "host", "", "", "/x", 2147483647},
      {"host:", 0, "host", "", "", "", 21},
  };
  for (const Case &c : cases) {
    FtpUrl url;
    std::memset(&url, 'x', sizeof url);
    EXPECT_EQ(ftp_url_parse(c.text, &url), c.result) << c.text;
    EXPECT_STREQ(url.hostname, c.host) << c.text;
    EXPECT_STREQ(url.userid, c.user) << c.text;
    EXPECT_STREQ(url.password, c.password) << c.text;
    EXPECT_STREQ(url.pathname, c.path) << c.text;
    EXPECT_EQ(url.port, c.port) << c.text;
    EXPECT_EQ(url.ip, 0u) << c.text;
    EXPECT_EQ(url.reserved_text[0], '\0');
    EXPECT_EQ(url.reserved_value, 0);
  }
}

TEST(FtpUrlParse, CutsOverlongParts) {
  std::string user(40, 'u'), password(40, 'p'), host(200, 'h'), path(2000, 'd');
  std::string text = "ftp://" + user + ":" + password + "@" + host + "/" + path;
  FtpUrl url;
  EXPECT_EQ(ftp_url_parse(text.c_str(), &url), 0);
  EXPECT_EQ(std::string(url.userid), user.substr(0, 31));
  EXPECT_EQ(std::string(url.password), password.substr(0, 31));
  EXPECT_EQ(std::string(url.hostname), host.substr(0, 127));
  EXPECT_EQ(std::string(url.pathname), ("/" + path).substr(0, 1023));
}

TEST(FtpUrlParse, TraceMasksThePasswordInBothPlaces) {
  struct Case {
    const char *text, *trace;
  } cases[] = {
      {"ftp://joe:s3cret@host:2121/pub",
       "parsed [joe:***@host:2121/pub];\nresult: hostname = [host], pathname = [/pub], "
       "userid = [joe], password = [***], ip = 0, port = 2121\n"},
      {"joe@host\\pub",
       "parsed [joe@host\\pub];\nresult: hostname = [host], pathname = [/pub], "
       "userid = [joe], password = [], ip = 0, port = 21\n"},
      {"joe:@host",
       "parsed [joe:@host];\nresult: hostname = [host], pathname = [], "
       "userid = [joe], password = [], ip = 0, port = 21\n"},
      {"",
       "parsed [];\nresult: hostname = [], pathname = [], userid = [], password = [], "
       "ip = 0, port = 21\n"},
  };
  for (const Case &c : cases) {
    TraceCapture capture;
    FtpUrl url;
    ftp_url_parse(c.text, &url);
    EXPECT_EQ(capture.text(), c.trace);
  }
  TraceCapture capture;
  FtpUrl url;
  std::string long_secret(60, 'S');
  ftp_url_parse(("me:" + long_secret + "@h/x").c_str(), &url);
  EXPECT_EQ(capture.text().find('S'), std::string::npos);
}

FtpUrl record(const char *host, const char *user, const char *password, const char *path,
              int port) {
  FtpUrl url;
  ftp_url_init(&url);
  std::strcpy(url.hostname, host);
  std::strcpy(url.userid, user);
  std::strcpy(url.password, password);
  std::strcpy(url.pathname, path);
  url.port = port;
  return url;
}

TEST(FtpUrlCompose, Locators) {
  struct Case {
    FtpUrl url;
    const char *file;
    int with_password;
    const char *locator;
  } cases[] = {
      {record("host", "joe", "pw", "pub", 21), "a.zip", 1, "ftp://joe:pw@host/pub/a.zip"},
      {record("host", "joe", "pw", "pub", 21), "a.zip", 0, "ftp://joe@host/pub/a.zip"},
      {record("host", "joe", "", "pub", 21), "a.zip", 1, "ftp://joe@host/pub/a.zip"},
      {record("host", "AnOnYmOuS", "me@x", "/pub", 21), "a", 1, "ftp://host/pub/a"},
      {record("host", "FTP", "", "pub/", 21), "a", 0, "ftp://host/pub//a"},
      {record("host", "", "pw", "pub", 21), "a", 1, "ftp://:pw@host/pub/a"},
      {record("host", "", "", "pub", 21), "a", 0, "ftp://@host/pub/a"},
      {record("host", "ftp", "", "", 2121), "", 0, "ftp://host:2121/"},
      {record("host", "ftp", "", "", 21), "", 0, "ftp://host/"},
      {record("host", "ftp", "", "", -1), "", 0, "ftp://host:4294967295/"},
      {record("h", "ftp", "", "my dir", 21), "50%;x.txt", 0, "ftp://h/my%20dir/50%25%3Bx.txt"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(take(ftp_url_compose(&c.url, c.file, c.with_password)), c.locator);
}

TEST(FtpUrlCompose, LongLocatorsComeWhole) {
  FtpUrl url = record("host", "ftp", "", "", 21);
  std::memset(url.pathname, 'p', sizeof url.pathname - 1);
  url.pathname[sizeof url.pathname - 1] = '\0';
  std::string file(20000, ' ');
  std::string locator = take(ftp_url_compose(&url, file.c_str(), 0));
  std::string expected = "ftp://host/" + std::string(1023, 'p') + "/";
  for (size_t i = 0; i < file.size(); ++i) expected += "%20";
  EXPECT_EQ(locator, expected);
}

TEST(UrlEncode, EscapesControlsHighBytesAndSpecials) {
  EXPECT_EQ(take(url_encode("a b%\xE9/Z9")), "a%20b%25%E9/Z9");
  EXPECT_EQ(take(url_encode(";?:@&=+ \"#%<>")), "%3B%3F%3A%40%26%3D%2B%20%22%23%25%3C%3E");
  EXPECT_EQ(take(url_encode("\x01\x1f\x7f\x80\xff")), "%01%1F%7F%80%FF");
  EXPECT_EQ(take(url_encode("-_.~!$'()*,/[]`{|}^\\")), "-_.~!$'()*,/[]`{|}^\\");
  EXPECT_EQ(take(url_encode("")), "");
}

}  // namespace
