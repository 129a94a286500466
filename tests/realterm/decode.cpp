// realterm_decode: what the library makes of recorded terminal input, for
// the real-terminal tests.
//
//   realterm_decode decode      each line of standard input is the bytes of
//                               one key press in hex; prints the codes that
//                               key_read gives for them, in order, one line
//                               per press (TERM names the termcap strings)
//   realterm_decode code NAME…  prints key_code of each configuration name
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "keys/keys.h"
#include "term/term.h"

namespace {

std::string from_hex(const std::string &hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// The bytes go through a pipe on descriptor 0 and the real key reader, so the
// first-byte rules, the held-over ESC and the 8-byte limit apply as they do
// in the inspector. All bytes of a press are there at once, as a terminal
// writes them.
int decode() {
  std::vector<std::string> presses;
  for (std::string line; std::getline(std::cin, line);) presses.push_back(from_hex(line));
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0 || dup2(pipe_fds[0], 0) < 0) {
    std::perror("realterm_decode: pipe");
    return 1;
  }
  // The inspector would stop at a Ctrl-Z byte; here the read just gives 0.
  std::signal(SIGTSTP, SIG_IGN);
  key_echo = 0;
  term_describe();
  for (const std::string &bytes : presses) {
    if (write(pipe_fds[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      std::perror("realterm_decode: write");
      return 1;
    }
    key_pending_esc = 0;
    const char *sep = "";
    // The reader takes a whole burst at once, so what is left of a press may
    // sit in its buffer rather than in the pipe.
    while (term_input_pending() || key_pending_esc) {
      std::printf("%s%d", sep, key_read(0));
      sep = " ";
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc >= 2 && std::strcmp(argv[1], "decode") == 0) return decode();
  if (argc >= 2 && std::strcmp(argv[1], "code") == 0) {
    for (int i = 2; i < argc; ++i) std::printf("%d\n", key_code(argv[i]));
    return 0;
  }
  std::fprintf(stderr, "usage: realterm_decode decode | code NAME...\n");
  return 2;
}
