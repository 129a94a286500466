// The terminal description: the key strings and the margin behaviour of the
// terminal named by TERM, read once through the termcap interface.
#include "term/term.h"
#include "term/term_internal.h"
#include "term/term_state_internal.h"

#include <termcap.h>

#include "video/lean/lean_seam.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

extern "C" {

const TermKeyCap term_key_caps[22] = {
    {"k1", 315}, {"k2", 316}, {"k3", 317}, {"k4", 318}, {"k5", 319}, {"k6", 320},
    {"k7", 321}, {"k8", 322}, {"k9", 323}, {"k;", 324}, {"F1", 389}, {"F2", 390},
    {"ku", 328}, {"kd", 336}, {"kl", 331}, {"kr", 333}, {"kh", 327}, {"@7", 335},
    {"kN", 337}, {"kP", 329}, {"kI", 338}, {"kD", 339},
};

int term_no_auto_margin = 0;

}  // extern "C"

namespace {

constexpr std::size_t kEntrySize = 8192;
constexpr std::size_t kAreaSize = 1024;

// tgetstr copies into the area without knowing its size, so a capability is
// only decoded there when it fits; a longer one is packed from the library's
// own copy (only its first 8 bytes count anyway).
const char *key_string(const char *cap, std::array<char, kAreaSize> &area) {
  area.fill('\0');
  const char *found = tgetstr(cap, nullptr);
  if (found == nullptr || std::strlen(found) >= area.size()) return found;
  char *next = area.data();
  return tgetstr(cap, &next);
}

// The keypad transmit strings; the key strings above assume the first is on.
void read_keypad_strings(std::array<char, kAreaSize> &area) {
  tw::term::Description &d = tw::term::state.description;
  for (auto [cap, kept] : {std::pair{"ks", &d.keypad_transmit}, std::pair{"ke", &d.keypad_local}}) {
    const char *found = key_string(cap, area);
    kept->fill('\0');
    if (found != nullptr && std::strlen(found) < kept->size()) std::strcpy(kept->data(), found);
  }
}

void store(KeyCode code, const char *sequence) {
  const uint64_t packed = key_pack(sequence);
  for (KeySequence &row : key_termcap_table) {
    if (row.code != code) continue;
    for (std::size_t k = 0; k < sizeof row.seq; ++k) {
      row.seq[k] = static_cast<unsigned char>(packed >> (8 * k));
    }
  }
}

}  // namespace

extern "C" void term_describe(void) {
  const char *name = std::getenv("TERM");
  if (name == nullptr) {
    std::fputs("warning: TERM variable is not set\n", stderr);
    return;
  }

  // The library keeps the loaded entry in a cache keyed by this buffer's
  // address and frees it itself at the next lookup through the same buffer,
  // so the entry is not released here (that would free it twice).
  std::array<char, kEntrySize> entry;
  if (tgetent(entry.data(), name) != 1) {
    std::fprintf(stderr, "warning: terminal `%s' is not in termcap\n", name);
    return;
  }

  std::array<char, kAreaSize> area{};
  for (const TermKeyCap &key : term_key_caps) {
    const char *sequence = key_string(key.cap, area);
    if (sequence != nullptr) store(key.code, sequence);
  }
  read_keypad_strings(area);
  term_no_auto_margin = (!tgetflag("YE") && !tgetflag("am")) ? 1 : 0;
  // The output capabilities lean output chooses its moves and erases from.
  tw::lean::read_description();
}

extern "C" const char *term_keypad_transmit(void) {
  return tw::term::state.description.keypad_transmit.data();
}
extern "C" const char *term_keypad_local(void) {
  return tw::term::state.description.keypad_local.data();
}
