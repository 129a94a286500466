// Refresh cost on small, large and very large screens, beside ncurses doing
// the same drawing on a screen of the same size. Both write to /dev/null:
// ours through a stream with a buffer big enough for a whole refresh, as the
// session sets up standard output; ncurses through its own output buffer,
// as it does on a terminal.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "term/term.h"
#include "term/term_internal.h"
#include "video/video.h"

// After our headers: curses.h defines KEY_* macros that would replace the
// names of our key constants. Its function-like macros (clear, erase, ...)
// are left out so only the real functions exist.
#define NCURSES_NOMACROS
#include <curses.h>

namespace {

const char kSeven = 7;
const char kReverse = 0x70;

class Terminal {
 public:
  Terminal() : stream_(std::fopen("/dev/null", "w")), buffer_(1 << 20) {
    (void)setvbuf(stream_, buffer_.data(), _IOFBF, buffer_.size());
    term_set_output(stream_);
    term_mono = 1;
    term_suspended = 0;
  }
  ~Terminal() {
    term_set_output(nullptr);
    (void)std::fclose(stream_);
  }

 private:
  FILE *stream_;
  std::vector<char> buffer_;
};

// A screen like the inspector's: a reverse-video header line, the rest
// blank, already shown on the terminal.
void make_screen(const benchmark::State &state) {
  const int rows = static_cast<int>(state.range(0));
  const int cols = static_cast<int>(state.range(1));
  video_free();
  video_resize(rows, cols);
  video_fill_attrs(&kReverse, cols, 0, 0);
  video_put_str("Tellwick", 8, 0, 2);
  video_update(0);
}

void label(benchmark::State &state) {
  state.SetLabel(std::to_string(state.range(1)) + "x" + std::to_string(state.range(0)));
}

void BM_ForcedFullPaint(benchmark::State &state) {
  Terminal terminal;
  make_screen(state);
  for (auto _ : state) video_update(1);
  label(state);
}

void BM_OneChangedCell(benchmark::State &state) {
  Terminal terminal;
  make_screen(state);
  const int row = video_rows() / 2, col = video_cols() / 2;
  char ch = 'a';
  for (auto _ : state) {
    ch = ch == 'a' ? 'b' : 'a';
    video_fill_chars(&ch, 1, row, col);
    video_update(0);
  }
  label(state);
}

void BM_EveryRowChanged(benchmark::State &state) {
  Terminal terminal;
  make_screen(state);
  char ch = 'a';
  for (auto _ : state) {
    ch = ch == 'a' ? 'b' : 'a';
    for (int row = 1; row < video_rows(); ++row) video_fill_chars(&ch, 1, row, 0);
    video_update(0);
  }
  label(state);
}

void BM_NothingChanged(benchmark::State &state) {
  Terminal terminal;
  make_screen(state);
  for (auto _ : state) video_update(0);
  label(state);
}

// What the inspector does for one key: clear two rows, draw a key line.
void BM_KeyLine(benchmark::State &state) {
  Terminal terminal;
  make_screen(state);
  const std::string lines[2] = {std::string(60, 'k'), std::string(60, 'q')};
  const int row = video_rows() / 2;
  int which = 0;
  for (auto _ : state) {
    which ^= 1;
    video_clear(row, 0, row + 1, video_cols() - 1, &kSeven);
    video_put_str(lines[which].data(), 60, row, 5);
    video_update(0);
  }
  label(state);
}

// The floor for an unchanged refresh: two block compares of plane size.
void BM_TwoMemcmp(benchmark::State &state) {
  const auto cells = static_cast<std::size_t>(state.range(0) * state.range(1));
  std::vector<char> a(cells, ' '), b(cells, ' '), c(cells, 7), d(cells, 7);
  for (auto _ : state) {
    int r = std::memcmp(a.data(), b.data(), cells);
    benchmark::DoNotOptimize(r);
    r = std::memcmp(c.data(), d.data(), cells);
    benchmark::DoNotOptimize(r);
  }
  label(state);
}

// The other floor: placing the cursor and the one flush every refresh ends
// with (a write system call).
void BM_PlaceCursorOnly(benchmark::State &state) {
  Terminal terminal;
  for (auto _ : state) term_place_cursor(0, 0);
}

// An ncurses screen of the benchmark's size on /dev/null as an xterm, with
// the same content as make_screen already shown. Every refresh puts the
// cursor at (0, 0), where ours places it. The typeahead check is off: ours
// does not look at the input before writing.
class Curses {
 public:
  explicit Curses(const benchmark::State &state)
      : out_(std::fopen("/dev/null", "w")), in_(std::fopen("/dev/null", "r")) {
    screen_ = newterm("xterm", out_, in_);
    if (screen_ == nullptr) return;
    (void)typeahead(-1);
    (void)resize_term(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const std::string header(static_cast<std::size_t>(COLS), ' ');
    (void)wattrset(stdscr, A_REVERSE);
    (void)mvwaddnstr(stdscr, 0, 0, header.data(), COLS);
    (void)mvwaddnstr(stdscr, 0, 2, "Tellwick", 8);
    (void)wattrset(stdscr, A_NORMAL);
    refresh();
  }
  ~Curses() {
    if (screen_ != nullptr) {
      (void)endwin();
      delscreen(screen_);
    }
    (void)std::fclose(in_);
    (void)std::fclose(out_);
  }
  Curses(const Curses &) = delete;
  Curses &operator=(const Curses &) = delete;

  // False, with the benchmark marked as skipped, when newterm failed.
  bool started(benchmark::State &state) const {
    if (screen_ == nullptr) state.SkipWithError("newterm failed for TERM=xterm");
    return screen_ != nullptr;
  }
  void refresh() {
    (void)wmove(stdscr, 0, 0);
    (void)wrefresh(stdscr);
  }

 private:
  FILE *out_;
  FILE *in_;
  SCREEN *screen_ = nullptr;
};

void BM_CursesForcedFullPaint(benchmark::State &state) {
  Curses curses(state);
  if (!curses.started(state)) return;
  for (auto _ : state) {
    (void)clearok(curscr, TRUE);
    curses.refresh();
  }
  label(state);
}

void BM_CursesOneChangedCell(benchmark::State &state) {
  Curses curses(state);
  if (!curses.started(state)) return;
  const int row = LINES / 2, col = COLS / 2;
  char ch = 'a';
  for (auto _ : state) {
    ch = ch == 'a' ? 'b' : 'a';
    (void)mvwaddch(stdscr, row, col, static_cast<chtype>(ch));
    curses.refresh();
  }
  label(state);
}

void BM_CursesEveryRowChanged(benchmark::State &state) {
  Curses curses(state);
  if (!curses.started(state)) return;
  char ch = 'a';
  for (auto _ : state) {
    ch = ch == 'a' ? 'b' : 'a';
    for (int row = 1; row < LINES; ++row) (void)mvwaddch(stdscr, row, 0, static_cast<chtype>(ch));
    curses.refresh();
  }
  label(state);
}

void BM_CursesNothingChanged(benchmark::State &state) {
  Curses curses(state);
  if (!curses.started(state)) return;
  for (auto _ : state) curses.refresh();
  label(state);
}

void BM_CursesKeyLine(benchmark::State &state) {
  Curses curses(state);
  if (!curses.started(state)) return;
  const std::string lines[2] = {std::string(60, 'k'), std::string(60, 'q')};
  const int row = LINES / 2;
  int which = 0;
  for (auto _ : state) {
    which ^= 1;
    (void)wmove(stdscr, row, 0);
    (void)wclrtoeol(stdscr);
    (void)wmove(stdscr, row + 1, 0);
    (void)wclrtoeol(stdscr);
    (void)mvwaddnstr(stdscr, row, 5, lines[which].data(), 60);
    curses.refresh();
  }
  label(state);
}

void sizes(benchmark::internal::Benchmark *b) {
  b->Args({24, 80})->Args({80, 250})->Args({200, 500});
}

// Each scenario beside its ncurses counterpart.
BENCHMARK(BM_ForcedFullPaint)->Apply(sizes);
BENCHMARK(BM_CursesForcedFullPaint)->Apply(sizes);
BENCHMARK(BM_OneChangedCell)->Apply(sizes);
BENCHMARK(BM_CursesOneChangedCell)->Apply(sizes);
BENCHMARK(BM_EveryRowChanged)->Apply(sizes);
BENCHMARK(BM_CursesEveryRowChanged)->Apply(sizes);
BENCHMARK(BM_NothingChanged)->Apply(sizes);
BENCHMARK(BM_CursesNothingChanged)->Apply(sizes);
BENCHMARK(BM_KeyLine)->Apply(sizes);
BENCHMARK(BM_CursesKeyLine)->Apply(sizes);
BENCHMARK(BM_TwoMemcmp)->Apply(sizes);
BENCHMARK(BM_PlaceCursorOnly);

}  // namespace
