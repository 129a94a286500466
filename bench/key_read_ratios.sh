#!/bin/sh
# bench/key_read_ratios.sh [BENCH_BUILD_DIR [RUNS]]: key_read(0) and the
# decoder core alone beside libtermkey's termkey_getkey over the same keys
# (the mixed stream, and escape sequences only), read from a pipe.
#  1. Instructions per key under callgrind (user space, counted inside
#     key_read_count's count_keys only). They do not move with the load
#     of the machine, so one run of each is the figure.
#  2. CPU time per key from decoder_bench, RUNS runs (default 7), each run
#     measuring all three one after another: the ratio to libtermkey per
#     run, its median and range.
# A lost key fails the run.
set -eu
build=${1:-build/bench}
runs=${2:-7}
count=$build/bench/key_read_count
bench=$build/bench/decoder_bench
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# Instructions inside count_keys() for one reader and stream.
instructions() {
  valgrind --tool=callgrind --callgrind-out-file="$out/$1.$2" --toggle-collect=count_keys \
    "$count" "$1" "$2" >"$out/$1.$2.keys" 2>"$out/$1.$2.log" || {
    cat "$out/$1.$2.keys" "$out/$1.$2.log" >&2
    exit 1
  }
  sed -n 's/^summary: *//p; s/^totals: *//p' "$out/$1.$2" | head -n 1
}

echo "instructions per key (callgrind)"
printf '%-8s %-9s %7s %10s %10s %8s\n' stream reader keys instr instr/key ratio
for stream in mixed escapes; do
  for reader in termkey key_read core; do
    ir=$(instructions "$reader" "$stream")
    keys=$(sed -n 's/.* keys=\([0-9]*\) .*/\1/p' "$out/$reader.$stream.keys")
    [ "$reader" = termkey ] && base=$ir
    awk -v s="$stream" -v r="$reader" -v k="$keys" -v ir="$ir" -v b="$base" \
      'BEGIN { printf "%-8s %-9s %7d %10d %10.1f %8.3f\n", s, r, k, ir, ir / k, ir / b }'
  done
done

echo
echo "CPU time per key (decoder_bench, $runs runs; ratio to termkey: median [min, max])"
i=0
while [ "$i" -lt "$runs" ]; do
  "$bench" --benchmark_filter='BM_(KeyRead|Core|Termkey)/' --benchmark_min_time=0.3 \
    2>/dev/null | grep '^BM_' >>"$out/cpu.txt"
  if grep -q 'lost=[1-9]' "$out/cpu.txt"; then
    echo "keys lost" >&2
    exit 1
  fi
  i=$((i + 1))
done
# Fields: name, real time, unit, CPU time (ns), unit, iterations, counters.
awk -v keys_mixed=18000 -v keys_escapes=8000 '
  function sort(a, n,   i, j, t) {
    for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) {
      t = a[j]; a[j] = a[j - 1]; a[j - 1] = t
    }
  }
  {
    split($1, p, "/"); reader = p[1]; stream = p[2]
    keys = stream == "mixed" ? keys_mixed : keys_escapes
    run = ++seen[reader, stream]
    ns[reader, stream, run] = $4 / keys
  }
  END {
    printf "%-8s %-12s %10s %10s %8s %18s\n", "stream", "reader", "ns/key", "termkey", "ratio", "range"
    split("mixed escapes", streams, " ")
    split("BM_KeyRead BM_Core", readers, " ")
    for (s = 1; s <= 2; s++) for (r = 1; r <= 2; r++) {
      st = streams[s]; rd = readers[r]; n = seen[rd, st]
      for (k = 1; k <= n; k++) {
        ratio[k] = ns[rd, st, k] / ns["BM_Termkey", st, k]
        ours[k] = ns[rd, st, k]; peer[k] = ns["BM_Termkey", st, k]
      }
      sort(ratio, n); sort(ours, n); sort(peer, n)
      m = int((n + 1) / 2)
      printf "%-8s %-12s %10.2f %10.2f %8.3f   [%.3f, %.3f]\n", st, rd, ours[m], peer[m], ratio[m], ratio[1], ratio[n]
    }
  }' "$out/cpu.txt"
