// A pseudo-terminal for the refresh benchmarks: a thread reads its other
// side and counts the bytes, so that writes never wait for a terminal.
#ifndef TELLWICK_BENCH_TESTING_PTY_SINK_H
#define TELLWICK_BENCH_TESTING_PTY_SINK_H

#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace bench_testing {

class PtySink {
 public:
  PtySink() {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
    reader_ = std::thread([this] {
      char buf[1 << 16];
      for (;;) {
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) return;
        received_ += static_cast<long>(n);
      }
    });
  }
  ~PtySink() {
    if (!reader_.joinable()) return;
    (void)close(slave_);
    (void)close(master_);
    reader_.join();
  }
  PtySink(const PtySink &) = delete;
  PtySink &operator=(const PtySink &) = delete;

  // A new stream on the terminal side, with the window at rows x cols as
  // ncurses reads it; null if there is no pseudo-terminal.
  FILE *open(int rows, int cols) const {
    if (!reader_.joinable()) return nullptr;
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    (void)ioctl(slave_, TIOCSWINSZ, &size);
    return fdopen(dup(slave_), "w");
  }

  // Bytes the terminal side has received, once everything written so far
  // has arrived.
  long settled() {
    (void)tcdrain(slave_);
    long last = -1;
    while (last != received_) {
      last = received_;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return last;
  }

 private:
  int master_ = -1, slave_ = -1;
  std::atomic<long> received_{0};
  std::thread reader_;
};

// The one pseudo-terminal of a benchmark program.
inline PtySink &pty_sink() {
  static PtySink sink;
  return sink;
}

}  // namespace bench_testing

#endif
