/* String editing and formatting on NUL-terminated byte strings: searches,
   in-place edits, a bounded copy, a string pool for texts that live as
   long as the program, and thousands-separated numbers. A "set" is a
   NUL-terminated string listing its bytes (" \n\r\t"). */
#ifndef TELLWICK_UTIL_STREDIT_H
#define TELLWICK_UTIL_STREDIT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* The number of bytes of text equal to byte. */
size_t str_count_char(const char *text, char byte);

/* The last byte of text that belongs to set, as a pointer into text; null
   when none does or text is empty. */
char *str_find_last_of(const char *text, const char *set);

/* The first byte of text equal to byte that has no backslash right before
   it and is not inside a double-quoted stretch; null when there is none
   (the terminator is never found). */
char *str_find_unquoted(const char *text, char byte);

/* Removes bytes of set from the end of text, in place. */
void str_rtrim_set(char *text, const char *set);

/* Removes bytes of set from the start (the rest moves to the front) and
   the end of text, in place; a text made only of them becomes empty. */
void str_trim_set(char *text, const char *set);

/* Removes the byte at position, moving the rest of text one place left.
   Nothing happens unless position points at a byte of text before its
   terminator. */
void str_delete_at(char *text, char *position);

/* Turns every byte from of text into to, in place. */
void str_replace_char(char *text, char from, char to);

/* Replaces occurrences of from by to in text, in place, and returns how
   many it replaced. The text never grows: when to is longer than from,
   nothing changes and the result is 0. Without restart each part of the
   text is searched once, left to right; with restart the routine goes on
   until no occurrence is left, also of occurrences formed by earlier
   replacements. An empty from matches nothing: the result is 0. In restart
   mode a to equal to from cannot remove anything, so it counts one left to
   right pass (text unchanged) as without restart. */
size_t str_replace(char *text, const char *from, const char *to, int restart);

/* Cuts the next token from *cursor: skips separators, and when a further
   separator follows the token, puts a NUL in its place, moves *cursor past
   it and returns the token. Null, with *cursor unmoved, when the text is
   used up or no separator ends the token (a final unterminated piece is
   not a token). */
char *str_next_token(char **cursor, char separator);

/* Copies at most size - 1 bytes of source into destination, fills the rest
   of its size bytes with NUL and always ends it with one. size >= 1 (0
   writes nothing). */
void str_copy_bounded(char *destination, const char *source, size_t size);

/* A copy of text in the string pool; null when no block can be had. Pool
   blocks (256 KiB, or larger for a long text) are never released: the copy
   lives until the program ends. */
char *str_pool_save(const char *text);

/* value right-aligned in exactly 13 characters with commas between groups
   of three digits ("        1,000"). Static buffer, overwritten by the next
   call of this or of num_thousands_trimmed. */
const char *num_thousands(uint32_t value);

/* num_thousands without its leading blanks ("1,000"); same static buffer. */
const char *num_thousands_trimmed(uint32_t value);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
