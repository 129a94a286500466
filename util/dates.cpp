/*
 * Turns the date and time columns of file listings into fields of a caller's struct tm, and gives
 * the current time as text or seconds. date_parse writes its defaults first and then cuts fixed
 * windows out of the text, so an early return on a failed length or separator test leaves the
 * defaults standing. The windows are read by number, which gives 0 where no digits are found.
 * Month names go through date_month and month numbers through month_from_number, so both end up
 * counted from 0.
 */
#include "util/dates.h"

#include <sys/time.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "util/match.h"

namespace {

// The position in the table is the month number, so the order matters; the keys are lower case
// because date_month folds its input before comparing.
constexpr std::array<std::string_view, 12> month_keys = {"jan", "feb", "mar", "apr", "may", "jun",
                                                         "jul", "aug", "sep", "oct", "nov", "dec"};

// localtime_r fills the caller's struct rather than a shared static one; false means the time
// could not be converted.
bool local_now(struct tm *now) {
  time_t clock = time(nullptr);
  return localtime_r(&clock, now) != nullptr;
}

// Counted from 1900 like tm_year, so the fallback 70 stands for 1970.
int current_year() {
  struct tm now {};
  return local_now(&now) ? now.tm_year : 70;
}

// Plain comparisons do not depend on the locale and also take negative char values.
bool is_atoi_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads a number the way atoi does, but only inside the given bytes: the
// listing columns are fixed-width, and a field never runs into the next.
// The windows are at most eight bytes, so the value cannot overflow.
int number(std::string_view field) {
  // Leading blanks are skipped because columns are padded: " 3" gives 3 and " 1997" gives 1997.
  size_t i = 0;
  while (i < field.size() && is_atoi_space(field[i])) {
    ++i;
  }
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
    negative = field[i] == '-';
    ++i;
  }
  int value = 0;
  for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
    value = value * 10 + (field[i] - '0');
  }
  return negative ? -value : value;
}

// Turns 1-12 into the 0-11 of tm_mon: 12 gives 11, while 0 and negative values give 0 instead of
// -1.
int month_from_number(int field) { return field > 0 ? field - 1 : 0; }

// Layouts 2 and 3: three fields split by a separator that must occur
// exactly twice in the window.
bool split_three(std::string_view window, int fields[3]) {
  // One kind must occur twice by itself, so "12/01-97" with one of each is refused.
  char separator = 0;
  if (std::count(window.begin(), window.end(), '/') == 2) {
    separator = '/';
  } else if (std::count(window.begin(), window.end(), '-') == 2) {
    separator = '-';
  } else {
    return false;
  }
  // The fields may vary in width: "1/2/1997" has its separators at 1 and 3 and gives 1, 2 and
  // 1997.
  size_t first = window.find(separator);
  size_t second = window.find(separator, first + 1);
  fields[0] = number(window.substr(0, first));
  fields[1] = number(window.substr(first + 1, second - first - 1));
  fields[2] = number(window.substr(second + 1));
  return true;
}

}  // namespace

extern "C" int date_month(const char *name) {
  if (name == nullptr) {
    return 0;
  }
  char folded[3];
  for (size_t i = 0; i < 3; ++i) {
    // Testing each byte before going on keeps the loop from reading past the end of a short name.
    if (name[i] == '\0') {
      return 0;
    }
    folded[i] = char_lower(name[i]);
  }
  // folded has no terminating null, so the length is given explicitly.
  std::string_view key(folded, 3);
  for (size_t m = 0; m < month_keys.size(); ++m) {
    if (month_keys[m] == key) {
      return static_cast<int>(m);
    }
  }
  return 0;
}

extern "C" void date_parse(int layout, const char *text, struct tm *record) {
  // These defaults must come before any return, since a refused text reports its result through
  // them alone.
  record->tm_mday = 1;
  record->tm_mon = 0;
  record->tm_year = current_year();
  record->tm_wday = 0;
  record->tm_yday = 0;
  record->tm_isdst = 0;
  if (text == nullptr) {
    return;
  }
  // No layout looks past its first twelve bytes.
  std::string_view head(text, strnlen(text, 12));
  switch (layout) {
    case 1: {
      if (head.size() < 11) {
        return;
      }
      std::string_view window = head.substr(0, 11);
      // Only the number of dashes is tested; the fields are then taken from fixed places, so
      // "12-Jan-1997" gives 12, "Jan" and 1997 - 1900 = 97.
      if (std::count(window.begin(), window.end(), '-') != 2) {
        return;
      }
      char month[4] = {window[3], window[4], window[5], '\0'};
      record->tm_mday = number(window.substr(0, 2));
      record->tm_mon = date_month(month);
      record->tm_year = number(window.substr(7, 4)) - 1900;
      return;
    }
    case 2:
    case 3: {
      if (head.size() < 7) {
        return;
      }
      int fields[3];
      // The window ends after eight bytes, so "12/01/1997" is read as "12/01/19" and gives year
      // 19.
      if (!split_three(head.substr(0, 8), fields)) {
        return;
      }
      bool day_first = layout == 2;
      record->tm_mday = day_first ? fields[0] : fields[1];
      record->tm_mon = month_from_number(day_first ? fields[1] : fields[0]);
      record->tm_year = fields[2];
      return;
    }
    case 4: {
      if (head.size() < 12) {
        return;
      }
      char month[4] = {head[0], head[1], head[2], '\0'};
      record->tm_mon = date_month(month);
      record->tm_mday = number(head.substr(4, 2));
      // The five bytes hold either a padded year, " 1997", or a time, "10:30"; a colon tells them
      // apart.
      std::string_view year_or_time = head.substr(7, 5);
      if (year_or_time.find(':') == std::string_view::npos) {
        record->tm_year = number(year_or_time) - 1900;
        return;
      }
      // A listing shows the time instead of the year for dates within the
      // last months: a date after today must belong to last year.
      struct tm now {};
      if (local_now(&now)) {
        record->tm_year = now.tm_year;
        // Only month and day are compared, not the time: on 10 March, "Mar 11 10:30" goes to last
        // year and "Mar 10 23:59" stays in this one.
        if (record->tm_mon > now.tm_mon ||
            (record->tm_mon == now.tm_mon && record->tm_mday > now.tm_mday)) {
          --record->tm_year;
        }
      }
      return;
    }
    case 5: {
      if (head.size() < 8) {
        return;
      }
      // The fields sit at fixed places and the bytes between them are not looked at, so "97x03y12"
      // reads like "97-03-12".
      record->tm_year = number(head.substr(0, 2));
      record->tm_mon = month_from_number(number(head.substr(3, 2)));
      record->tm_mday = number(head.substr(6, 2));
      return;
    }
    default: return;
  }
}

extern "C" void date_parse_time(const char *text, struct tm *record) {
  record->tm_hour = 0;
  record->tm_min = 0;
  record->tm_sec = 0;
  if (text == nullptr) {
    return;
  }
  // The limit applies before the colons are searched, so "1234:56789" is seen as "1234:567" and
  // gives hour 1234 and minute 567.
  std::string_view window(text, strnlen(text, 8));
  if (window.size() <= 3) {
    return;
  }
  size_t first = window.find(':');
  if (first == std::string_view::npos) {
    return;
  }
  record->tm_hour = number(window.substr(0, first));
  size_t second = window.find(':', first + 1);
  if (second == std::string_view::npos) {
    record->tm_min = number(window.substr(first + 1));
    return;
  }
  record->tm_min = number(window.substr(first + 1, second - first - 1));
  // At most two bytes of seconds are read: "1:2:3456789" gives 34.
  record->tm_sec = number(window.substr(second + 1, 2));
}

extern "C" const char *date_now_text(void) {
  static char buffer[32];
  struct tm now {};
  if (!local_now(&now)) {
    buffer[0] = '\0';
    return buffer;
  }
  std::snprintf(buffer, sizeof buffer, "%02d/%02d/%02d %02d:%02d", now.tm_mday, now.tm_mon + 1,
                now.tm_year, now.tm_hour, now.tm_min);
  return buffer;
}

extern "C" double date_now_seconds(void) {
  struct timeval clock {};
  gettimeofday(&clock, nullptr);
  // A double has 53 bits; present-day seconds take 31 of them, which leaves enough for the
  // microseconds.
  return static_cast<double>(clock.tv_sec) + static_cast<double>(clock.tv_usec) / 1000000.0;
}
