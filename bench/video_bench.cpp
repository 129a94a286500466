// Refresh cost beside ncurses, both in their steady state, drawing the same
// changes to a screen with text on every row, at 80x24, 250x80 and 500x200;
// ours as the default refresh (Ours) and as lean output (Lean).
// Both write to the same sinks: a pseudo-terminal in its default modes (ours
// leaves output processing on) whose other side a thread drains, and
// /dev/null, where no kernel terminal work hides the libraries' own CPU
// time. The terminal is an xterm for both.
//
// Counters, per refresh: bytes and write() calls, taken from the kernel's
// accounting of this thread (wchar and syscw of /proc/thread-self/io), which
// counts both libraries the same way whatever buffering each uses. CPU time
// is the benchmark's: this thread's, kernel time of its writes included; it
// includes the drawing calls of each change, as a program pays for them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "bench/testing/refresh.h"
#include "term/term.h"
#include "term/term_seam.h"
#include "video/video.h"

// After our headers: curses.h defines KEY_* macros that would replace the
// names of our key constants. Its function-like macros (clear, erase, ...)
// are left out so only the real functions exist.
#define NCURSES_NOMACROS
#include <curses.h>

namespace {

using bench_testing::kReverse;
using bench_testing::kSeven;
using bench_testing::label;
using bench_testing::open_sink;
using bench_testing::sizes;

// What this thread has handed to write() so far; -1 where unknown.
struct Io {
  long long bytes = -1, writes = -1;
};

Io thread_io() {
  Io io;
  FILE *f = std::fopen("/proc/thread-self/io", "r");
  if (f == nullptr) return io;
  char key[32];
  long long value = 0;
  while (std::fscanf(f, " %31[^:]: %lld", key, &value) == 2) {
    if (std::strcmp(key, "wchar") == 0) io.bytes = value;
    if (std::strcmp(key, "syscw") == 0) io.writes = value;
  }
  (void)std::fclose(f);
  return io;
}

// Pages of text for a screen: the same reverse-video header on all, then
// a line of words on every row (bench_testing::text_line). Pages 0 and 1
// differ in most cells; page p >= 2 is page 2 moved up by p - 2 rows on a
// tape of lines three screens long whose end joins its start, so that
// going from one such page to the next or the one before is a scroll by
// one row.
class Pages {
 public:
  Pages(int rows, int cols) : rows_(rows), cols_(cols) {
    header_ = " Tellwick";
    header_.resize(static_cast<std::size_t>(cols), ' ');
    for (int n = 0; n < 5 * rows; ++n) lines_.push_back(bench_testing::text_line(n, cols));
  }
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  const std::string &line(int page, int row) const {
    if (row == 0) return header_;
    if (page < 2) return lines_[static_cast<std::size_t>(row + page * rows_)];
    const int tape = 3 * rows_;
    return lines_[static_cast<std::size_t>(2 * rows_ + (page - 2 + row) % tape)];
  }
  // The page a scroll by one row shows at iteration i, up or down.
  int scrolled(int i, bool up) const {
    const int tape = 3 * rows_;
    return 2 + (up ? i % tape : (tape - i % tape) % tape);
  }

  // Row row of page page into our screen or into ncurses' standard window,
  // the rest of the row blank; page -1 blanks the row.
  void draw_ours(int page, int row) const {
    const std::string &s = page < 0 ? empty_ : line(page, row);
    const int len = static_cast<int>(s.size());
    if (len > 0) video_put_str_attr(s.data(), len, row, 0, row == 0 ? &kReverse : &kSeven);
    if (len < cols_) video_clear(row, len, row, cols_ - 1, &kSeven);
  }
  void draw_theirs(int page, int row) const {
    const std::string &s = page < 0 ? empty_ : line(page, row);
    (void)wattrset(stdscr, row == 0 ? A_REVERSE : A_NORMAL);
    (void)mvwaddnstr(stdscr, row, 0, s.data(), static_cast<int>(s.size()));
    (void)wattrset(stdscr, A_NORMAL);
    if (static_cast<int>(s.size()) < cols_) {
      (void)wmove(stdscr, row, static_cast<int>(s.size()));
      (void)wclrtoeol(stdscr);
    }
  }
  void page_ours(int page) const {
    for (int row = 1; row < rows_; ++row) draw_ours(page, row);
  }
  void page_theirs(int page) const {
    for (int row = 1; row < rows_; ++row) draw_theirs(page, row);
  }

 private:
  int rows_, cols_;
  std::string header_, empty_;
  std::vector<std::string> lines_;
};

// A change applied for iteration i (from 1), through our screen or through
// ncurses; forced refreshes rewrite everything (ncurses: clearok).
struct Scenario {
  const char *name;
  void (*ours)(const Pages &, int);
  void (*theirs)(const Pages &, int);
  bool forced;
};

// The page a scenario starts from: what its iteration 0 would show.
int first_page(const Scenario &s, const Pages &p) {
  const std::string name = s.name;
  if (name == "ScrollUp1" || name == "ScrollDown1") return p.scrolled(0, true);
  return 0;
}

// Eight cells spread over the screen, given characters no line holds.
int few_row(const Pages &p, int k) { return 1 + k * (p.rows() - 1) / 8; }
int few_col(const Pages &p, int k) { return (2 * k + 1) * p.cols() / 17; }

const Scenario kScenarios[] = {
    {"ForcedPaint", [](const Pages &, int) {}, [](const Pages &, int) {}, true},
    {"NewPage", [](const Pages &p, int i) { p.page_ours(i % 2); },
     [](const Pages &p, int i) { p.page_theirs(i % 2); }, false},
    {"ScrollUp1", [](const Pages &p, int i) { p.page_ours(p.scrolled(i, true)); },
     [](const Pages &p, int i) { p.page_theirs(p.scrolled(i, true)); }, false},
    {"ScrollDown1", [](const Pages &p, int i) { p.page_ours(p.scrolled(i, false)); },
     [](const Pages &p, int i) { p.page_theirs(p.scrolled(i, false)); }, false},
    // Text on rows that were blank, then blank again.
    {"NewRows", [](const Pages &p, int i) { p.page_ours(i % 2 ? -1 : 0); },
     [](const Pages &p, int i) { p.page_theirs(i % 2 ? -1 : 0); }, false},
    {"OneRow", [](const Pages &p, int i) { p.draw_ours(i % 2, p.rows() / 2); },
     [](const Pages &p, int i) { p.draw_theirs(i % 2, p.rows() / 2); }, false},
    {"OneCell",
     [](const Pages &p, int i) {
       const char ch = i % 2 ? '#' : '@';
       video_fill_chars(&ch, 1, p.rows() / 2, p.cols() / 3);
     },
     [](const Pages &p, int i) {
       (void)mvwaddch(stdscr, p.rows() / 2, p.cols() / 3, i % 2 ? '#' : '@');
     },
     false},
    {"FewCells",
     [](const Pages &p, int i) {
       const char ch = i % 2 ? '#' : '@';
       for (int k = 0; k < 8; ++k) video_fill_chars(&ch, 1, few_row(p, k), few_col(p, k));
     },
     [](const Pages &p, int i) {
       const chtype ch = i % 2 ? '#' : '@';
       for (int k = 0; k < 8; ++k) (void)mvwaddch(stdscr, few_row(p, k), few_col(p, k), ch);
     },
     false},
    {"NothingChanged", [](const Pages &, int) {}, [](const Pages &, int) {}, false},
};

// Runs refresh(i) for every iteration and sets the counters; the bytes are
// returned for a check against the library's own count.
template <class Refresh>
long long measure(benchmark::State &state, Refresh refresh) {
  const Io before = thread_io();
  int i = 0;
  for (auto _ : state) refresh(++i);
  const Io after = thread_io();
  if (before.writes < 0 || before.bytes < 0) {
    state.SkipWithError("no write accounting in /proc/thread-self/io");
    return -1;
  }
  const auto per_refresh = [](long long n) {
    return benchmark::Counter(static_cast<double>(n), benchmark::Counter::kAvgIterations);
  };
  state.counters["bytes"] = per_refresh(after.bytes - before.bytes);
  state.counters["writes"] = per_refresh(after.writes - before.writes);
  return after.bytes - before.bytes;
}

// Our refresh, the default or lean output, through a buffer the size of
// the session's, which holds a whole refresh.
void run_ours(benchmark::State &state, const Scenario &s, bool on_pty, bool lean) {
  const Pages pages(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const bench_testing::XtermOutput output(open_sink(on_pty, pages.rows(), pages.cols()), lean,
                                          pages.rows(), pages.cols(), 1 << 19);
  if (!output.ok()) {
    state.SkipWithError("no output sink");
    return;
  }
  for (int row = 0; row < pages.rows(); ++row) pages.draw_ours(first_page(s, pages), row);
  video_set_cursor(0, 0);
  video_update(0);

  const auto counted = static_cast<unsigned>(term_bytes_written);
  const long long bytes = measure(state, [&](int i) {
    s.ours(pages, i);
    video_update(s.forced ? 1 : 0);
  });
  // Our counter is an int that wraps after 2 GiB, so the two are compared
  // in its width.
  if (bytes >= 0 &&
      static_cast<unsigned>(bytes) != static_cast<unsigned>(term_bytes_written) - counted)
    state.SkipWithError("the kernel's byte count differs from term_bytes_written");
  label(state);
}

// ncurses on a screen of the same size, read from LINES and COLUMNS as on
// a terminal of that size, and brought to its steady state: the first
// refresh after newterm, then one endwin and refresh cycle. Every refresh
// leaves the cursor at (0, 0), where ours is. The typeahead check is off:
// ours does not look at the input before writing.
void run_theirs(benchmark::State &state, const Scenario &s, bool on_pty) {
  const Pages pages(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  FILE *out = open_sink(on_pty, pages.rows(), pages.cols());
  FILE *in = std::fopen("/dev/null", "r");
  (void)setenv("LINES", std::to_string(pages.rows()).c_str(), 1);
  (void)setenv("COLUMNS", std::to_string(pages.cols()).c_str(), 1);
  SCREEN *screen = out != nullptr ? newterm("xterm", out, in) : nullptr;
  (void)unsetenv("LINES");
  (void)unsetenv("COLUMNS");
  if (screen == nullptr || LINES != pages.rows() || COLS != pages.cols()) {
    state.SkipWithError("no ncurses screen of the size for TERM=xterm");
  } else {
    (void)typeahead(-1);
    for (int row = 0; row < pages.rows(); ++row) pages.draw_theirs(first_page(s, pages), row);
    (void)wmove(stdscr, 0, 0);
    (void)wrefresh(stdscr);
    (void)endwin();
    (void)wrefresh(stdscr);
    measure(state, [&](int i) {
      s.theirs(pages, i);
      if (s.forced) (void)clearok(curscr, TRUE);
      (void)wmove(stdscr, 0, 0);
      (void)wrefresh(stdscr);
    });
  }
  if (screen != nullptr) {
    (void)endwin();
    delscreen(screen);
  }
  if (out != nullptr) (void)std::fclose(out);
  (void)std::fclose(in);
  label(state);
}

// The floor for an unchanged refresh of ours: two block compares of plane
// size.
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

// Each scenario on each sink, ours (default and lean) beside ncurses.
const bool registered = [] {
  const std::pair<bool, const char *> sinks[] = {{true, "Pty"}, {false, "Null"}};
  for (const Scenario &s : kScenarios) {
    for (const auto &[on_pty, where] : sinks) {
      const std::string suffix = std::string("/") + where + "/" + s.name;
      const auto ours = [&s, pty = on_pty](benchmark::State &st) { run_ours(st, s, pty, false); };
      const auto lean = [&s, pty = on_pty](benchmark::State &st) { run_ours(st, s, pty, true); };
      const auto theirs = [&s, pty = on_pty](benchmark::State &st) { run_theirs(st, s, pty); };
      benchmark::RegisterBenchmark(("Ours" + suffix).c_str(), ours)->Apply(sizes);
      benchmark::RegisterBenchmark(("Lean" + suffix).c_str(), lean)->Apply(sizes);
      benchmark::RegisterBenchmark(("Ncurses" + suffix).c_str(), theirs)->Apply(sizes);
    }
  }
  benchmark::RegisterBenchmark("TwoMemcmp", BM_TwoMemcmp)->Apply(sizes);
  return true;
}();

}  // namespace
