// term_probe: the terminal's answers to a handful of queries, read through
// the live key reader so that keys typed meanwhile keep their place.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "input/answers_internal.h"
#include "input/probe_internal.h"
#include "input/reader_internal.h"
#include "input/state_internal.h"
#include "term/term.h"
#include "term/term_seam.h"
#include "video/video.h"
#include "video/video_seam.h"

namespace {

using tw::input::Answer;

// XTVERSION, the secondary attributes, the kitty flags, modifyOtherKeys'
// value, then DECRQM for metaSendsEscape, altSendsEscape, the cursor keys
// and the keypad.
constexpr char kQueries[] =
    "\x1b[>0q\x1b[>c\x1b[?u\x1b[?4m\x1b[?1036$p\x1b[?1039$p\x1b[?1$p\x1b[?66$p";
// A two-byte character in UTF-8 (é), then the cursor position: on row 2 the
// answer cannot be taken for a modified F3, which reports row 1.
constexpr char kWide[] = "\xc3\xa9";
constexpr char kCursorQuery[] = "\x1b[6n";
constexpr int kTestRow = 1;  // 0-based: the answer says row 2
constexpr int kTestCol = 0;
// Some terminals take a private query they do not know as SGR or as a
// cursor restore (st underlines after CSI ? 4 m and moves the cursor after
// CSI ? u): the attributes reset and the cursor put back undo that.
constexpr char kPlain[] = "\x1b[0m";
// Answered by every VT100-like terminal, and last: its answer ends the wait.
constexpr char kPrimary[] = "\x1b[c";

TermProbe not_told() {
  TermProbe p{};
  p.kitty_flags = -1;
  p.modify_other_keys = -1;
  p.utf8 = -1;
  return p;
}

void copy_text(char *to, std::size_t size, const char *from) {
  const std::size_t n = std::min(std::strlen(from), size - 1);
  std::memcpy(to, from, n);
  to[n] = '\0';
}

int mode_state(int64_t state) { return state >= 0 && state <= 4 ? static_cast<int>(state) : 0; }

void take(TermProbe &p, const tw::input::Key &key) {
  if (!key.whole) return;
  const tw::input::AnswerData a =
      tw::input::read_answer({key.bytes, static_cast<std::size_t>(key.length)});
  switch (a.kind) {
    case Answer::Primary:
      copy_text(p.primary, sizeof p.primary, a.text);
      p.answered = 1;
      break;
    case Answer::Secondary: copy_text(p.secondary, sizeof p.secondary, a.text); break;
    case Answer::Version:
      // Longer than the room: ignored rather than cut, so that what is shown
      // is all the terminal said.
      if (std::strlen(a.text) < sizeof p.version - 1)
        copy_text(p.version, sizeof p.version, a.text);
      break;
    case Answer::KittyFlags:
      if (a.first >= 0 && a.first <= 0xFFFF) p.kitty_flags = static_cast<int>(a.first);
      break;
    case Answer::ModifyOtherKeys:
      if (a.second >= 0 && a.second <= 9) p.modify_other_keys = static_cast<int>(a.second);
      break;
    case Answer::Mode:
      if (a.first == 1036) p.meta_sends_escape = mode_state(a.second);
      if (a.first == 1039) p.alt_sends_escape = mode_state(a.second);
      if (a.first == 1) p.cursor_keys = mode_state(a.second);
      if (a.first == 66) p.keypad = mode_state(a.second);
      break;
    case Answer::CursorPosition:
      // The character was written at column 1 (1-based): one cell if the
      // terminal decoded it, two if it took each byte for a character.
      if (a.first == kTestRow + 1 && a.second == kTestCol + 2) p.utf8 = 1;
      if (a.first == kTestRow + 1 && a.second == kTestCol + 3) p.utf8 = 0;
      break;
    case Answer::None:
    case Answer::Bad: break;
  }
}

// The test cells as the terminal showed them before, from the shadow planes
// (what the last refresh sent).
void put_back_cells() {
  const tw::video::Screen &s = tw::video::screen();
  for (int col = kTestCol; col < kTestCol + 2; ++col) {
    const std::size_t at = static_cast<std::size_t>(kTestRow) * static_cast<std::size_t>(s.cols) +
                           static_cast<std::size_t>(col);
    term_write_run(&s.shadow_chars[at], 1, kTestRow, col, &s.shadow_attrs[at]);
  }
}

void send_queries() {
  term_puts(kQueries);
  const tw::video::Screen &s = tw::video::screen();
  if (s.live() && s.rows > kTestRow && s.cols > kTestCol + 2 &&
      s.shadow_chars.size() == s.chars.size()) {
    term_goto(kTestRow, kTestCol);
    term_puts(kWide);
    term_puts(kCursorQuery);
    put_back_cells();
  }
  term_puts(kPlain);
  term_goto(s.cursor_row, s.cursor_col);
  term_puts(kPrimary);
  term_flush();
}

}  // namespace

extern "C" int term_probe(int wait_ms, TermProbe *result) {
  TermProbe found = not_told();
  int outcome = -1;
  if (term_probe_allowed()) {
    tw::input::Keys &keys = tw::input::state.keys;
    keys.live.set_answers(true);
    send_queries();
    const int64_t until = tw::input::clock_ms() + std::max(wait_ms, 0);
    // Key by key until the primary attributes come; a key begun before the
    // deadline is still read whole.
    while (!found.answered && tw::input::live_key(tw::input::clock_ms(), until)) {
      const tw::input::Key &key = keys.live.key();
      if (key.cause == tw::input::Cause::Answer)
        take(found, key);
      else
        tw::input::hold(key);
    }
    outcome = found.answered ? 0 : 1;
  }
  term_probe_found(&found);
  if (result != nullptr) *result = found;
  return outcome;
}
