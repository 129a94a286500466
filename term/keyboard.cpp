// Keyboard decoding: bytes from descriptor 0 become key codes. An ESC starts
// a sequence of up to eight bytes, collected with short time limits, packed
// into one 64-bit value and looked up in three tables.
#include "term/term.h"
#include "term/term_internal.h"
#include "video/video.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <span>

extern "C" {

// Sequences are written with \033 rather than \e (not standard C++), and
// octal escapes stop after three digits, so "\0331" is ESC followed by '1'.
const KeySequence key_alt_table[52] = {
    {27, "\033\033"}, {286, "\033a"}, {304, "\033b"}, {302, "\033c"}, {288, "\033d"},
    {274, "\033e"},   {289, "\033f"}, {290, "\033g"}, {291, "\033h"}, {279, "\033i"},
    {292, "\033j"},   {293, "\033k"}, {294, "\033l"}, {306, "\033m"}, {305, "\033n"},
    {280, "\033o"},   {281, "\033p"}, {272, "\033q"}, {275, "\033r"}, {287, "\033s"},
    {276, "\033t"},   {278, "\033u"}, {303, "\033v"}, {273, "\033w"}, {301, "\033x"},
    {277, "\033y"},   {300, "\033z"}, {385, "\0330"}, {376, "\0331"}, {377, "\0332"},
    {378, "\0333"},   {379, "\0334"}, {380, "\0335"}, {381, "\0336"}, {382, "\0337"},
    {383, "\0338"},   {384, "\0339"}, {297, "\033`"}, {387, "\033-"}, {386, "\033="},
    {299, "\033\\"},  {270, "\033\177"}, {421, "\033\t"}, {284, "\033\r"}, {282, "\033["},
    {283, "\033]"},   {295, "\033;"}, {296, "\033'"}, {307, "\033,"}, {308, "\033."},
    {309, "\033/"},   {424, "\033 "},
};

// Filled from the terminal description at start-up; an empty row packs to 0
// and so never matches (only values above 255 reach the tables).
KeySequence key_termcap_table[22] = {
    {338, {}}, {339, {}}, {327, {}}, {335, {}}, {328, {}}, {336, {}},
    {331, {}}, {333, {}}, {329, {}}, {337, {}}, {315, {}}, {316, {}},
    {317, {}}, {318, {}}, {319, {}}, {320, {}}, {321, {}}, {322, {}},
    {323, {}}, {324, {}}, {389, {}}, {390, {}},
};

// Rows 2 and 64 (DEL) are never reached and row 68 is shadowed by row 53;
// they stay so that the table keeps its known shape.
const KeySequence key_builtin_table[84] = {
    {338, "\033[2~"},   {339, "\177"},      {327, "\033[H"},    {335, "\033[F"},
    {329, "\033[5~"},   {337, "\033[6~"},   {328, "\033[A"},    {336, "\033[B"},
    {331, "\033[D"},    {333, "\033[C"},    {332, "\033[E"},    {339, "\033[3~"},
    {315, "\033OP"},    {316, "\033OQ"},    {317, "\033OR"},    {318, "\033OS"},
    {319, "\033[15~"},  {320, "\033[17~"},  {321, "\033[18~"},  {322, "\033[19~"},
    {323, "\033[20~"},  {324, "\033[21~"},  {315, "\033[[A"},   {316, "\033[[B"},
    {317, "\033[[C"},   {318, "\033[[D"},   {319, "\033[[E"},   {340, "\033[23~"},
    {341, "\033[24~"},  {342, "\033[25~"},  {343, "\033[26~"},  {344, "\033[28~"},
    {345, "\033[29~"},  {346, "\033[31~"},  {347, "\033[32~"},  {348, "\033[33~"},
    {349, "\033[34~"},  {327, "\033[1~"},   {335, "\033[4~"},   {315, "\033[M"},
    {316, "\033[N"},    {317, "\033[O"},    {318, "\033[P"},    {319, "\033[Q"},
    {320, "\033[R"},    {321, "\033[S"},    {322, "\033[T"},    {323, "\033[U"},
    {324, "\033[V"},    {389, "\033[W"},    {390, "\033[X"},    {340, "\033[Y"},
    {341, "\033[Z"},    {342, "\033[a"},    {343, "\033[b"},    {344, "\033[c"},
    {345, "\033[d"},    {346, "\033[e"},    {347, "\033[f"},    {348, "\033[g"},
    {349, "\033[h"},    {391, "\033[i"},    {392, "\033[j"},    {8, "\177"},
    {329, "\033[I"},    {337, "\033[G"},    {338, "\033[L"},    {271, "\033[Z"},
    {315, "\033[11~"},  {316, "\033[12~"},  {317, "\033[13~"},  {318, "\033[14~"},
    {315, "\033[224z"}, {316, "\033[225z"}, {317, "\033[226z"}, {318, "\033[227z"},
    {319, "\033[228z"}, {320, "\033[229z"}, {321, "\033[230z"}, {322, "\033[231z"},
    {323, "\033[232z"}, {324, "\033[233z"}, {389, "\033[234z"}, {390, "\033[235z"},
};

int key_echo = 1;
int key_use_termcap = 1;
int key_pending_esc = 0;
int key_modern = 0;

}  // extern "C"

namespace {

constexpr int kEsc = KEY_ESC;
constexpr int kSecondByteWait = 600;  // ms for the byte after an ESC
constexpr int kLaterByteWait = 60;    // ms for each byte after that
constexpr int kMaxSequence = 8;
constexpr int kEchoRow = 79;

using Clock = std::chrono::steady_clock;

[[noreturn]] void end_session() {
  term_end();
  std::exit(0);
}

uint64_t pack_row(const KeySequence &row) {
  uint64_t value = 0;
  for (int k = 0; k < kMaxSequence; ++k) value |= uint64_t{row.seq[k]} << (8 * k);
  return value;
}

const KeySequence *find_row(std::span<const KeySequence> table, uint64_t packed) {
  for (const KeySequence &row : table) {
    if (pack_row(row) == packed) return &row;
  }
  return nullptr;
}

// Waits until descriptor 0 is readable: true when it is, false when the time
// ran out (wait < 0: no limit). The session's self-pipe is watched beside it
// so that deferred signal work (resize redraw, stop, interrupt) runs while we
// wait; the wait then resumes for the time that is left.
bool wait_readable(int wait) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(wait, 0));
  for (;;) {
    int timeout = -1;
    if (wait >= 0) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
    // poll skips entries with a negative descriptor, so a missing pipe is fine.
    pollfd fds[2] = {{0, POLLIN, 0}, {term_signal_fd(), POLLIN, 0}};
    const int n = poll(fds, 2, timeout);
    if (n < 0) {
      if (errno != EINTR) end_session();
      term_safe_point();
      continue;
    }
    // Hang-up and error conditions count as readable: the read reports them.
    if (fds[0].revents != 0) return true;
    if (n == 0) return false;
    term_safe_point();
    if (wait >= 0 && Clock::now() >= deadline) return false;
  }
}

}  // namespace

extern "C" int term_read_byte(int wait) {
  if (wait < 0 && !isatty(0)) end_session();
  for (;;) {
    if (!wait_readable(wait)) return 0;
    unsigned char byte = 0;
    const ssize_t n = read(0, &byte, 1);
    if (n == 1) return byte;
    // Interrupted (a continue after a stop in the read): the signal's work
    // first, then wait again, as the input may not be ours any more.
    if (n < 0 && errno == EINTR) {
      term_safe_point();
      continue;
    }
    // Someone else took the byte (non-blocking descriptor): wait again.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    // End of input or a read error is never a key: a hung-up terminal would
    // otherwise deliver code 0 without end.
    end_session();
  }
}

extern "C" uint64_t key_pack(const char *s) {
  uint64_t value = 0;
  for (int k = 0; k < kMaxSequence && s[k] != '\0'; ++k) {
    value |= uint64_t{static_cast<unsigned char>(s[k])} << (8 * k);
  }
  return value;
}

extern "C" KeyCode key_decode(uint64_t packed) {
  if (packed == 127) return KEY_DELETE;  // the DEL byte
  if (packed <= 255) return static_cast<KeyCode>(packed);
  const KeySequence *row = find_row(key_alt_table, packed);
  if (row == nullptr && key_use_termcap) row = find_row(key_termcap_table, packed);
  if (row == nullptr) row = find_row(key_builtin_table, packed);
  return row != nullptr ? row->code : 0;
}

namespace {

// The echo's place is row 79, column 0: left out on shorter screens and cut
// to the width on narrower ones, so it never lands outside the planes.
void echo(uint64_t value) {
  if (!key_echo || video_rows() <= kEchoRow || video_cols() <= 0) return;
  char text[32];
  const int len = std::snprintf(text, sizeof text, "Key = %16" PRIx64, value);
  video_put_str(text, std::min(len, video_cols()), kEchoRow, 0);
  video_update(0);
}

// Collects the bytes after an ESC. Returns false when a second ESC came at
// once, which is the Esc key itself.
bool collect_sequence(uint64_t &value) {
  value = kEsc;
  for (int pos = 2; pos <= kMaxSequence; ++pos) {
    const int byte = term_read_byte(pos == 2 ? kSecondByteWait : kLaterByteWait);
    if (byte == 0) break;
    if (byte == kEsc) {
      if (pos == 2) return false;
      // An ESC late in a sequence begins the next key. At position 3 it is
      // kept as part of this one.
      if (pos >= 4) {
        key_pending_esc = 1;
        break;
      }
    }
    value |= uint64_t(byte) << (8 * (pos - 1));
  }
  return true;
}

}  // namespace

extern "C" KeyCode key_read(int wait) {
  int first;
  if (key_pending_esc) {
    key_pending_esc = 0;
    first = kEsc;
  } else {
    first = term_read_byte(wait);
  }

  uint64_t value = static_cast<uint64_t>(first);
  switch (first) {
    case 0:
      return 0;
    case '`':
      return kEsc;
    case '\n':
      return KEY_ENTER;
    case 26:
      // The stop itself (clear, stop, redraw on continue) runs at the safe
      // point, so it is over before this call returns.
      (void)std::raise(SIGTSTP);
      term_safe_point();
      return 0;
    case kEsc:
      if (!collect_sequence(value)) return kEsc;
      break;
    default:
      break;
  }
  echo(value);
  return key_decode(value);
}

extern "C" KeyCode getkey(void) { return key_read(-1); }

extern "C" KeyCode key_poll(void) { return key_read(0); }
