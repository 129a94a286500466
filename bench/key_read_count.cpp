// One reader over one key stream from a pipe, for counting instructions
// with callgrind (bench/key_read_ratios.sh): key_read(0), libtermkey's
// termkey_getkey, or the decoder core alone over the same bytes in memory.
// Only the work inside count_keys() is counted; the pipe's filling, a first
// unit to warm every reader up and libtermkey's set-up are not.
//   key_read_count READER STREAM     READER: key_read, termkey or core;
//                                    STREAM: mixed or escapes
// Prints the keys read; exits 1 when a key was lost or out of step.
#include <termkey.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/testing/key_streams.h"
#include "input/input_seam.h"
#include "term/term.h"

namespace {

using bench_testing::KeyStream;

struct Count {
  int keys = 0;
  int wrong = 0;
};

void see(Count &count, const KeyStream &s, KeyCode code) {
  if (code != s.unit[static_cast<std::size_t>(count.keys) % s.unit.size()]) ++count.wrong;
  ++count.keys;
}

Count read_key_read(const KeyStream &s) {
  Count count;
  for (;;) {
    const KeyCode key = key_read(0);
    if (key == 0 && !term_input_pending()) break;
    if (key == 0) continue;
    see(count, s, key);
  }
  return count;
}

TermKey *termkey = nullptr;

// libtermkey names a key by its kind and number or character and its
// modifiers; the codes here are ours for the same keys.
KeyCode termkey_code(const TermKeyKey &k) {
  if (k.type == TERMKEY_TYPE_UNICODE) {
    const KeyCode c = static_cast<KeyCode>(k.code.codepoint);
    return (k.modifiers & TERMKEY_KEYMOD_ALT) != 0 && c == 'a' ? KEY_ALT_A : c;
  }
  if (k.type == TERMKEY_TYPE_FUNCTION) return KEY_F1 + k.code.number - 1;
  if (k.type == TERMKEY_TYPE_KEYSYM && k.code.sym == TERMKEY_SYM_UP) return KEY_UP;
  return -1;
}

Count read_termkey(const KeyStream &s) {
  Count count;
  TermKeyKey key;
  while (count.keys < s.keys) {
    const TermKeyResult r = termkey_getkey(termkey, &key);
    if (r == TERMKEY_RES_KEY) {
      see(count, s, termkey_code(key));
    } else if (termkey_advisereadable(termkey) != TERMKEY_RES_AGAIN) {
      break;
    }
  }
  return count;
}

tw::input::Core core;

Count read_core(const KeyStream &s) {
  Count count;
  bench_testing::MemoryBytes bytes(s.bytes);
  while (tw::input::feed(core, bytes, 0, 0).key) see(count, s, core.key().code);
  return count;
}

enum class Reader { KeyRead, Termkey, Core };

Count read_keys(Reader reader, const KeyStream &s) {
  switch (reader) {
    case Reader::KeyRead: return read_key_read(s);
    case Reader::Termkey: return read_termkey(s);
    case Reader::Core: return read_core(s);
  }
  return {};
}

}  // namespace

// The counted part, which callgrind's --toggle-collect names, and the
// warm-up, which it leaves out.
extern "C" __attribute__((noinline)) Count count_keys(Reader reader, const KeyStream &s) {
  return read_keys(reader, s);
}
extern "C" __attribute__((noinline)) Count warm_up(Reader reader, const KeyStream &s) {
  return read_keys(reader, s);
}

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fputs("usage: key_read_count key_read|termkey|core mixed|escapes\n", stderr);
    return 2;
  }
  const Reader reader = std::strcmp(argv[1], "termkey") == 0 ? Reader::Termkey
                        : std::strcmp(argv[1], "core") == 0  ? Reader::Core
                                                             : Reader::KeyRead;
  const KeyStream &s = std::strcmp(argv[2], "escapes") == 0 ? bench_testing::escape_stream()
                                                            : bench_testing::mixed_stream();
  key_echo = 0;
  bench_testing::PipeInput in;
  if (reader == Reader::Termkey) {
    setenv("TERM", "xterm", 1);
    termkey = termkey_new(0, TERMKEY_FLAG_NOTERMIOS);
    if (termkey == nullptr) return 2;
  }
  // A first unit: what a reader builds once (its tables) is not per key.
  const std::string first = s.bytes.substr(0, s.bytes.size() / bench_testing::kStreamUnits);
  const KeyStream one{s.name, first, s.unit, static_cast<int>(s.unit.size())};
  if (reader != Reader::Core) in.fill(first);
  const Count w = warm_up(reader, one);
  if (reader != Reader::Core) in.fill(s.bytes);
  const Count c = count_keys(reader, s);
  if (termkey != nullptr) termkey_destroy(termkey);
  std::printf("%s %s keys=%d lost=%d out_of_step=%d\n", argv[1], s.name, c.keys, s.keys - c.keys,
              c.wrong + w.wrong + (w.keys != one.keys));
  return c.keys == s.keys && c.wrong == 0 && w.wrong == 0 && w.keys == one.keys ? 0 : 1;
}
