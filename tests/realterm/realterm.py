"""The key inspector in real terminal emulators.

Each terminal runs on its own Xvfb display with relay.py inside it; keys are
typed through XTEST (xdotool), tmux gets them through send-keys. First the
bytes the terminal sends for every combination are recorded, without mode
requests and with those that `tellwick --modern` makes; then tellwick runs
once per combination that the terminal makes distinct, and pyte reads back
the screen it drew from the relay's log:

  plain   tellwick without options shows, for the recorded bytes, the codes
          that the library's own key reader gives (realterm_decode)
  modern  tellwick --modern shows the code of the combination's
          configuration name (key_code)
  codepage  tellwick --codepage CP437 in a UTF-8 locale shows one line
          for each of é, ü, ñ and ß typed, with its CP437 code, and one
          line with code 0 for €, which CP437 lacks
  layouts (kitty only) with the X keyboard set to a Russian and then a German
          layout before kitty starts, tellwick --modern shows Ctrl and
          Alt with the keys of that layout by their place on the PC
          keyboard, and --modern --events the press and release of a key
          and Shift alone; only keysyms of the layout are typed
  lean    (xterm only) tellwick --lean leaves xterm showing the same
          screens, characters and attributes, as tellwick without options
          at every step of one session (keys, a smaller and a larger
          window, Ctrl-Z and fg, X), with fewer bytes; xterm itself writes
          out what it shows
  scroll  (xterm only) realterm_scroll, a small program that moves rows
          (the inspector never does), leaves xterm showing the same screens
          at every step with lean output as without, in far fewer bytes
  probe   tellwick --probe reports what the terminal answers (the relay
          asks it too) and the facts recorded once from it; --modern asks
          for what the report says; keys typed during its probe show as
          after it; in st a line printed after --probe looks as without it
          (xwd screenshots); through a link slow by 100 ms each way the
          probe ends on the primary attributes' answer, well before 5 s

Both end with Ctrl-C (status 1) and Ctrl-Z (a stop, then fg). After every
run, and while the program is stopped, the terminal must send its plain
bytes again for a few Ctrl/Alt/cursor/keypad keys (no key reports or keypad
modes left on), and the run's pseudo-terminal must have its modes back.

  realterm.py --build-dir DIR --terminal NAME --check plain|modern|codepage|layouts|lean|scroll|probe [--sample N]
"""
import argparse
import collections
import ctypes
import curses
import glob
import json
import os
import re
import shutil
import signal
import subprocess
import struct
import sys
import tempfile
import time

import pyte

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"
HEADER = "Press keys to see their values/names, X to exit"
EXIT_MESSAGE = "Press any key to exit..."
KEY_LINE = re.compile(r"\s*(-?\d+) : ")
# Typed after every combination while recording: plain letters, which no
# request changes; no single key press sends "zq".
MARKER = ("z", "q")


def combinations():
    """(configuration name, xdotool key, tmux key) of every combination."""
    combos = []
    for n in range(1, 13):
        combos += [("f%d" % n, "F%d" % n, "F%d" % n),
                   ("shift-f%d" % n, "shift+F%d" % n, "S-F%d" % n),
                   ("ctrl-f%d" % n, "ctrl+F%d" % n, "C-F%d" % n),
                   ("alt-f%d" % n, "alt+F%d" % n, "M-F%d" % n)]
    for name, x, t in [("insert", "Insert", "IC"), ("delete", "Delete", "DC"), ("home", "Home", "Home"),
                       ("end", "End", "End"), ("pgup", "Prior", "PPage"), ("pgdn", "Next", "NPage"),
                       ("up", "Up", "Up"), ("down", "Down", "Down"), ("left", "Left", "Left"),
                       ("right", "Right", "Right")]:
        combos += [(name, x, t), ("ctrl-" + name, "ctrl+" + x, "C-" + t), ("alt-" + name, "alt+" + x, "M-" + t)]
    for c in "abcdefghijklmnopqrstuvwxyz0123456789":
        combos.append(("alt-" + c, "alt+" + c, "M-" + c))
    for name, x, t in [("lrbracket", "bracketleft", "["), ("rrbracket", "bracketright", "]"),
                       ("semicolon", "semicolon", "\\;"), ("apostrophe", "apostrophe", "'"),
                       ("backapostrophe", "grave", "`"), ("backslash", "backslash", "\\"),
                       ("comma", "comma", ","), ("period", "period", "."), ("slash", "slash", "/"),
                       ("equalsign", "equal", "="), ("minus", "minus", "-")]:
        combos.append(("alt-" + name, "alt+" + x, "M-" + t))
    for name, x, t in [("numslash", "KP_Divide", "KP/"), ("numasterisk", "KP_Multiply", "KP*"),
                       ("numminus", "KP_Subtract", "KP-"), ("numplus", "KP_Add", "KP+"),
                       ("numenter", "KP_Enter", "KPEnter")]:
        combos += [(name, x, t), ("ctrl-" + name, "ctrl+" + x, "C-" + t), ("alt-" + name, "alt+" + x, "M-" + t)]
    combos += [("ctrl-tab", "ctrl+Tab", "C-Tab"), ("ctrl-2", "ctrl+2", "C-2"), ("alt-esc", "alt+Escape", "M-Escape"),
               ("alt-tab", "alt+Tab", "M-Tab"), ("shift+tab", "shift+Tab", "BTab"), ("esc", "Escape", "Escape")]
    return combos


# Keys that are not among the combinations but may send the same bytes as
# one of them (a keypad key as its main-keyboard twin, Ctrl-Tab as a plain
# Tab, Ctrl-2 as Ctrl-Space): recorded only so that a combination counts as
# distinct when its bytes differ from those of every other key.
KEYPAD_TWINS = [("slash", "slash", "/"), ("asterisk", "asterisk", "*"), ("minus", "minus", "-"), ("plus", "plus", "+")]
TWINS = ([("twin-tab", "Tab", "Tab"), ("twin-enter", "Return", "Enter"), ("twin-ctrl-enter", "ctrl+Return", "C-Enter"),
          ("twin-alt-enter", "alt+Return", "M-Enter"), ("twin-ctrl-space", "ctrl+space", "C-Space"),
          # Alt-/ and Alt-- are combinations themselves.
          ("twin-alt-asterisk", "alt+asterisk", "M-*"), ("twin-alt-plus", "alt+plus", "M-+")]
         + [("twin-" + n, x, t) for n, x, t in KEYPAD_TWINS]
         + [("twin-ctrl-" + n, "ctrl+" + x, "C-" + t) for n, x, t in KEYPAD_TWINS])

# tmux 3.3a sends some keys it does not pass on (Ctrl with the keypad's / * -
# + and Enter) as its own internal key numbers, e.g. \e[1106348;5u for
# Ctrl-KP/: numbers in Unicode's last private-use planes, which no keyboard
# protocol gives to a key (kitty's own keys lie in 57344 to 63743).
KEY_REPORT = re.compile(rb"\x1b\[(?:27;\d+;(\d+)~|(\d+)(?:;\d+)?u)")
UNDEFINED_KEYS = 0xF0000


def undefined_key(data):
    m = KEY_REPORT.fullmatch(data)
    return bool(m) and int(m.group(1) or m.group(2)) >= UNDEFINED_KEYS


# Typed after every run: each of them sends other bytes while one of the
# requests is on (key reports for Ctrl and Alt, keypad transmit for the
# cursor and keypad keys).
PROBES = [("probe-ctrl-a", "ctrl+a", "C-a"), ("alt-a", "alt+a", "M-a"), ("up", "Up", "Up"),
          ("ctrl-up", "ctrl+Up", "C-Up"), ("numminus", "KP_Subtract", "KP-")]


def shown(data):
    return "".join(chr(b) if 32 < b < 127 else "\\e" if b == 27 else "\\x%02x" % b for b in data)


def die_with_parent():
    # Terminals and X servers end with the test even when it is killed.
    ctypes.CDLL("libc.so.6").prctl(1, signal.SIGKILL)


class Failure(Exception):
    pass


# Every wait lasts until what it waits for has happened, however loaded the
# machine; only the whole test has a time limit, set by --deadline.
START = time.monotonic()
DEADLINE = [START + 600]


def left():
    """Seconds until the deadline, at least one."""
    return max(1.0, DEADLINE[0] - time.monotonic())


def wait_until(what, condition, step=0.01):
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > DEADLINE[0]:
            raise Failure("still waiting for %s at the deadline, %.0f s after the start"
                          % (what, time.monotonic() - START))
        time.sleep(step)


def reap(procs):
    for p in procs:
        try:
            p.wait(timeout=3)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


class Session:
    """A terminal with relay.py in it: typing, requests and program runs."""

    def __init__(self, work):
        self.work = work
        self.dir = os.path.join(work, "relay")
        os.mkdir(self.dir)
        os.mkfifo(os.path.join(self.dir, "ctl"))
        self.procs = []
        self.runs = 0
        self.syncs = 0
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": work, "LC_ALL": "C.UTF-8",
                    "XDG_CONFIG_HOME": os.path.join(work, "config"), "XDG_RUNTIME_DIR": work}
        # Typed after every combination while recording, and what the
        # terminal sends for it.
        self.marker_keys = MARKER
        self.marker = "".join(MARKER).encode()

    def relay_command(self):
        return [PYTHON, os.path.join(HERE, "relay.py"), self.dir, str(os.getpid())]

    def spawn(self, argv, env, **kw):
        p = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, preexec_fn=die_with_parent, **kw)
        self.procs.append(p)
        return p

    def wait_ready(self):
        path = os.path.join(self.dir, "ready")
        wait_until("the relay to start in the terminal", lambda: os.path.exists(path))
        self.read_size()

    def read_size(self):
        with open(os.path.join(self.dir, "ready")) as f:
            info = json.load(f)
        self.term, self.rows, self.cols = info["term"], info["rows"], info["cols"]

    def ctl(self, line):
        fd = os.open(os.path.join(self.dir, "ctl"), os.O_WRONLY | os.O_NONBLOCK)
        try:
            os.write(fd, (line + "\n").encode())
        finally:
            os.close(fd)

    def input(self):
        try:
            with open(os.path.join(self.dir, "input"), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def typed(self, combos):
        """Types each combination with the marker after it; returns what the
        terminal sent for each."""
        marker = self.marker
        start = len(self.input())
        self.keys([k for c in combos for k in (key_of(self, c),) + tuple(self.marker_keys)])

        def sent():
            data = self.input()[start:]
            return data if data.count(marker) >= len(combos) else None
        pieces = wait_until("the terminal to send what %s types" % " ".join(c[0] for c in combos),
                            sent).split(marker)
        if len(pieces) != len(combos) + 1 or pieces[-1]:
            raise Failure("what %s types does not split into one piece per key: %s"
                          % (" ".join(c[0] for c in combos), shown(marker.join(pieces))))
        return pieces[:-1]

    def sync(self, requests=b""):
        """Writes requests and waits until the terminal has dealt with them and
        with all that the program wrote before."""
        if requests:
            self.ctl("write " + requests.hex())
        self.syncs += 1
        self.ctl("sync %d" % self.syncs)
        synced = os.path.join(self.dir, "synced.%d" % self.syncs)
        wait_until("the terminal to answer a status report query", lambda: os.path.exists(synced))

    def quit(self):
        try:
            self.ctl("quit")
        except OSError:
            pass

    def close(self):
        self.quit()
        reap(self.procs)


# X keyboard layouts: the key whose keysym shows that the layout took, the
# keysyms typed after every combination while recording and what kitty
# sends for them, and the probes typed after every run (each sends other
# bytes while the key reports are on).
LAYOUTS = {
    "ru": ("AB03", "Cyrillic_es", ("Cyrillic_ya", "Cyrillic_shorti"), "яй".encode(),
           [("probe-ctrl-ef", "ctrl+Cyrillic_ef", ""), ("probe-alt-ef", "alt+Cyrillic_ef", ""),
            ("up", "Up", ""), ("ctrl-up", "ctrl+Up", ""), ("numminus", "KP_Subtract", "")]),
    "de": ("AC10", "odiaeresis", ("z", "q"), b"zq",
           [("probe-ctrl-a", "ctrl+a", ""), ("probe-alt-odiaeresis", "alt+odiaeresis", ""),
            ("up", "Up", ""), ("ctrl-up", "ctrl+Up", ""), ("numminus", "KP_Subtract", "")]),
}


class XSession(Session):
    def __init__(self, work, command, extra_env, layout=None):
        super().__init__(work)
        read_fd, write_fd = os.pipe()
        # A layout set before the terminal starts must outlive the server's
        # reset when its last client (setxkbmap) goes.
        xvfb = self.spawn(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1024x768x24", "-nolisten", "tcp"]
                          + (["-noreset"] if layout else []),
                          self.env, pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_fd, 16)
            if not chunk:
                raise Failure("Xvfb did not start (status %s)" % xvfb.poll())
            number += chunk
        os.close(read_fd)
        self.env["DISPLAY"] = ":" + number.decode().strip()
        if layout:
            self.set_layout(layout)
        log = os.path.join(work, "terminal.log")
        with open(log, "w") as f:
            self.spawn(command + self.relay_command(), dict(self.env, **extra_env), stdout=f, stderr=f)
        try:
            self.wait_ready()
        except Failure as e:
            with open(log) as f:
                raise Failure("%s; %s said:\n%s" % (e, command[0], f.read()[-2000:]))
        window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--maxdepth", "1", "--name", ""],
                                env=self.env, capture_output=True, text=True, timeout=left()).stdout.split()
        if not window:
            raise Failure("no terminal window appeared")
        self.xdotool("mousemove", "--window", window[0], "5", "5")
        self.xdotool("windowfocus", "--sync", window[0])

    def set_layout(self, layout):
        """Sets the X keyboard layout before the terminal starts and checks
        that it took."""
        place, keysym, marker_keys, marker, _ = LAYOUTS[layout]
        subprocess.run(["setxkbmap", "-display", self.env["DISPLAY"], layout], env=self.env,
                       check=True, timeout=30)
        keymap = subprocess.run(["xkbcomp", self.env["DISPLAY"], "-"], env=self.env, capture_output=True,
                                text=True, timeout=30).stdout
        if not re.search(r"key <%s>\s*\{[^}]*\b%s\b" % (place, keysym), keymap):
            raise Failure("the X keyboard does not have the %s layout: no %s at <%s>" % (layout, keysym, place))
        self.marker_keys, self.marker = marker_keys, marker

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True, timeout=left())

    def keys(self, names):
        self.xdotool("key", "--delay", "10", *names)

    def close(self):
        # The terminal ends with its relay; the X server is ours to end.
        self.quit()
        reap(self.procs[1:])
        self.procs[0].terminate()
        reap(self.procs[:1])


class TmuxSession(Session):
    def __init__(self, work):
        super().__init__(work)
        conf = os.path.join(work, "tmux.conf")
        with open(conf, "w") as f:
            f.write("set -g extended-keys on\nset -g status off\nset -g default-terminal screen\n")
        self.tmux = ["tmux", "-S", os.path.join(work, "tmux.socket"), "-f", conf]
        subprocess.run(self.tmux + ["new-session", "-d", "-x", "80", "-y", "24", " ".join(self.relay_command())],
                       env=self.env, check=True, timeout=left())
        self.wait_ready()

    def keys(self, names):
        subprocess.run(self.tmux + ["send-keys", *names], env=self.env, check=True, timeout=left())

    def close(self):
        super().close()
        subprocess.run(self.tmux + ["kill-server"], env=self.env, capture_output=True, timeout=30)


# The command that starts each terminal (the relay's command follows it) and
# what it needs in its environment.
X_TERMINALS = {
    "xterm": (["xterm", "-e"], {}),
    "xterm-meta": (["xterm", "-xrm", "*metaSendsEscape: true", "-e"], {}),
    # No perl extensions: the default ones take Meta-s for a search.
    "urxvt": (["urxvt", "-pe", "", "-xrm", "URxvt.perl-ext-common:", "-e"], {}),
    "st": (["stterm", "-e"], {}),
    "kitty": (["kitty", "--config", "NONE", "-o", "linux_display_server=x11"], {"LIBGL_ALWAYS_SOFTWARE": "1"}),
}


def dumping_xterm(work):
    """xterm that writes what it shows, with attributes and colours, to
    WORK/screen.<time> on Ctrl-F12, and takes window-size requests."""
    return (["xterm", "-xrm", "*printFileImmediate: " + os.path.join(work, "screen."),
             "-xrm", "*printModeImmediate: 2", "-xrm", "*allowWindowOps: true",
             "-xrm", "*VT100.translations: #override Ctrl<Key>F12: print-immediate()", "-e"], {})


def tools(terminal):
    return ["tmux"] if terminal == "tmux" else ["Xvfb", "xdotool", X_TERMINALS[terminal][0][0]]


def open_session(terminal, work, dumping=False):
    if terminal == "tmux":
        return TmuxSession(work)
    return XSession(work, *(dumping_xterm(work) if dumping else X_TERMINALS[terminal]))


def key_of(session, combo):
    return combo[2] if isinstance(session, TmuxSession) else combo[1]


def requests_for(session, program, plain_probes):
    """What tellwick --modern asks of the terminal once it has probed it, and
    what takes that back, as the program writes them; they must be what its
    --probe report says it asks for."""
    fd = os.open("/dev/null", os.O_WRONLY)
    try:
        curses.setupterm(session.term, fd)
    finally:
        os.close(fd)
    smkx = curses.tigetstr("smkx") or b""
    rmkx = curses.tigetstr("rmkx") or b""
    runner = Runner(session, program, plain_probes)
    report = probe_report(runner)
    run, display = runner.start(["--modern"])
    session.keys(["shift+x" if isinstance(session, XSession) else "X"])
    runner.wait_screen(run, display, "the exit message after X", lambda d: EXIT_MESSAGE in d[session.rows - 2])
    session.keys(["q"])
    runner.finish(run, "exit 0")
    with open(os.path.join(session.dir, "out.%d" % run), "rb") as f:
        out = f.read()
    # The probe's last query is the primary device attributes; the requests
    # follow its answers, the way back comes last.
    after = out.find(PRIMARY_QUERY)
    if after < 0:
        raise Failure("tellwick --modern did not probe: %s" % shown(out[:300]))
    on = next((m.group() for m in request_forms(smkx).finditer(out, after) if m.group()), b"")
    off = [m.group() for m in undo_forms(rmkx).finditer(out) if m.group()]
    off = off[-1] if off else b""
    told = report.get("--modern", "")
    kitty, other_keys = bool(KITTY_PUSH.search(on)), bool(OTHER_KEYS_ON.search(on))
    wrong = []
    if kitty != ("kitty keyboard protocol" in told) or other_keys != ("modifyOtherKeys" in told):
        wrong.append("the key reports")
    if smkx and (on.startswith(smkx) != ("keypad transmit" in told)):
        wrong.append("keypad transmit")
    value = re.search(r"modifyOtherKeys \(value now (\d+)\)", report.get("key reports", ""))
    if other_keys and not kitty and value and b"\x1b[>4;%sm" % value.group(1).encode() not in off:
        wrong.append("modifyOtherKeys' value back")
    if wrong or not on or not off:
        raise Failure("tellwick --modern asks for %s and takes back with %s, its report says %r, %r (%s)"
                      % (shown(on) or "nothing", shown(off) or "nothing", told, report.get("key reports"),
                         ", ".join(wrong) or "no requests"))
    return on, off


PRIMARY_QUERY = b"\x1b[c"
OTHER_KEYS_ON = re.compile(rb"\x1b\[>4;\d+m")
KITTY_PUSH = re.compile(rb"\x1b\[>\d+u")


def request_forms(smkx):
    """Keypad transmit, modifyOtherKeys and a kitty push, as the session
    writes them in one piece."""
    return re.compile(rb"(?:%s)?(?:%s)?(?:%s)?" % (re.escape(smkx), OTHER_KEYS_ON.pattern, KITTY_PUSH.pattern))


def undo_forms(rmkx):
    return re.compile(rb"(?:\x1b\[<u)?(?:\x1b\[>4(?:;\d+)?m)?(?:%s)?" % re.escape(rmkx))


def report_lines(text):
    """The lines of a --probe report by their labels."""
    return {line[:14].strip(): line[14:] for line in text.splitlines() if line.strip()}


def probe_report(runner):
    """The report of tellwick --probe in the session's terminal, standard
    output to a file as its help suggests."""
    s = runner.session
    path = os.path.join(s.work, "probe.%d.txt" % (s.runs + 1))
    run = runner.start_bare(["/bin/sh", "-c", 'exec "$0" --probe > "$1"', runner.program, path])
    runner.finish(run, "exit 0")
    with open(path) as f:
        return report_lines(f.read())


def record(session, combos, requests=None):
    session.sync(requests[0] if requests else b"")
    bytes_of = {}
    # A dozen combinations per xdotool call: the marker separates them.
    for i in range(0, len(combos), 12):
        part = combos[i:i + 12]
        bytes_of.update(zip((c[0] for c in part), session.typed(part)))
    if requests:
        session.sync(requests[1])
    return bytes_of


def distinct(combos, bytes_of):
    """The combinations whose bytes differ from those of every other key
    recorded (twins included) and name a key the terminal passes on."""
    count = collections.Counter(bytes_of.values())
    return [c for c in combos
            if bytes_of[c[0]] and count[bytes_of[c[0]]] == 1 and not undefined_key(bytes_of[c[0]])]


class Screen(pyte.Screen):
    """pyte's screen, which takes a private-marker SGR (the probe's query of
    modifyOtherKeys, CSI ? 4 m) for a call it cannot make: such a query
    draws nothing."""

    def select_graphic_rendition(self, *attrs, private=False):
        if not private:
            super().select_graphic_rendition(*attrs)


class Runner:
    def __init__(self, session, program, plain_probes, probes=PROBES):
        self.session = session
        self.program = program
        self.plain_probes = plain_probes
        self.probes = probes
        # Where the terminal's input stood when the current run began.
        self.input_mark = 0

    def seen(self, run, display):
        """What a failure shows: the screen, the bytes the terminal sent since
        the run began and those the program wrote."""
        s = self.session
        try:
            with open(os.path.join(s.dir, "out.%d" % run), "rb") as f:
                out = f.read()
        except FileNotFoundError:
            out = b""
        ended = "the program runs"
        for name, what in (("status", "the program has ended: %s"), ("error", "the relay could not start it: %s")):
            try:
                with open(os.path.join(s.dir, "%s.%d" % (name, run))) as f:
                    ended = what % f.read()
            except FileNotFoundError:
                pass
        return "run %d: %s; the screen:\n%s\nthe terminal sent: %s\nthe program wrote %d bytes%s: %s" % (
            run, ended, "\n".join(display()), shown(s.input()[self.input_mark:]) or "nothing", len(out),
            ", the last 2000" if len(out) > 2000 else "", shown(out[-2000:]))

    def wait_screen(self, run, display, what, condition):
        """Waits until the screen meets condition; fails at once when the
        program has ended without it."""
        status = os.path.join(self.session.dir, "status.%d" % run)

        def met():
            if condition(display()):
                return True
            # The status comes after the last output: one more look at the screen.
            if os.path.exists(status) and not condition(display()):
                raise Failure("the program ended before %s" % what)
            return False
        try:
            return wait_until(what, met)
        except Failure as e:
            raise Failure("%s; %s" % (e, self.seen(run, display)))

    def screen_of(self, run):
        screen = Screen(self.session.cols, self.session.rows)
        stream = pyte.ByteStream(screen)
        path = os.path.join(self.session.dir, "out.%d" % run)
        offset = [0]

        def update():
            try:
                with open(path, "rb") as f:
                    f.seek(offset[0])
                    data = f.read()
            except FileNotFoundError:
                data = b""
            offset[0] += len(data)
            stream.feed(data)
            return screen.display
        return update

    def start(self, args, command="run", header=HEADER):
        s = self.session
        s.runs += 1
        s.read_size()
        self.input_mark = len(s.input())
        s.ctl("%s %d %s" % (command, s.runs, json.dumps([self.program] + args)))
        display = self.screen_of(s.runs)
        self.wait_screen(s.runs, display, "the program's header", lambda d: header in d[0])
        # Keys typed from here find the terminal in the modes the program asked
        # for before it drew.
        s.sync()
        return s.runs, display

    def start_bare(self, argv):
        """Starts argv as it is, waiting for nothing."""
        s = self.session
        s.runs += 1
        s.read_size()
        self.input_mark = len(s.input())
        s.ctl("run %d %s" % (s.runs, json.dumps(argv)))
        return s.runs

    def finish(self, run, status_wanted):
        """Waits for the end of the run; then its pseudo-terminal must have its
        modes back and the terminal must send its plain bytes again."""
        status_path = os.path.join(self.session.dir, "status.%d" % run)
        wait_until("the program to end", lambda: os.path.exists(status_path))
        with open(status_path) as f:
            status = json.load(f)
        if status["status"] != status_wanted:
            raise Failure("the program ended with %s, not %s" % (status["status"], status_wanted))
        if not status["modes_kept"]:
            raise Failure("the program left its terminal in other modes than it found")
        self.expect_plain_bytes("after the run")

    def expect_plain_bytes(self, when):
        # The terminal first deals with all the program wrote (its last words
        # take the requests back).
        self.session.sync()
        for (name, _, _), data in zip(self.probes, self.probe()):
            if data != self.plain_probes[name]:
                raise Failure("%s %s sends %s instead of %s: a mode request was not taken back"
                              % (when, name, shown(data), shown(self.plain_probes[name])))

    def run(self, args, key, count):
        """Runs the program, types key and returns the codes of the lines it
        drew for it; count is how many lines it must draw before X ends the
        loop (X typed while a sequence is open would join it)."""
        s = self.session
        run, display = self.start(args)
        s.keys([key])
        self.wait_screen(run, display, "%d key line%s for %s" % (count, "s" if count > 1 else "", key),
                         lambda d: all(KEY_LINE.match(r[5:]) for r in d[2:2 + count]))
        s.keys(["shift+x" if isinstance(s, XSession) else "X"])
        self.wait_screen(run, display, "the exit message after X", lambda d: EXIT_MESSAGE in d[s.rows - 2])
        codes = []
        for row in display()[2:]:
            m = KEY_LINE.match(row[5:])
            if not m:
                break
            codes.append(int(m.group(1)))
        if not codes or codes[-1] != ord("X"):
            raise Failure("no line for X; " + self.seen(run, display))
        s.keys(["q"])
        self.finish(run, "exit 0")
        return codes[:-1]

    def interrupt(self, args):
        """Ctrl-C ends the program with status 1, whatever the terminal sends."""
        run, _ = self.start(args)
        self.session.keys([key_of(self.session, ("ctrl-c", "ctrl+c", "C-c"))])
        self.finish(run, "exit 1")

    def suspend(self, args):
        """Ctrl-Z stops the program with the terminal cleared and back in its
        modes; fg redraws it and it reads keys again."""
        s = self.session
        run, display = self.start(args)
        s.keys([key_of(s, ("ctrl-z", "ctrl+z", "C-z"))])
        stopped = os.path.join(s.dir, "stopped.%d" % run)
        wait_until("the program to stop at Ctrl-Z", lambda: os.path.exists(stopped))
        self.wait_screen(run, display, "the clear at the stop", lambda d: HEADER not in d[0])
        self.expect_plain_bytes("while the program is stopped")
        s.ctl("fg %d" % run)
        self.wait_screen(run, display, "the redraw after fg", lambda d: HEADER in d[0])
        s.sync()
        s.keys(["a"])
        self.wait_screen(run, display, "a key line after fg", lambda d: KEY_LINE.match(d[2][5:]))
        s.keys(["shift+x" if isinstance(s, XSession) else "X"])
        self.wait_screen(run, display, "the exit message after X", lambda d: EXIT_MESSAGE in d[s.rows - 2])
        s.keys(["q"])
        self.finish(run, "exit 0")

    def probe(self):
        return self.session.typed(self.probes)

    def drawn(self, run, display, what=None, condition=None):
        """Waits until the screen the program drew meets condition (when there
        is one) and the terminal has dealt with all the program wrote: the
        output stays the same over a round trip to the terminal, which takes
        the rest of a refresh that the relay has only partly read."""
        if condition:
            self.wait_screen(run, display, what, condition)
        path = os.path.join(self.session.dir, "out.%d" % run)
        while True:
            size = os.path.getsize(path)
            self.session.sync()
            if os.path.getsize(path) == size:
                return size

    def shown_screen(self):
        """What xterm shows, as it writes it out itself."""
        pattern = os.path.join(self.session.work, "screen.*")
        self.session.keys(["ctrl+F12"])
        path = wait_until("xterm's screen dump", lambda: next(iter(glob.glob(pattern)), None))

        # The dump is whole once it has a line end for every row.
        def whole():
            with open(path, "rb") as f:
                data = f.read()
            return data if data.count(b"\n") >= self.session.rows else None
        data = wait_until("the whole dump", whole)
        os.remove(path)
        return data

    def resize(self, rows, cols):
        s = self.session
        s.ctl("write " + ("\x1b[8;%d;%dt" % (rows, cols)).encode().hex())
        s.sync()
        wait_until("the window to become %dx%d" % (cols, rows),
                   lambda: s.read_size() or (s.rows, s.cols) == (rows, cols))

    def screens(self, args, right):
        """The screens xterm shows at each step of one session, and the bytes
        the program wrote; right is the code of the Right key."""
        s = self.session
        start_rows, start_cols = s.rows, s.cols
        run, display = self.start(args)
        self.drawn(run, display)
        shots = []

        def line_of(code):
            return lambda d: any((m := KEY_LINE.match(r[5:])) and int(m.group(1)) == code for r in d)

        # Each step's last key comes once in the session: once its line is
        # drawn, so are those before it.
        def step(keys, code):
            s.keys(keys)
            self.drawn(run, display, "the line of %s" % keys[-1], line_of(code))
            shots.append(self.shown_screen())
        # More keys than rows, so that the lines start over at the top.
        step(["a", "b", "c", "F1", "F5", "Up", "Down", "Home", "End", "Delete", "ctrl+a", "ctrl+e",
              "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p"], ord("p"))
        # The keys after a resize come after its redraw: the program does the
        # signal's work before it reads on.
        self.resize(15, 60)
        step(["r", "F2", "s", "Left", "t", "u", "v", "w"], ord("w"))
        self.resize(start_rows, start_cols)
        step(["y", "F12", "z", "Right"], right)
        s.keys(["ctrl+z"])
        wait_until("the program to stop at Ctrl-Z", lambda: os.path.exists(os.path.join(s.dir, "stopped.%d" % run)))
        self.drawn(run, display, "the clear at the stop", lambda d: HEADER not in d[0])
        s.ctl("fg %d" % run)
        self.drawn(run, display, "the redraw after fg", lambda d: HEADER in d[0] and line_of(right)(d))
        shots.append(self.shown_screen())
        s.keys(["shift+x"])
        written = self.drawn(run, display, "the exit message after X", lambda d: any(EXIT_MESSAGE in r for r in d))
        shots.append(self.shown_screen())
        s.keys(["q"])
        self.finish(run, "exit 0")
        return shots, written


    def scrolled_screens(self, args):
        """The screens xterm shows after each step of keys to realterm_scroll,
        and the bytes it wrote. Its row 0 counts the keys it has taken: the
        step is drawn once that count shows (no move of rows touches row 0)
        and the terminal has dealt with all the program wrote."""
        s = self.session
        run, display = self.start(args, header="Scrolling: 0 keys")
        shots, taken = [], 0
        for keys in (["j"], ["j", "j", "j"], ["k"], ["u"], ["u", "u"], ["d"], ["j"] * 30, ["k"] * 5,
                     ["d", "j", "u", "k"]):
            s.keys(keys)
            taken += len(keys)
            wait_until("the program to take %d keys" % taken,
                       lambda: display()[0].startswith("Scrolling: %d keys" % taken))
            s.sync()
            shots.append(self.shown_screen())
        s.keys(["q"])
        self.finish(run, "exit 0")
        return shots, os.path.getsize(os.path.join(s.dir, "out.%d" % run))


SGR = re.compile(rb"\x1b\[([0-9;]*)m")


def cells(dump):
    """The rows of an xterm screen dump as (character, attributes) cells. A
    blank in the normal attributes at the end of a row looks as a cell never
    written does, and the dump tells them apart: such blanks are left out."""
    rows = []
    for line in dump.replace(b"\r", b"").split(b"\n"):
        row, attrs = [], b"0"
        line = line.removeprefix(b"\x1b#5")
        for i, part in enumerate(SGR.split(line)):
            if i % 2:
                attrs = part or b"0"
            else:
                row += [(ch, attrs) for ch in part.decode(errors="replace")]
        while row and row[-1] == (" ", b"0"):
            row.pop()
        rows.append(row)
    while rows and not rows[-1]:
        rows.pop()
    return rows


def lean_check(session, program, plain_probes, right):
    runner = Runner(session, program, plain_probes)
    default, default_bytes = runner.screens([], right)
    lean, lean_bytes = runner.screens(["--lean"], right)
    if not all(HEADER.encode() in shot for shot in default) or EXIT_MESSAGE.encode() not in default[-1]:
        print("FAIL: xterm does not show the inspector's screens:\n" + default[-1].decode(errors="replace"))
        return 1
    differ = [i for i, (d, l) in enumerate(zip(default, lean)) if cells(d) != cells(l)]
    print("xterm showed %d screens; tellwick wrote %d bytes without options, %d with --lean"
          % (len(default), default_bytes, lean_bytes))
    for i in differ:
        print("FAIL: screen %d differs with --lean; without options:\n%s\nwith --lean:\n%s"
              % (i + 1, default[i].decode(errors="replace"), lean[i].decode(errors="replace")))
    if lean_bytes >= default_bytes:
        print("FAIL: --lean did not write fewer bytes")
    return 1 if differ or lean_bytes >= default_bytes else 0


# (xdotool keysym, tmux key, CP437 code) of characters typed as one key.
CHARACTERS = [("eacute", "\u00e9", 130), ("udiaeresis", "\u00fc", 129), ("ntilde", "\u00f1", 164),
              ("ssharp", "\u00df", 225), ("EuroSign", "\u20ac", 0)]


def codepage_check(session, program, plain_probes):
    runner = Runner(session, program, plain_probes)
    wrong = []
    for keysym, literal, code in CHARACTERS:
        key = literal if isinstance(session, TmuxSession) else keysym
        got = runner.run(["--codepage", "CP437"], key, 1)
        if got != [code]:
            wrong.append("  %-10s shows %-12s expected [%d]" % (keysym, got, code))
    print("tellwick --codepage CP437: %d of %d characters show one line with their code"
          % (len(CHARACTERS) - len(wrong), len(CHARACTERS)))
    if wrong:
        print("FAIL: wrong lines\n" + "\n".join(wrong))
    return 1 if wrong else 0


def layouts_check(work, program):
    """Ctrl and Alt with the keys of a Russian and a German layout, and the
    events of a key and of Shift alone, in kitty."""
    failures = []
    # (layout, arguments, the relay's run command, keys typed, the lines'
    # texts from column 5 on, or the status the program ends with)
    runs = {
        "ru": [(["--modern"], "run-nointr", ["ctrl+Cyrillic_es"], ["   3 :         : [ctrl-c] (Ctrl-C)"]),
               (["--modern"], "run", ["alt+Cyrillic_shorti"], [" 272 : 256+ 16 : [alt-q] (Alt-Q)"]),
               # With signals on, Ctrl with the key of C is the interrupt.
               (["--modern"], "run", ["ctrl+Cyrillic_es"], "exit 1")],
        "de": [(["--modern"], "run", ["alt+odiaeresis"], [" 295 : 256+ 39 : [alt-semicolon] [alt-colon] (Alt-;)"]),
               (["--modern", "--events"], "run", ["a", "Shift_L"],
                ["  97 :         : [a] (a)", "  97 :         : [a] (a)  release",
                 "   0 :         : Left Shift", "   0 :         : Left Shift  release"])],
    }
    for layout in ("ru", "de"):
        session = XSession(os.path.join(work, layout), *X_TERMINALS["kitty"], layout=layout)
        try:
            probes = LAYOUTS[layout][4]
            runner = Runner(session, program, record(session, probes), probes)
            for args, command, keys, wanted in runs[layout]:
                label = "%s: tellwick %s, %s" % (layout, " ".join(args), " ".join(keys))
                run, display = runner.start(args, command)
                session.keys(keys)
                if isinstance(wanted, str):
                    runner.finish(run, wanted)
                    print("%s ends it (%s)" % (label, wanted))
                    continue

                def lines():
                    return [r[5:].rstrip() for r in display()[2:2 + len(wanted)]]
                wait_until("%d key lines" % len(wanted), lambda: all(KEY_LINE.match(r) for r in lines()))
                got = lines()
                # X and the key after the exit message as the program's input:
                # the layout has no X.
                session.ctl("input " + b"X".hex())
                wait_until("the exit message after X", lambda: EXIT_MESSAGE in display()[session.rows - 2])
                session.ctl("input " + b"q".hex())
                runner.finish(run, "exit 0")
                print("%s shows %s" % (label, got))
                if got != wanted:
                    failures.append("%s shows %s, expected %s" % (label, got, wanted))
        finally:
            session.close()
    for f in failures:
        print("FAIL: " + f)
    print("after every run the terminal sent its own bytes again and the pty had its modes back")
    return 1 if failures else 0


def scroll_check(session, program, plain_probes):
    runner = Runner(session, program, plain_probes)
    default, default_bytes = runner.scrolled_screens([])
    lean, lean_bytes = runner.scrolled_screens(["--lean"])
    differ = [i for i, (d, l) in enumerate(zip(default, lean)) if cells(d) != cells(l)]
    print("xterm showed %d screens of a program that scrolls; it wrote %d bytes without lean output, "
          "%d with" % (len(default), default_bytes, lean_bytes))
    for i in differ:
        print("FAIL: screen %d differs with lean output; without:\n%s\nwith:\n%s"
              % (i + 1, default[i].decode(errors="replace"), lean[i].decode(errors="replace")))
    # Moving the rows costs a few bytes where writing them costs a screen.
    if lean_bytes * 3 >= default_bytes:
        print("FAIL: lean output did not move the rows (not a third of the bytes)")
    return 1 if differ or lean_bytes * 3 >= default_bytes else 0


# What each terminal told tellwick --probe, recorded once from it (XTerm 379,
# rxvt-unicode 9.30, st 0.9, kitty 0.26.5, tmux 3.3a): the text of each
# line, with <v> where the terminal's version stands. rxvt-unicode and st
# do not name themselves; st answers neither attributes query but the
# primary one.
PROBE_FACTS = {
    "xterm": {"terminal": "XTerm <v> (its own answer); secondary attributes 41;<v>;0",
              "TERM": "xterm: entry found; keypad mode: numeric, cursor keys normal",
              "UTF-8": "decoded",
              "key reports": "kitty keyboard protocol: not told; modifyOtherKeys (value now 0)",
              "Alt": "no ESC prefix told (metaSendsEscape and altSendsEscape reset: Alt may set the eighth bit)",
              "--modern": "asks for: modifyOtherKeys; keypad transmit"},
    "urxvt": {"terminal": "not told (it does not give its name); secondary attributes 85;<v>;0",
              "TERM": "rxvt-unicode-256color: entry found; keypad mode: numeric, cursor keys normal",
              "UTF-8": "decoded",
              "key reports": "kitty keyboard protocol: not told; modifyOtherKeys: not told",
              "Alt": "not told (the terminal does not answer for metaSendsEscape)",
              "--modern": "asks for: kitty keyboard protocol and modifyOtherKeys (the terminal told neither); "
                          "keypad transmit"},
    "st": {"terminal": "not told (it does not give its name); secondary attributes: not told",
           "TERM": "st-256color: entry found; keypad mode: not told",
           "UTF-8": "decoded",
           "key reports": "kitty keyboard protocol: not told; modifyOtherKeys: not told",
           "Alt": "not told (the terminal does not answer for metaSendsEscape)",
           "--modern": "asks for: kitty keyboard protocol and modifyOtherKeys (the terminal told neither); "
                       "keypad transmit"},
    "kitty": {"terminal": "kitty <v> (its own answer); secondary attributes 1;4000;<v>",
              "TERM": "xterm-kitty: entry found; keypad mode: not told, cursor keys normal",
              "UTF-8": "decoded",
              "key reports": "kitty keyboard protocol (flags now 0); modifyOtherKeys: not told",
              "Alt": "not told (the terminal does not answer for metaSendsEscape)",
              "--modern": "asks for: kitty keyboard protocol; keypad transmit"},
    "tmux": {"terminal": "tmux <v> (its own answer); a multiplexer answered, not the terminal outside it; "
                         "secondary attributes 84;0;0",
             "TERM": "screen: entry found; keypad mode: not told",
             "UTF-8": "decoded",
             "key reports": "kitty keyboard protocol: not told; modifyOtherKeys: not told",
             "Alt": "not told (the terminal does not answer for metaSendsEscape)",
             "--modern": "asks for: kitty keyboard protocol and modifyOtherKeys (the terminal told neither); "
                         "keypad transmit"},
}


def fact_pattern(text):
    return re.escape(text).replace(re.escape("<v>"), r"[0-9][0-9a-z.]*")

# Typed while the probe waits for its answers and again once the inspector
# has drawn: both times the same lines, none lost. Shift-F3 has the form of
# a cursor position answer with row 1.
PROBE_KEYS = [("a", "a", "a"), ("f1", "F1", "F1"), ("shift-f3", "shift+F3", "S-F3"), ("up", "Up", "Up"),
              ("ctrl-up", "ctrl+Up", "C-Up"), ("alt-a", "alt+a", "M-a"), ("b", "b", "b")]
PROBE_FIRST_QUERY = b"\x1b[>0q"


def own_answers(session):
    """What the terminal answers, asked by the relay itself, to the queries
    whose answers the report shows as numbers or names."""
    mark = len(session.input())
    session.ctl("write " + (b"\x1b[>0q\x1b[?u\x1b[?4m\x1b[>c" + PRIMARY_QUERY).hex())

    def answered():
        data = session.input()[mark:]
        return data if re.search(rb"\x1b\[\?[0-9;]*c", data) else None
    answers = wait_until("the terminal's answer to the primary attributes", answered)
    version = re.search(rb"\x1bP>\|(.*?)\x1b\\", answers)
    kitty = re.search(rb"\x1b\[\?(\d+)u", answers)
    other_keys = re.search(rb"\x1b\[>4;(\d+)m", answers)
    secondary = re.search(rb"\x1b\[>([0-9;]*)c", answers)
    return {"terminal": version and re.sub(r"\((.*)\)$", r" \1", version.group(1).decode()) + " (its own answer)",
            "secondary": secondary and "secondary attributes " + secondary.group(1).decode(),
            "kitty": kitty and "kitty keyboard protocol (flags now %s)" % kitty.group(1).decode(),
            "other keys": other_keys and "modifyOtherKeys (value now %s)" % other_keys.group(1).decode()}


def report_check(runner, terminal):
    report = probe_report(runner)
    print("tellwick --probe reports:")
    for label, text in report.items():
        print("  %-13s %s" % (label, text))
    own = own_answers(runner.session)
    print("its own answers to the relay: %s" % own)
    lines = {"terminal": report.get("terminal", ""), "secondary": report.get("terminal", ""),
             "kitty": report.get("key reports", ""), "other keys": report.get("key reports", "")}
    wrong = ["the report says %r where the terminal answers %r" % (lines[k], told)
             for k, told in own.items() if told and told not in lines[k]]
    return wrong + ["the report's %s line says %r, where %s answers %r" % (label, report.get(label), terminal, text)
            for label, text in PROBE_FACTS[terminal].items()
            if not re.fullmatch(fact_pattern(text), report.get(label, ""))]


def out_of(session, run):
    try:
        with open(os.path.join(session.dir, "out.%d" % run), "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


def keys_during_probe(runner):
    """Keys typed as soon as tellwick --modern has sent its queries show as
    those typed after it has drawn."""
    s = runner.session
    run = runner.start_bare([runner.program, "--modern"])
    display = runner.screen_of(run)
    wait_until("the probe's queries", lambda: PROBE_FIRST_QUERY in out_of(s, run))
    keys = [key_of(s, k) for k in PROBE_KEYS]
    s.keys(keys)
    runner.wait_screen(run, display, "the program's header", lambda d: HEADER in d[0])
    s.sync()
    s.keys(keys + ["shift+x" if isinstance(s, XSession) else "X"])
    runner.wait_screen(run, display, "the exit message after X", lambda d: EXIT_MESSAGE in d[s.rows - 2])
    lines = []
    for row in display()[2:]:
        if not KEY_LINE.match(row[5:]):
            break
        lines.append(row[5:].rstrip())
    s.keys(["q"])
    runner.finish(run, "exit 0")
    n = len(keys)
    during, after = lines[:n], lines[n:-1]
    if len(lines) != 2 * n + 1 or during != after or any(int(KEY_LINE.match(l).group(1)) <= 0 for l in after):
        return ["keys typed during the probe show\n    %s\n  typed after it\n    %s"
                % ("\n    ".join(during), "\n    ".join(after))]
    print("%d keys typed during the probe of tellwick --modern show as they do after it: %s"
          % (n, ", ".join(k[0] for k in PROBE_KEYS)))
    return []


def screenshot(session):
    """The terminal's window as xwd takes it, and how many cells' worth of
    its pixels are not in its most common colour (the background)."""
    window = subprocess.run(["xdotool", "search", "--onlyvisible", "--maxdepth", "1", "--name", ""], env=session.env,
                            capture_output=True, text=True, check=True, timeout=left()).stdout.split()[0]
    shot = subprocess.run(["xwd", "-id", window, "-silent"], env=session.env, capture_output=True, check=True,
                          timeout=left()).stdout
    header = struct.unpack(">25I", shot[:100])
    header_size, bits, colours = header[0], header[11], header[19]
    if bits != 32:
        raise Failure("xwd gave %d bits a pixel, not 32" % bits)
    pixels = collections.Counter(memoryview(shot[header_size + 12 * colours:]).cast("I"))
    cell = header[4] * header[5] / (session.rows * session.cols)
    return shot, (sum(pixels.values()) - pixels.most_common(1)[0][1]) / cell


def probe_marks(runner):
    """A line printed after tellwick --probe looks as one printed without it:
    no attribute left on, the cursor where it was. A bare query of
    modifyOtherKeys, which st takes for an underline, shows that the
    comparison sees such marks. st draws a while after it has read: each
    screenshot waits for the cleared window (a cursor of at most one
    cell's worth of pixels), then for the line (several cells' worth)."""
    s = runner.session
    line = "The same line, drawn after the probe and without it"

    def shown_after(before):
        s.sync(b"\x1b[0m\x1b[H\x1b[2J\x1b[4;1H")
        wait_until("st to draw the cleared window", lambda: screenshot(s)[1] <= 1)
        run = runner.start_bare(["/bin/sh", "-c", before + 'printf "%s" "$0"', line, runner.program,
                                 os.path.join(s.work, "marks.txt")])
        runner.finish(run, "exit 0")

        def drawn():
            shot, filled = screenshot(s)
            return shot if filled > len(line) / 20 else None
        return wait_until("st to draw the line", drawn)
    plain = shown_after("")
    probed = shown_after('"$1" --probe > "$2" && ')
    control = shown_after(r"printf '\033[?4m' && ")
    s.sync(b"\x1b[0m")
    wrong = []
    if probed != plain:
        wrong.append("the line after the probe looks other than the line without it")
    if control == plain:
        wrong.append("a line after a bare modifyOtherKeys query looks the same: the screenshots show no marks")
    if not wrong:
        print("a line printed after tellwick --probe looks as without it (xwd); after a bare query it does not")
    return wrong


SLOW_DELAY_MS = 100
SLOW_WAIT_MS = 5000


def slow_probe(runner, build):
    """Over a link that holds each byte 100 ms in either direction, the probe
    ends on the primary attributes' answer, long before its 5 s deadline."""
    s = runner.session
    path = os.path.join(s.work, "slow.txt")
    prober = os.path.join(build, "tests", "realterm", "realterm_probe")
    run = runner.start_bare([PYTHON, os.path.join(HERE, "relay.py"), "--delay", str(SLOW_DELAY_MS),
                             prober, str(SLOW_WAIT_MS), path])
    runner.finish(run, "exit 0")
    with open(path) as f:
        got = dict(l.rstrip("\n").partition(" ")[::2] for l in f)
    took = int(got["ms"])
    print("over a link slow by %d ms each way the probe ended after %d ms (deadline %d ms), outcome %s"
          % (SLOW_DELAY_MS, took, SLOW_WAIT_MS, got["outcome"]))
    # Less than a round trip would mean that the link was not slow.
    if got["outcome"] != "0" or not 2 * SLOW_DELAY_MS <= took < SLOW_WAIT_MS or not got["primary"]:
        return ["over the slow link the probe did not end on the primary attributes' answer: %s" % got]
    return []


def probe_check(session, program, build, terminal, plain_probes):
    runner = Runner(session, program, plain_probes)
    wrong = report_check(runner, terminal)
    on, off = requests_for(session, program, plain_probes)
    print("tellwick --modern asks for %s after its probe and takes it back with %s" % (shown(on), shown(off)))
    wrong += keys_during_probe(runner)
    if terminal == "st":
        wrong += probe_marks(runner)
    wrong += slow_probe(runner, build)
    for w in wrong:
        print("FAIL: " + w)
    print("after every run the terminal sent its own bytes again and the pty had its modes back")
    return 1 if wrong else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--terminal", required=True, choices=sorted(X_TERMINALS) + ["tmux"])
    parser.add_argument("--check", required=True, choices=["plain", "modern", "codepage", "layouts", "lean", "scroll", "probe"])
    parser.add_argument("--sample", type=int, default=1, help="check every Nth distinct combination")
    parser.add_argument("--deadline", type=float, default=600, help="seconds the whole test may take")
    a = parser.parse_args()
    DEADLINE[0] = START + a.deadline
    build = os.path.abspath(a.build_dir)
    program = os.path.join(build, "tellwick")
    decoder = os.path.join(build, "tests", "realterm", "realterm_decode")

    if a.check == "modern":
        help_text = subprocess.run([program, "--help"], stdin=subprocess.DEVNULL, capture_output=True,
                                   text=True, timeout=left()).stdout
        if "--modern" not in help_text:
            print("FAIL: tellwick does not offer --modern (its --help does not name it)")
            return 1

    if a.check in ("lean", "scroll") and a.terminal != "xterm":
        print("FAIL: the %s check needs xterm, which writes out what it shows" % a.check)
        return 1
    if a.check == "layouts" and a.terminal != "kitty":
        print("FAIL: the layouts check needs kitty, which reports the keys of other layouts")
        return 1

    for tool in tools(a.terminal) + (["setxkbmap", "xkbcomp"] if a.check == "layouts" else []):
        if not shutil.which(tool):
            print("FAIL: %s is not installed (scripts/deps installs it)" % tool)
            return 1

    combos = combinations()
    names = [c[0] for c in combos]
    codes = dict(zip(names, map(int, subprocess.run([decoder, "code", *names], capture_output=True, text=True,
                                                     check=True).stdout.split())))
    unnamed = [n for n in names if codes[n] <= 0]
    if unnamed:
        print("FAIL: no key code for %s" % " ".join(unnamed))
        return 1

    work = tempfile.mkdtemp(prefix="tellwick-realterm-")
    session = None
    try:
        if a.check == "layouts":
            for layout in LAYOUTS:
                os.mkdir(os.path.join(work, layout))
            return layouts_check(work, program)
        if a.check == "lean":
            session = open_session(a.terminal, work, dumping=True)
            return lean_check(session, program, record(session, PROBES), codes["right"])
        if a.check == "codepage":
            session = open_session(a.terminal, work)
            return codepage_check(session, program, record(session, PROBES))
        if a.check == "probe":
            session = open_session(a.terminal, work)
            return probe_check(session, program, build, a.terminal, record(session, PROBES))
        if a.check == "scroll":
            session = open_session(a.terminal, work, dumping=True)
            scroller = os.path.join(build, "tests", "realterm", "realterm_scroll")
            return scroll_check(session, scroller, record(session, PROBES))
        session = open_session(a.terminal, work)
        plain = record(session, combos + TWINS + PROBES[:1])
        requests = requests_for(session, program, {p[0]: plain[p[0]] for p in PROBES})
        asked = record(session, combos + TWINS, requests)
        plain_distinct = distinct(combos, plain)
        asked_distinct = distinct(combos, asked)
        with open(os.path.join(build, "realterm-%s.json" % a.terminal), "w") as f:
            json.dump({"term": session.term, "plain": {k: v.hex() for k, v in plain.items()},
                       "requests": {k: v.hex() for k, v in asked.items()}}, f, indent=1)
        print("%s (TERM=%s): %d combinations, %d distinct without requests, %d with"
              % (a.terminal, session.term, len(combos), len(plain_distinct), len(asked_distinct)))
        for label, recorded in (("without requests", plain), ("with requests", asked)):
            dropped = [c[0] for c in combos if undefined_key(recorded[c[0]])]
            if dropped:
                print("not passed on %s (a key number no protocol defines): %s"
                      % (label, " ".join("%s %s" % (n, shown(recorded[n])) for n in dropped)))
        plain_probes = {p[0]: plain[p[0]] for p in PROBES}

        if a.check == "plain":
            todo = plain_distinct[::a.sample]
            env = dict(os.environ, TERM=session.term)
            out = subprocess.run([decoder, "decode"], input="".join(plain[c[0]].hex() + "\n" for c in todo),
                                 capture_output=True, text=True, check=True, env=env, timeout=left()).stdout
            expected = {c[0]: [int(x) for x in line.split()] for c, line in zip(todo, out.splitlines())}
            args = []
            recorded = plain
        else:
            todo = asked_distinct[::a.sample]
            expected = {c[0]: [codes[c[0]]] for c in todo}
            args = ["--modern"]
            recorded = asked

        runner = Runner(session, program, plain_probes)
        wrong = []
        for combo in todo:
            got = runner.run(args, key_of(session, combo), len(expected[combo[0]]))
            if got != expected[combo[0]]:
                wrong.append("  %-18s sends %-22s shows %-18s expected %s"
                             % (combo[0], shown(recorded[combo[0]]), got, expected[combo[0]]))
        print("tellwick %s: %d of %d distinct combinations show their code"
              % (" ".join(args) or "without options", len(todo) - len(wrong), len(todo)))
        if not args:
            print("  of them %d show the code of their configuration name"
                  % sum(expected[c[0]] == [codes[c[0]]] for c in todo))
        if wrong:
            print("FAIL: wrong codes%s\n" % ("; the bytes are those the terminal sends with the requests" if args else "")
                  + "\n".join(wrong))
        runner.interrupt(args)
        runner.suspend(args)
        print("Ctrl-C ends it with status 1; Ctrl-Z stops it, fg brings it back; the terminal sends its own bytes "
              "after each run")
        return 1 if wrong else 0
    except (Failure, subprocess.SubprocessError) as e:
        print("FAIL: %s: %s" % (a.terminal, e))
        return 1
    finally:
        if session:
            session.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
