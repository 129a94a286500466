/* Short file names: the 8.3 form of FAT file systems made from a long
   name by dropping characters one at a time, by priority and from the
   right, rather than by cutting. Letter case is kept. */
#ifndef TELLWICK_UTIL_FNAME_H
#define TELLWICK_UTIL_FNAME_H

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* The bytes allowed in a short name: letters, digits, ()[]{}~!@#$%^&,
   dot, dash and underscore. */
extern const char fname_name_chars[];

/* The bytes that count as vowels when dropping: "AEIJOUYaeijouy". */
extern const char fname_vowels[];

/* The short name for name: disallowed bytes removed, trailing dots
   removed, a leading dot made "_", every dot but the last made "_", the
   base squeezed to 8 and the extension to 3 characters. A name ending in
   ".Z" or ".z" (suffix "z") or in ".gz" (suffix "gz", case-sensitive) loses
   that extension and shows the suffix at the end of the extension that is
   left ("a.tar.gz" gives "a.tgz", "a.ps.Z" gives "a.psz"); with no
   extension left the suffix is the extension ("data.Z" gives "data.z"). A
   one-character extension takes the suffix right after it, so "x.c.Z"
   gives "x.cz". Static buffer of 13 bytes, overwritten by the next call;
   null when no allowed character is left (or name is null). */
const char *fname_short(const char *name);

/* Writes source shortened to at most n characters with fname_drop_char
   into destination (at least n + 1 bytes), fills the rest of its first n
   bytes with NUL and puts a NUL at position n. Nothing for n <= 0. */
void fname_squeeze(char *destination, const char *source, int n);

/* Removes, in place, the byte with the highest dropping priority: the last
   of ()[]{}~!@#$%^&; else the last "-" or "_"; else the last vowel; else
   the last consonant (these three never at position 0); else the last
   digit; else the last byte. An empty text is left alone. */
void fname_drop_char(char *text);

/* 1 when byte (a char or unsigned byte value) is in fname_name_chars,
   else 0; the terminator is not a name character, and a value outside
   0 to 255 is no byte of the set. */
int fname_is_name_char(int byte);

/* 1 when byte is in fname_vowels, else 0; the terminator is not a vowel,
   and a value outside 0 to 255 is none. */
int fname_is_vowel(int byte);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
