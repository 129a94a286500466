/* The in-memory text screen: character and attribute planes, their shadows,
   the logical cursor, drawing, saved regions and the refresh. */
#ifndef TELLWICK_VIDEO_H
#define TELLWICK_VIDEO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Record of video_save: the four inclusive corners, followed in the same
   heap block by h*w characters and then h*w attributes, row by row. */
typedef struct SavedRegion {
  int32_t r1, c1, r2, c2;
} SavedRegion;

void video_resize(int rows, int cols);
void video_free(void);
int video_rows(void);
int video_cols(void);
void video_set_cursor(int row, int col);
void video_get_cursor(int *row, int *col);
void video_fill_chars(const char *ch, int count, int row, int col);
void video_fill_attrs(const char *attr, int count, int row, int col);
void video_fill(const char *ch, const char *attr, int count, int row, int col);
void video_put_str(const char *text, int len, int row, int col);
void video_put_str_attr(const char *text, int len, int row, int col, const char *attr);
void video_clear(int r1, int c1, int r2, int c2, const char *attr);
SavedRegion *video_save(int r1, int c1, int r2, int c2);
void video_restore(SavedRegion *region);
void video_blank_controls(char *text, int len);
void video_update(int force);

#ifdef __cplusplus
}
#endif

#endif
