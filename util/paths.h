/* Path texts: joining, the canonical form, and creating a directory with
   its missing parents. The slash is the separator; backslashes are taken
   on input and become slashes, and a letter and a colon at the start are a
   drive prefix. */
#ifndef TELLWICK_UTIL_PATHS_H
#define TELLWICK_UTIL_PATHS_H

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* Appends name to directory in place, with one slash between them unless
   directory is empty or already ends in a slash. Returns directory; its
   buffer must hold the result. */
char *path_join(char *directory, const char *name);

/* Rewrites path in place into its canonical form: backslashes become
   slashes, "/./" becomes "/", a "/../" removes the component before it (or
   everything before it when that has no slash: "a/../b" gives "/b"),
   trailing slashes go (a lone "/" stays) and a drive letter is lowered
   ("D:\\Dir\\..\\x" gives "d:/x"). A leading ".." stays. The result is
   never longer than the input, so the input's buffer suffices; any
   length is handled. */
void path_normalize(char *path);

/* Creates the directory path and every missing directory above it (0777
   as modified by the file-creation mask). 0 when all of them exist at the
   end; 1 at the first one that cannot be created, and path then ends at
   that directory. Backslashes in path become slashes. Something that
   exists but is not a directory counts as existing, so a directory below
   it fails. The empty path gives 1. */
int path_make_dirs(char *path);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
