/*
 * Checks the date functions against tables of texts and against the running clock. The parse tests
 * start from marked_record, so a field that still holds its mark was not touched by the call.
 * Expectations that depend on today are computed with the tests' own local_now, and the clock
 * tests take a reading before and after the call, because time moves on between them.
 */
#include "util/dates.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <cstdio>
#include <string>

namespace {

struct tm local_now() {
  time_t clock = time(nullptr);
  struct tm now {};
  localtime_r(&clock, &now);
  return now;
}

// A record whose every field holds a value no parse would produce, so the
// tests see which fields a call set and which it left alone.
struct tm marked_record() {
  // The zeroed start also covers fields of struct tm that are not named here.
  struct tm record {};
  record.tm_sec = 51;
  record.tm_min = 52;
  record.tm_hour = 53;
  record.tm_mday = 54;
  record.tm_mon = 55;
  record.tm_year = 56;
  record.tm_wday = 57;
  record.tm_yday = 58;
  record.tm_isdst = 59;
  return record;
}

// Besides mixed case, the rows cover text after the third byte, which is ignored, and texts that
// fall back to 0: too short, unknown, with a leading blank, or null.
TEST(DateMonth, FirstThreeBytesIgnoringCase) {
  struct Case {
    const char *name;
    int month;
  } cases[] = {
      {"sep", 8},     {"SEPTEMBER", 8}, {"sEpt", 8},  {"jan", 0}, {"Feb", 1},
      {"DEC 12", 11}, {"jun", 5},       {"jul", 6},   {"se", 0},  {"", 0},
      {"xyz", 0},     {" sep", 0},      {nullptr, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(date_month(c.name), c.month) << (c.name ? c.name : "(null)");
  }
}

// A marker for the table, which cannot hold the current year as a constant; it is far from every
// year the rows expect.
constexpr int kThisYear = -1000;

TEST(DateParse, LayoutsAndTheirTests) {
  struct Case {
    int layout;
    const char *text;
    int mday, mon, year;  // year kThisYear: the default, this year
  } cases[] = {
      {1, "12-Jan-1997", 12, 0, 97},
      {1, "12-jan-1997-and-more", 12, 0, 97},  // only 11 bytes are looked at
      {1, " 3-SEP-2021", 3, 8, 121},
      {1, "12/Jan-1997", 1, 0, kThisYear},  // one dash only
      {1, "12-Jan-199", 1, 0, kThisYear},   // too short
      {1, "12-J-n-1997", 1, 0, kThisYear},  // three dashes
      {2, "12/01/97", 12, 0, 97},
      {3, "12/01/97", 1, 11, 97},
      {2, "12-03-97", 12, 2, 97},
      {3, "03-12-97", 12, 2, 97},
      {2, "12/00/97", 12, 0, 97},  // month 0 stays 0
      {3, "00/12/97", 12, 0, 97},
      {2, "12/01/1997", 12, 0, 19},      // eight bytes: "12/01/19"
      {2, "1/2/1997", 1, 1, 1997},       // whole year, taken unchanged
      {2, "12/01-97", 1, 0, kThisYear},  // mixed separators
      {2, "12.01.97", 1, 0, kThisYear},
      {2, "1/2/97", 1, 0, kThisYear},    // too short
      {2, "1/2/3/97", 1, 0, kThisYear},  // three slashes
      {4, "Jan 12  1997", 12, 0, 97},
      {4, "feb  3  2024", 3, 1, 124},
      {4, "Jan 12 1997", 1, 0, kThisYear},  // too short
      {5, "97-01-12", 12, 0, 97},
      {5, "97x03y12", 12, 2, 97},  // any byte between the fields
      {5, "97-00-12", 12, 0, 97},
      {5, "97-01-1", 1, 0, kThisYear},
      {0, "12-Jan-1997", 1, 0, kThisYear},
      {6, "12-Jan-1997", 1, 0, kThisYear},
      {1, "", 1, 0, kThisYear},
  };
  const int this_year = local_now().tm_year;
  for (const Case &c : cases) {
    // c.text is appended to a std::string, which must not be given a null pointer, so every row of
    // this table needs a real text.
    SCOPED_TRACE(std::to_string(c.layout) + " " + c.text);
    struct tm record = marked_record();
    date_parse(c.layout, c.text, &record);
    EXPECT_EQ(record.tm_mday, c.mday);
    EXPECT_EQ(record.tm_mon, c.mon);
    EXPECT_EQ(record.tm_year, c.year == kThisYear ? this_year : c.year);
    EXPECT_EQ(record.tm_wday, 0);
    EXPECT_EQ(record.tm_yday, 0);
    EXPECT_EQ(record.tm_isdst, 0);
    // The marks for hour, minute and second must survive, which shows that date_parse sets date
    // fields only.
    EXPECT_EQ(record.tm_hour, 53);
    EXPECT_EQ(record.tm_min, 52);
    EXPECT_EQ(record.tm_sec, 51);
  }
}

// Layout 4 with a time in place of the year: the date lies in the last
// twelve months, so one after today is last year's.
TEST(DateParse, LayoutFourTimeMeansWithinTheLastYear) {
  static const char *const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Builds exactly the twelve bytes that layout 4 needs: three for the month, a blank, two for the
  // padded day, a blank and five for the time.
  auto listing = [](const struct tm &date) {
    char text[32];
    std::snprintf(text, sizeof text, "%s %2d 10:30", names[date.tm_mon], date.tm_mday);
    return std::string(text);
  };
  struct tm today = local_now();
  // One record serves all the calls below, as date_parse resets its date fields each time.
  struct tm record = marked_record();

  date_parse(4, listing(today).c_str(), &record);
  EXPECT_EQ(record.tm_year, today.tm_year);
  EXPECT_EQ(record.tm_mon, today.tm_mon);
  EXPECT_EQ(record.tm_mday, today.tm_mday);
  EXPECT_EQ(record.tm_hour, 53);

  // 1 January cannot lie after today, and the late hour makes no difference because the time is
  // not compared.
  date_parse(4, "Jan  1 23:59", &record);
  EXPECT_EQ(record.tm_year, today.tm_year);

  struct tm tomorrow = today;
  tomorrow.tm_mday += 1;
  // Noon keeps a daylight saving change from moving the result to another day.
  tomorrow.tm_hour = 12;
  // mktime carries an overflowing day into the next month, so 32 January becomes 1 February, and
  // into the next year after 31 December.
  mktime(&tomorrow);
  // On 31 December tomorrow is 1 January, which a listing without a year would place at the start
  // of this year, so the check is left out.
  if (tomorrow.tm_year == today.tm_year) {
    date_parse(4, listing(tomorrow).c_str(), &record);
    EXPECT_EQ(record.tm_year, today.tm_year - 1);
    EXPECT_EQ(record.tm_mday, tomorrow.tm_mday);
  }
  // Before December the 31st of December is always still to come; in December it could be today
  // itself, so that month is skipped.
  if (today.tm_mon < 11) {
    date_parse(4, "Dec 31 00:00", &record);
    EXPECT_EQ(record.tm_year, today.tm_year - 1);
  }
}

TEST(DateParseTime, HoursMinutesSeconds) {
  struct Case {
    const char *text;
    int hour, min, sec;
  } cases[] = {
      {"10:30:45", 10, 30, 45},
      {"10:30", 10, 30, 0},
      {" 9:05", 9, 5, 0},
      {"1:02:03", 1, 2, 3},
      {"12:34:567", 12, 34, 56},  // two bytes of seconds
      {"1:2:3456789", 1, 2, 34},
      {"1234:56789", 1234, 567, 0},  // only eight bytes are looked at
      {"1030", 0, 0, 0},             // no colon
      {"1:2", 0, 0, 0},              // three bytes or fewer
      {"", 0, 0, 0},
      {"abcd:efgh", 0, 0, 0},
      {nullptr, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    struct tm record = marked_record();
    date_parse_time(c.text, &record);
    EXPECT_EQ(record.tm_hour, c.hour);
    EXPECT_EQ(record.tm_min, c.min);
    EXPECT_EQ(record.tm_sec, c.sec);
    // The day keeps its mark, so parsing a time leaves a date already in the record alone.
    EXPECT_EQ(record.tm_mday, 54);
  }
}

TEST(DateNow, TextIsTheLocalDateAndTime) {
  auto expected = [] {
    struct tm now = local_now();
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d", now.tm_mday, now.tm_mon + 1,
                  now.tm_year, now.tm_hour, now.tm_min);
    return std::string(text);
  };
  std::string before = expected();
  // Copied into a string at once, since later calls write into the same buffer.
  std::string shown = date_now_text();
  std::string after = expected();
  // The minute may change during the call, so the text may match either reading.
  EXPECT_TRUE(shown == before || shown == after) << shown;

  unsigned day, month, year, hour, minute;
  ASSERT_EQ(std::sscanf(shown.c_str(), "%2u/%2u/%u %2u:%2u", &day, &month, &year, &hour, &minute),
            5);
  EXPECT_GE(year, 100u);  // years since 1900, so three digits now
  // Two digits each for day, month, hour and minute, three for the year and four separators make
  // 15.
  EXPECT_EQ(shown.size(), 15u);
  // On const char pointers EXPECT_EQ compares addresses, not texts, so this shows that both calls
  // return the same buffer.
  EXPECT_EQ(date_now_text(), date_now_text());  // one static buffer
}

TEST(DateNow, SecondsCarryTheMicroseconds) {
  // Converts in the same way as date_now_seconds, so rounding cannot upset the order of the three
  // values; the clock must not be set back meanwhile.
  auto clock = [] {
    struct timeval now {};
    gettimeofday(&now, nullptr);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) / 1e6;
  };
  double before = clock();
  double seconds = date_now_seconds();
  double after = clock();
  EXPECT_LE(before, seconds);
  EXPECT_LE(seconds, after);
}

}  // namespace
