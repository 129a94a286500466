/* A small full-screen program on libtellwick: a title bar, a status line
   and one line per key pressed, drawn into the in-memory screen and sent to
   the terminal by differences. q ends it. */
#include <stdio.h>
#include <string.h>

#include "keys/keys.h"
#include "term/term.h"
#include "video/video.h"

static const char normal = 0x07;    /* light grey on black */
static const char title = 0x1F;     /* bright white on blue */
static const char status = 0x70;    /* black on light grey */
static const char name_attr = 0x0E; /* yellow on black */

/* Text at (row, col) in the given attribute, cut at the right edge: the
   screen does not wrap for us. */
static void put_text(int row, int col, const char *text, const char *attr) {
  int room = video_cols() - col;
  int len = (int)strlen(text);
  if (row < 0 || row >= video_rows() || room <= 0) return;
  video_put_str_attr(text, len < room ? len : room, row, col, attr);
}

static void draw_frame(int keys_read) {
  int rows = video_rows();
  int cols = video_cols();
  char line[64];

  video_clear(0, 0, rows - 1, cols - 1, &normal);
  video_clear(0, 0, 0, cols - 1, &title);
  put_text(0, 2, "libtellwick screen example", &title);
  put_text(2, 2, "Press keys; q ends.", &normal);
  video_clear(rows - 1, 0, rows - 1, cols - 1, &status);
  snprintf(line, sizeof line, "keys read: %d", keys_read);
  put_text(rows - 1, 2, line, &status);
}

int main(void) {
  int keys_read = 0;
  int first_row = 4;
  int row;
  char line[64];

  term_init();
  term_start(0); /* 0: colour attributes */
  draw_frame(0);
  row = first_row;

  for (;;) {
    KeyCode key;
    const char *name;

    video_update(0);
    key = getkey();
    if (key == 'q') break;
    if (key == 0) continue; /* resumed after Ctrl-Z, or a NUL byte */

    ++keys_read;
    name = key_display_name(key);
    /* Key lines cycle between the prompt and the status line; a window
       too small for them shows only the status line. */
    if (row >= video_rows() - 2) row = first_row;
    if (row < video_rows() - 2) {
      video_clear(row, 0, row, video_cols() - 1, &normal);
      snprintf(line, sizeof line, "%3d  code %4d  ", keys_read, (int)key);
      put_text(row, 2, line, &normal);
      put_text(row, 2 + (int)strlen(line), name ? name : "(no name)", &name_attr);
      ++row;
    }

    video_clear(video_rows() - 1, 0, video_rows() - 1, video_cols() - 1, &status);
    snprintf(line, sizeof line, "keys read: %d", keys_read);
    put_text(video_rows() - 1, 2, line, &status);
  }

  term_end();
  printf("%d keys read\n", keys_read);
  return 0;
}
