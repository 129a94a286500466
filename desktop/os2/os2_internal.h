/* An extension of the OS/2-shaped layer for the clipboard server and the
   tests; programs built on the library do not need it. */
#ifndef TELLWICK_DESKTOP_OS2_OS2_INTERNAL_H
#define TELLWICK_DESKTOP_OS2_OS2_INTERNAL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Puts this process's named objects into a separate set (a word of letters,
   digits and underscores, at most 32; null or "" for the usual set), so that
   servers and tests can run side by side. Inherited across fork. Returns 0,
   or -1 for an invalid word. */
int os2_set_scope(const char *scope);

#ifdef __cplusplus
}
#endif

#endif
