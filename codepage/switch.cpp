// The code page switch: one set of tables in force for the whole program,
// shared by the output writer, the key reader and the clipboard client.
#include <cstdlib>

#include "codepage/codepage_seam.h"

namespace tw::codepage {

namespace {

struct Switch {
  std::unique_ptr<const Tables> tables;
  uint64_t generation = 0;
  bool chosen = false;  // the program called switch_to: the environment no longer counts
};

Switch &state() {
  static Switch s;
  return s;
}

// The tables of an accepted name for the locale's terminal; the locale is
// read only once the name has passed.
std::unique_ptr<const Tables> for_terminal(const char *name) {
  std::unique_ptr<const Tables> tables = Tables::build(name, "UTF-8");
  if (!tables) return nullptr;
  const std::string terminal = terminal_charset();
  return terminal == tables->terminal() ? std::move(tables) : Tables::build(name, terminal);
}

void put(std::unique_ptr<const Tables> tables) {
  Switch &s = state();
  if (!s.tables && !tables) return;
  s.tables = std::move(tables);
  ++s.generation;
}

}  // namespace

const Tables *active() { return state().tables.get(); }

uint64_t generation() { return state().generation; }

int switch_to(const char *name) {
  if (!name) {
    put(nullptr);
  } else {
    std::unique_ptr<const Tables> tables = for_terminal(name);
    if (!tables) return -1;
    put(std::move(tables));
  }
  state().chosen = true;
  return 0;
}

void at_start() {
  Switch &s = state();
  if (!s.chosen) {
    const char *name = std::getenv("TELLWICK_CODEPAGE");
    put(name ? for_terminal(name) : nullptr);
    return;
  }
  if (!s.tables) return;
  const std::string terminal = terminal_charset();
  if (terminal != s.tables->terminal()) put(Tables::build(s.tables->name(), terminal));
}

void reset() {
  put(nullptr);
  state().chosen = false;
}

}  // namespace tw::codepage
