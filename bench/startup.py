#!/usr/bin/env python3
"""bench/startup.py [BENCH_BUILD_DIR [RUNS]]: start-up of the inspector beside
the minimal ncurses program (bench/curses_start.c), started interleaved on
an 80x24 pseudo-terminal, RUNS times each (default 11): the time from the
fork to the first complete header on the terminal, and the resident memory
(VmRSS) and its peak (VmHWM) at that moment, and where that memory lies
(the program's own file, the shared libraries, heap, stack, the rest).
Prints each figure's median and range for both and their ratio (per run
pair, median and range)."""
import fcntl
import os
import select
import signal
import statistics
import struct
import sys
import termios
import time

HEADER = b"Press keys to see their values/names, X to exit"


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return -1


def resident_kib(pid, program):
    """Resident kB by kind of mapping: the program's own file, the shared
    libraries (the loader with them), heap, stack, the rest (bss, vdso)."""
    kinds = dict.fromkeys(KINDS, 0)
    kind = "rest"
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            fields = line.split()
            if not fields[0].endswith(":"):
                path = fields[5] if len(fields) > 5 else ""
                if path and os.path.realpath(path) == program:
                    kind = "program"
                elif path.startswith("/"):
                    kind = "libraries"
                elif path in ("[heap]", "[stack]"):
                    kind = path[1:-1]
                else:
                    kind = "rest"
            elif fields[0] == "Rss:":
                kinds[kind] += int(fields[1])
    return [kinds[k] for k in KINDS]


KINDS = ["program", "libraries", "heap", "stack", "rest"]


def start(argv):
    """Seconds to the header, VmRSS and VmHWM in kB then, and VmRSS by kind
    of mapping."""
    env = dict(os.environ, TERM="xterm")
    env.pop("LINES", None)
    env.pop("COLUMNS", None)
    begin = time.perf_counter()
    pid, fd = os.forkpty()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        os.execve(argv[0], argv, env)
    # The size is set again from here, in case the child had not yet.
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    seen = b""
    deadline = begin + 10
    while HEADER not in seen:
        left = deadline - time.perf_counter()
        if left <= 0:
            raise SystemExit(f"{argv[0]}: no header within 10 s: {seen!r}")
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            try:
                seen += os.read(fd, 65536)
            except OSError:
                raise SystemExit(f"{argv[0]}: ended before the header: {seen!r}")
    took = time.perf_counter() - begin
    rss, hwm = status_kib(pid, "VmRSS"), status_kib(pid, "VmHWM")
    where = resident_kib(pid, os.path.realpath(argv[0]))
    os.kill(pid, signal.SIGTERM)
    while True:
        try:
            if not os.read(fd, 65536):
                break
        except OSError:
            break
    os.waitpid(pid, 0)
    os.close(fd)
    return (took, rss, hwm, *where)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/bench"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 11
    programs = {"tellwick": [os.path.join(build, "tellwick")],
                "ncurses": [os.path.join(build, "bench", "curses_start")]}
    results = {name: [] for name in programs}
    for run in range(runs + 1):
        order = list(programs) if run % 2 == 0 else list(reversed(programs))
        for name in order:
            figures = start(programs[name])
            if run > 0:  # the first pair only warms the caches
                results[name].append(figures)
    print(f"start-up at 80x24, {runs} runs each, interleaved: median [min, max]")
    print(f"{'':14} {'tellwick':>24} {'ncurses':>24} {'ratio':>24}")
    for i, (label, scale, unit) in enumerate(
            [("to header", 1000, "ms"), ("VmRSS", 1, "kB"), ("VmHWM", 1, "kB")] +
            [(" " + kind, 1, "kB") for kind in KINDS]):
        if i == 3:
            print("VmRSS by mapping:")
        ours = [r[i] * scale for r in results["tellwick"]]
        peer = [r[i] * scale for r in results["ncurses"]]
        ratio = [a / b if b else float("nan") for a, b in zip(ours, peer)]

        def cell(v, fmt):
            return (f"{fmt.format(statistics.median(v))} "
                    f"[{fmt.format(min(v))}, {fmt.format(max(v))}]")
        fmt = "{:.2f}" if unit == "ms" else "{:.0f}"
        print(f"{label + ' (' + unit + ')':14} {cell(ours, fmt):>24} {cell(peer, fmt):>24} "
              f"{cell(ratio, '{:.3f}'):>24}")


if __name__ == "__main__":
    main()
