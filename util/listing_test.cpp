#include "util/listing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string described(const char *text, const char *name, uint32_t size) {
  char *d = listing_description(text, name, size);
  std::string s = d ? d : "(null)";
  std::free(d);
  return s;
}

TEST(ListingDescription, StripsLeadingFields) {
  struct Case {
    const char *text, *name;
    uint32_t size;
    const char *description;
  } cases[] = {
      {"tool.zip   12345  Mar 14 1998   A handy tool  \r\n", "tool.zip", 12345, "A handy tool"},
      {"TOOL.ZIP - The tool\n", "tool.zip", 0, "The tool"},
      {"tool.zip\t= Spelled out\n", "tool.zip", 7, "Spelled out"},
      {"sub/ DIR 1999/12/31 Sub directory\n", "sub", 0, "Sub directory"},
      {"sub\\ DIR 991231 Six digits\n", "sub", 0, "Six digits"},
      {"a.txt 100 Jan  5 09:30 Morning file\n", "a.txt", 100, "Morning file"},
      {"a.txt Feb 05 2001 12:00 Both\n", "a.txt", 1, "12:00 Both"},
      {"a.txt Mar 05 1899 Not a year\n", "a.txt", 1, "1899 Not a year"},
      {"a.txt Apr x Odd day\n", "a.txt", 1, "x Odd day"},
      {"a.txt mar 05 1999 Lower month\n", "a.txt", 1, "mar 05 1999 Lower month"},
      {"a.txt MAR 05 Capital month\n", "a.txt", 1, "MAR 05 Capital month"},
      {"a.txt The 42 bytes, 42 of them\n", "a.txt", 42, "bytes, 42 of them"},
      {"a.txt 2024 is 12 no\n", "a.txt", 12, "no"},
      {"a.txt 12345 Mar 12345\n", "a.txt", 12345, "12345"},  // a month, no day
      {"a.txt Jan\n", "a.txt", 1, "Jan"},                    // a month name needs its blank
      {"a.txt -not a mark\n", "a.txt", 9, "-not a mark"},
      {"a.txt 123456 1234/12/12 x\n", "a.txt", 9, "1234/12/12 x"},
  };
  for (const Case &c : cases) EXPECT_EQ(described(c.text, c.name, c.size), c.description) << c.text;
}

TEST(ListingDescription, FindsOnlyWholeNamesAtLineStarts) {
  const char *listing =
      "readme.txt.bak 10 Backup\n"
      "see readme.txt for more\n"
      "readme.txt/x Not a directory mark\n"
      "readme.txt\r"
      "readme.txt 10 The real one\r\n"
      "readme.txt 10 A second line\n";
  EXPECT_EQ(described(listing, "README.TXT", 10), "The real one");
  EXPECT_EQ(described(listing, "readme", 10), "(null)");
  EXPECT_EQ(described("see readme.txt here\n", "readme.txt", 0), "(null)");
  EXPECT_EQ(described("x readme.txt here", "readme.txt", 0), "(null)");
  EXPECT_EQ(described("readme.txt", "readme.txt", 0), "(null)");  // ends at the name
  EXPECT_EQ(described("last.txt Ends without a line end", "last.txt", 0),
            "Ends without a line end");
}

TEST(ListingDescription, NullWithoutADescription) {
  const char *cases[] = {
      "a.txt Jan \n",  // the line ends right after the month
      "a.txt 5 DIR Jan 05 1999  \n",
      "a.txt   \t \n",
      "a.txt - \n",
      "a.txt 990101 \r\nb.txt Other",
  };
  for (const char *text : cases) EXPECT_EQ(described(text, "a.txt", 5), "(null)") << text;
  EXPECT_EQ(described("a.txt x\n", "", 0), "(null)");  // an empty name matches nothing
  EXPECT_EQ(described("", "a.txt", 0), "(null)");
}

}  // namespace
