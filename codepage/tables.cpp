// The tables of one code page against one terminal set, built through iconv
// once per change: one conversion per byte and per character, never per cell
// or per key.
#include <iconv.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <optional>

#include "codepage/charset_internal.h"
#include "codepage/codepage_seam.h"

namespace tw::codepage {

namespace {

// What the PC screen shows for the bytes 1-31 (index 1-31) and 127 (index
// 0); iconv gives these bytes as the controls they are in text.
// clang-format off
constexpr char32_t kPcGlyphs[32] = {
    0x2302, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
// clang-format on

int32_t pc_glyph(unsigned char b) {
  if (b == 0x7F) return static_cast<int32_t>(kPcGlyphs[0]);
  if (b >= 1 && b < 0x20) return static_cast<int32_t>(kPcGlyphs[b]);
  return kNone;
}

bool is_control(int32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F); }

// The combining marks and the invisible format characters of the
// single-byte sets: a terminal puts them on the cell before or nowhere, so a
// cell holding one would pull the rest of its row a column to the left.
// clang-format off
constexpr char32_t kNoColumn[][2] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
    {0x06D6, 0x06DC}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0E31, 0x0E31},
    {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x0EB1, 0x0EB1}, {0x0EB4, 0x0EBC}, {0x0EC8, 0x0ECD},
    {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064}, {0xFEFF, 0xFEFF},
};
// clang-format on

bool one_column(int32_t c) {
  for (const auto &range : kNoColumn)
    if (static_cast<char32_t>(c) >= range[0] && static_cast<char32_t>(c) <= range[1]) return false;
  return true;
}

Bytes one_byte(char b) {
  Bytes out;
  out.data[0] = b;
  out.len = 1;
  return out;
}

// The terminal's bytes for characters, through iconv unless it is UTF-8.
class Encoder {
 public:
  Encoder(const std::string &terminal, bool utf8) : utf8_(utf8) {
    if (!utf8_) cd_ = Iconv(terminal.c_str(), "UTF-32LE");
  }
  // The character's bytes, len 0 where the set lacks it or its form would
  // hold a control byte (a shift sequence, for one).
  Bytes encode(int32_t c) {
    Bytes out;
    if (c < 0) return out;
    if (utf8_) {
      out.len = static_cast<uint8_t>(utf8_encode(static_cast<char32_t>(c), out.data.data()));
      return out;
    }
    const std::optional<std::string> bytes = encode_char(cd_, static_cast<char32_t>(c));
    if (!bytes || bytes->empty() || bytes->size() > out.data.size()) return out;
    for (const char b : *bytes)
      if (static_cast<unsigned char>(b) < 0x20 || b == 0x7F) return out;
    for (std::size_t i = 0; i < bytes->size(); ++i) out.data[i] = (*bytes)[i];
    out.len = static_cast<uint8_t>(bytes->size());
    return out;
  }

 private:
  bool utf8_;
  Iconv cd_;
};

}  // namespace

void Tables::add_reverse(char32_t c, unsigned char b) {
  if (c > 0xFFFF) return;
  int16_t &page = page_of_[c >> 8];
  if (page < 0) {
    page = static_cast<int16_t>(pages_.size());
    pages_.emplace_back();
    pages_.back().fill(-1);
  }
  int16_t &entry = pages_[static_cast<std::size_t>(page)][c & 0xFF];
  if (entry < 0) entry = b;
}

std::unique_ptr<const Tables> Tables::build(std::string_view name, std::string_view terminal) {
  if (name.empty() || name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
    return nullptr;
  const std::string page_name(name);
  const std::optional<ByteChars> chars = single_byte_chars(page_name.c_str());
  if (!chars || !ascii_printables(*chars)) return nullptr;

  std::unique_ptr<Tables> t(new Tables());
  t->name_ = page_name;
  t->pc_glyphs_ = is_pc_page(page_name);
  t->terminal_ = std::string(terminal);
  if (!ascii_compatible_target(t->terminal_)) t->terminal_ = "UTF-8";
  std::optional<ByteChars> terminal_chars;
  if (is_utf8(t->terminal_)) {
    t->kind_ = TerminalKind::utf8;
  } else if ((terminal_chars = single_byte_chars(t->terminal_.c_str()))) {
    t->kind_ = TerminalKind::single_byte;
  } else {
    t->kind_ = TerminalKind::other;
  }

  t->page_of_.fill(-1);
  Encoder encoder(t->terminal_, t->kind_ == TerminalKind::utf8);
  for (int i = 0; i < 256; ++i) {
    const auto b = static_cast<unsigned char>(i);
    const int32_t c = (*chars)[b];
    t->unicode_[b] = c >= 0x80 && c <= 0x9F ? kNone : c;
    Bytes text;
    if (t->unicode_[b] >= 0)
      text.len = static_cast<uint8_t>(
          utf8_encode(static_cast<char32_t>(t->unicode_[b]), text.data.data()));
    t->utf8_[b] = text.len ? text : one_byte('?');

    if (b < 0x20 || b == 0x7F)
      t->shown_[b] = t->pc_glyphs_ ? pc_glyph(b) : kNone;
    else
      t->shown_[b] = is_control(c) || !one_column(c) ? kNone : c;
    Bytes shown = encoder.encode(t->shown_[b]);
    if (!shown.len) t->shown_[b] = kNone;
    t->out_[b] = shown.len ? shown : one_byte('?');
    char packed[8] = {};
    std::memcpy(packed, t->out_[b].data.data(), kMostOut);
    packed[kMostOut] = static_cast<char>(t->out_[b].len);
    std::memcpy(&t->out_packed_[b], packed, sizeof packed);
  }
  // The page's own characters first: where a PC glyph repeats one of them,
  // typing it gives the page's own byte. Where two bytes share a character
  // the lower one answers.
  for (std::size_t i = 0; i < 256; ++i)
    if (t->unicode_[i] >= 0)
      t->add_reverse(static_cast<char32_t>(t->unicode_[i]), static_cast<unsigned char>(i));
  // The glyphs count whatever the terminal can show: text on the clipboard
  // reaches the page through them as well.
  if (t->pc_glyphs_)
    for (unsigned char b = 1; b < 0x80; ++b)
      if (const int32_t glyph = pc_glyph(b); glyph >= 0)
        t->add_reverse(static_cast<char32_t>(glyph), b);

  for (std::size_t i = 0; i < 256; ++i) {
    const int32_t c = terminal_chars ? (*terminal_chars)[i] : kNone;
    if (i < 0x80)
      t->from_terminal_[i] = static_cast<int16_t>(i);
    else
      t->from_terminal_[i] = static_cast<int16_t>(
          c < 0 || is_control(c) ? -1 : t->from_unicode(static_cast<char32_t>(c)));
  }
  return t;
}

namespace {

constexpr uint64_t kOnes = 0x0101010101010101;
constexpr uint64_t kHighs = kOnes * 0x80;

// The high bit of each byte of w outside 0x20-0x7E. On the low seven bits
// the sums carry into the high bit alone, never into the next byte.
uint64_t special_bytes(uint64_t w) {
  const uint64_t low = w & ~kHighs;
  const uint64_t printable = (low + kOnes * 0x60) & kHighs;  // low >= 0x20
  const uint64_t del = (low + kOnes) & kHighs;               // low == 0x7F
  return (w & kHighs) | (~printable & kHighs) | del;
}

// Where out_packed_ keeps the length: the fifth byte in memory.
constexpr int kLenShift = std::endian::native == std::endian::little ? 32 : 24;

}  // namespace

std::size_t Tables::out_cells(const char *cells, std::size_t n, char *to) const {
  char *p = to;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, cells + i, 8);
    if (special_bytes(w) == 0) {
      std::memcpy(p, &w, 8);
      p += 8;
      continue;
    }
    // Each byte through the table, whatever it is: no branch to guess. The
    // forms are all read before the first is written, which the compiler
    // could not otherwise tell from the output.
    uint64_t forms[8];
    for (unsigned k = 0; k < 8; ++k) {
      const unsigned shift = std::endian::native == std::endian::little ? 8 * k : 56 - 8 * k;
      forms[k] = out_packed_[static_cast<unsigned>(w >> shift) & 0xFF];
    }
    for (const uint64_t form : forms) {
      std::memcpy(p, &form, kMostOut);
      p += (form >> kLenShift) & 0xFF;
    }
  }
  for (; i < n; ++i) {
    const uint64_t form = out_packed_[static_cast<unsigned char>(cells[i])];
    std::memcpy(p, &form, kMostOut);
    p += (form >> kLenShift) & 0xFF;
  }
  return static_cast<std::size_t>(p - to);
}

std::string to_utf8(const Tables &tables, std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char b : text) out += tables.utf8(static_cast<unsigned char>(b));
  return out;
}

std::string from_utf8(const Tables &tables, std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
  std::size_t i = 0;
  while (i < text.size()) {
    const Utf8 u = utf8_decode({bytes + i, text.size() - i});
    if (u.status != Utf8Status::complete) {
      // A cut sequence at the end is as invalid as a broken one.
      out.append(static_cast<std::size_t>(u.len), '?');
      i += static_cast<std::size_t>(u.len);
      continue;
    }
    const int b = tables.from_unicode(u.cp);
    out += b < 0 ? '?' : static_cast<char>(b);
    i += static_cast<std::size_t>(u.len);
  }
  return out;
}

}  // namespace tw::codepage
