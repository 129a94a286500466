// Answers to the probe's queries, by their form: no key begins with a
// private-marker control sequence or a device control string, and a cursor
// position report below the first row has no key's shape either.
#include "input/answers_internal.h"

#include <algorithm>
#include <cstring>

namespace tw::input {
namespace {

constexpr unsigned char kEsc = 0x1B;
// Longest cursor position report: two numbers of five digits.
constexpr std::size_t kMaxReport = 16;
// Numbers beyond this are nonsense for any answer read here.
constexpr int64_t kMaxNumber = 1'000'000;

bool parameter(unsigned char b) { return b >= 0x30 && b <= 0x3f; }
bool intermediate(unsigned char b) { return b >= 0x20 && b <= 0x2f; }
bool final_byte(unsigned char b) { return b >= 0x40 && b <= 0x7e; }
bool digit(unsigned char b) { return b >= '0' && b <= '9'; }

// The numbers of "n;n;..." (only digits and ';'); false for anything else,
// an empty field or a number beyond kMaxNumber.
bool numbers(std::span<const unsigned char> p, int64_t *out, std::size_t max, std::size_t &n) {
  n = 0;
  std::size_t i = 0;
  while (i < p.size()) {
    if (!digit(p[i]) || n == max) return false;
    int64_t v = 0;
    while (i < p.size() && digit(p[i])) {
      v = v * 10 + (p[i++] - '0');
      if (v > kMaxNumber) return false;
    }
    out[n++] = v;
    if (i < p.size() && p[i++] != ';') return false;
    if (i == p.size() && p.back() == ';') return false;
  }
  return n > 0;
}

bool only_parameters(std::span<const unsigned char> p) {
  return std::all_of(p.begin(), p.end(), [](unsigned char b) { return digit(b) || b == ';'; });
}

void set_text(AnswerData &d, std::span<const unsigned char> text) {
  const std::size_t n = std::min(text.size(), sizeof d.text - 1);
  std::memcpy(d.text, text.data(), n);
  d.text[n] = '\0';
}

bool is_cursor_report(std::span<const unsigned char> s) {
  if (s.size() < 6 || s[0] != kEsc || s[1] != '[' || s.back() != 'R') return false;
  int64_t v[2];
  std::size_t n = 0;
  return numbers(s.subspan(2, s.size() - 3), v, 2, n) && n == 2 && v[0] >= 2;
}

}  // namespace

AnswerStep AnswerScan::step(unsigned char b) {
  ++count_;
  switch (stage_) {
    case Stage::Esc:
      if (b == '[') {
        stage_ = Stage::Csi;
        return AnswerStep::Partial;
      }
      if (b == 'P') {
        stage_ = Stage::Dcs;
        return AnswerStep::Partial;
      }
      break;
    case Stage::Csi:
      if (b == '?' || b == '>') {
        stage_ = Stage::Marked;
        marked_ = true;
        return AnswerStep::Partial;
      }
      if (digit(b)) {
        stage_ = Stage::Cpr;
        return AnswerStep::Partial;
      }
      break;
    case Stage::Cpr:
      if (b == 'R') {
        stage_ = Stage::Done;
        return AnswerStep::Complete;
      }
      if ((digit(b) || b == ';') && count_ <= kMaxReport) return AnswerStep::Partial;
      break;
    case Stage::Marked:
    case Stage::MarkedTail:
      if (count_ >= kMaxAnswerBytes) break;
      if (stage_ == Stage::Marked && parameter(b)) return AnswerStep::Partial;
      if (intermediate(b)) {
        stage_ = Stage::MarkedTail;
        return AnswerStep::Partial;
      }
      stage_ = Stage::Done;
      return final_byte(b) ? AnswerStep::Complete : AnswerStep::EndedBefore;
    case Stage::Dcs:
      if (b == '>') {
        stage_ = Stage::DcsText;
        dcs_ = true;
        return AnswerStep::Partial;
      }
      stage_ = Stage::Done;
      return AnswerStep::EndedBefore;  // ESC P was a key (Alt-Shift-P)
    case Stage::DcsText:
      if (count_ >= kMaxAnswerBytes) break;
      if (b == kEsc) stage_ = Stage::DcsEsc;
      return AnswerStep::Partial;
    case Stage::DcsEsc:
      stage_ = Stage::Done;
      // Any other byte after the ESC: the string was cut and the ESC begins
      // the next key.
      after_esc_ = b != '\\';
      return after_esc_ ? AnswerStep::EndedBefore : AnswerStep::Complete;
    case Stage::Done:
    case Stage::Off: return AnswerStep::None;
  }
  // Cut at the limit; a cursor report that grew too long is left to the
  // key rules.
  const bool cut =
      stage_ == Stage::Marked || stage_ == Stage::MarkedTail || stage_ == Stage::DcsText;
  stage_ = cut ? Stage::Done : Stage::Off;
  return cut ? AnswerStep::Complete : AnswerStep::None;
}

bool AnswerScan::shaped() const { return marked_ || dcs_; }

Answer answer_kind(std::span<const unsigned char> s, bool whole, bool shaped) {
  if (!shaped) return whole && is_cursor_report(s) ? Answer::CursorPosition : Answer::None;
  if (!whole || s.size() < 4) return Answer::Bad;
  if (s[1] == 'P') {
    const bool ends = s[s.size() - 2] == kEsc && s.back() == '\\';
    return s.size() >= 6 && s[2] == '>' && s[3] == '|' && ends ? Answer::Version : Answer::Bad;
  }
  const unsigned char marker = s[2];
  const unsigned char last = s.back();
  if (!final_byte(last)) return Answer::Bad;
  // Parameters from the marker to the first intermediate.
  std::size_t end = 3;
  while (end + 1 < s.size() && parameter(s[end])) ++end;
  const std::span<const unsigned char> tail = s.subspan(end, s.size() - 1 - end);
  if (marker == '?' && last == 'y') {
    return tail.size() == 1 && tail[0] == '$' ? Answer::Mode : Answer::Bad;
  }
  if (!tail.empty()) return Answer::Bad;
  if (last == 'c') return marker == '?' ? Answer::Primary : Answer::Secondary;
  if (marker == '?' && last == 'u') return Answer::KittyFlags;
  if (marker == '>' && last == 'm' && end >= 5 && s[3] == '4' && s[4] == ';')
    return Answer::ModifyOtherKeys;
  return Answer::Bad;
}

AnswerData read_answer(std::span<const unsigned char> s) {
  AnswerData d;
  // A sequence that reaches here was answer-shaped or a cursor report.
  const bool shaped =
      s.size() >= 3 && s[0] == kEsc &&
      ((s[1] == '[' && (s[2] == '?' || s[2] == '>')) || (s[1] == 'P' && s[2] == '>'));
  d.kind = answer_kind(s, true, shaped);
  if (d.kind == Answer::None || d.kind == Answer::Bad) return d;
  if (d.kind == Answer::Version) {
    set_text(d, s.subspan(4, s.size() - 6));
    // A NUL would end the text early: the whole answer is then nonsense.
    if (std::memchr(s.data() + 4, 0, s.size() - 6) != nullptr) d.kind = Answer::Bad;
    return d;
  }
  if (d.kind == Answer::CursorPosition) {
    int64_t v[2];
    std::size_t n = 0;
    (void)numbers(s.subspan(2, s.size() - 3), v, 2, n);
    d.first = v[0];
    d.second = v[1];
    return d;
  }
  // CSI marker parameters [intermediate] final.
  const std::size_t tail = d.kind == Answer::Mode ? 2 : 1;
  const std::span<const unsigned char> p = s.subspan(3, s.size() - 3 - tail);
  if (d.kind == Answer::Primary || d.kind == Answer::Secondary) {
    if (only_parameters(p) && p.size() < sizeof d.text) set_text(d, p);
    return d;
  }
  int64_t v[2];
  std::size_t n = 0;
  const bool read = numbers(p, v, 2, n);
  if (d.kind == Answer::KittyFlags) {
    if (read && n == 1) d.first = v[0];
  } else if (d.kind == Answer::ModifyOtherKeys) {
    if (read && n == 2) d.second = v[1];
    d.first = 4;
  } else if (read && n == 2) {  // Mode
    d.first = v[0];
    d.second = v[1];
  }
  return d;
}

}  // namespace tw::input
