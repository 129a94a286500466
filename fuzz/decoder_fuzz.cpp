// The decoder core over arbitrary bytes and arrival times: every byte ends
// up in exactly one key, in order, and each key is consistent with itself.
// Runs with key_modern off and on (its reports up to 32 bytes, ESC ESC,
// the signal keys). Input: two bytes that pick termcap strings and
// switches, then pairs of
// (byte, time step); a time step with its top bit set means "no call of
// expire before this byte", leaving a late byte for push to hand back.
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "input/decoder_internal.h"
#include "term/term.h"

namespace {

using decoder::Core;
using decoder::Key;
using decoder::Source;
using decoder::Step;

// The usual interrupt, quit and suspend characters, so that reports of
// them take part.
constexpr decoder::SignalChars kSignals = {3, 28, 26};

std::vector<unsigned char> consumed;
int64_t last_end = 0;

void check(const Key &k) {
  if (k.length < 1 || k.length > (key_modern ? KEY_FORM_MAX : 8)) std::abort();
  uint64_t packed = 0;
  for (int i = 0; i < k.length && i < 8; ++i) packed |= uint64_t{k.bytes[i]} << (8 * i);
  if (packed != k.packed) std::abort();
  if (k.first_ms > k.last_ms || k.first_ms < last_end) std::abort();
  last_end = k.last_ms;
  if ((k.code == 0) != (k.cause != decoder::Cause::None)) std::abort();
  const bool ctrl_z = k.length == 1 && k.bytes[0] == 26;
  if (!key_modern) {
    if (k.echo && k.code != key_decode(k.packed)) std::abort();
    if (k.suspend() != ctrl_z || k.signal != 0 || k.reported || k.source == Source::Modern)
      std::abort();
  } else {
    // A report stands for a signal only as Ctrl alone with its character.
    const int control = k.reported ? k.report.control : 0;
    if (k.signal != (control == kSignals.interrupt ? SIGINT
                     : control == kSignals.quit    ? SIGQUIT
                                                   : 0))
      std::abort();
    if (k.suspend() != (ctrl_z || control == kSignals.suspend)) std::abort();
    if (k.reported && k.signal == 0 && !k.suspend() && k.report.code != k.code) std::abort();
    if (k.source == Source::Modern && (k.row != -1 || k.code == 0)) std::abort();
  }
  consumed.insert(consumed.end(), k.bytes, k.bytes + k.length);
}

void take(const Core &core, const Step &step) {
  if (step.kind == Step::Ready) check(core.key());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  // A few termcap rows from the input, so that termcap rows that begin
  // other rows, or equal them, take part.
  for (KeySequence &row : key_termcap_table) std::memset(row.seq, 0, sizeof row.seq);
  const char *strings[] = {"\033[A1", "\033OA", "\033[", "\033[99;99~", "\033[1;5A", "\033O"};
  for (int i = 0; i < 6; ++i) {
    if (data[0] & (1 << i))
      std::memcpy(key_termcap_table[i].seq, strings[i], std::strlen(strings[i]));
  }
  key_use_termcap = data[1] & 1;
  key_modern = (data[1] >> 1) & 1;
  data += 2;
  size -= 2;

  consumed.clear();
  last_end = 0;
  Core core;
  core.set_signal_chars(kSignals);
  std::vector<unsigned char> pushed;
  int64_t now = 0;
  for (size_t i = 0; i + 1 < size; i += 2) {
    const unsigned char byte = data[i];
    const bool lazy = data[i + 1] & 0x80;
    now += data[i + 1] & 0x7f ? (int64_t{data[i + 1] & 0x7f} * 10) : 0;
    if (!lazy) {
      Step step = core.resume(now);
      while (step.kind == Step::Wait && step.deadline < now) {
        step = core.expire(step.deadline);
        take(core, step);
        step = core.resume(now);
      }
    }
    Step step = core.push(byte, now);
    take(core, step);
    if (!step.taken) {
      step = core.push(byte, now);
      if (!step.taken) std::abort();
      take(core, step);
    }
    pushed.push_back(byte);
  }
  // The input ends: every wait runs out.
  for (Step step = core.resume(now); step.kind == Step::Wait; step = core.resume(now)) {
    now = step.deadline;
    step = core.expire(now);
    if (step.kind != Step::Ready) std::abort();
    take(core, step);
  }
  if (core.pending_esc() || consumed != pushed) std::abort();
  return 0;
}
