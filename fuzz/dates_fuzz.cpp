// date_parse in every layout and date_parse_time on any text; the first
// byte picks the layout (0 and 6 are not layouts). The text sits in a
// block of its own size, so reading past its end shows.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>

#include "util/dates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) {
    return 0;
  }
  int layout = data[0] % 7;
  size_t length = strnlen(reinterpret_cast<const char *>(data + 1), size - 1);
  auto text = std::make_unique<char[]>(length + 1);
  std::memcpy(text.get(), data + 1, length);
  text[length] = '\0';

  struct tm record {};
  record.tm_hour = 25;
  record.tm_min = 61;
  record.tm_sec = 62;
  date_parse(layout, text.get(), &record);
  if (record.tm_hour != 25 || record.tm_min != 61 || record.tm_sec != 62) __builtin_trap();
  if (record.tm_mon < 0 || record.tm_wday != 0 || record.tm_yday != 0 || record.tm_isdst != 0)
    __builtin_trap();
  if ((layout == 1 || layout == 4) && record.tm_mon > 11) __builtin_trap();

  date_parse_time(text.get(), &record);
  if (length <= 3 && (record.tm_hour != 0 || record.tm_min != 0 || record.tm_sec != 0))
    __builtin_trap();
  if (record.tm_sec < -9 || record.tm_sec > 99) __builtin_trap();
  return 0;
}
