// realterm_probe: the library's probe with a wait of the caller's choice,
// for the real-terminal check over a slow link (the inspector's own wait is
// shorter than the link's round trip).
//
//   realterm_probe WAIT_MS FILE
//
// Probes once and writes to FILE, one "name value" a line: the outcome
// (term_probe's result), the milliseconds the probe took, and the
// terminal's name and the primary attributes as it answered.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "term/term.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fputs("usage: realterm_probe WAIT_MS FILE\n", stderr);
    return 2;
  }
  const int wait_ms = std::atoi(argv[1]);
  term_init();
  term_start(1);
  TermProbe found{};
  const auto begin = std::chrono::steady_clock::now();
  const int outcome = term_probe(wait_ms, &found);
  const auto took = std::chrono::steady_clock::now() - begin;
  term_end();
  std::FILE *out = std::fopen(argv[2], "w");
  if (out == nullptr) return 1;
  std::fprintf(
      out, "outcome %d\nms %lld\nprimary %s\nversion %s\n", outcome,
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
      found.primary, found.version);
  return std::fclose(out) == 0 ? 0 : 1;
}
