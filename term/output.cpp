// ANSI output: the only writer of bytes to the terminal.
#include <signal.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "codepage/codepage_seam.h"
#include "term/session_internal.h"
#include "term/term.h"
#include "term/term_internal.h"
#include "term/term_state_internal.h"
#include "video/video.h"

int term_mono = 0;
int term_bytes_written = 0;
int term_lean_output = 0;
const int term_colour_map[8] = {0, 4, 2, 6, 1, 5, 3, 7};

namespace {

// Wide enough for "\e[0;1;47;37m" and for "\e[" + two 64-bit numbers + ";H".
constexpr std::size_t kSeqSize = 48;

// The counter is a plain int; it wraps instead of overflowing after 2 GiB.
void count(std::size_t n) {
  term_bytes_written =
      static_cast<int>(static_cast<unsigned>(term_bytes_written) + static_cast<unsigned>(n));
}

// fflush, by hand where the stream's bytes can be seen (glibc) and the
// output can stall: stdio goes on writing after a write that a signal cut
// short, into a terminal that may take nothing more, so that an ending
// signal could not end the wait. Here it ends it, and the rest of the
// drawing (moot on the way out) is dropped. err: why bytes were lost.
bool drain(FILE *out, int &err) {
#ifdef __GLIBC__
  const int fd = fileno(out);
  if (term_may_stall(fd) && !ferror(out)) {
    const char *p = out->_IO_write_base;
    std::size_t n = __fpending(out);
    bool sent = true;
    while (n > 0 && !term_leaving()) {
      const ssize_t done = write(fd, p, n);
      if (done <= 0) {
        err = done < 0 ? errno : EIO;
        sent = false;
        break;
      }
      p += done;
      n -= static_cast<std::size_t>(done);
    }
    __fpurge(out);
    return sent;
  }
#endif
  if (fflush(out) == 0) return true;
  err = errno;
  return false;
}

// Where drain can send the stream's bytes, it does so before they would
// overflow its buffer: stdio's own write of a full buffer would go on into
// a terminal that takes nothing, past an ending signal. What it could not
// write is handed on by the next term_flush.
void make_room(FILE *out, std::size_t n) {
#ifdef __GLIBC__
  if (out->_IO_buf_base == nullptr || !term_may_stall(fileno(out)) ||
      static_cast<std::size_t>(out->_IO_buf_end - out->_IO_write_ptr) >= n)
    return;
  int err = 0;
  if (!drain(out, err)) tw::term::state.output.lost = err;
#else
  (void)out;
  (void)n;
#endif
}

void emit(const char *bytes, std::size_t n) {
  if (n == 0 || term_leaving()) return;
  FILE *out = term_output();
  make_room(out, n);
  (void)fwrite(bytes, 1, n, out);
  count(n);
}

// Cells of the program's code page in the terminal's set, each one
// character of one column, gathered on the stack a stretch at a time.
void emit_cells(const tw::codepage::Tables &tables, const char *text, std::size_t n) {
  constexpr std::size_t kStretch = 512;
  char buf[kStretch * tw::codepage::Tables::kMostOut];
  while (n > 0) {
    const std::size_t take = n < kStretch ? n : kStretch;
    emit(buf, tables.out_cells(text, take, buf));
    text += take;
    n -= take;
  }
}

// Decimal digits of v at p; returns the end. Formats by hand because a
// refresh sends two of these per run and snprintf costs more than the run.
char *put_number(char *p, int64_t v) {
  uint64_t u = static_cast<uint64_t>(v);
  if (v < 0) {
    *p++ = '-';
    u = 0 - u;
  }
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  while (n > 0) *p++ = digits[--n];
  return p;
}

}  // namespace

FILE *term_output(void) {
  FILE *stream = tw::term::state.output.stream;
  return stream ? stream : stdout;
}

void term_set_output(FILE *stream) { tw::term::state.output.stream = stream; }

void term_puts(const char *s) { emit(s, std::strlen(s)); }

void term_goto(int row, int col) {
  if (term_suspended) return;
  char seq[kSeqSize];
  char *p = seq;
  *p++ = '\x1b';
  *p++ = '[';
  p = put_number(p, int64_t{row} + 1);
  *p++ = ';';
  p = put_number(p, int64_t{col} + 1);
  *p++ = 'H';
  emit(seq, static_cast<std::size_t>(p - seq));
}

void term_clear(void) { term_puts("\x1b[0m\x1b[2J"); }

void term_set_attr(int attribute) {
  if (term_suspended) return;
  // Callers often hold the attribute in a (signed) char; only the byte counts.
  const int a = attribute & 0xFF;
  if (term_mono) {
    if (a == 0x0F)
      term_puts("\x1b[m\x1b[1m");
    else if (a == 0x70)
      term_puts("\x1b[m\x1b[7m");
    else
      term_puts("\x1b[m");
    return;
  }
  char seq[kSeqSize];
  char *p = seq;
  std::memcpy(p, "\x1b[0;", 4);
  p += 4;
  *p++ = static_cast<char>('0' + ((a >> 3) & 1));
  *p++ = ';';
  p = put_number(p, 40 + term_colour_map[(a >> 4) & 7]);
  *p++ = ';';
  p = put_number(p, 30 + term_colour_map[a & 7]);
  *p++ = 'm';
  emit(seq, static_cast<std::size_t>(p - seq));
}

void term_write_run(const char *text, int len, int row, int col, const char *attr) {
  term_set_attr(static_cast<unsigned char>(*attr));
  term_goto(row, col);
  if (term_suspended) return;
  int64_t n = len;
  // Writing the bottom-right cell of a terminal with automatic margins makes
  // it wrap or scroll, so that cell is never sent there.
  if (!term_no_auto_margin && row == video_rows() - 1 && int64_t{col} + n >= video_cols())
    n = int64_t{video_cols()} - col - 1;
  if (n <= 0) return;
  // The whole run leaves: a cut-off tail would stay stale on the terminal
  // while the refresh records it as shown.
  if (const tw::codepage::Tables *tables = tw::codepage::active())
    emit_cells(*tables, text, static_cast<std::size_t>(n));
  else
    emit(text, static_cast<std::size_t>(n));
}

void term_flush(void) {
  if (term_leaving()) return;
  FILE *out = term_output();
  // The session's handlers interrupt system calls, and stdio drops what is
  // left of its buffer when a write is interrupted; held back for the
  // flush, a stop or a continue cannot cut a refresh short.
  sigset_t held, mask;
  sigemptyset(&held);
  sigaddset(&held, SIGCONT);
  sigaddset(&held, SIGTSTP);
  (void)sigprocmask(SIG_BLOCK, &held, &mask);
  const int earlier = std::exchange(tw::term::state.output.lost, 0);
  int err = 0;
  const bool sent = drain(out, err);
  // The error flag also tells of a write stdio made earlier when the buffer
  // ran full.
  const bool failed = !sent || earlier != 0 || ferror(out);
  if (sent) err = earlier != 0 ? earlier : errno;
  (void)sigprocmask(SIG_SETMASK, &mask, nullptr);
  if (!failed) return;
  clearerr(out);
  term_output_lost(err);
}

void term_place_cursor(int row, int col) {
  term_goto(row, col);
  term_flush();
}
