/* Whole files, line files and key-value line files. Failures show only in
   the results (-1, or 1 for file_copy); nothing is printed. Heap results
   come from malloc and belong to the caller. */
#ifndef TELLWICK_UTIL_FILES_H
#define TELLWICK_UTIL_FILES_H

#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* The size of the open file, found by seeking to its end; the position is
   put back. Returns what the seek to the end returns (-1 for a pipe). */
off_t file_size(int descriptor);

/* Reads the whole file into a new buffer of its size plus 2 bytes (its
   bytes, a NUL, a spare byte) and stores the address in *buffer; the
   caller frees it. Returns the size, or -1 when the file cannot be opened
   or read, is not a regular file (a FIFO or a device is refused without
   waiting in the open), holds more than INT_MAX - 2 bytes (the buffer's
   length must be an int), or changes size while it is read; *buffer is
   then null. An empty file gives 0 and a lone NUL. */
int file_read(const char *path, char **buffer);

/* Makes path hold count bytes of data, written in one write, following a
   symbolic link at path to the file it names. A new file gets mode 0666
   as modified by the file-creation mask. Returns what the write returned
   (a short write is not retried), or -1 when the file cannot be written
   or closed, or count is negative.
   A new file, or a regular file with one link owned by the caller, is
   written beside the old one, flushed to disk and renamed over it,
   keeping its permission bits (not set-id bits) and group: a failure, a
   short write or a kill leaves the old file as it was (a kill just before
   the rename may leave the new file beside it as <name>.tmp.<process
   id>.<hex>; the next call for the file removes those of writers that
   are gone). Only this way is safe from a kill. A file that another writer
   replaces (or links or unlinks) while the call looks at it is looked at
   anew; after 100 such tries the call fails with errno EAGAIN: it never
   falls back to writing in place a file it could replace. Anything else (a
   device, a FIFO, a file with several links, another owner or a group the
   caller cannot give a new file) and a file whose directory admits no new
   file is truncated and written in place. The open of a FIFO does not wait:
   one that no one reads fails at once with errno ENXIO. */
int file_write(const char *path, const void *data, int count);

/* Copies source to target with file_read and file_write. 0 when every byte
   was written (also for an empty source), else 1; a source that cannot be
   read (or is not a regular file) leaves target untouched, and a target
   FIFO that no one reads fails at once (errno ENXIO). */
int file_copy(const char *source, const char *target);

/* Types the file to standard output unchanged; a file that cannot be
   opened prints nothing. */
void file_print(const char *path);

/* Turns the text in buffer into consecutive lines in place: each line end
   (LF, CR, CR LF or LF CR, a pair counting once) becomes one NUL and what
   follows moves up. Returns the bytes of the result with its closing NUL
   (1 for an empty text), or -1 when that count is more than an int holds. */
int text_split_lines(char *buffer);

/* Reads the file as lines: NUL bytes in it read as blanks, a final line
   end leaves a last, empty line. Stores in *lines a new array of pointers
   to the lines (three spare slots at the end, not set) and returns the
   count; free((*lines)[0]) and then free(*lines) release everything.
   -1 when the file cannot be read or is empty. */
int file_read_lines(const char *path, char ***lines);

/* Makes the key-value line file path hold "key value" as its last line:
   earlier lines that begin with key and a blank or tab go, empty lines
   (also a CR alone before the line feed) go, the others keep their order
   and their bytes: only a line feed ends a line, and CR LF, a lone CR or a
   NUL byte is carried as it is. A symbolic link at path is followed to the
   file it names. 0 on success; -1 with errno EINVAL when key is empty or
   holds a blank, tab, CR or LF, or value holds a CR or LF; -1 when path is
   not a regular file or any step fails.
   A file that file_write would replace (a regular file with one link, the
   caller's, whose group the caller can give a new file) and a new file
   are written beside, flushed to disk and renamed over the old one, which
   keeps its read, write and execute bits (not set-id bits) and group; a
   failure or a kill leaves the old file exactly as it was. Any other
   file, and one where no file can be made beside it (a directory the
   caller may not write), is rewritten in place through its own name, so
   it keeps its links, owner, group and mode; a kill or a failure part way
   can leave it torn. Writers of the same file take turns: each holds an
   advisory lock (flock) from reading the old lines to the rename, on the
   lock file ".<name>.lock" beside the file (made when missing and left
   there for the next writers) or, where there is none to be had, on the
   file itself; a file with several links is locked itself as well, so
   that writers through its other names wait too. */
int file_set_entry(const char *key, const char *value, const char *path);

/* Splits text at its first "=" into new heap strings *key and *value,
   each without blanks (not tabs) at either end. 0, or -1 when text holds
   no "=" (nothing is stored then). */
int text_split_assignment(const char *text, char **key, char **value);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
