// Screen cells as a test reads them: through video_save, the way a program
// on the library sees the planes.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>

#include "util/diag.h"
#include "video/video.h"

namespace video_testing {

// The characters (or, with attrs, the attribute bytes) of the inclusive
// rectangle, cut to the screen, row by row; "" when no cell of it lies in
// the planes. The read leaves no trace line.
inline std::string cells(int r1, int c1, int r2, int c2, bool attrs = false) {
  FILE *const trace_to = trace_stream;
  trace_stream = nullptr;
  SavedRegion *region = video_save(r1, c1, r2, c2);
  trace_stream = trace_to;
  if (region == nullptr) return {};
  const int height = std::max(0, region->r2 - region->r1 + 1);
  const int width = std::max(0, region->c2 - region->c1 + 1);
  const auto count = static_cast<std::size_t>(height * width);
  const char *plane = reinterpret_cast<const char *>(region + 1) + (attrs ? count : 0);
  std::string text(plane, count);
  std::free(region);
  return text;
}

inline std::string all_chars() { return cells(0, 0, video_rows() - 1, video_cols() - 1); }
inline std::string all_attrs() { return cells(0, 0, video_rows() - 1, video_cols() - 1, true); }
inline std::string row_chars(int row) { return cells(row, 0, row, video_cols() - 1); }

}  // namespace video_testing
