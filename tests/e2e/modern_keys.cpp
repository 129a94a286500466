// A small program on the library for the end-to-end tests of key_modern:
// the session with extended key reports, and each key's code on a row of
// its own ("key 1"), so that every line reaches the terminal whole, until q.
#include <cstdio>

#include "term/term.h"
#include "video/video.h"

int main() {
  key_modern = 1;
  term_init();
  term_start(1);
  for (int row = 0; row < video_rows();) {
    const KeyCode code = getkey();
    char text[32];
    const int len = std::snprintf(text, sizeof text, "key %d", code);
    video_put_str(text, len, row++, 0);
    video_update(0);
    if (code == 'q') break;
  }
  term_end();
  return 0;
}
