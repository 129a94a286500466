// Reads key bindings from a configuration text and resolves each key name
// with libtellwick's name tables: the key code, the display name a user
// would see and every other name of the same key. Lines look like
//     save = ctrl-s
// with '#' starting a comment. Reads the file named on the command line, or
// standard input. Exit status 0 when every name is known, 1 otherwise.
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <string>

#include "keys/keys.h"

namespace {

std::string trim(const std::string &text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::string all_names(KeyCode code) {
  std::string names;
  for (const char **name = key_names(code); *name != nullptr; ++name) {
    if (!names.empty()) names += ' ';
    names += *name;
  }
  return names;
}

int resolve(std::istream &in) {
  int status = 0;
  int line_number = 0;
  std::map<KeyCode, std::string> bound;  // code -> action that took it
  std::string line;
  while (std::getline(in, line)) {
    ++line_number;
    line = trim(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    const auto equals = line.find('=');
    if (equals == std::string::npos) {
      std::cerr << "line " << line_number << ": expected action = key\n";
      status = 1;
      continue;
    }
    const std::string action = trim(line.substr(0, equals));
    const std::string key = trim(line.substr(equals + 1));
    const KeyCode code = key_code(key.c_str());
    if (code < 0) {
      std::cerr << "line " << line_number << ": unknown key name '" << key << "'\n";
      status = 1;
      continue;
    }
    const char *display = key_display_name(code);
    std::cout << std::left << std::setw(12) << action << std::setw(16) << key << std::right
              << std::setw(4) << code << "  " << std::left << std::setw(12)
              << (display != nullptr ? display : "") << all_names(code) << '\n';
    const auto [earlier, fresh] = bound.emplace(code, action);
    if (!fresh) {
      std::cerr << "line " << line_number << ": " << action << " uses the same key as "
                << earlier->second << '\n';
    }
  }
  return status;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 2) {
    std::cerr << "usage: keynames [FILE]\n";
    return 2;
  }
  if (argc == 2) {
    std::ifstream file(argv[1]);
    if (!file) {
      std::cerr << "keynames: cannot open " << argv[1] << '\n';
      return 2;
    }
    return resolve(file);
  }
  return resolve(std::cin);
}
