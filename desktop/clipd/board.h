// The clipboard text the server holds: the desktop's clipboard through its
// command-line tools when a desktop session and the tools are there,
// otherwise a text in memory.
#ifndef TELLWICK_DESKTOP_CLIPD_BOARD_H
#define TELLWICK_DESKTOP_CLIPD_BOARD_H

#include <mutex>
#include <string>
#include <vector>

namespace clipd {

class Board {
 public:
  // Picks wl-paste/wl-copy (with WAYLAND_DISPLAY), xclip or xsel (with
  // DISPLAY), found in PATH; none of them leaves the text in memory.
  Board();
  // The desktop's text, or the one last put when the desktop gives none.
  std::string get();
  void put(const std::string &text);
  // "memory", or the tool used.
  const std::string &source() const { return source_; }

 private:
  std::mutex lock_;
  std::string text_;
  std::string source_ = "memory";
  std::vector<std::string> read_;  // program and arguments
  std::vector<std::string> write_;
};

}  // namespace clipd

#endif
