// asciicast recordings (asciinema's format): the reader for --replay, v2 and
// v3, and the v2 writer for --record.
//
// JSON strings hold text, not bytes. A read that is not valid UTF-8 as a
// whole cannot be written as text, so from the first such read on every
// input event carries each byte as the character of the same number (U+0000
// to U+00FF; other players show it as Latin-1), and the header says so:
// "tellwick_input": "bytes" and "tellwick_bytes_from": the number of input
// events written as text before it. The header is written padded with
// blanks at the start, so that it can be rewritten in place then.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

namespace tw {

// An event that decoding needs; output, markers and exit events are skipped.
struct CastEvent {
  enum class Kind { Input, Resize };
  Kind kind = Kind::Input;
  int64_t ms = 0;     // since the start of the recording
  std::string bytes;  // Input: the bytes read
  int cols = 0;       // Resize
  int rows = 0;
};

// Reads one recording from a stream, one line at a time: memory stays
// bounded by the longest line allowed (kMaxLine), whatever the file holds.
class CastReader {
 public:
  static constexpr std::size_t kMaxLine = 1 << 20;

  // name is used in messages. The stream stays the caller's.
  CastReader(std::FILE *in, std::string name);

  // Reads the header (v3: after comment lines). False when the stream is no
  // asciicast v2 or v3 recording; error() then says why.
  bool read_header();
  // The next input or resize event. False at the end of the recording, and
  // on an error: error() is empty at a clean end.
  bool next(CastEvent &event);

  // "FILE:LINE: what is wrong", or "" while all is well.
  const std::string &error() const { return error_; }
  int version() const { return version_; }
  // The terminal type the recording names, "" when none.
  const std::string &term() const { return term_; }

 private:
  enum class Line { Ok, End, Broken };
  Line read_line();
  bool fail(const std::string &what);
  bool header_from(const nlohmann::json &header);
  bool event_from(const nlohmann::json &event, CastEvent &out, bool &wanted);

  std::FILE *in_;
  std::string name_;
  std::string error_;
  std::string line_;
  std::string buffer_;
  std::size_t pos_ = 0;
  bool eof_ = false;
  bool ended_without_newline_ = false;
  long long line_no_ = 0;
  int version_ = 0;
  std::string term_;
  double last_time_ = 0;       // v2: absolute; v3: the running sum
  long long inputs_ = 0;       // input events read so far
  long long bytes_from_ = -1;  // first input event in byte form, -1 none
};

// Opens path for --record before the terminal is touched: a new file, or
// with force an existing one emptied. Returns the descriptor, or -1 with
// the reason in error.
int open_recording(const std::string &path, bool force, std::string &error);

// Writes a v2 recording, each event with one write as it comes, so that a
// crash loses nothing already written. When a write fails (a full disk) the
// recording stops and failure() says why, the file cut back to its last
// whole event where it can be; the caller goes on.
class CastWriter {
 public:
  explicit CastWriter(int fd);  // takes the descriptor
  ~CastWriter();
  CastWriter(const CastWriter &) = delete;
  CastWriter &operator=(const CastWriter &) = delete;

  // term may be null (TERM unset). Event times are milliseconds since the
  // start; one earlier than the event before is written at that one's time.
  void header(int cols, int rows, int64_t timestamp, const char *term);
  void input(int64_t ms, std::span<const unsigned char> bytes);
  void resize(int64_t ms, int cols, int rows);
  const std::string &failure() const { return failure_; }

 private:
  void put(const std::string &line);
  double seconds(int64_t ms);
  std::string header_line(bool with_bytes_fields) const;

  int fd_;
  bool seekable_ = false;
  off_t whole_ = 0;  // the size up to the end of the last whole line
  bool bytes_ = false;
  long long inputs_ = 0;
  int64_t last_ms_ = 0;
  std::size_t header_size_ = 0;
  nlohmann::ordered_json header_;
  std::string failure_;
};

// Whether bytes are valid UTF-8 as a whole (a character split at either
// end is not).
bool valid_utf8(std::span<const unsigned char> bytes);

}  // namespace tw
