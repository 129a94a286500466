// The inspector on an 80x24 pseudo-terminal: time from the write of a key's
// bytes to the refresh that shows it, for this build (or the one in
// TELLWICK_BUILD_DIR) and, when
// TELLWICK_OLD_DIR names the build directory of another one (such as the
// byte-at-a-time reader's), for that one in the same run; and a flood of
// 10 MB of letters and digits: time until it is shown, the bytes written to
// the terminal, the peak memory, and how soon a SIGINT during it ends it.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/testing/harness.h"

namespace {

const std::string kHome = "\x1b[1;1H";

e2e::Options options(const char *dir) {
  e2e::Options o;
  o.env.emplace_back("TELLWICK_BUILD_DIR", dir);
  return o;
}

bool ready(e2e::Tellwick &t) { return t.wait_for("X to exit") && t.wait_for(kHome); }

void latency(benchmark::State &state, const char *dir, const std::string &key) {
  e2e::Tellwick t(options(dir));
  if (!ready(t)) {
    state.SkipWithError("the program did not start");
    return;
  }
  t.settle(50);
  for (auto _ : state) {
    const std::size_t mark = t.output().size();
    const auto start = std::chrono::steady_clock::now();
    t.send(key);
    if (!t.wait_for(kHome, mark)) {
      state.SkipWithError("no refresh");
      break;
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    t.settle(5);
  }
  t.send("Xq");
  (void)t.wait_exit();
}

long peak_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

std::string flood() {
  const std::string unit = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string bytes;
  bytes.reserve(10'000'000 + unit.size());
  while (bytes.size() < 10'000'000) bytes += unit;
  bytes.resize(10'000'000);
  return bytes;
}

void BM_Flood(benchmark::State &state, const char *dir) {
  const std::string bytes = flood();
  for (auto _ : state) {
    e2e::Tellwick t(options(dir));
    if (!ready(t)) {
      state.SkipWithError("the program did not start");
      return;
    }
    const std::size_t mark = t.output().size();
    const auto start = std::chrono::steady_clock::now();
    t.send(bytes + "X");  // X ends the loop: its exit message marks the end
    if (!t.wait_for("Press any key to exit", mark, 120000)) state.SkipWithError("no end");
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    state.counters["terminal_bytes"] = static_cast<double>(t.output().size() - mark);
    state.counters["peak_kib"] = static_cast<double>(peak_kib(t.pid()));
    t.send("q");
    (void)t.wait_exit();
  }
}

void BM_FloodInterrupt(benchmark::State &state, const char *dir) {
  const std::string bytes = flood();
  for (auto _ : state) {
    e2e::Tellwick t(options(dir));
    if (!ready(t)) {
      state.SkipWithError("the program did not start");
      return;
    }
    t.send(bytes.substr(0, bytes.size() / 2));
    const auto start = std::chrono::steady_clock::now();
    kill(t.pid(), SIGINT);
    // Reaped here rather than by the harness, whose wait has a coarser step.
    int status = 0;
    while (waitpid(t.pid(), &status, WNOHANG) == 0) usleep(100);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 1)
      state.SkipWithError("not ended by the interrupt");
  }
}

const struct {
  const char *name;
  std::string bytes;
  int iterations;
} kKeys[] = {
    {"a", "a", 50},
    {"Up", "\x1b[A", 50},
    {"F5", "\x1b[15~", 50},
    {"Alt-a",
     "\x1b"
     "a",
     50},
    {"ESC", "\x1b", 3},
    {"ESC[", "\x1b[", 10},
};

const int registered = [] {
  const char *own =
      std::getenv("TELLWICK_BUILD_DIR") ? std::getenv("TELLWICK_BUILD_DIR") : TELLWICK_BINARY_DIR;
  const char *dirs[][2] = {{"new", own}, {"old", std::getenv("TELLWICK_OLD_DIR")}};
  for (const auto &[label, dir] : dirs) {
    if (dir == nullptr) continue;
    for (const auto &k : kKeys)
      benchmark::RegisterBenchmark(
          (std::string("BM_Latency/") + label + "/" + k.name).c_str(),
          [dir = dir, bytes = k.bytes](benchmark::State &s) { latency(s, dir, bytes); })
          ->UseManualTime()
          ->Iterations(k.iterations)
          ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("BM_Flood10MB", [own](benchmark::State &s) { BM_Flood(s, own); })
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_FloodInterrupt",
                               [own](benchmark::State &s) { BM_FloodInterrupt(s, own); })
      ->UseManualTime()
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond);
  return 0;
}();

}  // namespace
