// tellwick: shows the code, the configuration names and the display name of
// every key pressed, until the capital letter X.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "app/asciicast.h"
#include "app/coverage.h"
#include "app/explain.h"
#include "app/key_line.h"
#include "app/offline.h"
#include "app/options.h"
#include "app/probe_report.h"
#include "app/term_hint.h"
#include "codepage/codepage_seam.h"
#include "input/input_seam.h"
#include "keys/keys.h"
#include "term/term.h"
#include "term/term_seam.h"
#include "video/video.h"

namespace {

constexpr char kBanner[] =
    "\nTellwick " TELLWICK_VERSION ", Copyright (C) 2026 The Tellwick Authors\n";
constexpr char kHeader[] = "Press keys to see their values/names, X to exit";
constexpr char kExitMessage[] = "Press any key to exit...";
constexpr int kHeaderCol = 5;
constexpr int kLineCol = 5;
constexpr int kFirstLineRow = 2;
constexpr int kHintRow = 1;
constexpr KeyCode kQuitKey = 'X';
constexpr char kBlankAttr = 7;
// How long the probe waits when the terminal does not answer at all.
constexpr int kProbeWait = 200;

// What the exit handler reports, whichever way the program ends (the
// normal end, an interrupt, the end of input inside the library). Made
// before main, so they outlive the handlers that main registers.
tw::Coverage seen;
bool show_coverage = false;
std::unique_ptr<tw::CastWriter> recording;
std::string recording_path;
int64_t recording_start = 0;
int recording_rows = 0;  // the size in the recording's header
int recording_cols = 0;

// Every read of the terminal goes into the recording as one input event, at
// the time it returned, as it is read: a crash loses nothing already read.
void record_read(const unsigned char *bytes, int count, int64_t stamp) {
  recording->input(stamp - recording_start, {bytes, static_cast<std::size_t>(count)});
}

void report_at_exit() {
  if (show_coverage) std::fputs(seen.sheet().c_str(), stdout);
  if (recording && !recording->failure().empty())
    std::fprintf(stderr, "tellwick: the recording to %s stopped: %s\n", recording_path.c_str(),
                 recording->failure().c_str());
}

// Straight to the descriptor (1, or /dev/tty when the screen goes there):
// the stdout stream must stay untouched until term_init has given it the
// buffer that holds a whole refresh (a stream that was already written does
// not take a new buffer cleanly).
void write_banner(int fd) {
  const char *p = kBanner;
  std::size_t left = sizeof kBanner - 1;
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

// The terminal when standard output is not it: every byte of the session,
// its restore and its crash path included, goes there through the output
// hook, with a buffer as large as stdout's so that a refresh leaves in one
// write. -1 when /dev/tty cannot be opened.
int draw_on_tty() {
  static char buffer[1 << 19];
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return -1;
  const int out = fcntl(tty, F_DUPFD_CLOEXEC, 3);
  FILE *stream = out >= 0 ? fdopen(out, "w") : nullptr;
  if (stream == nullptr) {
    if (out >= 0) (void)close(out);
    (void)close(tty);
    return -1;
  }
  (void)setvbuf(stream, buffer, _IOFBF, sizeof buffer);
  term_set_output(stream);
  return tty;
}

// --probe: the terminal is asked on its alternate screen, so that what it
// showed comes back; only the report goes to standard output.
int probe(void) {
  const int tty = draw_on_tty();
  if (tty < 0 || dup2(tty, 0) < 0) {
    std::fprintf(stderr, "tellwick: cannot open /dev/tty to ask the terminal: %s\n",
                 std::strerror(errno));
    return 1;
  }
  const char *term = std::getenv("TERM");
  const tw::TermEntry entry = tw::read_term_entry(term);
  tw::ProbeContext context;
  context.term = term != nullptr ? term : "";
  context.term_set = term != nullptr;
  context.entry_found = entry.found;
  context.keypad_transmit = !entry.keypad_transmit.empty();
  context.multiplexer = std::getenv("TMUX") != nullptr || std::getenv("STY") != nullptr;
  context.wait_ms = kProbeWait;
  term_puts(entry.enter_alternate.c_str());
  term_init();
  term_start(1);
  TermProbe found{};
  const int outcome = term_probe(kProbeWait, &found);
  term_end();
  term_puts(entry.leave_alternate.c_str());
  (void)std::fflush(term_output());
  if (outcome < 0) {
    std::fputs("tellwick: /dev/tty is no terminal that can be asked\n", stderr);
    return 1;
  }
  std::fputs(tw::probe_report(found, outcome, context).c_str(), stdout);
  return 0;
}

// The line cut at the screen's edge: with --bytes a line never wraps onto
// the row that must stay blank.
void put_line(const std::string &line, int row, int col, bool cut) {
  int len = static_cast<int>(line.size());
  if (cut) len = std::max(0, std::min(len, video_cols() - col));
  if (len > 0) video_put_str(line.data(), len, row, col);
}

// Opens the recording and writes its header first, so that a program ended
// during start-up leaves a valid (empty) recording: with the size
// term_start will find. False, with the reason said, when it cannot.
bool start_recording(const tw::Options &options) {
  std::string error;
  const int fd = tw::open_recording(options.record, options.force, error);
  if (fd < 0) {
    std::fprintf(stderr, "tellwick: %s\n", error.c_str());
    return false;
  }
  recording = std::make_unique<tw::CastWriter>(fd);
  recording_path = options.record;
  int rows = 0;
  int cols = 0;
  term_window_size(0, 2, &rows, &cols);
  recording->header(cols, rows, static_cast<int64_t>(std::time(nullptr)), std::getenv("TERM"));
  recording_rows = rows;
  recording_cols = cols;
  return true;
}

// The line of the key just read, in the form the options ask for; with
// --bytes also the hint row when TERM's strings do not fit the key.
void draw_key_line(const tw::Options &options, tw::Explainer &explainer, tw::TermHint &hint,
                   KeyCode key, int line_row, int rows, int cols) {
  if (options.bytes) {
    const tw::input::Key &k = key_last();
    put_line(explainer.line(k), line_row, kLineCol, true);
    const std::string mismatch =
        k.cause == tw::input::Cause::Answer
            ? ""
            : hint.check({k.bytes, static_cast<std::size_t>(k.length)}, k.code);
    if (!mismatch.empty() && rows > kHintRow) {
      video_clear(kHintRow, 0, kHintRow, cols - 1, &kBlankAttr);
      put_line(mismatch, kHintRow, 0, true);
    }
  } else if (options.events) {
    put_line(tw::event_line(key_last()), line_row, kLineCol, false);
  } else {
    put_line(tw::key_line(key), line_row, kLineCol, false);
  }
}

int inspect(const tw::Options &options) {
  // Everything that can refuse to start does so before the terminal is
  // touched.
  if (!options.record.empty() && !start_recording(options)) return 2;
  tw::TermHint hint;
  if (options.bytes) hint.load(std::getenv("TERM"));
  show_coverage = options.coverage;
  // Registered before term_start, so it runs after the session's own exit
  // handler has put the terminal back.
  std::atexit(report_at_exit);

  // The sheet alone goes to a file: the screen goes to the terminal.
  const int screen_fd = options.coverage && !isatty(1) ? draw_on_tty() : -1;
  write_banner(screen_fd >= 0 ? screen_fd : 1);
  // With --modern the session asks for key reports only once the terminal
  // has said what it has.
  term_probe_first = options.modern ? 1 : 0;
  term_init();
  term_set_key_events(options.events ? 1 : 0);
  term_start(1);
  TermProbe found{};
  if (options.modern) {
    (void)term_probe(kProbeWait, &found);
    if (options.bytes) tw::input::show_answers(true);
  }

  int rows = video_rows();
  int cols = video_cols();
  const int64_t start = tw::input::clock_ms();
  if (recording) {
    recording_start = start;
    // A window that changed size since the header.
    if (rows != recording_rows || cols != recording_cols) recording->resize(0, cols, rows);
    tw::input::set_tap(record_read);
  }
  SavedRegion *saved = video_save(0, 0, rows - 1, cols - 1);
  video_clear(0, 0, rows - 1, cols - 1, &kBlankAttr);
  int cursor_row = 0;
  int cursor_col = 0;
  video_get_cursor(&cursor_row, &cursor_col);
  term_cursor_visible(0);
  video_put_str(kHeader, sizeof kHeader - 1, 0, kHeaderCol);
  if (options.bytes && options.modern && rows > kHintRow) {
    const char *term = std::getenv("TERM");
    put_line(tw::term_fit_hint(term != nullptr ? term : "", found), kHintRow, 0, true);
  }

  tw::Explainer explainer;
  int line_row = kFirstLineRow;
  KeyCode key = 0;
  const int start_rows = rows;
  const int start_cols = cols;
  int window_rows = rows;
  int window_cols = cols;
  // One key read and counted, a resize recorded. The layout keeps the start-up size
  // while the window is at least that large, and follows the window while
  // it is smaller in either dimension, so that drawing stays inside it.
  // With events, also releases, repeats and modifier keys on their own;
  // only presses are counted.
  const auto read_key = [&](bool events) {
    const KeyCode k = events ? key_read_event(-1) : getkey();
    if (show_coverage && key_last().event == KeyEvent::press) seen.see(k);
    if (recording) {
      if (video_rows() != window_rows || video_cols() != window_cols)
        recording->resize(tw::input::clock_ms() - start, video_cols(), video_rows());
    }
    window_rows = video_rows();
    window_cols = video_cols();
    const bool smaller = window_rows < start_rows || window_cols < start_cols;
    rows = smaller ? window_rows : start_rows;
    cols = smaller ? window_cols : start_cols;
    return k;
  };
  // Bytes waiting on a descriptor that is no terminal are never read as
  // keys: the first read ends the program, so the refresh must come first.
  const bool keys_from_terminal = isatty(0) == 1;
  do {
    // A burst (a paste, key repeat) costs one refresh, which shows its last
    // keys, instead of one for every key in it.
    if (!keys_from_terminal || !term_input_pending()) video_update(0);
    key = read_key(options.events);
    // After a resize to a smaller window the lines cycle over the rows that
    // exist now.
    const int last_row = std::max(kFirstLineRow, rows - 4);
    if (line_row > last_row) line_row = kFirstLineRow;
    video_clear(line_row, 0, line_row + 1, cols - 1, &kBlankAttr);
    draw_key_line(options, explainer, hint, key, line_row, rows, cols);
    line_row = line_row >= last_row ? kFirstLineRow : line_row + 1;
  } while (key != kQuitKey || !key_last().is_key());

  // On a one-row screen the message takes the header's row rather than
  // falling off the top.
  video_put_str(kExitMessage, sizeof kExitMessage - 1, std::max(0, rows - 2), 0);
  video_update(0);
  // Any key, not the release of the X.
  (void)read_key(false);
  video_restore(saved);
  video_set_cursor(cursor_row, cursor_col);
  term_cursor_visible(1);
  video_update(0);
  term_end();
  term_report();
  return recording && !recording->failure().empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
  tw::Options options;
  switch (tw::parse_options(argc, argv, options)) {
    case tw::Parsed::Help: std::fputs(tw::help_text(), stdout); return 0;
    case tw::Parsed::Version: std::printf("tellwick %s\n", TELLWICK_VERSION); return 0;
    case tw::Parsed::Error: std::fputs(tw::usage_text(), stderr); return 2;
    case tw::Parsed::Run: break;
  }
  // The code page is settled before anything else: an unknown name must be
  // refused before the terminal is touched.
  if (options.codepage == "list") {
    for (const std::string &name : tw::codepage::accepted_names()) std::puts(name.c_str());
    return 0;
  }
  if (!options.codepage.empty() && term_set_codepage(options.codepage.c_str()) != 0) {
    std::fprintf(stderr, "tellwick: unknown code page %s\n", options.codepage.c_str());
    return 2;
  }
  key_modern = options.modern ? 1 : 0;
  term_lean_output = options.lean ? 1 : 0;
  // Without a terminal session the environment's code page counts as it
  // would at term_start.
  if (options.decode || !options.replay.empty()) tw::codepage::at_start();
  if (options.decode) return tw::run_decode(stdin, stdout, options);
  if (!options.replay.empty()) return tw::run_replay(options.replay, stdout, options);
  if (options.probe) return probe();
  return inspect(options);
}
