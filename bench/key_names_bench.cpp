// The three key-name lookups beside a plain walk over the same tables (the
// way they were looked up before the index), on the codes of a paste of
// letters and digits and on every code and name.
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "keys/keys.h"

namespace {

// Shared by every call of scan_names, which hands out a pointer into it: a result holds only until
// the next call, and two threads must not scan at once.
std::array<const char *, 16> scan_list;

// Clears the list, then collects the names of code in table order. The result is never null: a
// code without names gives a list whose first slot is null, which names_of relies on when it reads
// element 0.
const char **scan_names(KeyCode code) {
  scan_list.fill(nullptr);
  std::size_t next = 0;
  for (const KeyName &entry : key_name_table) {
    // The last slot is never written, so the list stays null-terminated: with 16 slots, next stops
    // at 15 and further matches are dropped.
    if (entry.code == code && next + 1 < scan_list.size()) scan_list[next++] = entry.name;
  }
  return scan_list.data();
}

const char *scan_display_name(KeyCode code) {
  for (const KeyName &entry : key_display_table) {
    if (entry.code == code) return entry.name;
  }
  return nullptr;
}

// Folds ASCII capitals only, whatever the locale; other bytes pass unchanged.
unsigned char fold(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

bool same_name(const char *a, const char *b) {
  for (;; ++a, ++b) {
    const auto x = fold(static_cast<unsigned char>(*a));
    const auto y = fold(static_cast<unsigned char>(*b));
    if (x != y) return false;
    // Both bytes are equal here, so a zero means both names ended together. "f1" against "f1 "
    // already failed above, on 0 against the space.
    if (x == 0) return true;
  }
}

// The first match in table order wins; -1 means no entry has the name.
KeyCode scan_code(const char *name) {
  for (const KeyName &entry : key_name_table) {
    if (same_name(entry.name, name)) return entry.code;
  }
  return -1;
}

// What the inspector looks up during a paste.
std::vector<KeyCode> paste_codes() {
  std::vector<KeyCode> codes;
  for (char c = 'a'; c <= 'z'; ++c) codes.push_back(c);
  for (char c = 'A'; c <= 'Z'; ++c) codes.push_back(c);
  for (char c = '0'; c <= '9'; ++c) codes.push_back(c);
  return codes;
}

std::vector<KeyCode> all_codes() {
  std::vector<KeyCode> codes;
  // 514 codes, starting at the -1 that scan_code returns for an unknown name.
  for (KeyCode c = -1; c <= 512; ++c) codes.push_back(c);
  return codes;
}

// Every name as written and in capitals, and a few that match nothing.
std::vector<std::string> all_names() {
  std::vector<std::string> names;
  for (const KeyName &e : key_name_table) {
    std::string upper = e.name;
    for (char &c : upper) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    names.emplace_back(e.name);
    names.push_back(upper);
  }
  for (const char *miss : {"", "shift-tab", "f1 ", "zzz", "ctrl-numenterx"}) {
    names.emplace_back(miss);
  }
  return names;
}

using NamesLookup = const char **(*)(KeyCode);
using DisplayLookup = const char *(*)(KeyCode);
using CodeLookup = KeyCode (*)(const char *);

void names_of(benchmark::State &state, NamesLookup lookup, const std::vector<KeyCode> &codes) {
  for (auto _ : state) {
    for (KeyCode c : codes) benchmark::DoNotOptimize(lookup(c)[0]);
  }
  // Counts single lookups, not passes over the list, so rates compare across code sets of
  // different sizes.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(codes.size()));
}

void display_of(benchmark::State &state, DisplayLookup lookup, const std::vector<KeyCode> &codes) {
  for (auto _ : state) {
    for (KeyCode c : codes) benchmark::DoNotOptimize(lookup(c));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(codes.size()));
}

void code_of(benchmark::State &state, CodeLookup lookup) {
  // Built before the timed loop, so that only the lookups are measured.
  const std::vector<std::string> names = all_names();
  for (auto _ : state) {
    for (const std::string &n : names) benchmark::DoNotOptimize(lookup(n.c_str()));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}

// Each scan is paired with the indexed lookup on the same input; compare rates within a pair.
BENCHMARK_CAPTURE(names_of, scan_paste, scan_names, paste_codes());
BENCHMARK_CAPTURE(names_of, index_paste, key_names, paste_codes());
BENCHMARK_CAPTURE(names_of, scan_all, scan_names, all_codes());
BENCHMARK_CAPTURE(names_of, index_all, key_names, all_codes());
BENCHMARK_CAPTURE(display_of, scan_paste, scan_display_name, paste_codes());
BENCHMARK_CAPTURE(display_of, index_paste, key_display_name, paste_codes());
BENCHMARK_CAPTURE(display_of, scan_all, scan_display_name, all_codes());
BENCHMARK_CAPTURE(display_of, index_all, key_display_name, all_codes());
BENCHMARK_CAPTURE(code_of, scan, scan_code);
BENCHMARK_CAPTURE(code_of, index, key_code);

}  // namespace
