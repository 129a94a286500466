/*
 * Checks the UTF-8 decoder against a fixed table of byte strings, then the encoder and decoder
 * against each other over the whole code point range. The table pins what the round trip cannot
 * reach: broken, overlong and cut input, and the length reported for each. The round trip takes
 * the encoder's bytes and length straight into the decoder, so a mistake in either one shows
 * unless both make it alike.
 */
#include <gtest/gtest.h>

#include <string>

#include "codepage/codepage_seam.h"

namespace {

using tw::codepage::Utf8Status;

struct DecodeCase {
  // Built from a plain literal, which ends at the first NUL, so a case with a zero byte would be
  // cut short there.
  std::string bytes;
  Utf8Status status;
  char32_t cp;  // complete only
  // For a complete sequence its own length, for a partial one the bytes present, for an invalid
  // one the bytes before the break, but at least 1. E2 82 followed by "(" gives 2, leaving the "("
  // to be decoded by itself.
  int len;
};

const DecodeCase kDecodeCases[] = {
    {"a", Utf8Status::complete, 'a', 1},
    {"\xc3\xa9", Utf8Status::complete, 0xE9, 2},
    {"\xc3\xa9x", Utf8Status::complete, 0xE9, 2},  // only the first sequence
    {"\xe2\x82\xac", Utf8Status::complete, 0x20AC, 3},
    {"\xf0\x9f\x98\x80", Utf8Status::complete, 0x1F600, 4},
    {"\xf4\x8f\xbf\xbf", Utf8Status::complete, 0x10FFFF, 4},
    {"\xef\xbf\xbd", Utf8Status::complete, 0xFFFD, 3},
    {"\xed\x9f\xbf", Utf8Status::complete, 0xD7FF, 3},
    {"", Utf8Status::partial, 0, 0},
    {"\xc3", Utf8Status::partial, 0, 1},
    {"\xe2\x82", Utf8Status::partial, 0, 2},
    {"\xf0\x9f\x98", Utf8Status::partial, 0, 3},
    // Cut: the break counts with the bytes before it.
    {"\xc3(", Utf8Status::invalid, 0, 1},
    {"\xe2\x82(", Utf8Status::invalid, 0, 2},
    {"\xf0\x9f\x98\x1b", Utf8Status::invalid, 0, 3},
    // Overlong forms.
    {"\xc0\x80", Utf8Status::invalid, 0, 1},
    {"\xc1\xbf", Utf8Status::invalid, 0, 1},
    {"\xe0\x9f\xbf", Utf8Status::invalid, 0, 1},
    {"\xf0\x8f\xbf\xbf", Utf8Status::invalid, 0, 1},
    // Surrogates and beyond U+10FFFF.
    {"\xed\xa0\x80", Utf8Status::invalid, 0, 1},
    {"\xed\xbf\xbf", Utf8Status::invalid, 0, 1},
    {"\xf4\x90\x80\x80", Utf8Status::invalid, 0, 1},
    {"\xf5\x80\x80\x80", Utf8Status::invalid, 0, 1},
    {"\xff", Utf8Status::invalid, 0, 1},
    // A continuation byte cannot begin a sequence.
    {"\x80", Utf8Status::invalid, 0, 1},
    {"\xbf\xbf", Utf8Status::invalid, 0, 1},
};

TEST(Utf8, DecodeTable) {
  for (const DecodeCase &c : kDecodeCases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    const auto *p = reinterpret_cast<const unsigned char *>(c.bytes.data());
    const tw::codepage::Utf8 u = tw::codepage::utf8_decode({p, c.bytes.size()});
    EXPECT_EQ(u.status, c.status);
    EXPECT_EQ(u.len, c.len);
    if (c.status == Utf8Status::complete) {
      EXPECT_EQ(static_cast<uint32_t>(u.cp), static_cast<uint32_t>(c.cp));
    }
  }
}

// Every scalar value goes out and comes back whole; every prefix of its
// form waits for more.
TEST(Utf8, EveryScalarValueRoundTrips) {
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    char out[4];
    const int n = tw::codepage::utf8_encode(cp, out);
    // Surrogates have no UTF-8 form: the encoder returns 0 and leaves out unwritten, so there is
    // nothing to decode.
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      ASSERT_EQ(n, 0) << std::hex << static_cast<uint32_t>(cp);
      continue;
    }
    ASSERT_EQ(n, cp < 0x80      ? 1
                 : cp < 0x800   ? 2
                 : cp < 0x10000 ? 3
                                : 4)
        << std::hex << static_cast<uint32_t>(cp);
    const auto *p = reinterpret_cast<const unsigned char *>(out);
    const tw::codepage::Utf8 u = tw::codepage::utf8_decode({p, static_cast<std::size_t>(n)});
    ASSERT_EQ(u.status, Utf8Status::complete) << std::hex << static_cast<uint32_t>(cp);
    ASSERT_EQ(static_cast<uint32_t>(u.cp), static_cast<uint32_t>(cp));
    ASSERT_EQ(u.len, n);
    // One-byte forms have no shorter prefix and skip this loop; U+20AC is tried as E2 and as E2
    // 82.
    for (int k = 1; k < n; ++k)
      ASSERT_EQ(tw::codepage::utf8_decode({p, static_cast<std::size_t>(k)}).status,
                Utf8Status::partial);
  }
  char out[4];
  // The first value past the range, which the loop above stops short of.
  EXPECT_EQ(tw::codepage::utf8_encode(0x110000, out), 0);
}

}  // namespace
