/* A small full-screen program on libtellwick: a title bar, a status line
   and one line per key pressed, drawn into the in-memory screen and sent to
   the terminal by differences. q ends it.

   With a code page (`screen CP437`, or TELLWICK_CODEPAGE=CP437 in the
   environment) the cells are that page's bytes and the library sends each
   as the character the terminal's locale has for it: the screen then gets a
   frame of the PC's double lines and a line of its other characters. */
#include <stdio.h>
#include <string.h>

#include "keys/keys.h"
#include "term/term.h"
#include "video/video.h"

static const char normal = 0x07;    /* light grey on black */
static const char title = 0x1F;     /* bright white on blue */
static const char status = 0x70;    /* black on light grey */
static const char name_attr = 0x0E; /* yellow on black */

static int framed(void);

/* Text at (row, col) in the given attribute, cut at the right edge (or the
   frame's): the screen does not wrap for us. */
static void put_text(int row, int col, const char *text, const char *attr) {
  int room = video_cols() - framed() - col;
  int len = (int)strlen(text);
  if (row < 0 || row >= video_rows() || room <= 0) return;
  video_put_str_attr(text, len < room ? len : room, row, col, attr);
}

/* Whether the frame is drawn: a code page is on and the window has room. */
static int framed(void) {
  return term_codepage() != NULL && video_rows() >= 8 && video_cols() >= 4;
}

/* The PC's double-line box (CP437 and its relatives) from row 1 to the row
   above the status line, and a sample of the page's other characters. */
static void draw_box(void) {
  /* Top left, top right, bottom left, bottom right. */
  static const char corners[] = "\xC9\xBB\xC8\xBC";
  static const char across = (char)0xCD, down = (char)0xBA;
  /* "Caf\x82" is Cafe with its accent; the shades and the card suits. */
  static const char sample[] = "Caf\x82  \xB0\xB1\xB2  \x03\x04\x05\x06";
  int rows = video_rows();
  int cols = video_cols();
  int bottom = rows - 2;
  int row, i;

  video_fill(&corners[0], &normal, 1, 1, 0);
  video_fill(&across, &normal, cols - 2, 1, 1);
  video_fill(&corners[1], &normal, 1, 1, cols - 1);
  for (row = 2; row < bottom; ++row) {
    video_fill(&down, &normal, 1, row, 0);
    video_fill(&down, &normal, 1, row, cols - 1);
  }
  video_fill(&corners[2], &normal, 1, bottom, 0);
  video_fill(&across, &normal, cols - 2, bottom, 1);
  video_fill(&corners[3], &normal, 1, bottom, cols - 1);
  /* video_put_str turns control bytes into blanks; the suits at 3-6 are
     cells of their own, put one by one. */
  for (i = 0; sample[i] != '\0' && 2 + i < cols - 1; ++i)
    video_fill(&sample[i], &name_attr, 1, bottom - 1, 2 + i);
}

static void draw_frame(int keys_read) {
  int rows = video_rows();
  int cols = video_cols();
  char line[64];

  video_clear(0, 0, rows - 1, cols - 1, &normal);
  if (framed()) draw_box();
  video_clear(0, 0, 0, cols - 1, &title);
  put_text(0, 2, "libtellwick screen example", &title);
  put_text(2, 2, "Press keys; q ends.", &normal);
  video_clear(rows - 1, 0, rows - 1, cols - 1, &status);
  snprintf(line, sizeof line, "keys read: %d", keys_read);
  put_text(rows - 1, 2, line, &status);
}

int main(int argc, char **argv) {
  int keys_read = 0;
  int first_row = 4;
  int row, drawn_rows, drawn_cols;
  char line[64];

  if (argc > 1 && term_set_codepage(argv[1]) != 0) {
    fprintf(stderr, "screen: unknown code page %s\n", argv[1]);
    return 2;
  }
  term_init();
  term_start(0); /* 0: colour attributes */
  draw_frame(0);
  row = first_row;
  drawn_rows = video_rows();
  drawn_cols = video_cols();

  for (;;) {
    KeyCode key;
    const char *name;

    /* A resized window keeps the old cells in its top-left corner, the
       frame's edges among them: with a code page it is drawn anew. */
    if (term_codepage() != NULL && (video_rows() != drawn_rows || video_cols() != drawn_cols)) {
      draw_frame(keys_read);
      row = first_row;
      drawn_rows = video_rows();
      drawn_cols = video_cols();
    }
    video_update(0);
    key = getkey();
    if (key == 'q') break;
    if (key == 0) continue; /* resumed after Ctrl-Z, or a NUL byte */

    ++keys_read;
    name = key_display_name(key);
    /* Key lines cycle between the prompt and the status line (inside a
       frame, its sample line); a window too small for them shows only the
       status line. */
    if (row >= video_rows() - (framed() ? 4 : 2)) row = first_row;
    if (row < video_rows() - (framed() ? 4 : 2)) {
      video_clear(row, framed(), row, video_cols() - 1 - framed(), &normal);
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
