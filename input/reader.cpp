// The byte reader: whatever is waiting on descriptor 0 comes in with one
// read, and bytes are handed out of the buffer; it waits on the descriptor
// and the session's signal pipe only when the buffer is empty.
#include "input/reader_internal.h"
#include "input/state_internal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "term/term.h"
#include "term/term_seam.h"

namespace tw::input {
namespace {

tw::input::Reader &in = tw::input::state.reader;

using Clock = std::chrono::steady_clock;

int64_t clock_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
      .count();
}

[[noreturn]] void end_session() {
  term_end();
  std::exit(0);
}

// Waits until descriptor 0 is readable: true when it is, false when the
// time ran out. The signal pipe is served first, so that a stream of input
// never holds back an interrupt, a stop or a resize; the wait then goes on
// for the time that is left. An interrupted wait resumes too.
bool wait_readable(int64_t until) {
  for (;;) {
    int timeout = -1;
    if (until == kNoWait) {
      timeout = 0;
    } else if (until != kForever) {
      const int64_t left_us = until * 1000 - clock_us();
      timeout =
          left_us <= 0 ? 0 : static_cast<int>(std::min<int64_t>((left_us + 999) / 1000, INT32_MAX));
    }
    // poll skips entries with a negative descriptor, so a missing pipe is fine.
    pollfd fds[2] = {{term_signal_fd(), POLLIN, 0}, {0, POLLIN, 0}};
    const int n = poll(fds, 2, timeout);
    if (n < 0) {
      if (errno != EINTR) end_session();
      term_safe_point();
      continue;
    }
    if (n == 0) return false;
    if (fds[0].revents != 0) {
      term_safe_point();
      continue;
    }
    // Hang-up and error conditions count as readable: the read reports them.
    return true;
  }
}

bool fill(int64_t until) {
  for (;;) {
    if (!wait_readable(until)) return false;
    const ssize_t n = read(0, in.buffer, sizeof in.buffer);
    if (n > 0) {
      in.next = 0;
      in.end = static_cast<int>(n);
      in.read_ms = clock_ms();
      if (in.tap != nullptr) in.tap(in.buffer, in.end, in.read_ms);
      return true;
    }
    // Interrupted (a continue after a stop in the read): the signal's work
    // first, then wait again, as the input may not be ours any more.
    if (n < 0 && errno == EINTR) {
      term_safe_point();
      continue;
    }
    // Someone else took the bytes (non-blocking descriptor): wait again.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    // End of input or a read error is never a key: a hung-up terminal would
    // otherwise deliver code 0 without end.
    end_session();
  }
}

}  // namespace

int64_t clock_ms() { return (clock_us() + 999) / 1000; }

int peek(int64_t until) {
  if (until == kForever) {
    // Waiting without limit is for a terminal only. Bytes already read are
    // judged by the descriptor they came from, asked once per buffer.
    if (in.next == in.end || in.from_tty < 0) in.from_tty = isatty(0);
    if (!in.from_tty) end_session();
  }
  if (in.next == in.end) {
    if (!fill(until)) return -1;
    if (until != kForever) in.from_tty = -1;
  }
  return in.buffer[in.next];
}

Ahead ahead() { return {in.buffer + in.next, in.end - in.next, in.read_ms}; }

void take(int n) { in.next = std::min(in.next + n, in.end); }

bool pending() {
  if (in.next < in.end) return true;
  // A count, not readiness: at end of input (a hung-up terminal, a spent
  // pipe) the descriptor is readable with nothing to read.
  int count = 0;
  return ioctl(0, FIONREAD, &count) == 0 && count > 0;
}

void set_tap(Tap t) { in.tap = t; }

}  // namespace tw::input

namespace tw::input {

State state;

void reset() { state = State{}; }

}  // namespace tw::input

extern "C" int term_read_byte(int wait) {
  const int byte = tw::input::peek(wait < 0    ? tw::input::kForever
                                   : wait == 0 ? tw::input::kNoWait
                                               : tw::input::clock_ms() + wait);
  if (byte < 0) return 0;
  tw::input::take();
  return byte;
}

extern "C" int term_input_pending(void) { return tw::input::pending() ? 1 : 0; }
