/* Descriptions from download-area index listings: one line per file, the
   name first, then some of size, a directory mark, a date and a time, then
   free text. */
#ifndef TELLWICK_UTIL_LISTING_H
#define TELLWICK_UTIL_LISTING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* The description on the line of text (lines end in LF, CR or both) that
   starts with name (any case) followed by a blank, a tab, a backslash, or a
   slash and a blank or tab, with the recognised leading fields (a "-" or
   "=" mark, size, "DIR", dates, times) and the trailing blanks stripped.
   A new heap string (free it); null when no line is found, the line has no
   description, name is empty, or no memory is left. Inputs stay unchanged. */
char *listing_description(const char *text, const char *name, uint32_t size);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
