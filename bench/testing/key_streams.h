// The key streams the keyboard benchmarks read: each a unit of keys with
// the codes they must come out as, repeated, and a pipe on descriptor 0
// that holds a whole stream at once, or the bytes in memory.
#ifndef TELLWICK_BENCH_TESTING_KEY_STREAMS_H
#define TELLWICK_BENCH_TESTING_KEY_STREAMS_H

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "keys/keys.h"

namespace bench_testing {

struct KeyStream {
  const char *name;
  std::string bytes;
  std::vector<KeyCode> unit;  // the codes of one unit, in order
  int keys = 0;
};

constexpr int kStreamUnits = 2000;

inline KeyStream make_stream(const char *name, const std::string &unit_bytes,
                             std::vector<KeyCode> unit) {
  KeyStream s{name, {}, std::move(unit), 0};
  for (int i = 0; i < kStreamUnits; ++i) s.bytes += unit_bytes;
  s.keys = kStreamUnits * static_cast<int>(s.unit.size());
  return s;
}

// Letters, Up, F1, F5, Alt-a: 9 keys in 18 bytes.
inline const KeyStream &mixed_stream() {
  static const KeyStream s =
      make_stream("mixed", "ab\033[Acd\033OPe\033[15~\033a",
                  {'a', 'b', KEY_UP, 'c', 'd', KEY_F1, 'e', KEY_F5, KEY_ALT_A});
  return s;
}

// Escape sequences only: Up, F1, F5, Alt-a: 4 keys in 14 bytes.
inline const KeyStream &escape_stream() {
  static const KeyStream s =
      make_stream("escapes", "\033[A\033OP\033[15~\033a", {KEY_UP, KEY_F1, KEY_F5, KEY_ALT_A});
  return s;
}

// A stream's bytes as a source for the decoder core's feed(): every byte
// arrives at once, at time 0.
class MemoryBytes {
 public:
  explicit MemoryBytes(const std::string &bytes) : bytes_(bytes) {}
  bool peek(int64_t, unsigned char &byte, int64_t &ms) {
    if (next_ == bytes_.size()) return false;
    byte = static_cast<unsigned char>(bytes_[next_]);
    ms = 0;
    return true;
  }
  void take() { ++next_; }

 private:
  const std::string &bytes_;
  std::size_t next_ = 0;
};

// A pipe that can hold a whole stream, as descriptor 0 while it lives.
class PipeInput {
 public:
  PipeInput() {
    if (pipe(fds_) != 0) std::abort();
    (void)fcntl(fds_[1], F_SETPIPE_SZ, 1 << 20);
    saved_ = dup(0);
    dup2(fds_[0], 0);
  }
  ~PipeInput() {
    dup2(saved_, 0);
    for (int fd : {fds_[0], fds_[1], saved_}) close(fd);
  }
  PipeInput(const PipeInput &) = delete;
  PipeInput &operator=(const PipeInput &) = delete;
  void fill(const std::string &bytes) const {
    if (write(fds_[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      std::abort();
  }

 private:
  int fds_[2] = {-1, -1};
  int saved_ = -1;
};

}  // namespace bench_testing

#endif
