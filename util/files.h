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
   or read, holds more than INT_MAX - 2 bytes (the buffer's length must be
   an int), or changes size while it is read; *buffer is then null. An empty file gives 0 and a lone NUL. */
int file_read(const char *path, char **buffer);

/* Creates or truncates path (mode 0666 as modified by the file-creation
   mask), writes count bytes of data in one write and closes it. Returns
   what the write returned (a short write is not retried), or -1 when the
   file cannot be opened or closed, or count is negative. */
int file_write(const char *path, const void *data, int count);

/* Copies source to target with file_read and file_write. 0 when every byte
   was written (also for an empty source), else 1; a source that cannot be
   read leaves target untouched. */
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
   go, the others keep their order. The new file is written beside the old
   one, flushed to disk and renamed over it, keeping the old read, write
   and execute bits (not set-id bits); 0 on success, -1 when any step fails, and then the old file is
   left exactly as it was. */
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
