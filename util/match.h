/* Text comparison and matching on NUL-terminated byte strings. Letter case
   is ASCII only: A-Z fold to a-z, every other byte (0x80-0xFF included)
   stays as it is. No routine here changes its inputs except str_lower. */
#ifndef TELLWICK_UTIL_MATCH_H
#define TELLWICK_UTIL_MATCH_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* The fold table, indexed by the unsigned byte value: entry b is b, except
   that "A".."Z" hold "a".."z". Constant for the whole run. */
extern const unsigned char lower_map[256];

/* Folds every byte of text in place through lower_map. */
void str_lower(char *text);

/* The lower_map entry of byte (only its low eight bits count, so both a
   char and an unsigned byte value may be passed). */
char char_lower(int byte);

/* Compares a and b ignoring case, like strcmp: negative, 0 or positive.
   The folded bytes are compared as signed 8-bit values, so bytes 0x80-0xFF
   sort before every other byte, the terminator included. */
int str_casecmp(const char *a, const char *b);

/* The first occurrence of part in text ignoring case, as a pointer into
   text; an empty part is found at text. Null when there is none or when
   the work copies cannot be allocated. */
char *str_find_nocase(const char *text, const char *part);

/* The number of leading bytes in which a and b agree ignoring case. */
size_t str_common_prefix_nocase(const char *a, const char *b);

/* 0 when text ends in suffix byte for byte, non-zero otherwise. An empty
   suffix, or one longer than text, gives non-zero. */
int str_ends_with(const char *text, const char *suffix);

/* str_ends_with ignoring case. */
int str_ends_with_nocase(const char *text, const char *suffix);

/* 1 when text matches pattern, else 0; case-sensitive. "?" is any one
   byte; "*" is one or more bytes, and a "*" that ends the pattern also
   none; a pattern of exactly "*" matches every text. No escapes, no
   classes. Time grows with text length times pattern length at worst,
   never exponentially. */
int wildcard_match(const char *pattern, const char *text);

/* wildcard_match ignoring case. */
int wildcard_match_nocase(const char *pattern, const char *text);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
