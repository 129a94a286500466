/*
 * Turns asciicast JSON lines into input and resize events, and writes such events back out as v2
 * lines. On the reading side read_header() has to succeed first, since it sets version_ and
 * bytes_from_, which event_from() uses to work out times and bytes; next() then pulls lines
 * through read_line(), the depth check and the parser until an event is wanted. On the writing
 * side header() comes first, and put() sends out its line and those of input() and resize(). The
 * first failure text stays in failure_ and turns later put() calls into no-ops.
 */
#include "app/asciicast.h"

#include "app/notation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>

namespace tw {

namespace {

using json = nlohmann::json;

// Times beyond this are no recording of keys typed but a hostile file; the
// bound keeps the millisecond count far from overflow.
constexpr double kMaxSeconds = 1e9;
constexpr std::size_t kChunk = 1 << 16;
// Headers hold a few small objects (env, term, theme); events are flat.
constexpr int kMaxHeaderDepth = 8;

// Nesting depth of a JSON text, found without parsing it, so that a deep
// hostile nest is refused before it costs anything.
int depth_of(const std::string &text) {
  // Brackets inside strings do not count, and a backslash skips the character after it, so an
  // escaped quote does not end the string. For {"a":[1,"]"]} the result is 2.
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

// True for an integer from 1 to 100000. The type check comes before get(), which throws on a value
// that is no number.
bool positive_int(const json &j, const char *key) {
  const auto it = j.find(key);
  return it != j.end() && it->is_number_integer() && it->get<long long>() > 0 &&
         it->get<long long>() <= 100000;
}

// Code points of a UTF-8 string (valid: the parser checked it) as bytes;
// false for a character above U+00FF.
bool latin1_bytes(const std::string &text, std::string &out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else if ((b == 0xC2 || b == 0xC3) && i + 1 < text.size()) {
      // The leads 0xC2 and 0xC3 encode U+0080 to U+00FF, and their low two bits are the top two
      // bits of the byte: C3 A9 gives (3 << 6) | 0x29 = 0xE9.
      out += static_cast<char>(((b & 0x03) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F));
    } else {
      return false;
    }
  }
  return true;
}

// Writes each byte as the UTF-8 character of the same number, which latin1_bytes() undoes: 0xE9
// becomes C3 A9. The result is valid UTF-8 whatever the bytes, at up to twice the size.
std::string as_latin1_text(std::span<const unsigned char> bytes) {
  std::string text;
  for (const unsigned char b : bytes) {
    if (b < 0x80) {
      text += static_cast<char>(b);
    } else {
      text += static_cast<char>(0xC0 | (b >> 6));
      text += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return text;
}

}  // namespace

bool valid_utf8(std::span<const unsigned char> bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Lead lead = utf8_lead(bytes[i]);
    if (lead.need < 0) return false;
    unsigned char low = lead.low, high = lead.high;
    ++i;
    for (int k = 0; k < lead.need; ++k, ++i) {
      if (i >= bytes.size() || bytes[i] < low || bytes[i] > high) return false;
      // The lead byte's own bounds hold for the first continuation byte only; those after it may
      // be anything from 0x80 to 0xBF.
      low = 0x80;
      high = 0xBF;
    }
  }
  return true;
}

CastReader::CastReader(std::FILE *in, std::string name) : in_(in), name_(std::move(name)) {}

bool CastReader::fail(const std::string &what) {
  error_ = name_ + ":" + std::to_string(line_no_) + ": " + what;
  return false;
}

CastReader::Line CastReader::read_line() {
  line_.clear();
  ++line_no_;
  for (;;) {
    if (pos_ == buffer_.size()) {
      if (eof_) {
        if (line_.empty()) return Line::End;
        // Text after the last newline still counts as a line; the flag lets next() tell a
        // recording cut off in an event from a malformed one.
        ended_without_newline_ = true;
        return Line::Ok;
      }
      buffer_.resize(kChunk);
      const std::size_t n = std::fread(buffer_.data(), 1, kChunk, in_);
      buffer_.resize(n);
      pos_ = 0;
      if (n == 0) {
        if (std::ferror(in_)) {
          error_ = name_ + ": cannot read: " + std::strerror(errno);
          return Line::Broken;
        }
        eof_ = true;
      }
      continue;
    }
    const char *start = buffer_.data() + pos_;
    const std::string_view rest(start, buffer_.size() - pos_);
    const std::size_t nl = rest.find('\n');
    const std::size_t take = nl == std::string_view::npos ? rest.size() : nl;
    // Checked before the append, so line_ does not grow past kMaxLine even when no newline ever
    // comes.
    if (line_.size() + take > kMaxLine) {
      (void)fail("a line longer than " + std::to_string(kMaxLine) + " bytes");
      return Line::Broken;
    }
    line_.append(start, take);
    pos_ += take;
    if (nl != std::string_view::npos) {
      ++pos_;
      if (!line_.empty() && line_.back() == '\r') line_.pop_back();
      return Line::Ok;
    }
  }
}

bool CastReader::read_header() {
  for (;;) {
    const Line l = read_line();
    if (l == Line::Broken) return false;
    if (l == Line::End) return fail("empty, not an asciicast recording");
    // v3 allows comment lines before the header too.
    if (!line_.empty() && line_[0] == '#') continue;
    if (depth_of(line_) > kMaxHeaderDepth)
      return fail("not an asciicast header (nested too deeply)");
    const json header = json::parse(line_, nullptr, false);
    if (header.is_discarded() || !header.is_object())
      return fail("not an asciicast v2 or v3 recording (the first line is no JSON object)");
    return header_from(header);
  }
}

bool CastReader::header_from(const json &header) {
  const auto version = header.find("version");
  if (version == header.end() || !version->is_number_integer() ||
      (version->get<long long>() != 2 && version->get<long long>() != 3))
    return fail("not an asciicast v2 or v3 recording (version must be 2 or 3)");
  version_ = version->get<int>();
  if (version_ == 2) {
    if (!positive_int(header, "width") || !positive_int(header, "height"))
      return fail("an asciicast v2 header needs a positive width and height");
    const auto env = header.find("env");
    if (env != header.end() && env->is_object()) {
      const auto t = env->find("TERM");
      if (t != env->end() && t->is_string()) term_ = t->get<std::string>();
    }
  } else {
    const auto term = header.find("term");
    if (term == header.end() || !term->is_object() || !positive_int(*term, "cols") ||
        !positive_int(*term, "rows"))
      return fail("an asciicast v3 header needs term with positive cols and rows");
    const auto type = term->find("type");
    if (type != term->end() && type->is_string()) term_ = type->get<std::string>();
  }
  const auto input = header.find("tellwick_input");
  if (input != header.end()) {
    if (*input != "bytes") return fail("tellwick_input must be \"bytes\"");
    bytes_from_ = 0;
    const auto from = header.find("tellwick_bytes_from");
    if (from != header.end()) {
      if (!from->is_number_integer() || from->get<long long>() < 0)
        return fail("tellwick_bytes_from must be a count of events");
      bytes_from_ = from->get<long long>();
    }
  }
  return true;
}

bool CastReader::next(CastEvent &event) {
  for (;;) {
    const Line l = read_line();
    // End and Broken both stop here; the caller tells them apart by error(), which read_line()
    // fills in only for Broken.
    if (l != Line::Ok) return false;
    if (line_.empty() || (version_ == 3 && line_[0] == '#')) continue;
    if (depth_of(line_) > 1) return fail("an event must be a flat array [time, code, data]");
    const json parsed = json::parse(line_, nullptr, false);
    if (parsed.is_discarded())
      return fail(ended_without_newline_ ? "the recording breaks off in an event"
                                         : "an event that is no valid JSON");
    bool wanted = false;
    if (!event_from(parsed, event, wanted)) return false;
    if (wanted) return true;
  }
}

bool CastReader::event_from(const json &e, CastEvent &out, bool &wanted) {
  if (!e.is_array() || e.size() != 3 || !e[0].is_number() || !e[1].is_string() || !e[2].is_string())
    return fail("an event must be [time, code, data]: a number and two strings");
  const double t = e[0].get<double>();
  if (!(t >= 0) || t > kMaxSeconds) return fail("an event time that is negative or absurd");
  double at = t;
  if (version_ == 3) {
    at = last_time_ + t;
    if (at > kMaxSeconds) return fail("event times that add up past any recording");
  } else if (t < last_time_) {
    return fail("an event time earlier than the one before");
  }
  // Set before the code is looked at, so skipped events move the clock as well: v3 intervals of
  // 0.1, 0.05 (output) and 0.2 put the last event at 350 ms.
  last_time_ = at;
  const std::string &code = e[1].get_ref<const std::string &>();
  const std::string &data = e[2].get_ref<const std::string &>();
  // llround by hand for the times checked above (0 to kMaxSeconds): the
  // one call that would have the inspector load the maths library.
  const double ms = at * 1000.0;
  // The cast cuts toward zero, so a remainder of half or more adds one: 0.0019 s gives 1.9, cut to
  // 1 and raised to 2.
  out.ms = static_cast<int64_t>(ms);
  if (ms - static_cast<double>(out.ms) >= 0.5) ++out.ms;
  if (code == "i") {
    out.kind = CastEvent::Kind::Input;
    // inputs_ holds the number of input events before this one: with bytes_from_ at 3, the fourth
    // input event is the first in byte form.
    if (bytes_from_ >= 0 && inputs_ >= bytes_from_) {
      if (!latin1_bytes(data, out.bytes))
        return fail("a character above U+00FF in an input event written as bytes");
    } else {
      out.bytes = data;
    }
    ++inputs_;
    wanted = true;
  } else if (code == "r") {
    int cols = 0, rows = 0;
    char rest = 0;
    // The %c catches trailing text: "100x30" fills two fields, "100x30a" three and "80by24" one,
    // and just two will do. The width of 5 keeps the numbers within int.
    if (std::sscanf(data.c_str(), "%5dx%5d%c", &cols, &rows, &rest) != 2 || cols <= 0 || rows <= 0)
      return fail("a resize event whose data is not COLSxROWS");
    out.kind = CastEvent::Kind::Resize;
    out.cols = cols;
    out.rows = rows;
    wanted = true;
  }
  return true;
}

int open_recording(const std::string &path, bool force, std::string &error) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | (force ? O_TRUNC : O_EXCL);
  const int fd = open(path.c_str(), flags, 0644);
  if (fd < 0) {
    error = errno == EEXIST ? path + " exists; --force replaces it"
                            : "cannot record to " + path + ": " + std::strerror(errno);
  }
  return fd;
}

CastWriter::CastWriter(int fd) : fd_(fd) {
  // A pipe has no offset, so lseek gives -1 and seekable_ stays false; put() then does not cut
  // back to whole_.
  whole_ = lseek(fd, 0, SEEK_CUR);
  seekable_ = whole_ >= 0;
}

CastWriter::~CastWriter() {
  if (fd_ >= 0) (void)close(fd_);
}

std::string CastWriter::header_line(bool with_bytes_fields) const {
  nlohmann::ordered_json h = header_;
  if (with_bytes_fields) {
    h["tellwick_input"] = "bytes";
    h["tellwick_bytes_from"] = inputs_;
  }
  return h.dump();
}

void CastWriter::put(const std::string &line) {
  if (!failure_.empty()) return;
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = write(fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failure_ = std::strerror(n < 0 ? errno : ENOSPC);
      // A recording holds whole events only: the part of this one that got
      // in goes again.
      if (done > 0 && seekable_) (void)ftruncate(fd_, whole_);
      return;
    }
    done += static_cast<std::size_t>(n);
  }
  // Moves only once the whole line is out, so it marks the point to cut back to.
  whole_ += static_cast<off_t>(line.size());
}

double CastWriter::seconds(int64_t ms) {
  // Keeps times from going back, which next() would refuse in a v2 file: after 10 ms, an event at
  // 5 ms is written as 0.01.
  last_ms_ = std::max(last_ms_, ms);
  return static_cast<double>(last_ms_) / 1000.0;
}

void CastWriter::header(int cols, int rows, int64_t timestamp, const char *term) {
  header_ = {{"version", 2}, {"width", cols}, {"height", rows}, {"timestamp", timestamp}};
  header_["env"] = nlohmann::ordered_json::object();
  // JSON holds text only: a TERM that is no UTF-8 is left out.
  if (term != nullptr &&
      valid_utf8({reinterpret_cast<const unsigned char *>(term), std::strlen(term)}))
    header_["env"]["TERM"] = term;
  // A stream that cannot be rewritten carries every input as bytes.
  bytes_ = !seekable_;
  std::string line = header_line(bytes_);
  if (seekable_) {
    // Room for the fields that the first read in byte form adds.
    const std::size_t room = header_line(true).size() + std::numeric_limits<long long>::digits10;
    line.resize(room, ' ');
    header_size_ = room;
  }
  put(line + "\n");
}

void CastWriter::input(int64_t ms, std::span<const unsigned char> bytes) {
  if (!bytes_ && !valid_utf8(bytes)) {
    // The header is rewritten before the event goes out and before inputs_ grows, so it names this
    // event as the first in byte form. pwrite leaves the file offset alone, so put() still
    // appends. The padding keeps the length the same, and so the lines behind it untouched.
    std::string line = header_line(true);
    line.resize(header_size_, ' ');
    if (failure_.empty() &&
        pwrite(fd_, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size()))
      failure_ = std::strerror(errno);
    bytes_ = true;
  }
  // Once bytes_ is set, input that is valid UTF-8 is written in byte form too. Either way dump()
  // gets valid UTF-8; it throws on anything else.
  const std::string data =
      bytes_ ? as_latin1_text(bytes)
             : std::string(reinterpret_cast<const char *>(bytes.data()), bytes.size());
  put(nlohmann::ordered_json::array({seconds(ms), "i", data}).dump() + "\n");
  ++inputs_;
}

void CastWriter::resize(int64_t ms, int cols, int rows) {
  put(nlohmann::ordered_json::array(
          {seconds(ms), "r", std::to_string(cols) + "x" + std::to_string(rows)})
          .dump() +
      "\n");
}

}  // namespace tw
