// The key form reader, the syntax check, the overrides, the Alt mapping and
// the explanation on any bytes: no crash, no read past the input, and results
// that agree with each other.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "input/input_seam.h"

namespace {

bool valid_code(KeyCode code) { return code >= 0 && code <= 424; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::span<const unsigned char> s(data, size);
  const KeySyntax syntax = key_form_syntax(s);

  KeyReport r{};
  const bool read = key_form_read(s, &r);
  if (read) {
    if (syntax != KeySyntax::complete || !valid_code(r.code)) __builtin_trap();
    if (std::memchr(r.key, '\0', sizeof r.key) == nullptr || r.key[0] == '\0') __builtin_trap();
    if (r.control != 0 && (r.mods != KEY_MOD_CTRL || r.control != r.code)) __builtin_trap();
    if (!valid_code(key_form_alt(r.code))) __builtin_trap();
    if (r.text_count < 0 || r.text_count > KEY_FORM_TEXT || (r.modifier && r.code != 0))
      __builtin_trap();
    if (r.event == KeyEvent::release && r.control != 0) __builtin_trap();
    for (int i = 0; i < r.text_count; ++i) {
      if (r.text[i] < 0x20 || r.text[i] > 0x10FFFF) __builtin_trap();
    }
  }
  const KeyCode override = key_form_override(s);
  if (override != 0 && (!read || r.code != override)) __builtin_trap();

  // The cut text is a prefix of the whole one, and the length is the same.
  char whole[512];
  char cut[9];
  const int n = key_form_explain(s, whole, sizeof whole);
  if (n <= 0 || key_form_explain(s, cut, sizeof cut) != n || key_form_explain(s, nullptr, 0) != n)
    __builtin_trap();
  if (static_cast<size_t>(n) < sizeof whole && std::strlen(whole) != static_cast<size_t>(n))
    __builtin_trap();
  if (std::strncmp(cut, whole, sizeof cut - 1) != 0 || std::strlen(cut) > sizeof cut - 1)
    __builtin_trap();
  return 0;
}
