#!/bin/sh
# bench/syscalls.sh [BENCH_BUILD_DIR]: system calls per key of each reader in
# decoder_bench, traced over one iteration of each (18000 keys from a pipe
# on descriptor 0): reads of descriptor 0, polls, and all calls of the run
# after start-up (from the first read of descriptor 0 on).
set -eu
build=${1:-build/bench}
bench=$build/bench/decoder_bench
log=$(mktemp)
trap 'rm -f "$log"' EXIT
keys=18000
printf '%-16s %8s %10s %10s %10s\n' reader keys read/key poll/key all/key
for filter in 'BM_KeyRead/mixed' 'BM_KeyReadOld/mixed' 'BM_Termkey/mixed'; do
  "$bench" --benchmark_filter="$filter" --benchmark_min_time=0 >/dev/null 2>&1 || continue
  strace -f -o "$log" "$bench" --benchmark_filter="$filter" --benchmark_min_time=0 >/dev/null 2>&1
  awk -v keys="$keys" -v name="$filter" '
    { sub(/^[0-9]+ +/, "") }
    /^read\(0,/ { started = 1; r++ }
    started { all++ }
    started && /^poll\(/ { p++ }
    END { printf "%-16s %8d %10.5f %10.5f %10.5f\n", name, keys, r / keys, p / keys, all / keys }' "$log"
done
