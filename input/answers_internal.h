// The answers terminals send to the probe's queries, told apart from keys by
// their form (not installed). Pure: no I/O, no clock. The decoder core scans
// every sequence with an AnswerScan while answers are recognised; the probe
// reads what an answer says with read_answer.
#ifndef TELLWICK_INPUT_ANSWERS_INTERNAL_H
#define TELLWICK_INPUT_ANSWERS_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <span>

namespace tw::input {

// What an answer answers. Bad: answer-shaped (a private-marker control
// sequence, a device control string) but cut, too long or of no form read
// here: dropped all the same, since no key has that shape.
enum class Answer {
  None,
  Primary,          // CSI ? ... c
  Secondary,        // CSI > ... c
  Version,          // DCS > | text ST
  KittyFlags,       // CSI ? flags u
  ModifyOtherKeys,  // CSI > 4 ; value m
  Mode,             // CSI ? mode ; state $ y
  CursorPosition,   // CSI row ; col R with row >= 2
  Bad,
};

// Where a sequence stands as an answer, byte by byte from its ESC on.
//   None:       it is no answer; the key rules decide.
//   Partial:    it may become one; wait for more, beyond the key limits.
//   Complete:   this byte ends it.
//   EndedBefore: it ended before this byte (a control byte inside, a
//               second ESC), which begins the next key.
enum class AnswerStep { None, Partial, Complete, EndedBefore };

// Longest answer taken in: a device control string longer than this (a
// version text of 10 KB) is read to its end and dropped, and one that never
// ends is cut here.
constexpr std::size_t kMaxAnswerBytes = 65536;

class AnswerScan {
 public:
  // A sequence begins with ESC; reset() for any other key.
  void start() {
    reset();
    stage_ = Stage::Esc;
    count_ = 1;
  }
  void reset() { *this = AnswerScan{}; }
  AnswerStep step(unsigned char byte);
  // Answer-shaped from its first bytes on: dropped however it ends.
  bool shaped() const;
  // The last step was EndedBefore for the byte after an ESC inside a device
  // control string: that ESC, not the byte, begins the next key.
  bool after_esc() const { return after_esc_; }

 private:
  enum class Stage { Esc, Csi, Marked, MarkedTail, Cpr, Dcs, DcsText, DcsEsc, Done, Off };
  Stage stage_ = Stage::Off;
  bool dcs_ = false;
  bool marked_ = false;
  bool after_esc_ = false;
  std::size_t count_ = 0;
};

// The kind of answer the bytes of one ended sequence are (stored: the bytes
// kept, whole: false when more came than were kept), None for a key.
Answer answer_kind(std::span<const unsigned char> stored, bool whole, bool shaped);

// What an answer says, for the probe.
struct AnswerData {
  Answer kind = Answer::None;
  // Primary and Secondary: the parameters as sent ("62;22"), digits and ';'.
  // Version: the text between "DCS > |" and ST. Empty when not readable.
  char text[128] = {};
  // KittyFlags: flags; ModifyOtherKeys: value; Mode: mode and state;
  // CursorPosition: row and column. -1 where the answer holds nonsense.
  int64_t first = -1;
  int64_t second = -1;
};

// Reads one answer (its bytes from ESC to its end); kind None when the
// bytes are no answer, Bad when they are cut or hold nonsense.
AnswerData read_answer(std::span<const unsigned char> bytes);

}  // namespace tw::input

#endif
