#include "app/key_recorder.h"

#include <algorithm>
#include <span>

namespace tw {

namespace {

std::span<const unsigned char> as_bytes(const std::string &s) {
  return {reinterpret_cast<const unsigned char *>(s.data()), s.size()};
}

// Whether bytes are the start of one UTF-8 character that more bytes can
// still complete.
bool utf8_prefix(const std::string &bytes) {
  if (bytes.empty()) return false;
  const auto lead = static_cast<unsigned char>(bytes[0]);
  const std::size_t need = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                           : lead >= 0xF0 && lead <= 0xF4                          ? 4
                                                                                   : 0;
  if (bytes.size() >= need) return false;
  // Padded with the smallest continuation, the prefix must be valid.
  std::string whole = bytes;
  while (whole.size() < need) whole += static_cast<char>(lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80);
  if (bytes.size() > 1) whole.replace(0, bytes.size(), bytes);
  return valid_utf8(as_bytes(whole));
}

}  // namespace

void KeyRecorder::put(int64_t ms, const std::string &bytes) { writer_.input(std::max<int64_t>(0, ms - start_), as_bytes(bytes)); }

void KeyRecorder::flush() {
  if (!held_.empty()) put(held_ms_, held_);
  held_.clear();
}

void KeyRecorder::key(const decoder::Key &key) {
  if (key.length == 0) return;
  const std::string bytes(reinterpret_cast<const char *>(key.bytes), static_cast<std::size_t>(key.length));
  if (key.length == 1) {
    // A byte that cannot continue what is held ends it, each at its time.
    if (!held_.empty() && !utf8_prefix(held_ + bytes) && !valid_utf8(as_bytes(held_ + bytes))) flush();
    if (held_.empty()) held_ms_ = key.first_ms;
    held_ += bytes;
    if (!utf8_prefix(held_)) flush();
    return;
  }
  flush();
  // A key's bytes all came within the limits of one key, so the second
  // and later bytes go at the last byte's time when that keeps the second
  // within its 600 ms, and otherwise at the first byte's: either way a
  // replay reads the same key.
  if (key.last_ms - key.first_ms < decoder::kSecondByteWait && key.last_ms != key.first_ms) {
    put(key.first_ms, bytes.substr(0, 1));
    put(key.last_ms, bytes.substr(1));
  } else {
    put(key.first_ms, bytes);
  }
}

}  // namespace tw
