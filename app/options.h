// The inspector's command line.
#pragma once

#include <string>

namespace tw {

struct Options {
  bool modern = false;    // key_modern: extended key reports
  bool events = false;    // with modern: releases, repeats, modifier keys alone
  bool lean = false;      // term_lean_output
  bool bytes = false;     // each key line explains its bytes
  bool coverage = false;  // the sheet of keys seen, at exit
  bool force = false;     // --record may replace an existing file
  bool decode = false;    // standard input to key lines, no terminal
  bool probe = false;     // ask the terminal what it is, print a report
  std::string record;     // asciicast file to write while inspecting
  std::string replay;     // asciicast file to decode, no terminal
  std::string codepage;   // term_set_codepage's name, "list" for the names
};

enum class Parsed { Run, Help, Version, Error };

// Reads argv with getopt_long. On Error the reason has been printed to
// standard error (getopt's own message or ours), and the caller prints the
// usage there too.
Parsed parse_options(int argc, char **argv, Options &options);

// The full help text, an example for every option.
const char *help_text();
// The synopsis lines, for standard error after a bad command line.
const char *usage_text();

}  // namespace tw
