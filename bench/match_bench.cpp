// Worst cases of the wildcard matcher and the case-free search on long texts.
#include <benchmark/benchmark.h>

#include <string>

#include "util/match.h"

namespace {

// The pattern must end on a b and the text holds none, so no way of sharing the text out among the
// nine stars can succeed.
void BM_WildcardManyStarsNoMatch(benchmark::State &state) {
  std::string text(static_cast<size_t>(state.range(0)), 'a');
  for (auto _ : state) benchmark::DoNotOptimize(wildcard_match("*a*a*a*a*a*a*a*a*b", text.c_str()));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WildcardManyStarsNoMatch)->Arg(100000)->Arg(1 << 20);

// A long literal tail after the star is re-tried at every text position:
// the text length times the tail length.
void BM_WildcardLongTailNoMatch(benchmark::State &state) {
  std::string text(1 << 20, 'a');
  // The two extra characters are for the star and the b: an argument of 8 gives *aaaaaaaab, ten
  // characters long.
  std::string pattern(static_cast<size_t>(state.range(0)) + 2, 'a');
  pattern.front() = '*';
  pattern.back() = 'b';
  for (auto _ : state) benchmark::DoNotOptimize(wildcard_match(pattern.c_str(), text.c_str()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_WildcardLongTailNoMatch)->Arg(8)->Arg(64);

void BM_WildcardNocaseManyStars(benchmark::State &state) {
  std::string text(1 << 20, 'a');
  // Capitals against a lower-case text agree only when case is ignored.
  for (auto _ : state)
    benchmark::DoNotOptimize(wildcard_match_nocase("*A*A*A*A*A*A*A*A*B", text.c_str()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_WildcardNocaseManyStars);

std::string mixed_text(size_t size) {
  std::string text(size, ' ');
  const char letters[] = "The Quick Brown Fox Jumps Over The Lazy Dog ";
  // Taking one off sizeof leaves out the terminating zero, so i = 44 wraps round to T. With the
  // zero copied in, a reader of c_str() would see only 44 characters.
  for (size_t i = 0; i < size; ++i) text[i] = letters[i % (sizeof letters - 1)];
  return text;
}

void BM_FindNocaseAtEnd(benchmark::State &state) {
  // The filler has its only n in Brown, before a space, so the one match starts at offset 1048576,
  // and both of its words differ in case from the search.
  std::string text = mixed_text(1 << 20) + "NEEDLE in the haystack";
  for (auto _ : state) benchmark::DoNotOptimize(str_find_nocase(text.c_str(), "needle IN"));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_FindNocaseAtEnd);

void BM_FindNocaseAbsent(benchmark::State &state) {
  std::string text(1 << 20, 'a');
  // Of these 64 characters the first 63 match the text in any case; only the closing B rules a
  // position out.
  std::string part = std::string(63, 'A') + "B";
  for (auto _ : state) benchmark::DoNotOptimize(str_find_nocase(text.c_str(), part.c_str()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_FindNocaseAbsent);

}  // namespace
