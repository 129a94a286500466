#include <gtest/gtest.h>

#include <random>
#include <string>

#include "codepage/codepage_seam.h"

namespace {

using tw::codepage::kNone;
using tw::codepage::Tables;

std::unique_ptr<const Tables> utf8_tables(const char *name) {
  auto t = Tables::build(name, "UTF-8");
  if (!t) ADD_FAILURE() << name << " refused";
  return t;
}

std::string utf8_of(char32_t cp) {
  char out[4];
  return {out, static_cast<std::size_t>(tw::codepage::utf8_encode(cp, out))};
}

// Values a wrong or shifted table would miss; kNone: the cell shows "?".
struct Fixed {
  const char *page;
  unsigned char byte;
  int32_t shown;
};

const Fixed kFixed[] = {
    {"CP437", 0xC9, 0x2554},     {"CP437", 0x82, 0x00E9},     {"CP437", 0x01, 0x263A},
    {"CP437", 0x7F, 0x2302},     {"CP437", 0xB0, 0x2591},     {"CP437", 0x03, 0x2665},
    {"CP437", 0x15, 0x00A7},     {"CP437", 0x1F, 0x25BC},     {"CP437", 0xFF, 0x00A0},
    {"CP437", 0x00, kNone},      {"CP437", 'A', 'A'},         {"CP850", 0x15, 0x00A7},
    {"CP850", 0xF5, 0x00A7},     {"CP866", 0x80, 0x0410},     {"CP866", 0x0E, 0x266B},
    {"CP1252", 0x80, 0x20AC},    {"CP1252", 0x81, kNone},     {"CP1252", 0x8D, kNone},
    {"CP1252", 0x9D, kNone},     {"CP1252", 0x01, kNone},     {"CP1252", 0x7F, kNone},
    {"KOI8-R", 0xC1, 0x0430},    {"KOI8-R", 0x80, 0x2500},    {"ISO-8859-15", 0xA4, 0x20AC},
    {"ISO-8859-1", 0x85, kNone}, {"ISO-8859-1", 0x9B, kNone}, {"ISO-8859-1", 0xE9, 0x00E9},
};

TEST(Tables, FixedValuesOnAUtf8Terminal) {
  for (const Fixed &f : kFixed) {
    SCOPED_TRACE(std::string(f.page) + " byte " + std::to_string(f.byte));
    const auto t = utf8_tables(f.page);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->shown(f.byte), f.shown);
    EXPECT_EQ(t->out(f.byte), f.shown == kNone ? "?" : utf8_of(static_cast<char32_t>(f.shown)));
  }
}

// Combining marks and invisible format characters take no column of their
// own, so a cell cannot show them: on the terminal they would pull the rest
// of the row a column to the left. The soft hyphen and a letter beside them
// still show.
TEST(Tables, CharactersWithoutAColumnOfTheirOwnGoOutAsQuestionMarks) {
  const Fixed cases[] = {
      {"CP1258", 0xCC, kNone},  {"CP1258", 0xC3, 0x0102},    {"CP1255", 0xC0, kNone},
      {"TIS-620", 0xE8, kNone}, {"TIS-620", 0xA1, 0x0E01},   {"ISO-8859-8", 0xFD, kNone},
      {"CP1256", 0x9E, kNone},  {"ISO-8859-6", 0xEB, kNone}, {"ISO-8859-1", 0xAD, 0x00AD},
  };
  for (const Fixed &f : cases) {
    SCOPED_TRACE(std::string(f.page) + " byte " + std::to_string(f.byte));
    const auto t = utf8_tables(f.page);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->shown(f.byte), f.shown);
    EXPECT_EQ(t->out(f.byte), f.shown == kNone ? "?" : utf8_of(static_cast<char32_t>(f.shown)));
    EXPECT_NE(t->unicode(f.byte), kNone);  // the text keeps it
  }
}

TEST(Tables, PcGlyphsOnlyOnThePcPages) {
  for (const char *name : {"CP437", "cp437", "IBM437", "437", "CP850", "CP852", "CP857", "CP860",
                           "CP861", "CP862", "CP863", "CP865", "CP866", "CP869"}) {
    const auto t = utf8_tables(name);
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->pc_glyphs()) << name;
    EXPECT_EQ(t->out(0x01), "\xe2\x98\xba") << name;
    EXPECT_EQ(t->out(0x7F), "\xe2\x8c\x82") << name;
  }
  for (const char *name : {"CP1252", "ISO-8859-1", "KOI8-R", "CP737", "CP858"}) {
    const auto t = utf8_tables(name);
    ASSERT_TRUE(t);
    EXPECT_FALSE(t->pc_glyphs()) << name;
    for (int b = 0; b < 0x20; ++b) EXPECT_EQ(t->out(static_cast<unsigned char>(b)), "?") << name;
    EXPECT_EQ(t->out(0x7F), "?") << name;
  }
}

// No cell byte of any accepted page reaches a UTF-8 terminal as a control:
// every form is one whole printable character, ASCII only for 0x20-0x7E.
TEST(Tables, NoControlEverGoesOut) {
  for (const std::string &name : tw::codepage::accepted_names()) {
    const auto t = utf8_tables(name.c_str());
    ASSERT_TRUE(t);
    for (int i = 0; i < 256; ++i) {
      const auto b = static_cast<unsigned char>(i);
      const std::string_view out = t->out(b);
      const auto *p = reinterpret_cast<const unsigned char *>(out.data());
      const tw::codepage::Utf8 u = tw::codepage::utf8_decode({p, out.size()});
      ASSERT_EQ(u.status, tw::codepage::Utf8Status::complete) << name << " " << i;
      ASSERT_EQ(static_cast<std::size_t>(u.len), out.size()) << name << " " << i;
      ASSERT_FALSE(u.cp < 0x20 || u.cp == 0x7F || (u.cp >= 0x80 && u.cp <= 0x9F))
          << name << " " << i;
      if (i >= 0x20 && i < 0x7F) {
        ASSERT_EQ(out, std::string(1, static_cast<char>(b)));
      }
      if (out == "?" && b != '?') {
        ASSERT_EQ(t->shown(b), kNone);
      }
    }
  }
}

// Byte to character and back for every defined byte of every accepted page;
// a PC glyph that repeats one of the page's own characters comes back as the
// page's byte.
TEST(Tables, EveryDefinedByteRoundTrips) {
  const std::vector<std::string> names = tw::codepage::accepted_names();
  ASSERT_GE(names.size(), 40u);
  for (const std::string &name : names) {
    const auto t = utf8_tables(name.c_str());
    ASSERT_TRUE(t);
    for (int i = 0; i < 256; ++i) {
      const auto b = static_cast<unsigned char>(i);
      for (const int32_t c : {t->shown(b), t->unicode(b)}) {
        if (c == kNone) continue;
        const int back = t->from_unicode(static_cast<char32_t>(c));
        if (back == i) continue;
        // Another byte may answer only with the same character: the page's
        // own byte for a glyph, the lower one of two that share a character.
        ASSERT_GE(back, 0) << name << " byte " << i;
        const auto other = static_cast<unsigned char>(back);
        const bool glyph = t->pc_glyphs() && (i < 0x20 || i == 0x7F);
        EXPECT_TRUE(glyph ? back >= 0x80 && t->unicode(other) == c
                          : back < i && (t->unicode(other) == c || t->shown(other) == c))
            << name << " byte " << i << " U+" << std::hex << c << " comes back as " << back;
      }
    }
  }
}

TEST(Tables, InputLookups) {
  const auto cp437 = utf8_tables("CP437");
  const auto cp850 = utf8_tables("CP850");
  const auto cp1252 = utf8_tables("CP1252");
  ASSERT_TRUE(cp437 && cp850 && cp1252);
  EXPECT_EQ(cp437->from_unicode(0xE9), 130);
  EXPECT_EQ(cp1252->from_unicode(0xE9), 233);
  EXPECT_EQ(cp437->from_unicode(0x20AC), -1);
  EXPECT_EQ(cp1252->from_unicode(0x20AC), 0x80);
  EXPECT_EQ(cp437->from_unicode(0xA7), 0x15);  // only the glyph has §
  EXPECT_EQ(cp850->from_unicode(0xA7), 0xF5);  // the page's own § wins
  EXPECT_EQ(cp850->from_unicode(0xB6), 0xF4);
  EXPECT_EQ(cp437->from_unicode(0x263A), 0x01);
  EXPECT_EQ(cp437->from_unicode('x'), 'x');
  EXPECT_EQ(cp437->from_unicode(0x85), -1);  // C1 is no character
  EXPECT_EQ(cp437->from_unicode(0x1F600), -1);
  EXPECT_EQ(cp437->from_unicode(0x10FFFF), -1);
  EXPECT_EQ(cp437->terminal_kind(), tw::codepage::TerminalKind::utf8);
}

struct Build {
  const char *name;
  bool accepted;
};

const Build kBuilds[] = {
    {"CP437", true},        {"cp437", true},      {"IBM850", true},
    {"CP1252", true},       {"ISO-8859-1", true}, {"iso88591", true},
    {"ISO-8859-15", true},  {"KOI8-R", true},     {"CP866", true},
    {"UTF-8", false},       {"utf8", false},      {"SHIFT_JIS", false},
    {"UTF-16", false},      {"UTF-7", false},     {"ISO-2022-JP", false},
    {"EUC-JP", false},      {"CP864", false},     {"IBM037", false},
    {"NO-SUCH-SET", false}, {"", false},          {"CP437//TRANSLIT", false},
};

TEST(Tables, WhichNamesBuild) {
  for (const Build &b : kBuilds)
    EXPECT_EQ(Tables::build(b.name, "UTF-8") != nullptr, b.accepted) << b.name;
  // The empty name would be iconv's word for the locale's own set.
  EXPECT_EQ(Tables::build(std::string_view("CP437\0x", 7), "UTF-8"), nullptr);
}

TEST(Tables, AcceptedNamesBuildAndLeaveTheRefusedOut) {
  const std::vector<std::string> names = tw::codepage::accepted_names();
  for (const char *want : {"CP437", "CP850", "CP1252", "ISO-8859-1", "KOI8-R"})
    EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;
  EXPECT_EQ(std::find(names.begin(), names.end(), "CP864"), names.end());
}

// A terminal in a single-byte set gets the page's characters in its own
// bytes, "?" for what it lacks, and its bytes come back as the page's.
TEST(Tables, SingleByteTerminal) {
  const auto t = Tables::build("CP437", "ISO-8859-1");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->terminal_kind(), tw::codepage::TerminalKind::single_byte);
  EXPECT_EQ(t->out(0x82), "\xe9");
  EXPECT_EQ(t->out(0xC9), "?");  // no box characters in ISO-8859-1
  EXPECT_EQ(t->shown(0xC9), kNone);
  EXPECT_EQ(t->out(0x15), "\xa7");  // the glyph § is there
  EXPECT_EQ(t->out(0x01), "?");
  EXPECT_EQ(t->out('A'), "A");
  EXPECT_EQ(t->from_terminal_byte(0xE9), 130);
  EXPECT_EQ(t->from_terminal_byte(0xA4), -1);  // ¤ is not in CP437
  EXPECT_EQ(t->from_terminal_byte(0x85), -1);  // a C1 control
  EXPECT_EQ(t->from_terminal_byte(0x1B), 0x1B);
  // The clipboard's form does not depend on the terminal.
  EXPECT_EQ(t->utf8(0xC9), "\xe2\x95\x94");

  const auto cyrillic = Tables::build("CP1251", "KOI8-R");
  ASSERT_TRUE(cyrillic);
  EXPECT_EQ(cyrillic->out(0xE0), "\xc1");  // а
  EXPECT_EQ(cyrillic->from_terminal_byte(0xC1), 0xE0);

  // The same set on both sides: bytes unchanged, but never a control.
  const auto same = Tables::build("ISO-8859-1", "ISO-8859-1");
  ASSERT_TRUE(same);
  for (int i = 0xA0; i < 256; ++i) {
    const auto b = static_cast<unsigned char>(i);
    EXPECT_EQ(same->out(b), std::string(1, static_cast<char>(b)));
    EXPECT_EQ(same->from_terminal_byte(b), i);
  }
  for (int i = 0x80; i < 0xA0; ++i) EXPECT_EQ(same->out(static_cast<unsigned char>(i)), "?");
  for (int i = 1; i < 0x20; ++i) EXPECT_EQ(same->out(static_cast<unsigned char>(i)), "?");
}

TEST(Tables, TerminalSetsThatCannotBeTrustedCountAsUtf8) {
  for (const char *terminal : {"NO-SUCH-SET", "UTF-16", "", "EBCDIC-US"}) {
    const auto t = Tables::build("CP437", terminal);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->terminal(), "UTF-8") << terminal;
    EXPECT_EQ(t->out(0xC9), "\xe2\x95\x94") << terminal;
  }
  const auto euc = Tables::build("CP1252", "EUC-JP");
  ASSERT_TRUE(euc);
  EXPECT_EQ(euc->terminal_kind(), tw::codepage::TerminalKind::other);
  EXPECT_EQ(euc->out('A'), "A");
}

TEST(Tables, TextThroughUtf8) {
  const auto t = utf8_tables("CP437");
  ASSERT_TRUE(t);
  EXPECT_EQ(tw::codepage::to_utf8(*t, "Caf\x82\n\t\xc9\xcd\xbb"),
            "Caf\xc3\xa9\n\t\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97");
  // Text keeps its controls: a newline is no ◙ on the clipboard.
  EXPECT_EQ(t->utf8('\n'), "\n");
  EXPECT_EQ(tw::codepage::from_utf8(*t, "Caf\xc3\xa9\n\xe2\x95\x94"), "Caf\x82\n\xc9");
  // A character the page lacks, a stray byte, a broken and a cut sequence.
  EXPECT_EQ(tw::codepage::from_utf8(*t, "\xe2\x82\xac|\xff|\xc3(|\xe2\x82"), "?|?|?(|??");
  const auto cp1252 = utf8_tables("CP1252");
  ASSERT_TRUE(cp1252);
  EXPECT_EQ(tw::codepage::to_utf8(*cp1252, "\x80\x81"), "\xe2\x82\xac?");
  std::string every;
  for (int i = 32; i < 256; ++i) every += static_cast<char>(i);
  EXPECT_EQ(tw::codepage::from_utf8(*t, tw::codepage::to_utf8(*t, every)), every);
}

// The cells of a run at once give each byte's out() in turn, whatever the
// mix of plain text and other bytes and wherever a word boundary falls.
TEST(Tables, CellsAtOnceAsEachByteAlone) {
  std::mt19937 rng(5);
  for (const char *name : {"CP437", "CP1252", "KOI8-R", "ISO-8859-1"}) {
    const auto t = utf8_tables(name);
    ASSERT_TRUE(t);
    for (int round = 0; round < 200; ++round) {
      std::string cells(rng() % 70, '\0');
      const bool plain = round % 3 == 0;  // mostly ASCII, now and then another byte
      for (char &c : cells)
        c = static_cast<char>(plain && rng() % 10 != 0 ? 0x20 + rng() % 0x5F : rng() % 256);
      std::string want;
      for (const char c : cells) want += t->out(static_cast<unsigned char>(c));
      std::string got(cells.size() * Tables::kMostOut, '\0');
      got.resize(t->out_cells(cells.data(), cells.size(), got.data()));
      ASSERT_EQ(got, want) << name;
    }
  }
}

}  // namespace
