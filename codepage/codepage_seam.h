// The code page tables as the other folders see them: what a cell byte of
// the program's code page is in the terminal's character set, what a
// character or a terminal byte is in the code page, the UTF-8 reading the
// decoder needs, and the switch that term_set_codepage and term_start set.
// Built once per change through iconv; every lookup is a table index. Links
// only the C library, so the clipboard client can use it without the
// terminal layer. Not installed.
#ifndef TELLWICK_CODEPAGE_SEAM_H
#define TELLWICK_CODEPAGE_SEAM_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tw::codepage {

// No character: an undefined byte, a control, a character a set lacks.
inline constexpr int32_t kNone = -1;

// ---- UTF-8 ----

enum class Utf8Status : uint8_t {
  complete,  // cp and len (1-4) hold the character
  partial,   // every byte given so far may begin a sequence: wait for more
  invalid,   // the first len bytes (at least 1) begin no valid sequence
};

struct Utf8 {
  Utf8Status status;
  char32_t cp;  // complete only
  int len;      // complete: the sequence's bytes; partial: the bytes given; invalid: the bad prefix
};

// Reads the sequence at the start of bytes (empty: partial with len 0).
// Overlong forms, surrogates and values beyond U+10FFFF are invalid, as is a
// continuation byte where a sequence should begin; invalid.len counts the
// lead byte and the continuation bytes that were still possible.
Utf8 utf8_decode(std::span<const unsigned char> bytes);

// The UTF-8 form of cp (at most U+10FFFF, no surrogate) into out; the
// number of bytes written (1-4), 0 for a value that has none.
int utf8_encode(char32_t cp, char out[4]);

// ---- one code page against one terminal ----

// How the terminal's character set reads input.
enum class TerminalKind : uint8_t {
  utf8,         // keys arrive as UTF-8 sequences: utf8_decode, then from_unicode
  single_byte,  // every byte is a character: from_terminal_byte
  other,        // another multi-byte set: input bytes pass as they are
};

// A short byte string held in place: a byte's form in some character set.
struct Bytes {
  std::array<char, 4> data{};
  uint8_t len = 0;
  std::string_view view() const { return {data.data(), len}; }
};

class Tables {
 public:
  // The tables of code page `name` (an iconv name) for a terminal whose set
  // is `terminal` (an iconv name, normally from terminal_charset()). Null
  // when `name` is empty, holds '/', is unknown to iconv, is a multi-byte or
  // stateful set or does not have ASCII at 0x20-0x7E. A terminal set iconv
  // cannot convert to is taken as UTF-8.
  static std::unique_ptr<const Tables> build(std::string_view name, std::string_view terminal);

  // What the caller named, and the terminal set the tables were built for.
  const std::string &name() const { return name_; }
  const std::string &terminal() const { return terminal_; }
  TerminalKind terminal_kind() const { return kind_; }
  // One of the PC pages, whose bytes 1-31 and 127 show the PC screen glyphs.
  bool pc_glyphs() const { return pc_glyphs_; }

  // Output: the bytes a cell holding b sends, in the terminal's set; never
  // empty, never a control byte ("?" for NUL, C0, C1, 127, undefined bytes
  // and characters the terminal lacks; PC pages: their glyph where it can).
  std::string_view out(unsigned char b) const { return out_[b].view(); }
  // out() of each of n cells in turn into `to`, which has room for
  // kMostOut * n bytes; returns the bytes written. Stretches of printable
  // ASCII, which go out as they are, are copied a word at a time.
  static constexpr std::size_t kMostOut = 4;
  std::size_t out_cells(const char *cells, std::size_t n, char *to) const;
  // The character a cell holding b shows (the PC glyph included), kNone
  // where out gives "?" for want of a character.
  int32_t shown(unsigned char b) const { return shown_[b]; }

  // Text (the clipboard): the character b stands for, controls below 0x80
  // included, kNone for undefined bytes and C1; and its UTF-8 form ("?" for
  // kNone).
  int32_t unicode(unsigned char b) const { return unicode_[b]; }
  std::string_view utf8(unsigned char b) const { return utf8_[b].view(); }

  // Input: the code page byte for character c, -1 when the page lacks it
  // (C1 controls included). A byte of the page's own characters wins over a
  // PC glyph of the same character (in CP850 § is 0xF5, not 0x15).
  int from_unicode(char32_t c) const {
    if (c > 0xFFFF) return -1;
    const int16_t page = page_of_[c >> 8];
    return page < 0 ? -1 : pages_[static_cast<std::size_t>(page)][c & 0xFF];
  }
  // Input from a single-byte terminal: its byte b as the code page's byte,
  // -1 when the page lacks b's character (or the terminal has none for b).
  int from_terminal_byte(unsigned char b) const { return from_terminal_[b]; }

  Tables(const Tables &) = delete;
  Tables &operator=(const Tables &) = delete;

 private:
  Tables() = default;
  void add_reverse(char32_t c, unsigned char b);

  std::string name_;
  std::string terminal_;
  TerminalKind kind_ = TerminalKind::utf8;
  bool pc_glyphs_ = false;
  std::array<Bytes, 256> out_{};
  // For out_cells: out_'s four bytes, then its length, in memory order.
  std::array<uint64_t, 256> out_packed_{};
  std::array<int32_t, 256> shown_{};
  std::array<int32_t, 256> unicode_{};
  std::array<Bytes, 256> utf8_{};
  std::array<int16_t, 256> from_terminal_{};
  // from_unicode: the high byte of a BMP character picks a page of 256
  // entries (-1 for none), so a lookup is two indexes.
  std::array<int16_t, 256> page_of_{};
  std::vector<std::array<int16_t, 256>> pages_;
};

// Text through the tables: code page bytes as UTF-8 (each byte's utf8()),
// and UTF-8 as code page bytes ('?' for a character the page lacks and for
// each byte that is not valid UTF-8).
std::string to_utf8(const Tables &tables, std::string_view text);
std::string from_utf8(const Tables &tables, std::string_view text);

// ---- character sets by name ----

// The terminal's character set, from the locale that the environment names
// (LC_ALL, LC_CTYPE, LANG: the first that is set and not empty), read with
// newlocale and nl_langinfo_l so the program's own locale is untouched.
// "UTF-8" when none is named, for C and POSIX, and for a locale that cannot
// be loaded, unless the locale's name says its set (".ISO-8859-1") and iconv
// knows it: a plain-ASCII answer says nothing about the terminal. UTF-8 is
// always given as "UTF-8".
std::string terminal_charset();

// The names that Tables::build accepts, from a list of the single-byte sets
// iconv may have, each checked against this machine's iconv.
std::vector<std::string> accepted_names();

// ---- the switch ----

// The tables in force, null while the switch is off (the start value). Valid
// until the next change below.
const Tables *active();
// Grows by one with every change of what active() gives (on, off, another
// page, another terminal set), never goes back: a refresh that saw another
// value must redraw in full, the terminal now shows other bytes.
uint64_t generation();

// The program's call: name null turns the switch off, an accepted name
// turns it on for the locale's terminal set (read now); both return 0 and
// make the environment no longer count. A refused name returns -1 and
// changes nothing (errno is the caller's to set).
int switch_to(const char *name);
// The session's start: unless the program has called switch_to, takes
// TELLWICK_CODEPAGE (unset, empty or refused: off); when on, reads the
// locale again and rebuilds for a terminal set that changed.
void at_start();
// Off, the environment counting again (for tests). generation() still grows.
void reset();

}  // namespace tw::codepage

#endif
