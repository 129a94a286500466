// Keys per second through key_read(0) from a pipe already full of mixed
// keys, beside libtermkey reading the same bytes from a pipe and, when the
// build found it, the byte-at-a-time reader this one replaced. Every key
// must come out: a lost one fails the run. Then bytes per second of keys
// with é and ü among them, with the code page switch off and on (CP437 for
// a UTF-8 terminal), side by side: é is two keys without it and one with.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <termkey.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "term/term.h"

#ifdef TELLWICK_OLD_READER
extern "C" KeyCode old_key_read(int wait);
#endif

namespace {

// Letters, Up, F1, F5, Alt-a: 9 keys in 18 bytes, repeated.
constexpr char kUnit[] = "ab\033[Acd\033OPe\033[15~\033a";
constexpr int kUnitKeys = 9;
constexpr int kUnits = 2000;

struct Stream {
  std::string bytes;
  int keys = 0;
  Stream() {
    for (int i = 0; i < kUnits; ++i) bytes += kUnit;
    keys = kUnits * kUnitKeys;
  }
};

const Stream &stream() {
  static const Stream s;
  return s;
}

// A pipe that holds the whole stream, as descriptor 0.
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
  void fill() const {
    const std::string &b = stream().bytes;
    if (write(fds_[1], b.data(), b.size()) != static_cast<ssize_t>(b.size())) std::abort();
  }

 private:
  int fds_[2] = {-1, -1};
  int saved_ = -1;
};

// Reads until the input is spent. Keys that do not come out (glued into a
// code 0) are lost; out_of_step counts keys that differ from the one sent
// in their place once a key was lost.
template <KeyCode (*Read)(int)>
void read_keys(benchmark::State &state) {
  key_echo = 0;
  const KeyCode unit[kUnitKeys] = {'a', 'b', KEY_UP, 'c', 'd', KEY_F1, 'e', KEY_F5, KEY_ALT_A};
  PipeInput in;
  int64_t lost = 0;
  int64_t wrong = 0;
  for (auto _ : state) {
    in.fill();
    int keys = 0;
    for (;;) {
      const KeyCode key = Read(0);
      if (key == 0 && !term_input_pending()) break;
      if (key == 0) continue;
      if (key != unit[keys % kUnitKeys]) ++wrong;
      ++keys;
    }
    lost += stream().keys - keys;
  }
  state.counters["lost"] = static_cast<double>(lost);
  state.counters["out_of_step"] = static_cast<double>(wrong);
  state.SetItemsProcessed(state.iterations() * stream().keys);
}

void BM_KeyRead(benchmark::State &state) { read_keys<key_read>(state); }
BENCHMARK(BM_KeyRead)->UseRealTime();

#ifdef TELLWICK_OLD_READER
void BM_KeyReadOld(benchmark::State &state) { read_keys<old_key_read>(state); }
BENCHMARK(BM_KeyReadOld)->UseRealTime();
#endif

void BM_Termkey(benchmark::State &state) {
  setenv("TERM", "xterm", 1);
  PipeInput in;
  TermKey *tk = termkey_new(0, TERMKEY_FLAG_NOTERMIOS);
  if (tk == nullptr) {
    state.SkipWithError("termkey_new failed");
    return;
  }
  for (auto _ : state) {
    in.fill();
    int keys = 0;
    TermKeyKey key;
    while (keys < stream().keys) {
      const TermKeyResult r = termkey_getkey(tk, &key);
      if (r == TERMKEY_RES_KEY) {
        ++keys;
      } else if (termkey_advisereadable(tk) != TERMKEY_RES_AGAIN) {
        break;
      }
    }
    if (keys != stream().keys) state.SkipWithError("keys lost");
  }
  state.SetItemsProcessed(state.iterations() * stream().keys);
  termkey_destroy(tk);
}
BENCHMARK(BM_Termkey)->UseRealTime();

// Letters, Up, é, F1, ü, F5, Alt-a: 29 bytes, repeated.
constexpr char kCharUnit[] =
    "ab\033[Ac\xc3\xa9"
    "d\033OP\xc3\xbc"
    "e\033[15~\033a";

std::string char_stream() {
  std::string bytes;
  for (int i = 0; i < kUnits; ++i) bytes += kCharUnit;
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
    lost += int64_t{kUnits} * unit_keys - keys;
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
