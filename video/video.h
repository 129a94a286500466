/* The in-memory text screen: character and attribute planes, their shadows,
   the logical cursor, drawing, saved regions and the refresh. */
#ifndef TELLWICK_VIDEO_H
#define TELLWICK_VIDEO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
#pragma GCC visibility push(default)

/* Record of video_save: the four inclusive corners, followed in the same
   heap block by h*w characters and then h*w attributes, row by row. */
typedef struct SavedRegion {
  int32_t r1, c1, r2, c2;
} SavedRegion;

/* One screen per process. Drawing changes only the planes; video_update
   sends the changes. Every operation touches only cells inside the planes:
   a run of cells from (row, col) continues on the next row, and what falls
   outside the planes (left of column 0, before the first or after the last
   cell) is dropped. Before the first video_resize and after video_free the
   operations do nothing. */

/* Replaces the planes with rows x cols ones, keeping the overlapping top-left
   contents (new cells blank with attribute 7) and clamping the cursor into
   the new size (0, 0 on a first allocation); then video_update(1). Sizes
   below 1, or planes that cannot be allocated, leave the screen as it is. */
void video_resize(int rows, int cols);
/* Releases the planes; rows, cols and the cursor keep their values. */
void video_free(void);
/* The screen size of the last video_resize (0 before the first). */
int video_rows(void);
int video_cols(void);
/* The logical cursor, where the refresh puts the terminal's cursor; stored
   as given, not checked. */
void video_set_cursor(int row, int col);
void video_get_cursor(int *row, int *col);
/* Writes *ch (a blank when it is 0) into count cells from (row, col). */
void video_fill_chars(const char *ch, int count, int row, int col);
/* Writes *attr into count cells of the attribute plane from (row, col). */
void video_fill_attrs(const char *attr, int count, int row, int col);
/* video_fill_chars, then video_fill_attrs over the same cells. */
void video_fill(const char *ch, const char *attr, int count, int row, int col);
/* Copies len bytes of text (NULs included) from (row, col), control bytes
   turned into blanks; attributes stay. Cells cut on the left drop the text's
   front. */
void video_put_str(const char *text, int len, int row, int col);
/* video_put_str, then *attr over the same cells. */
void video_put_str_attr(const char *text, int len, int row, int col, const char *attr);
/* Blanks the inclusive rectangle with attribute *attr, cut at the screen's
   edges; nothing when r1 > r2 or c1 > c2. */
void video_clear(int r1, int c1, int r2, int c2, const char *attr);
/* Copies the inclusive rectangle, cut to the screen, into a new heap record
   that holds the cut corners (a record with r1 > r2 or c1 > c2 when nothing
   lies in the screen). The caller owns it until video_restore; null only
   when it cannot be allocated. Traces "video_save: saved ...". */
SavedRegion *video_save(int r1, int c1, int r2, int c2);
/* Copies the record back, cut at the current bottom and right edges, and
   frees it (null is ignored). Traces "video_restore: extracted ...". */
void video_restore(SavedRegion *region);
/* Turns every byte 0x00-0x1F and 0x7F of text into a blank, in place. */
void video_blank_controls(char *text, int len);
/* Brings the terminal up to date: runs deferred signal work, leaves the
   suspended state if back in the foreground (forcing), then sends each run
   that starts at a changed cell (every row when force is nonzero), places
   the cursor and flushes once. Does nothing while suspended. */
void video_update(int force);

#pragma GCC visibility pop
#ifdef __cplusplus
}
#endif

#endif
