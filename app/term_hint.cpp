#include "app/term_hint.h"

#include <unistd.h>

#include <array>
#include <cstring>

#include "app/notation.h"

// Last: term.h defines a macro for every capability name.
#include <term.h>

namespace tw {

namespace {

constexpr std::size_t kMaxAnswers = 4096;

// The installed entries of the terminals people use, asked for by name.
constexpr std::array kOtherEntries = {"xterm-256color", "rxvt-unicode-256color", "screen-256color",
                                      "tmux-256color",  "st-256color",           "linux",
                                      "vt220"};

// Capabilities whose key has a code of its own; the others (kf13 and up,
// whose meaning differs between terminals, the keypad corners, ...) are
// not judged against the decoded code.
struct CapCode {
  const char *cap;
  KeyCode code;
};
constexpr CapCode kCapCodes[] = {
    {"kich1", KEY_INSERT},     {"kdch1", KEY_DELETE},     {"khome", KEY_HOME},
    {"kend", KEY_END},         {"kcuu1", KEY_UP},         {"kcud1", KEY_DOWN},
    {"kcub1", KEY_LEFT},       {"kcuf1", KEY_RIGHT},      {"kpp", KEY_PGUP},
    {"knp", KEY_PGDN},         {"kf1", KEY_F1},           {"kf2", KEY_F2},
    {"kf3", KEY_F3},           {"kf4", KEY_F4},           {"kf5", KEY_F5},
    {"kf6", KEY_F6},           {"kf7", KEY_F7},           {"kf8", KEY_F8},
    {"kf9", KEY_F9},           {"kf10", KEY_F10},         {"kf11", KEY_F11},
    {"kf12", KEY_F12},         {"kcbt", KEY_SHIFT_TAB},   {"kb2", KEY_GOLD},
    {"kUP3", KEY_ALT_UP},      {"kUP5", KEY_CTRL_UP},     {"kDN3", KEY_ALT_DOWN},
    {"kDN5", KEY_CTRL_DOWN},   {"kLFT3", KEY_ALT_LEFT},   {"kLFT5", KEY_CTRL_LEFT},
    {"kRIT3", KEY_ALT_RIGHT},  {"kRIT5", KEY_CTRL_RIGHT}, {"kHOM3", KEY_ALT_HOME},
    {"kHOM5", KEY_CTRL_HOME},  {"kEND3", KEY_ALT_END},    {"kEND5", KEY_CTRL_END},
    {"kIC3", KEY_ALT_INSERT},  {"kIC5", KEY_CTRL_INSERT}, {"kDC3", KEY_ALT_DELETE},
    {"kDC5", KEY_CTRL_DELETE}, {"kNXT3", KEY_ALT_PGDN},   {"kNXT5", KEY_CTRL_PGDN},
    {"kPRV3", KEY_ALT_PGUP},   {"kPRV5", KEY_CTRL_PGUP},
};

KeyCode code_of(const std::string &cap) {
  for (const CapCode &c : kCapCodes) {
    if (cap == c.cap) return c.code;
  }
  return 0;
}

// tigetstr's "not a string capability" is the pointer (char *)-1.
bool present(const char *s) {
  return s != nullptr && s != reinterpret_cast<char *>(-1);  // NOLINT(performance-no-int-to-ptr)
}

// Every key capability of the current entry: the standard ones, and the
// modified cursor and editing keys that ncurses names as extensions (kUP5).
void read_keys(std::vector<std::pair<std::string, std::string>> &keys) {
  for (int i = 0; strnames[i] != nullptr; ++i) {
    const char *cap = strnames[i];
    if (cap[0] != 'k' || std::strcmp(cap, "kmous") == 0) continue;  // a mouse report is no key
    const char *s = tigetstr(cap);
    if (present(s) && s[0] != '\0') keys.emplace_back(cap, s);
  }
  for (const char *base :
       {"kUP", "kDN", "kLFT", "kRIT", "kHOM", "kEND", "kIC", "kDC", "kNXT", "kPRV"}) {
    for (const char *suffix : {"", "2", "3", "4", "5", "6", "7"}) {
      const std::string cap = std::string(base) + suffix;
      const char *s = tigetstr(cap.c_str());
      if (present(s) && s[0] != '\0') keys.emplace_back(cap, s);
    }
  }
}

bool load_entry(const char *name, std::vector<std::pair<std::string, std::string>> &keys) {
  int err = 0;
  if (setupterm(name, STDOUT_FILENO, &err) != 0) return false;  // 0 is OK
  read_keys(keys);
  (void)del_curterm(cur_term);
  return true;
}

// ESC [ X and ESC O X for the same final byte: the cursor-key mode decides
// which one a terminal sends.
std::string mode_twin(const std::string &bytes) {
  if (bytes.size() == 3 && bytes[0] == '\033' && (bytes[1] == '[' || bytes[1] == 'O')) {
    std::string twin = bytes;
    twin[1] = bytes[1] == '[' ? 'O' : '[';
    return twin;
  }
  return "";
}

}  // namespace

void TermHint::load(const char *term) {
  term_ = term != nullptr ? term : "";
  answers_.clear();
  own_ = Entry{term_, {}};
  term_found_ = term != nullptr && *term != '\0' && load_entry(term, own_.keys);
  others_.clear();
  for (const char *name : kOtherEntries) {
    if (term_ == name) continue;
    Entry e{name, {}};
    if (load_entry(name, e.keys)) others_.push_back(std::move(e));
  }
}

const std::string *TermHint::find(const Entry &entry, const std::string &bytes) {
  const std::string twin = mode_twin(bytes);
  for (const auto &[cap, s] : entry.keys) {
    if (s == bytes) return &cap;
  }
  for (const auto &[cap, s] : entry.keys) {
    if (!twin.empty() && s == twin) return &cap;
  }
  return nullptr;
}

std::string TermHint::check(std::span<const unsigned char> bytes, KeyCode code) const {
  // Single bytes are decided before any table; only sequences tell TERM.
  if (bytes.size() < 2 || bytes[0] != 0x1B) return "";
  const std::string seq(reinterpret_cast<const char *>(bytes.data()), bytes.size());
  std::string key = seq;
  key.append(reinterpret_cast<const char *>(&code), sizeof code);
  if (const auto it = answers_.find(key); it != answers_.end()) return it->second;
  std::string answer = judge(seq, code);
  // Bounded, whatever a hostile stream holds.
  if (answers_.size() < kMaxAnswers) answers_.emplace(std::move(key), answer);
  return answer;
}

std::string TermHint::judge(const std::string &seq, KeyCode code) const {
  const std::string shown =
      bytes_notation({reinterpret_cast<const unsigned char *>(seq.data()), seq.size()});
  const std::string term = term_.empty() ? "TERM (unset)" : "TERM=" + term_;
  if (const std::string *cap = find(own_, seq)) {
    // A code of 0 is no other key: the line itself explains it.
    const KeyCode meant = code_of(*cap);
    if (meant == 0 || code == 0 || meant == code) return "";
    const char *read_as = key_display_name(code);
    return term + " has " + shown + " as " + *cap + " (" + key_display_name(meant) +
           "); it was read as " +
           (read_as != nullptr ? std::string(read_as) : "code " + std::to_string(code));
  }
  // Only the very bytes count here: a twin in another entry says nothing.
  // A key with a code of its own names it better than one without (khome
  // rather than kfnd), so those are looked for first.
  for (const bool coded : {true, false}) {
    for (const Entry &other : others_) {
      for (const auto &[cap, s] : other.keys) {
        if (s == seq && (code_of(cap) != 0) == coded) {
          std::string hint = term;
          hint.append(term_found_ || term_.empty() ? "" : " (not installed)")
              .append(" has no ")
              .append(shown)
              .append("; it is ")
              .append(cap)
              .append(" in ")
              .append(other.name);
          return hint;
        }
      }
    }
  }
  return "";
}

}  // namespace tw
