/* The screen state shared by the drawing and the refresh units (not
   installed). */
#ifndef TELLWICK_VIDEO_INTERNAL_H
#define TELLWICK_VIDEO_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tw::video {

// One screen per process. The planes are empty before the first resize and
// after video_free; rows and cols keep the last size then, as video_rows()
// and video_cols() report it, so nothing may index the planes without
// checking live() first.
struct Screen {
  int rows = 0;
  int cols = 0;
  int cursor_row = 0;
  int cursor_col = 0;
  std::vector<char> chars;
  std::vector<char> attrs;
  std::vector<char> shadow_chars;
  std::vector<char> shadow_attrs;
  // The code page switch's generation the terminal was last drawn in: the
  // shadows say nothing of what it shows after a change.
  uint64_t codepage_drawn = 0;

  bool live() const { return !chars.empty(); }
  std::size_t cells() const { return chars.size(); }
};

Screen &screen();

}  // namespace tw::video

#endif
