"""Instructions per refresh, counted by callgrind, for benchmarks of a
refresh program (lean_bench; video_bench checks the kernel's byte
count, which valgrind's own writes spoil): only what runs inside
video_update is counted. Each benchmark runs twice, once for a single
iteration and once for many; the difference over the extra iterations
leaves out the set-up's refreshes. Counts do not depend on the machine's
load, which makes them the figure to compare on a shared machine.

  instructions.py PROGRAM BENCHMARK... [--cells]

BENCHMARK is a full name such as LeanNull/ForcedTextPaint/24/80; with --cells
the count is also given per cell of the screen (the last two numbers of
the name are rows and columns).
"""
import json
import os
import re
import subprocess
import sys
import tempfile


def counted(program, name, min_time):
    """(instructions inside video_update, iterations) of one run."""
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "callgrind.out")
        report = os.path.join(work, "report.json")
        subprocess.run(
            ["valgrind", "--tool=callgrind", "--collect-atstart=no", "--toggle-collect=video_update",
             "--callgrind-out-file=" + out, program, "--benchmark_filter=^%s$" % re.escape(name),
             "--benchmark_repetitions=1", "--benchmark_enable_random_interleaving=false",
             "--benchmark_min_time=%g" % min_time, "--benchmark_out_format=json",
             "--benchmark_out=" + report],
            capture_output=True, text=True, check=True)
        with open(report) as f:
            runs = [b for b in json.load(f)["benchmarks"]
                    if b.get("run_type") == "iteration" and not b.get("error_occurred")]
        if not runs:
            raise SystemExit("no run of %s" % name)
        with open(out) as f:
            total = next(int(line.split()[1]) for line in f if line.startswith(("summary:", "totals:")))
        return total, runs[0]["iterations"]


def main():
    args = [a for a in sys.argv[1:] if a != "--cells"]
    if len(args) < 2:
        raise SystemExit(__doc__)
    program, names = args[0], args[1:]
    for name in names:
        one, n1 = counted(program, name, 1e-9)
        many, n = counted(program, name, 0.5)
        if n <= n1:
            raise SystemExit("%s: no more iterations in the longer run" % name)
        per = (many - one) / (n - n1)
        line = "%-40s %12.0f instructions per refresh" % (name, per)
        if "--cells" in sys.argv:
            rows, cols = map(int, name.split("/")[-2:])
            line += " %8.2f per cell" % (per / (rows * cols))
        print(line, flush=True)


if __name__ == "__main__":
    main()
