// Character sets by name: what iconv makes of one, which the switch accepts,
// and which one the terminal uses according to the environment's locale.
#include <langinfo.h>
#include <locale.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "codepage/charset_internal.h"
#include "codepage/codepage_seam.h"

namespace tw::codepage {

namespace {

int32_t utf32le(const unsigned char *p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 |
                              static_cast<uint32_t>(p[3]) << 24);
}

// Candidates for the list of accepted names: the single-byte sets a C
// library's iconv commonly has. Each is checked when the list is asked for.
constexpr const char *kCandidates[] = {
    "CP437",
    "CP737",
    "CP775",
    "CP850",
    "CP852",
    "CP855",
    "CP856",
    "CP857",
    "CP858",
    "CP860",
    "CP861",
    "CP862",
    "CP863",
    "CP864",
    "CP865",
    "CP866",
    "CP869",
    "CP874",
    "CP922",
    "CP1046",
    "CP1124",
    "CP1125",
    "CP1129",
    "CP1133",
    "CP1161",
    "CP1162",
    "CP1163",
    "CP1250",
    "CP1251",
    "CP1252",
    "CP1253",
    "CP1254",
    "CP1255",
    "CP1256",
    "CP1257",
    "CP1258",
    "ISO-8859-1",
    "ISO-8859-2",
    "ISO-8859-3",
    "ISO-8859-4",
    "ISO-8859-5",
    "ISO-8859-6",
    "ISO-8859-7",
    "ISO-8859-8",
    "ISO-8859-9",
    "ISO-8859-10",
    "ISO-8859-11",
    "ISO-8859-13",
    "ISO-8859-14",
    "ISO-8859-15",
    "ISO-8859-16",
    "KOI8-R",
    "KOI8-U",
    "KOI8-RU",
    "KOI8-T",
    "MACINTOSH",
    "MAC-CENTRALEUROPE",
    "MAC-CYRILLIC",
    "MAC-IS",
    "MAC-SAMI",
    "MAC-UK",
    "MACUKRAINIAN",
    "ARMSCII-8",
    "GEORGIAN-ACADEMY",
    "GEORGIAN-PS",
    "PT154",
    "RK1048",
    "TIS-620",
    "VISCII",
    "TCVN5712-1",
    "HP-ROMAN8",
    "HP-ROMAN9",
    "HP-GREEK8",
    "HP-THAI8",
    "HP-TURKISH8",
    "NEXTSTEP",
};

// The set a locale's name gives after its dot ("de_DE.ISO-8859-1@euro"),
// empty when it names none.
std::string set_in_name(std::string_view locale) {
  const std::size_t dot = locale.find('.');
  if (dot == std::string_view::npos) return {};
  std::string_view set = locale.substr(dot + 1);
  set = set.substr(0, set.find('@'));
  return std::string(set);
}

}  // namespace

std::optional<ByteChars> single_byte_chars(const char *name) {
  const Iconv cd("UTF-32LE", name);
  if (!cd.ok()) return std::nullopt;
  ByteChars chars{};
  for (int i = 0; i < 256; ++i) {
    (void)iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    char in = static_cast<char>(i);
    char *in_p = &in;
    std::size_t in_left = 1;
    unsigned char out[64];
    char *out_p = reinterpret_cast<char *>(out);
    std::size_t out_left = sizeof out;
    if (iconv(cd.get(), &in_p, &in_left, &out_p, &out_left) == static_cast<std::size_t>(-1)) {
      if (errno != EILSEQ) return std::nullopt;  // EINVAL: the byte begins a longer sequence
      chars[static_cast<std::size_t>(i)] = kNone;
      continue;
    }
    // Sets that combine characters hold the last one back until a flush.
    (void)iconv(cd.get(), nullptr, nullptr, &out_p, &out_left);
    const std::size_t produced = (sizeof out - out_left) / 4;
    if (produced == 0) return std::nullopt;  // a shift: the set has states
    chars[static_cast<std::size_t>(i)] = produced == 1 ? utf32le(out) : kNone;
  }
  return chars;
}

bool ascii_printables(const ByteChars &chars) {
  for (int i = 0x20; i < 0x7F; ++i)
    if (chars[static_cast<std::size_t>(i)] != i) return false;
  return true;
}

std::optional<std::string> encode_char(const Iconv &cd, char32_t c) {
  (void)iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
  unsigned char in[4] = {static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8),
                         static_cast<unsigned char>(c >> 16), static_cast<unsigned char>(c >> 24)};
  char *in_p = reinterpret_cast<char *>(in);
  std::size_t in_left = sizeof in;
  char out[16];
  char *out_p = out;
  std::size_t out_left = sizeof out;
  if (iconv(cd.get(), &in_p, &in_left, &out_p, &out_left) == static_cast<std::size_t>(-1))
    return std::nullopt;
  if (iconv(cd.get(), nullptr, nullptr, &out_p, &out_left) == static_cast<std::size_t>(-1))
    return std::nullopt;
  return std::string(out, sizeof out - out_left);
}

bool ascii_compatible_target(const std::string &name) {
  if (name.empty() || name.find('/') != std::string::npos) return false;
  if (is_utf8(name)) return true;
  const Iconv cd(name.c_str(), "UTF-32LE");
  if (!cd.ok()) return false;
  for (char32_t c = 0x20; c < 0x7F; ++c) {
    const std::optional<std::string> bytes = encode_char(cd, c);
    if (!bytes || bytes->size() != 1 || static_cast<unsigned char>((*bytes)[0]) != c) return false;
  }
  return true;
}

std::string normalized(std::string_view name) {
  std::string out;
  for (const char ch : name)
    if (std::isalnum(static_cast<unsigned char>(ch)))
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return out;
}

bool is_utf8(std::string_view name) { return normalized(name) == "UTF8"; }

bool is_pc_page(std::string_view name) {
  std::string n = normalized(name);
  for (const std::string_view prefix : {"CSIBM", "IBM", "CP"})
    if (n.starts_with(prefix)) {
      n.erase(0, prefix.size());
      break;
    }
  for (const std::string_view number :
       {"437", "850", "852", "857", "860", "861", "862", "863", "865", "866", "869"})
    if (n == number) return true;
  return false;
}

std::string terminal_charset() {
  const char *name = nullptr;
  for (const char *variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char *value = std::getenv(variable);
    if (value && *value) {
      name = value;
      break;
    }
  }
  if (!name) return "UTF-8";
  std::string set;
  if (const locale_t loc = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr))) {
    set = nl_langinfo_l(CODESET, loc);
    freelocale(loc);
  }
  // The C library's name of plain ASCII: what C, POSIX and unloadable
  // locales give, which says nothing about the terminal.
  if (set.empty() || normalized(set) == "ANSIX341968") set = set_in_name(name);
  return ascii_compatible_target(set) && !is_utf8(set) ? set : "UTF-8";
}

std::vector<std::string> accepted_names() {
  std::vector<std::string> names;
  for (const char *candidate : kCandidates)
    if (Tables::build(candidate, "UTF-8")) names.emplace_back(candidate);
  return names;
}

}  // namespace tw::codepage
