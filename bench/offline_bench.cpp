// --decode and --replay on a 100 MB stream of mixed keys, the lines going to
// /dev/null, beside the plain decoder loop that prints nothing: what the
// lines, the names and the recording's JSON cost on top of decoding.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "app/asciicast.h"
#include "app/offline.h"
#include "app/options.h"
#include "input/input_seam.h"

namespace {

constexpr std::size_t kStreamBytes = 100u << 20;

// Keys as people type them: mostly characters, then cursor and function
// keys, Alt and Ctrl combinations, a character in UTF-8.
const std::string &stream() {
  // Built on the first call and shared from then on, so the benchmarks here work on identical
  // bytes. They call this ahead of their loops, which keeps the building out of the measured time.
  static const std::string s = [] {
    // Alt+a is written as two literals because a hex escape takes every hex digit after it: in one
    // literal the a would become part of the number.
    const char *keys[] = {"a",
                          "b",
                          "x",
                          "Z",
                          "1",
                          " ",
                          "\r",
                          "\x7f",
                          "\x01",
                          "\t",
                          "\x1b[A",
                          "\x1b[B",
                          "\x1bOP",
                          "\x1b[15~",
                          "\x1b[H",
                          "\x1b"
                          "a",
                          "\x1b[3~",
                          "\x1b[1;5A",
                          "\xc3\xa9",
                          "\x1b[Z"};
    // A fixed seed makes repeated runs of the same build decode the same keys.
    std::mt19937 random(42);
    // Each of the 20 entries is equally likely; they average 2.2 bytes, which makes about 48
    // million keys.
    std::uniform_int_distribution<std::size_t> pick(0, std::size(keys) - 1);
    std::string out;
    // The loop can overshoot by at most 5 bytes, since the longest key has 6, so the string never
    // has to grow.
    out.reserve(kStreamBytes + 8);
    while (out.size() < kStreamBytes) out += keys[pick(random)];
    return out;
  }();
  return s;
}

// The same bytes as a recording: reads of 64 bytes, 10 ms apart. Removed
// when the program ends.
struct Recording {
  Recording() {
    char name[] = "/tmp/tellwick-bench-XXXXXX";
    // mkstemp writes the final name over the X's, so name must be a writable array and is copied
    // to path only afterwards.
    const int fd = mkstemp(name);
    if (fd < 0) std::abort();
    path = name;
    tw::CastWriter writer(fd);
    writer.header(80, 24, 0, "xterm");
    const std::string &s = stream();
    // i is the byte offset and n the number of the read: the read at byte 192 is n = 3, stamped 30
    // ms. The cuts ignore key boundaries, so an escape sequence may be split between two reads.
    for (std::size_t i = 0, n = 0; i < s.size(); i += 64, ++n)
      writer.input(static_cast<int64_t>(n) * 10,
                   {reinterpret_cast<const unsigned char *>(s.data()) + i,
                    std::min<std::size_t>(64, s.size() - i)});
  }
  ~Recording() { (void)unlink(path.c_str()); }
  std::string path;
};

const std::string &recording() {
  // A static object, so the file is written once and its destructor removes it at normal exit.
  static const Recording r;
  return r.path;
}

// The stream's bytes, all at time 0.
struct Bytes {
  const std::string &s;
  std::size_t next = 0;
  bool peek(int64_t, unsigned char &byte, int64_t &ms) {
    if (next == s.size()) return false;
    byte = static_cast<unsigned char>(s[next]);
    ms = 0;
    return true;
  }
  void take() { ++next; }
};

void BM_PlainDecoderLoop(benchmark::State &state) {
  const std::string &s = stream();
  for (auto _ : state) {
    tw::input::Core core;
    Bytes bytes{s};
    std::size_t keys = 0;
    while (tw::input::feed(core, bytes, 0, 0).key) ++keys;
    benchmark::DoNotOptimize(keys);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}

void decode(benchmark::State &state, bool bytes) {
  const std::string &s = stream();
  tw::Options options;
  options.bytes = bytes;
  for (auto _ : state) {
    // Reading from memory keeps disk input out of the figure. The stream is reopened for each pass
    // because the previous one has consumed it; mode "r" never writes through the cast pointer.
    std::FILE *in = fmemopen(const_cast<char *>(s.data()), s.size(), "r");
    std::FILE *out = std::fopen("/dev/null", "w");
    if (tw::run_decode(in, out, options) != 0) state.SkipWithError("decode failed");
    std::fclose(in);
    std::fclose(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}

void BM_Decode(benchmark::State &state) { decode(state, false); }
void BM_DecodeBytes(benchmark::State &state) { decode(state, true); }

void BM_Replay(benchmark::State &state) {
  const std::string &path = recording();
  tw::Options options;
  for (auto _ : state) {
    std::FILE *out = std::fopen("/dev/null", "w");
    if (tw::run_replay(path, out, options) != 0) state.SkipWithError("replay failed");
    std::fclose(out);
  }
  // Counts the key bytes, not the size of the recording file, so the rate compares directly with
  // the decode benchmarks.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream().size()));
}

}  // namespace

// One pass over the whole stream is long enough to time, so the iteration count is fixed at 1.
BENCHMARK(BM_PlainDecoderLoop)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_Decode)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_DecodeBytes)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_Replay)->Unit(benchmark::kSecond)->Iterations(1);
