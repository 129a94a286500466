// Keys per second through key_read(0) from a pipe already full of keys,
// beside libtermkey reading the same bytes from a pipe, the decoder core
// alone over the same bytes in memory and, when the build found it, the
// byte-at-a-time reader this one replaced; on the mixed stream and on
// escape sequences only. Every key must come out: a lost one fails the run.
// Then bytes per second of keys with é and ü among them, with the code page
// switch off and on (CP437 for a UTF-8 terminal), side by side: é is two
// keys without it and one with.
#include <benchmark/benchmark.h>
#include <termkey.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/testing/key_streams.h"
#include "input/input_seam.h"
#include "term/term.h"

#ifdef TELLWICK_OLD_READER
extern "C" KeyCode old_key_read(int wait);
#endif

namespace {

using bench_testing::KeyStream;

using StreamOf = const KeyStream &(*)();
// Each benchmark once per stream, named by it.
#define KEY_BENCHMARK(fn)                                                   \
  BENCHMARK_CAPTURE(fn, mixed, bench_testing::mixed_stream)->UseRealTime(); \
  BENCHMARK_CAPTURE(fn, escapes, bench_testing::escape_stream)->UseRealTime()

// Reads until the input is spent. Keys that do not come out (glued into a
// code 0) are lost; out_of_step counts keys that differ from the one sent
// in their place once a key was lost.
template <KeyCode (*Read)(int)>
void read_keys(benchmark::State &state, StreamOf stream) {
  key_echo = 0;
  const KeyStream &s = stream();
  bench_testing::PipeInput in;
  int64_t lost = 0;
  int64_t wrong = 0;
  for (auto _ : state) {
    in.fill(s.bytes);
    int keys = 0;
    for (;;) {
      const KeyCode key = Read(0);
      if (key == 0 && !term_input_pending()) break;
      if (key == 0) continue;
      if (key != s.unit[static_cast<std::size_t>(keys) % s.unit.size()]) ++wrong;
      ++keys;
    }
    lost += s.keys - keys;
  }
  state.counters["lost"] = static_cast<double>(lost);
  state.counters["out_of_step"] = static_cast<double>(wrong);
  state.SetItemsProcessed(state.iterations() * s.keys);
}

void BM_KeyRead(benchmark::State &state, StreamOf stream) { read_keys<key_read>(state, stream); }
KEY_BENCHMARK(BM_KeyRead);

#ifdef TELLWICK_OLD_READER
void BM_KeyReadOld(benchmark::State &state, StreamOf stream) {
  read_keys<old_key_read>(state, stream);
}
KEY_BENCHMARK(BM_KeyReadOld);
#endif

// The decoder alone: no descriptor, no reader around it.
void BM_Core(benchmark::State &state, StreamOf stream) {
  const KeyStream &s = stream();
  tw::input::Core core;
  int64_t lost = 0;
  for (auto _ : state) {
    bench_testing::MemoryBytes bytes(s.bytes);
    int keys = 0;
    while (tw::input::feed(core, bytes, 0, 0).key) ++keys;
    lost += s.keys - keys;
  }
  state.counters["lost"] = static_cast<double>(lost);
  state.SetItemsProcessed(state.iterations() * s.keys);
}
KEY_BENCHMARK(BM_Core);

void BM_Termkey(benchmark::State &state, StreamOf stream) {
  const KeyStream &s = stream();
  setenv("TERM", "xterm", 1);
  bench_testing::PipeInput in;
  TermKey *tk = termkey_new(0, TERMKEY_FLAG_NOTERMIOS);
  if (tk == nullptr) {
    state.SkipWithError("termkey_new failed");
    return;
  }
  for (auto _ : state) {
    in.fill(s.bytes);
    int keys = 0;
    TermKeyKey key;
    while (keys < s.keys) {
      const TermKeyResult r = termkey_getkey(tk, &key);
      if (r == TERMKEY_RES_KEY) {
        ++keys;
      } else if (termkey_advisereadable(tk) != TERMKEY_RES_AGAIN) {
        break;
      }
    }
    if (keys != s.keys) state.SkipWithError("keys lost");
  }
  state.SetItemsProcessed(state.iterations() * s.keys);
  termkey_destroy(tk);
}
KEY_BENCHMARK(BM_Termkey);

// Letters, Up, é, F1, ü, F5, Alt-a: 29 bytes, repeated.
constexpr char kCharUnit[] =
    "ab\033[Ac\xc3\xa9"
    "d\033OP\xc3\xbc"
    "e\033[15~\033a";

std::string char_stream() {
  std::string bytes;
  for (int i = 0; i < bench_testing::kStreamUnits; ++i) bytes += kCharUnit;
  return bytes;
}

// The pipe holds the whole stream (it must fit, or write would block).
void read_bytes(benchmark::State &state, const char *page) {
  key_echo = 0;
  setenv("LC_ALL", "C.UTF-8", 1);
  if (term_set_codepage(page) != 0) {
    state.SkipWithError("code page refused");
    return;
  }
  const std::string bytes = char_stream();
  const KeyCode with_page[] = {'a',    'b', KEY_UP, 'c',    130,      'd',
                               KEY_F1, 129, 'e',    KEY_F5, KEY_ALT_A};
  const KeyCode without[] = {'a',    'b',  KEY_UP, 'c', 0xc3,   0xa9,     'd',
                             KEY_F1, 0xc3, 0xbc,   'e', KEY_F5, KEY_ALT_A};
  const KeyCode *unit = page != nullptr ? with_page : without;
  const int unit_keys = page != nullptr ? 11 : 13;
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  (void)fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
  const int saved = dup(0);
  dup2(fds[0], 0);
  int64_t wrong = 0;
  int64_t lost = 0;
  for (auto _ : state) {
    if (write(fds[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      std::abort();
    int keys = 0;
    for (;;) {
      const KeyCode key = key_read(0);
      if (key == 0 && !term_input_pending()) break;
      if (key != unit[keys % unit_keys]) ++wrong;
      ++keys;
    }
    lost += int64_t{bench_testing::kStreamUnits} * unit_keys - keys;
  }
  dup2(saved, 0);
  for (int fd : {fds[0], fds[1], saved}) close(fd);
  (void)term_set_codepage(nullptr);
  state.counters["lost"] = static_cast<double>(lost);
  state.counters["out_of_step"] = static_cast<double>(wrong);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_KeyReadBytesPageOff(benchmark::State &state) { read_bytes(state, nullptr); }
BENCHMARK(BM_KeyReadBytesPageOff)->UseRealTime();
void BM_KeyReadBytesCp437(benchmark::State &state) { read_bytes(state, "CP437"); }
BENCHMARK(BM_KeyReadBytesCp437)->UseRealTime();

}  // namespace
