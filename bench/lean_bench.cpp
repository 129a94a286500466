// Bytes and CPU per refresh on a pseudo-terminal, for the same screen
// changes: the default refresh, lean output, ncurses in steady state, and
// the byte count of a reference encoder that searches the cheapest way
// through every gap. The terminal is an xterm (its description is read as
// the program would read it). Counters: bytes per refresh. CPU time is the
// refreshing thread's, user and system: the thread that drains the
// pseudo-terminal stands for the terminal, not for the program.
//
// Unless told otherwise on the command line, every benchmark runs in
// several repetitions, all of them in random order, so that the default
// and the lean refresh meet the same load on a shared machine; the
// console shows medians, and a table at the end puts the medians side by
// side with the ratio lean/default per scenario.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "bench/testing/refresh.h"
#include "term/term.h"
#include "term/term_seam.h"
#include "video/video.h"
#include "video/video_seam.h"

// After our headers: curses.h defines KEY_* macros that would replace the
// names of our key constants.
#define NCURSES_NOMACROS
#include <curses.h>

namespace {

using bench_testing::kReverse;
using bench_testing::kSeven;
using bench_testing::label;
using bench_testing::open_sink;
using bench_testing::pty_sink;
using bench_testing::sizes;

// A screen change, applied for iteration i through our screen or through
// ncurses; the cursor ends at (0, 0) unless the change moves it. With
// from_zero, iteration 0 draws the screen the change starts from.
struct Scenario {
  const char *name;
  std::function<void(int)> ours, theirs;
  bool from_zero = false;
};

void put(int row, int col, const std::string &s, bool reverse) {
  (void)wattrset(stdscr, reverse ? A_REVERSE : A_NORMAL);
  (void)mvwaddnstr(stdscr, row, col, s.data(), static_cast<int>(s.size()));
  (void)wattrset(stdscr, A_NORMAL);
}

std::string letter(int i) { return std::string(1, i % 2 ? 'b' : 'a'); }

// Row row as line n of text, the rest of the row blank; n < 0: all blank.
void line_ours(int row, int n) {
  const int cols = video_cols();
  const std::string s = n < 0 ? "" : bench_testing::text_line(n, cols);
  const int len = static_cast<int>(s.size());
  if (len > 0) video_put_str(s.data(), len, row, 0);
  video_clear(row, len, row, cols - 1, &kSeven);
}

void line_theirs(int row, int n) {
  const std::string s = n < 0 ? "" : bench_testing::text_line(n, COLS);
  if (!s.empty()) put(row, 0, s, false);
  (void)wmove(stdscr, row, static_cast<int>(s.size()));
  (void)wclrtoeol(stdscr);
}

// Every row below the header as line of(row) of text.
template <class Of>
void rows_ours(Of of) {
  for (int row = 1; row < video_rows(); ++row) line_ours(row, of(row, video_rows()));
}
template <class Of>
void rows_theirs(Of of) {
  for (int row = 1; row < LINES; ++row) line_theirs(row, of(row, LINES));
}

// The page i shows, moved by one row from page i - 1: the lines of a tape
// three screens long whose end joins its start, so every step is a move.
int up_line(int i, int row, int rows) { return (i + row) % (3 * rows); }
int down_line(int i, int row, int rows) {
  const int tape = 3 * rows;
  return (tape - i % tape + row) % tape;
}

const std::vector<Scenario> &scenarios() {
  static const std::vector<Scenario> all = {
      {"OneChar",
       [](int i) { video_put_str(letter(i).data(), 1, video_rows() / 2, video_cols() / 2); },
       [](int i) { put(LINES / 2, COLS / 2, letter(i), false); }},
      {"OneCell",
       [](int i) {
         video_put_str_attr(letter(i).data(), 1, video_rows() / 2, video_cols() / 2,
                            i % 2 ? &kReverse : &kSeven);
       },
       [](int i) { put(LINES / 2, COLS / 2, letter(i), i % 2); }},
      {"CharInLongLine", [](int i) { video_put_str(letter(i).data(), 1, 8, video_cols() / 2); },
       [](int i) { put(8, COLS / 2, letter(i), false); }},
      {"AttrOnly", [](int i) { video_fill_attrs(i % 2 ? &kReverse : &kSeven, 5, 3, 10); },
       [](int i) {
         (void)wmove(stdscr, 3, 10);
         (void)wchgat(stdscr, 5, i % 2 ? A_REVERSE : A_NORMAL, 0, nullptr);
       }},
      {"KeyLine",
       [](int i) {
         const int row = video_rows() / 2;
         video_clear(row, 0, row + 1, video_cols() - 1, &kSeven);
         video_put_str(std::string(60, i % 2 ? 'q' : 'k').data(), 60, row, 5);
       },
       [](int i) {
         const int row = LINES / 2;
         for (int r : {row, row + 1}) {
           (void)wmove(stdscr, r, 0);
           (void)wclrtoeol(stdscr);
         }
         put(row, 5, std::string(60, i % 2 ? 'q' : 'k'), false);
       }},
      {"BottomRight",
       [](int i) { video_put_str(letter(i).data(), 1, video_rows() - 1, video_cols() - 1); },
       [](int i) { put(LINES - 1, COLS - 1, letter(i), false); }},
      {"EveryRowChanged",
       [](int i) {
         for (int row = 1; row < video_rows(); ++row) video_put_str(letter(i).data(), 1, row, 0);
       },
       [](int i) {
         for (int row = 1; row < LINES; ++row) put(row, 0, letter(i), false);
       }},
      {"NewPage", [](int i) { rows_ours([i](int r, int rows) { return r + i % 2 * rows; }); },
       [](int i) { rows_theirs([i](int r, int rows) { return r + i % 2 * rows; }); }, true},
      {"ScrollUp1", [](int i) { rows_ours([i](int r, int rows) { return up_line(i, r, rows); }); },
       [](int i) { rows_theirs([i](int r, int rows) { return up_line(i, r, rows); }); }, true},
      {"ScrollDown1",
       [](int i) { rows_ours([i](int r, int rows) { return down_line(i, r, rows); }); },
       [](int i) { rows_theirs([i](int r, int rows) { return down_line(i, r, rows); }); }, true},
      // Text on rows that were blank, then blank again.
      {"NewRows", [](int i) { rows_ours([i](int r, int rows) { return i % 2 ? -1 : r; }); },
       [](int i) { rows_theirs([i](int r, int rows) { return i % 2 ? -1 : r; }); }, true},
      {"CursorOnly", [](int i) { video_set_cursor(i % 2 ? video_rows() / 2 : 0, i % 2 ? 7 : 0); },
       [](int) {}},
      {"NothingChanged", [](int) {}, [](int) {}},
  };
  return all;
}

// The screen every scenario starts from: a reverse header, key lines, and
// a long line of text on row 8.
void draw_ours() {
  const int cols = video_cols();
  video_clear(0, 0, video_rows() - 1, cols - 1, &kSeven);
  video_fill_attrs(&kReverse, cols, 0, 0);
  video_put_str("Tellwick", 8, 0, 2);
  for (int row = 2; row < 6; ++row) video_put_str("   97 :         : [a] (a)", 25, row, 0);
  video_put_str(std::string(static_cast<std::size_t>(cols), 'm').data(), cols, 8, 0);
  video_set_cursor(0, 0);
}

void draw_theirs() {
  (void)werase(stdscr);
  put(0, 0, std::string(static_cast<std::size_t>(COLS), ' '), true);
  put(0, 2, "Tellwick", true);
  for (int row = 2; row < 6; ++row) put(row, 0, "   97 :         : [a] (a)", false);
  put(8, 0, std::string(static_cast<std::size_t>(COLS), 'm'), false);
}

// Our output on the pseudo-terminal or /dev/null through a buffer that
// holds a whole refresh, as the session sets up standard output, the
// starting screen shown; ok() is false when there is no sink.
class Ours {
 public:
  Ours(const benchmark::State &state, const Scenario &s, bool lean, bool on_pty)
      : output_(
            open_sink(on_pty, static_cast<int>(state.range(0)), static_cast<int>(state.range(1))),
            lean, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 1 << 20) {
    if (!ok()) return;
    draw_ours();
    if (s.from_zero) s.ours(0);
    video_update(0);
  }
  bool ok() const { return output_.ok(); }

 private:
  bench_testing::XtermOutput output_;
};

void run_ours(benchmark::State &state, const Scenario &s, bool lean, bool forced,
              bool on_pty = true) {
  Ours ours(state, s, lean, on_pty);
  if (!ours.ok()) {
    state.SkipWithError("no output sink");
    return;
  }
  const int before = term_bytes_written;
  int i = 0;
  for (auto _ : state) {
    s.ours(++i);
    video_update(forced ? 1 : 0);
  }
  state.counters["bytes"] =
      static_cast<double>(term_bytes_written - before) / static_cast<double>(state.iterations());
  label(state);
}

double thread_cpu_ns() {
  timespec t{};
  (void)clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// Lean against default at the same moment: each iteration is a round of a
// short batch of default refreshes and one of lean refreshes, and the
// counter is the median of the rounds' ratios of CPU per refresh. The
// speed of a shared machine drifts far less within a round than across a
// whole run, where the two ways sample its slow and fast spells apart.
void run_paired(benchmark::State &state, const Scenario &s, bool forced, bool on_pty) {
  // CPU per refresh; -1 when there is no sink.
  const auto batch = [&](bool lean) {
    Ours ours(state, s, lean, on_pty);
    if (!ours.ok()) return -1.0;
    int i = 0;
    const double start = thread_cpu_ns();
    // Whole pairs of refreshes, the two phases of each change, for half a
    // millisecond at least.
    do {
      for (int k = 0; k < 2; ++k) {
        s.ours(++i);
        video_update(forced ? 1 : 0);
      }
    } while (thread_cpu_ns() - start < 5e5);
    return (thread_cpu_ns() - start) / i;
  };
  std::vector<double> ratios;
  for (auto _ : state) {
    const double by_default = batch(false), lean = batch(true);
    if (by_default < 0 || lean < 0) {
      state.SkipWithError("no output sink");
      return;
    }
    ratios.push_back(lean / by_default);
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["ratio"] = ratios[ratios.size() / 2];
  label(state);
}

// ncurses on the same pseudo-terminal as an xterm, the same screen already
// shown. The typeahead check is off: ours does not look at the input.
void run_theirs(benchmark::State &state, const Scenario &s, bool forced) {
  FILE *out = open_sink(true, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (out == nullptr) {
    state.SkipWithError("no output sink");
    return;
  }
  FILE *in = std::fopen("/dev/null", "r");
  SCREEN *screen = newterm("xterm", out, in);
  if (screen == nullptr) {
    state.SkipWithError("newterm failed for TERM=xterm");
  } else {
    (void)typeahead(-1);
    (void)resize_term(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    draw_theirs();
    if (s.from_zero) s.theirs(0);
    (void)wmove(stdscr, 0, 0);
    (void)wrefresh(stdscr);
    const long before = pty_sink().settled();
    int i = 0;
    for (auto _ : state) {
      s.theirs(++i);
      if (forced) (void)clearok(curscr, TRUE);
      if (std::strcmp(s.name, "CursorOnly") == 0)
        (void)wmove(stdscr, i % 2 ? LINES / 2 : 0, i % 2 ? 7 : 0);
      else
        (void)wmove(stdscr, 0, 0);
      (void)wrefresh(stdscr);
    }
    state.counters["bytes"] = static_cast<double>(pty_sink().settled() - before) /
                              static_cast<double>(state.iterations());
    (void)endwin();
    delscreen(screen);
  }
  (void)std::fclose(in);
  (void)std::fclose(out);
  label(state);
}

// ---- the reference: the cheapest bytes for a change, by search ----

int digits(int n) { return n < 10 ? 1 : 1 + digits(n / 10); }

// Monochrome styles: 0 plain, 1 bold, 2 reverse; -1 unknown.
int style(char attr) { return attr == 0x0F ? 1 : attr == 0x70 ? 2 : 0; }
int style_cost(int from, int to) {
  if (from == to) return 0;
  if (to == 0) return 3;     // ESC [ m
  return from == 0 ? 4 : 6;  // ESC [ 1 m, or ESC [ 0 ; 1 m
}

constexpr int kFar = 1 << 20;

// The cheapest xterm cursor move: absolute, home, row and column forms,
// relative steps, backspaces, carriage return.
int move_cost(bool known, int r0, int c0, int r, int c) {
  int best = 4 + digits(r + 1) + digits(c + 1);
  if (r == 0 && c == 0) best = 3;
  if (!known) return best;
  if (r0 == r && c0 == c) return 0;
  int v = 0;
  if (r < r0) v = std::min({3 + digits(r0 - r), r0 - r == 1 ? 3 : kFar, 3 + digits(r + 1)});
  if (r > r0) v = std::min(3 + digits(r - r0), 3 + digits(r + 1));
  int h = 0;
  if (c != c0) {
    h = 3 + digits(c + 1);
    if (c > c0) h = std::min({h, 3 + digits(c - c0), 3 * (c - c0)});
    if (c < c0) h = std::min({h, 3 + digits(c0 - c), c0 - c});
    h = std::min(h, 1 + (c == 0 ? 0 : std::min(3 + digits(c), 3 * c)));
  }
  return std::min(best, v + h);
}

struct Cost {
  int bytes = 0;
  bool known = true;
  int row = 0, col = 0, style = -1;
};

// Cost of a change from shown planes to new ones, in order: each gap
// crossed by the cheapest move or by rewriting it (with its attribute
// changes), runs of one character repeated where shorter, a blank tail
// erased where cheaper, the bottom-right cell written by inserting, and a
// clear of the screen where that wins.
class Reference {
 public:
  Reference(int rows, int cols, const char *sc, const char *sa, const char *c, const char *a)
      : rows_(rows), cols_(cols), sc_(sc), sa_(sa), c_(c), a_(a) {}

  // forced: nothing of the shown screen may be assumed.
  Cost cost(Cost start, int cursor_row, int cursor_col, bool forced) const {
    Cost diff = forced ? Cost{kFar} : rows(start, false);
    Cost cleared = start;
    cleared.bytes += style_cost(start.style, 0) + 7;  // ESC [ H ESC [ 2 J
    cleared = rows({cleared.bytes, true, 0, 0, 0}, true);
    Cost best = cleared.bytes < diff.bytes ? cleared : diff;
    best.bytes += move_cost(best.known, best.row, best.col, cursor_row, cursor_col);
    return best;
  }

 private:
  std::size_t at(int r, int c) const { return static_cast<std::size_t>(r * cols_ + c); }
  bool changed(int r, int c, bool blank) const {
    const std::size_t i = at(r, c);
    if (blank) return c_[i] != ' ' || style(a_[i]) != 0;
    return c_[i] != sc_[i] || style(a_[i]) != style(sa_[i]);
  }
  // Brings k to (r, c) with the style of that cell set.
  void reach(Cost &k, int r, int c) const {
    const int want = style(a_[at(r, c)]);
    int moved = move_cost(k.known, k.row, k.col, r, c) + style_cost(k.style, want);
    if (k.known && k.row == r && k.col < c) {
      int rewrite = 0, s = k.style;
      for (int x = k.col; x < c; ++x) {
        rewrite += style_cost(s, style(a_[at(r, x)])) + 1;
        s = style(a_[at(r, x)]);
      }
      rewrite += style_cost(s, want);
      moved = std::min(moved, rewrite);
    }
    k.bytes += moved;
    k.known = true;
    k.row = r, k.col = c, k.style = want;
  }
  // Writes the changed cells from c that repeat its character and style,
  // as they are or as a repeat (the character, ESC [ count-1 b), whichever
  // is shorter; returns the cell after them.
  int write_run(Cost &k, int r, int c, bool blank) const {
    const int last = r == rows_ - 1 ? cols_ - 1 : cols_;  // the corner goes its own way
    int end = c + 1;
    while (end < last && changed(r, end, blank) && c_[at(r, end)] == c_[at(r, c)] &&
           style(a_[at(r, end)]) == style(a_[at(r, c)]))
      ++end;
    reach(k, r, c);
    const int n = end - c;
    k.bytes += std::min(n, n > 1 ? 4 + digits(n - 1) : 1);
    k.col = end;
    if (k.col == cols_) k.known = false;
    return end;
  }
  Cost rows(Cost k, bool blank) const {
    for (int r = 0; r < rows_; ++r) {
      int tail = cols_;
      while (tail > 0 && c_[at(r, tail - 1)] == ' ' && style(a_[at(r, tail - 1)]) != 2) --tail;
      for (int c = 0; c < cols_;) {
        if (!changed(r, c, blank)) {
          ++c;
          continue;
        }
        if (c >= tail) {
          // Erase the rest, or write it: whichever is shorter.
          Cost erased = k;
          reach(erased, r, c);
          erased.bytes += style_cost(erased.style, style(a_[at(r, cols_ - 1)])) + 3;
          Cost written = k;
          for (int x = c; x < cols_;)
            x = changed(r, x, blank) ? cell_or_corner(written, r, x, blank) : x + 1;
          k = erased.bytes < written.bytes ? erased : written;
          break;
        }
        c = cell_or_corner(k, r, c, blank);
      }
    }
    return k;
  }
  int cell_or_corner(Cost &k, int r, int c, bool blank) const {
    if (r != rows_ - 1 || c != cols_ - 1) return write_run(k, r, c, blank);
    // The last character written one column early, then pushed into place
    // by inserting the one before it: backspace, ESC [ 1 @, the character.
    reach(k, r, c - 1);
    k.bytes += 1 + 1 + 4 + style_cost(style(a_[at(r, c)]), style(a_[at(r, c - 1)])) + 1;
    k.col = c;
    return c + 1;
  }

  int rows_, cols_;
  const char *sc_, *sa_, *c_, *a_;
};

void run_reference(benchmark::State &state, const Scenario &s, bool forced) {
  // The planes are moved on by lean refreshes that go nowhere.
  Ours ours(state, s, true, false);
  if (!ours.ok()) {
    state.SkipWithError("no output sink");
    return;
  }
  const auto &scr = tw::video::screen();
  Cost k{0, true, 0, 0, 0};
  long total = 0;
  int i = 0;
  for (auto _ : state) {
    const std::vector<char> sc = scr.shadow_chars, sa = scr.shadow_attrs;
    s.ours(++i);
    const Reference ref(scr.rows, scr.cols, sc.data(), sa.data(), scr.chars.data(),
                        scr.attrs.data());
    const Cost start = forced ? Cost{0, false, 0, 0, -1} : Cost{0, true, k.row, k.col, k.style};
    k = ref.cost(start, scr.cursor_row, scr.cursor_col, forced);
    k.row = scr.cursor_row, k.col = scr.cursor_col;  // the cursor is placed at the end
    total += k.bytes;
    video_update(0);
  }
  state.counters["bytes"] = static_cast<double>(total) / static_cast<double>(state.iterations());
  label(state);
}

// Rounds of a paired comparison.
constexpr int kRounds = 41;
// Refreshes of a byte count: whole pairs of the two phases of a change.
constexpr int kBytesRefreshes = 64;

// Each scenario in the four ways, side by side, and ours once more into
// /dev/null, where the kernel's pseudo-terminal work does not hide our own
// CPU time; then the forced full paint (ncurses: clearok).
const bool registered = [] {
  for (const Scenario &s : scenarios()) {
    const std::string n = s.name;
    benchmark::RegisterBenchmark(("Default/" + n).c_str(), [&s](benchmark::State &st) {
      run_ours(st, s, false, false);
    })->Apply(sizes);
    benchmark::RegisterBenchmark(("Lean/" + n).c_str(), [&s](benchmark::State &st) {
      run_ours(st, s, true, false);
    })->Apply(sizes);
    benchmark::RegisterBenchmark(("Reference/" + n).c_str(),
                                 [&s](benchmark::State &st) { run_reference(st, s, false); })
        ->Apply(sizes)
        ->Repetitions(1);  // bytes only: the same in every repetition
    // A peer figure, not a ratio: fewer repetitions spare the waits for the
    // pseudo-terminal to settle.
    benchmark::RegisterBenchmark(("Ncurses/" + n).c_str(),
                                 [&s](benchmark::State &st) { run_theirs(st, s, false); })
        ->Apply(sizes)
        ->Repetitions(9);
    benchmark::RegisterBenchmark(("DefaultNull/" + n).c_str(), [&s](benchmark::State &st) {
      run_ours(st, s, false, false, false);
    })->Apply(sizes);
    benchmark::RegisterBenchmark(("LeanNull/" + n).c_str(), [&s](benchmark::State &st) {
      run_ours(st, s, true, false, false);
    })->Apply(sizes);
    for (const bool on_pty : {true, false})
      benchmark::RegisterBenchmark(
          ((on_pty ? "Paired/" : "PairedNull/") + n).c_str(),
          [&s, on_pty](benchmark::State &st) { run_paired(st, s, false, on_pty); })
          ->Apply(sizes)
          ->Iterations(kRounds)
          ->Repetitions(1);
    // A fixed number of refreshes, so that bytes per refresh compare
    // exactly between builds.
    benchmark::RegisterBenchmark(
        ("LeanBytes/" + n).c_str(),
        [&s](benchmark::State &st) { run_ours(st, s, true, false, false); })
        ->Apply(sizes)
        ->Iterations(kBytesRefreshes)
        ->Repetitions(1);
  }
  static const Scenario paint{"ForcedFullPaint", [](int) {}, [](int) {}};
  // The screen blank but for the header.
  static const Scenario blank{
      "ForcedBlankPaint",
      [](int) { video_clear(1, 0, video_rows() - 1, video_cols() - 1, &kSeven); },
      [](int) {
        (void)wmove(stdscr, 1, 0);
        (void)wclrtobot(stdscr);
      }};
  // Text on every row.
  static const Scenario text{"ForcedTextPaint",
                             [](int i) {
                               if (i == 0) rows_ours([](int r, int) { return r; });
                             },
                             [](int i) {
                               if (i == 0) rows_theirs([](int r, int) { return r; });
                             },
                             true};
  for (const Scenario *f : {&paint, &blank, &text}) {
    const std::string n = f->name;
    benchmark::RegisterBenchmark(("Default/" + n).c_str(), [f](benchmark::State &st) {
      run_ours(st, *f, false, true);
    })->Apply(sizes);
    benchmark::RegisterBenchmark(("Lean/" + n).c_str(), [f](benchmark::State &st) {
      run_ours(st, *f, true, true);
    })->Apply(sizes);
    benchmark::RegisterBenchmark(("Reference/" + n).c_str(),
                                 [f](benchmark::State &st) { run_reference(st, *f, true); })
        ->Apply(sizes)
        ->Repetitions(1);
    benchmark::RegisterBenchmark(("Ncurses/" + n).c_str(),
                                 [f](benchmark::State &st) { run_theirs(st, *f, true); })
        ->Apply(sizes)
        ->Repetitions(9);
    benchmark::RegisterBenchmark(("DefaultNull/" + n).c_str(), [f](benchmark::State &st) {
      run_ours(st, *f, false, true, false);
    })->Apply(sizes);
    benchmark::RegisterBenchmark(("LeanNull/" + n).c_str(), [f](benchmark::State &st) {
      run_ours(st, *f, true, true, false);
    })->Apply(sizes);
    for (const bool on_pty : {true, false})
      benchmark::RegisterBenchmark(
          ((on_pty ? "Paired/" : "PairedNull/") + n).c_str(),
          [f, on_pty](benchmark::State &st) { run_paired(st, *f, true, on_pty); })
          ->Apply(sizes)
          ->Iterations(kRounds)
          ->Repetitions(1);
    benchmark::RegisterBenchmark(("LeanBytes/" + n).c_str(),
                                 [f](benchmark::State &st) { run_ours(st, *f, true, true, false); })
        ->Apply(sizes)
        ->Iterations(kBytesRefreshes)
        ->Repetitions(1);
  }
  return true;
}();

// The console output, cut to the medians where there are repetitions, and
// every repetition kept for the table at the end.
class Summary : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run> &runs) override {
    std::vector<Run> shown;
    for (const Run &r : runs) {
      if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
        // "Lean/OneChar" and "24/80": the way, then the scenario and size.
        const std::string &name = r.run_name.function_name;
        const std::size_t slash = name.find('/');
        const long cells = std::strtol(r.run_name.args.c_str(), nullptr, 10) *
                           std::strtol(std::strchr(r.run_name.args.c_str(), '/') + 1, nullptr, 10);
        Cell &cell = cells_[{name.substr(slash + 1), cells, r.report_label}][name.substr(0, slash)];
        cell.cpu.push_back(r.GetAdjustedCPUTime());
        const auto bytes = r.counters.find("bytes");
        if (bytes != r.counters.end()) cell.bytes.push_back(bytes->second.value);
        const auto ratio = r.counters.find("ratio");
        if (ratio != r.counters.end()) cell.ratio.push_back(ratio->second.value);
      }
      if (r.repetitions <= 1 || (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median"))
        shown.push_back(r);
    }
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }

  void Finalize() override {
    std::ostream &out = GetOutputStream();
    char line[256];
    std::snprintf(line, sizeof line, "\n%-17s %-8s %28s  %24s  %s\n", "", "", "bytes per refresh",
                  "CPU ns on the pty", "lean/default CPU: medians, paired");
    out << line;
    std::snprintf(line, sizeof line, "%-17s %-8s %7s %6s %6s %7s  %8s %7s %7s  %5s %5s  %6s %5s\n",
                  "scenario", "size", "default", "lean", "ref", "ncurses", "default", "lean",
                  "ncurses", "pty", "null", "pty", "null");
    out << line;
    for (auto &[key, ways] : cells_) {
      // Bytes are the same on both sinks: those into /dev/null stand in
      // where only they were run.
      const auto m = [&](const std::string &way, bool cpu) {
        if (cpu) return median(ways[way].cpu);
        const double bytes = median(ways[way].bytes);
        return bytes < 0 && way != "Reference" ? median(ways[way + "Null"].bytes) : bytes;
      };
      const auto ratio = [&](const char *lean, const char *dflt) {
        return m(dflt, true) > 0 && m(lean, true) > 0 ? m(lean, true) / m(dflt, true) : -1.0;
      };
      std::snprintf(line, sizeof line,
                    "%-17s %-8s %7.0f %6.1f %6.1f %7.1f  %8.0f %7.0f %7.0f  %5.2f %5.2f  %6.2f "
                    "%5.2f\n",
                    std::get<0>(key).c_str(), std::get<2>(key).c_str(), m("Default", false),
                    m("Lean", false), m("Reference", false), m("Ncurses", false),
                    m("Default", true), m("Lean", true), m("Ncurses", true),
                    ratio("Lean", "Default"), ratio("LeanNull", "DefaultNull"),
                    median(ways["Paired"].ratio), median(ways["PairedNull"].ratio));
      out << line;
    }
    out << "(medians: of every repetition, or of the rounds of a pair; -1: not run)\n";
  }

 private:
  struct Cell {
    std::vector<double> cpu, bytes, ratio;
  };
  static double median(std::vector<double> &v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  // Scenario, cells and size, then the way it was drawn.
  std::map<std::tuple<std::string, long, std::string>, std::map<std::string, Cell>> cells_;
};

}  // namespace

// Our defaults go first so that the same flags on the command line win.
// Many short repetitions: on a shared machine the load comes and goes in
// bursts, and a median of many small samples rides them out.
int main(int argc, char **argv) {
  std::vector<char *> args{argv[0]};
  static char repetitions[] = "--benchmark_repetitions=31";
  static char interleaving[] = "--benchmark_enable_random_interleaving=true";
  static char min_time[] = "--benchmark_min_time=0.02";
  args.insert(args.end(), {repetitions, interleaving, min_time});
  args.insert(args.end(), argv + 1, argv + argc);
  int n = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  Summary summary;
  benchmark::RunSpecifiedBenchmarks(&summary);
  benchmark::Shutdown();
  return 0;
}
