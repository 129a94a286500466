"""The screen example with TELLWICK_CODEPAGE=CP437 in a real terminal: the
PC frame it draws, read back from what the terminal shows.

pyte first reads the program's bytes as a UTF-8 terminal does and must show
the frame (the model). Then the terminal itself:

  xterm   writes out what it shows (as the lean check reads it)
  tmux    capture-pane
  kitty, urxvt, st
          the program's bytes are sent to the terminal again with a cursor
          position report after each stretch of text; every report must give
          the place the model's cursor has there (a character read as two,
          two read as one or a control byte would move it), after the last
          column as the terminal reports that place

  frame.py --build-dir DIR --terminal NAME
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

import pyte

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import realterm as rt  # noqa: E402

TITLE = "libtellwick screen example"
SAMPLE = "Café  ░▒▓  ♥♦♣♠"
SEQUENCE = re.compile(rb"(\x1b\[[0-9;?]*[ -/]*[@-~]|\x1b[^\[])")
REPORT = re.compile(rb"\x1b\[(\d+);(\d+)R")


def expected_frame(rows, cols):
    """Rows 1 to rows-2 as the frame has them: the double lines, and the
    sample line inside."""
    inner = cols - 2
    lines = {1: "╔" + "═" * inner + "╗", rows - 2: "╚" + "═" * inner + "╝"}
    for r in range(2, rows - 2):
        lines[r] = "║" + " " * inner + "║"
    lines[2] = "║ Press keys; q ends." + " " * (inner - 20) + "║"
    sample = (" " + SAMPLE)[:inner]
    lines[rows - 3] = "║" + sample + " " * (inner - len(sample)) + "║"
    return lines


def frame_faults(shown_rows, rows, cols):
    """The rows of the frame that a screen (a list of texts) shows wrong."""
    faults = []
    for r, want in expected_frame(rows, cols).items():
        got = shown_rows[r] if r < len(shown_rows) else ""
        if got.rstrip() != want.rstrip():
            faults.append("row %d shows %r\n       not %r" % (r, got, want))
    return faults


class Program:
    def __init__(self, session, program):
        self.session = session
        s = session
        s.runs += 1
        s.read_size()
        self.run = s.runs
        self.log = os.path.join(s.dir, "out.%d" % self.run)
        s.ctl("run %d %s" % (self.run, json.dumps(["env", "TELLWICK_CODEPAGE=CP437", program])))

    def output(self):
        try:
            with open(self.log, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def model(self, data):
        screen = pyte.Screen(self.session.cols, self.session.rows)
        pyte.ByteStream(screen).feed(data)
        return screen

    def wait_for_frame(self):
        """The program's bytes up to the point where the model shows the
        whole frame."""
        s = self.session

        def drawn():
            data = self.output()
            display = self.model(data).display
            return data if TITLE in display[0] and not frame_faults(display, s.rows, s.cols) else None
        try:
            return rt.wait_until("the frame in the program's output", drawn)
        except rt.Failure:
            raise rt.Failure("the model does not show the frame:\n%s\nfaults:\n%s" % (
                "\n".join(self.model(self.output()).display),
                "\n".join(frame_faults(self.model(self.output()).display, s.rows, s.cols))))

    def quit(self):
        s = self.session
        s.keys(["q"])
        status_path = os.path.join(s.dir, "status.%d" % self.run)
        rt.wait_until("the program to end", lambda: os.path.exists(status_path))
        with open(status_path) as f:
            status = json.load(f)["status"]
        if status != "exit 0":
            raise rt.Failure("the program ended with %s" % status)


def reports_agree(session, data):
    """Sends data to the terminal again with a cursor position report after
    each stretch of text; the faults where the terminal's cursor is not the
    model's."""
    s = session
    # Where a terminal says its cursor is after the last column, until it
    # wraps: on that column (xterm) or at the start of the next row (kitty).
    start = len(s.input())
    s.ctl("write " + ("\x1b[1;%dHx\x1b[6n" % s.cols).encode().hex())
    probe = rt.wait_until("a cursor position report", lambda: REPORT.search(s.input()[start:]))
    stays = int(probe.group(2)) == s.cols
    screen = pyte.Screen(s.cols, s.rows)
    stream = pyte.ByteStream(screen)
    sent, wanted, where = b"", [], []
    for part in SEQUENCE.split(data):
        if not part:
            continue
        stream.feed(part)
        sent += part
        if not part.startswith(b"\x1b"):
            sent += b"\x1b[6n"
            y, x = screen.cursor.y, screen.cursor.x
            if x >= s.cols:
                y, x = (y, s.cols - 1) if stays else (min(y + 1, s.rows - 1), 0)
            wanted.append((y + 1, x + 1))
            where.append(part.decode("utf-8", "replace"))
    start = len(s.input())
    for i in range(0, len(sent), 2048):
        s.ctl("write " + sent[i:i + 2048].hex())

    def answered():
        got = REPORT.findall(s.input()[start:])
        return got if len(got) >= len(wanted) else None
    got = rt.wait_until("%d cursor position reports" % len(wanted), answered)
    faults = []
    for (row, col), want, text in zip(got, wanted, where):
        if (int(row), int(col)) != want:
            faults.append("after %r the terminal is at row %s column %s, the model at %d %d"
                          % (text, row.decode(), col.decode(), *want))
    return faults, len(wanted)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--terminal", required=True, choices=sorted(rt.X_TERMINALS) + ["tmux"])
    parser.add_argument("--deadline", type=float, default=600, help="seconds the whole test may take")
    a = parser.parse_args()
    rt.DEADLINE[0] = rt.START + a.deadline
    program = os.path.join(os.path.abspath(a.build_dir), "tests", "realterm", "realterm_screen")
    for tool in rt.tools(a.terminal):
        if not shutil.which(tool):
            print("FAIL: %s is not installed (scripts/deps installs it)" % tool)
            return 1

    work = tempfile.mkdtemp(prefix="tellwick-frame-")
    session = None
    try:
        session = rt.open_session(a.terminal, work, dumping=a.terminal == "xterm")
        run = Program(session, program)
        data = run.wait_for_frame()
        rows, cols = session.rows, session.cols
        session.sync()
        if a.terminal == "xterm":
            shown = ["".join(ch for ch, _ in row) for row in rt.cells(rt.Runner(session, program, {}).shown_screen())]
            faults, how = frame_faults(shown, rows, cols), "its screen dump"
        elif a.terminal == "tmux":
            shown = subprocess.run(session.tmux + ["capture-pane", "-p"], env=session.env, capture_output=True,
                                   check=True, timeout=30).stdout.decode("utf-8", "replace").split("\n")
            faults, how = frame_faults(shown, rows, cols), "capture-pane"
        run.quit()
        if a.terminal not in ("xterm", "tmux"):
            faults, count = reports_agree(session, data)
            how = "%d cursor position reports" % count
        if faults:
            print("FAIL: %s (%dx%d) does not show the frame as the model does (%s):\n  %s"
                  % (a.terminal, cols, rows, how, "\n  ".join(faults)))
            return 1
        print("%s (%dx%d) shows the CP437 frame of the screen example, by %s" % (a.terminal, cols, rows, how))
        return 0
    except (rt.Failure, subprocess.SubprocessError) as e:
        print("FAIL: %s: %s" % (a.terminal, e))
        return 1
    finally:
        if session:
            session.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
