/* Dates and times for programs that read file listings: the date column of
   a listing in five fixed layouts, a time of day, month names, and the
   clock. Records are the standard struct tm (tm_mon from 0, tm_year since
   1900); the caller owns them. */
#ifndef TELLWICK_UTIL_DATES_H
#define TELLWICK_UTIL_DATES_H

#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* Month number 0-11 for a text whose first three bytes are "jan".."dec"
   ignoring ASCII case; 0 for any other text (also a null or short one), so
   an unknown month counts as January. name is not changed. */
int date_month(const char *name);

/* Fills the date fields of record from text read in layout 1-5:
     1  "12-Jan-1997"   at least 11 bytes, exactly two "-" among them
     2  "12/01/97"      day, month, year; "/" or "-" twice in the first 8
     3  "01/12/97"      as 2 with month and day swapped
     4  "Jan 12  1997"  or "Jan 12 10:30" (a time: this year, or last year
                        when that date lies after today); at least 12 bytes
     5  "97-01-12"      year, month, day at fixed places; at least 8 bytes
   First tm_mday = 1, tm_mon = 0, tm_year = this year, tm_wday = tm_yday =
   tm_isdst = 0; a text too short or failing its separator test, or another
   layout number, leaves those. Two-digit years stay as they are (97 is
   1997). A month field of 0 or below gives month 0. tm_hour, tm_min and
   tm_sec are not touched. A null text counts as empty. */
void date_parse(int layout, const char *text, struct tm *record);

/* Sets tm_hour, tm_min, tm_sec from "hh:mm" or "hh:mm:ss" in the first 8
   bytes of text; all three are 0 for a text of 3 bytes or fewer, one
   without a colon, or a null one. */
void date_parse_time(const char *text, struct tm *record);

/* The local date and time as "dd/mm/yy hh:mm" (the year field is years
   since 1900: three digits from 2000 on). Static buffer, overwritten by
   the next call; the empty text when the local time cannot be had. */
const char *date_now_text(void);

/* Seconds since 1970-01-01 00:00 UTC, with the microseconds as fraction. */
double date_now_seconds(void);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
