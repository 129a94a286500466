#include "app/offline.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/asciicast.h"
#include "app/coverage.h"
#include "app/explain.h"
#include "app/key_line.h"
#include "app/term_hint.h"
#include "codepage/codepage_seam.h"
#include "input/input_seam.h"
#include "term/term.h"

namespace tw {

namespace {

// TERM names an entry of the terminal database; a recording's value is
// outside input, so only a plain name is taken.
bool plain_term_name(const std::string &name) {
  if (name.empty() || name.size() > 64 || name[0] == '.') return false;
  for (const char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.' &&
        c != '+')
      return false;
  }
  return true;
}

// The input's bytes with their times, read on only as far as the core asks.
// more() gives the next piece, all of whose bytes arrived at its time;
// false at the end of the input.
class TimedBytes {
 public:
  using More = std::function<bool(std::string &bytes, int64_t &ms)>;
  explicit TimedBytes(More more) : more_(std::move(more)) {}

  bool peek(int64_t until, unsigned char &byte, int64_t &ms) {
    while (next_ == piece_.size()) {
      next_ = 0;
      piece_.clear();
      if (ended_ || !more_(piece_, ms_)) {
        ended_ = true;
        return false;
      }
    }
    if (ms_ > until) return false;
    byte = static_cast<unsigned char>(piece_[next_]);
    ms = ms_;
    return true;
  }
  void take() { ++next_; }

 private:
  More more_;
  std::string piece_;
  std::size_t next_ = 0;
  int64_t ms_ = 0;
  bool ended_ = false;
};

// Every key of the input as the live reader would have returned it, the
// program asking for the next one at once; keys still waiting for a
// deadline at the end of the input end there.
template <class Emit>
void decode_all(TimedBytes &input, Emit emit) {
  tw::input::Core core;
  // Sessions with --modern probe the terminal, so their recordings hold
  // its answers: dropped as the live reader drops them.
  core.set_answers(key_modern != 0);
  int64_t now = 0;
  for (tw::input::Fed fed; (fed = tw::input::feed(core, input, now, INT64_MAX)).key; now = fed.at)
    if (core.key().cause != tw::input::Cause::Answer) emit(core.key());
}

// A line's bytes of 128 and above are code page bytes (a code's own
// character): with a code page on they go out as the characters they stand
// for, in the output's character set, as the screen would show them.
std::string shown(std::string line) {
  const tw::codepage::Tables *tables = tw::codepage::active();
  if (tables == nullptr) return line;
  std::string out;
  out.reserve(line.size());
  for (const char c : line) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80)
      out.push_back(c);
    else
      out.append(tables->out(b));
  }
  return out;
}

// The lines of the keys, the hints and the coverage sheet: what both ways
// print.
class Printer {
 public:
  // Also reads TERM's termcap key strings, after the hint's own lookups.
  Printer(std::FILE *out, const Options &options) : out_(out), options_(options) {
    const char *term = std::getenv("TERM");
    if (options.bytes) hint_.load(term);
    if (term != nullptr && *term != '\0') term_describe();
  }
  void key(const tw::input::Key &key) {
    // As live: releases and modifier keys on their own only with --events.
    if (!options_.events && !key.is_key()) return;
    if (key.event == KeyEvent::press) coverage_.see(key.code);
    if (options_.bytes) {
      const std::string line = shown(explainer_.line(key) + "\n");
      (void)std::fwrite(line.data(), 1, line.size(), out_);
      const std::string hint =
          hint_.check({key.bytes, static_cast<std::size_t>(key.length)}, key.code);
      if (!hint.empty()) std::fprintf(out_, "hint: %s\n", hint.c_str());
    } else if (options_.events && (key.event != KeyEvent::press || !key.is_key())) {
      const std::string line = event_line(key) + "\n";
      (void)std::fwrite(line.data(), 1, line.size(), out_);
    } else {
      const std::string &line = plain_line(key.code);
      (void)std::fwrite(line.data(), 1, line.size(), out_);
    }
  }
  int end(int status) {
    if (options_.coverage) std::fprintf(out_, "\n%s", coverage_.sheet().c_str());
    if (std::fflush(out_) != 0 && status == 0) {
      std::fprintf(stderr, "tellwick: cannot write the key lines: %s\n", std::strerror(errno));
      return 2;
    }
    return status;
  }

 private:
  // A plain line depends on the code alone: each code's line is made once,
  // not again for every key of a long stream.
  const std::string &plain_line(KeyCode code) {
    if (code < 0 || static_cast<std::size_t>(code) >= lines_.size()) {
      other_ = shown(key_line(code) + "\n");
      return other_;
    }
    std::string &line = lines_[static_cast<std::size_t>(code)];
    if (line.empty()) line = shown(key_line(code) + "\n");
    return line;
  }

  std::FILE *out_;
  std::vector<std::string> lines_ = std::vector<std::string>(512);
  std::string other_;
  const Options &options_;
  TermHint hint_;
  Explainer explainer_;
  Coverage coverage_;
};

}  // namespace

int run_decode(std::FILE *in, std::FILE *out, const Options &options) {
  Printer printer(out, options);
  TimedBytes input([&](std::string &bytes, int64_t &ms) {
    bytes.resize(1 << 16);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in));
    ms = 0;
    return !bytes.empty();
  });
  decode_all(input, [&](const tw::input::Key &key) { printer.key(key); });
  if (std::ferror(in)) {
    std::fprintf(stderr, "tellwick: cannot read standard input: %s\n", std::strerror(errno));
    return printer.end(2);
  }
  return printer.end(0);
}

int run_replay(const std::string &path, std::FILE *out, const Options &options) {
  std::FILE *in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    std::fprintf(stderr, "tellwick: cannot open %s: %s\n", path.c_str(), std::strerror(errno));
    return 2;
  }
  CastReader reader(in, path);
  if (!reader.read_header()) {
    std::fprintf(stderr, "tellwick: %s\n", reader.error().c_str());
    std::fclose(in);
    return 2;
  }
  // The keys decode as they did live: with the recorded terminal's key
  // strings.
  if (plain_term_name(reader.term())) setenv("TERM", reader.term().c_str(), 1);
  Printer printer(out, options);
  TimedBytes input([&](std::string &bytes, int64_t &ms) {
    for (CastEvent event; reader.next(event);) {
      if (event.kind != CastEvent::Kind::Input) continue;
      bytes = std::move(event.bytes);
      ms = event.ms;
      return true;
    }
    return false;
  });
  decode_all(input, [&](const tw::input::Key &key) { printer.key(key); });
  std::fclose(in);
  if (!reader.error().empty()) {
    (void)printer.end(0);
    std::fprintf(stderr, "tellwick: %s\n", reader.error().c_str());
    return 2;
  }
  return printer.end(0);
}

}  // namespace tw
