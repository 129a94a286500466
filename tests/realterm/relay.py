"""Runs inside a terminal emulator and stands between it and the programs
under test.

It keeps the terminal's own line raw (so the bytes the terminal sends arrive
untouched), appends every input byte to DIR/input, and takes commands from
the FIFO DIR/ctl, one per line:

  run N ARGV-JSON   start the program on a fresh pseudo-terminal of the
                    window's size, as a shell starts a job; input goes to
                    it, its output to the terminal and to DIR/out.N; when
                    it ends, DIR/status.N gets its status and whether the
                    pty's modes came back
  run-nointr N ARGV-JSON
                    the same with the pty's interrupt character disabled,
                    so that a key that stands for it reaches the program
  input HEX         hand these bytes to the running program as if typed
  fg N              continue the stopped job N in the foreground (while it
                    is stopped, DIR/stopped.N exists and input is only
                    logged)
  write HEX         write these bytes to the terminal (mode requests)
  sync N            ask the terminal for a status report (CSI 5 n) and keep
                    the answer from the program; DIR/synced.N appears once
                    the terminal has answered, that is, once it has dealt
                    with all that the program wrote before. Not the device
                    attributes: the program's own probe asks for those, and
                    its answer must reach it. A terminal that does not give
                    status reports (st) is asked for the cursor position,
                    which the probe's answers do not need to arrive
  quit              put the terminal's modes back and end

DIR/ready holds TERM and the window size once it listens, and the new size
after every resize (kitty settles its window after it has started). It ends by
itself when the process PID (the test) is gone, so that a killed test leaves
no tmux server behind.

  relay.py DIR PID

With --delay it is instead a slow link, run as the program of a job: it
starts ARGV on a pseudo-terminal of its own and passes every byte on in
both directions MS milliseconds after it came, and ends with ARGV's status.

  relay.py --delay MS ARGV...
"""
import fcntl
import json
import os
import pty
import re
import select
import signal
import struct
import sys
import termios
import time
import tty


STATUS_REPORT = re.compile(rb"\x1b\[0n")
CURSOR_REPORT = re.compile(rb"\x1b\[[0-9]+;[0-9]+R")
DEVICE_ATTRIBUTES = re.compile(rb"\x1b\[\?[0-9;]*c")


def sync_query(fd):
    """The query a sync sends and the answer it waits for: the status report
    where the terminal gives one before its device attributes."""
    write_all(1, b"\x1b[5n\x1b[c")
    answers, end = b"", time.monotonic() + 30
    while not DEVICE_ATTRIBUTES.search(answers) and time.monotonic() < end:
        if select.select([fd], [], [], 1)[0]:
            answers += os.read(fd, 4096)
    if STATUS_REPORT.search(answers):
        return b"\x1b[5n", STATUS_REPORT
    return b"\x1b[6n", CURSOR_REPORT


def window_size(fd):
    rows, cols, _, _ = struct.unpack("HHHH", fcntl.ioctl(fd, termios.TIOCGWINSZ, b"\0" * 8))
    return rows, cols


def write_all(fd, data):
    while data:
        data = data[os.write(fd, data):]


def write_file(path, text):
    # Written beside and renamed, so a reader never sees half of it.
    with open(path + ".tmp", "w") as f:
        f.write(text)
    os.rename(path + ".tmp", path)


class Child:
    def __init__(self, number, argv, size, directory, intr=True):
        self.number = number
        self.master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", size[0], size[1], 0, 0))
        if not intr:
            modes = termios.tcgetattr(slave)
            modes[6][termios.VINTR] = b"\0"  # _POSIX_VDISABLE
            termios.tcsetattr(slave, termios.TCSANOW, modes)
        self.modes = termios.tcgetattr(slave)
        self.stopped = os.path.join(directory, "stopped.%d" % number)
        self.resume = os.path.join(directory, "resume.%d" % number)
        self.pid = os.fork()
        if self.pid == 0:
            os.close(self.master)
            try:
                self.lead(argv, slave)
            except BaseException as e:
                # The test shows why the program never ran.
                write_file(os.path.join(directory, "error.%d" % number), "%s: %r" % (type(e).__name__, e))
            finally:
                os._exit(127)
        # Kept open so the modes can be read after the program has ended.
        self.slave = slave
        self.log = open(os.path.join(directory, "out.%d" % number), "ab", buffering=0)
        self.directory = directory

    def lead(self, argv, slave):
        """The session leader of the pty, standing in for a shell: the program
        runs in a process group of its own in the foreground, so a stop
        really stops it; the leader ends with the program's status."""
        for sig in (signal.SIGCHLD, signal.SIGWINCH):
            signal.signal(sig, signal.SIG_DFL)
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        signal.signal(signal.SIGTTOU, signal.SIG_IGN)
        job = os.fork()
        if job == 0:
            os.setpgid(0, 0)
            os.tcsetpgrp(slave, os.getpid())
            signal.signal(signal.SIGTTOU, signal.SIG_DFL)
            for fd in (0, 1, 2):
                os.dup2(slave, fd)
            os.close(slave)
            os.execvp(argv[0], argv)
        # Both sides set the job's group, as a shell does; once the job has
        # started the program, the group is set and the call refused.
        try:
            os.setpgid(job, job)
        except PermissionError:
            pass
        os.tcsetpgrp(slave, job)
        while True:
            _, status = os.waitpid(job, os.WUNTRACED)
            if not os.WIFSTOPPED(status):
                break
            os.tcsetpgrp(slave, os.getpgrp())
            write_file(self.stopped, "")
            while not os.path.exists(self.resume):
                time.sleep(0.01)
            os.remove(self.resume)
            os.remove(self.stopped)
            os.tcsetpgrp(slave, job)
            os.killpg(job, signal.SIGCONT)
        if os.WIFSIGNALED(status):
            signal.signal(os.WTERMSIG(status), signal.SIG_DFL)
            os.kill(os.getpid(), os.WTERMSIG(status))
        os._exit(os.WEXITSTATUS(status))

    def finish(self, status):
        """Records the status; returns what the program wrote last, which the
        terminal still has to get (it takes the mode requests back)."""
        # The slave is still open here, so an empty master would block.
        os.set_blocking(self.master, False)
        last = b""
        while True:
            try:
                data = os.read(self.master, 65536)
            except OSError:
                break
            if not data:
                break
            self.log.write(data)
            last += data
        kept = termios.tcgetattr(self.slave) == self.modes
        for fd in (self.master, self.slave):
            os.close(fd)
        self.log.close()
        if os.WIFEXITED(status):
            ended = "exit %d" % os.WEXITSTATUS(status)
        else:
            ended = "signal %d" % os.WTERMSIG(status)
        write_file(os.path.join(self.directory, "status.%d" % self.number),
                   json.dumps({"status": ended, "modes_kept": kept}))
        return last


def main():
    directory, test = sys.argv[1], int(sys.argv[2])
    term_fd = sys.stdin.fileno()
    saved = termios.tcgetattr(term_fd)
    tty.setraw(term_fd)
    ctl_path = os.path.join(directory, "ctl")
    # Opened for both directions so that writers coming and going never
    # bring an end of file.
    ctl = os.open(ctl_path, os.O_RDWR | os.O_NONBLOCK)
    inputs = open(os.path.join(directory, "input"), "ab", buffering=0)
    ended_r, ended_w = os.pipe()
    signal.signal(signal.SIGCHLD, lambda *_: os.write(ended_w, b"c"))
    signal.signal(signal.SIGWINCH, lambda *_: os.write(ended_w, b"w"))
    def announce():
        rows, cols = window_size(term_fd)
        write_file(os.path.join(directory, "ready"),
                   json.dumps({"term": os.environ.get("TERM", ""), "rows": rows, "cols": cols}))
        return rows, cols
    sync_bytes, sync_answer = sync_query(term_fd)
    rows, cols = announce()
    # What goes to the terminal waits here until it takes it: a terminal slow
    # to draw (a loaded machine) must not hold up the program's log, the
    # commands or the input.
    os.set_blocking(1, False)
    to_term = b""
    child = None
    pending = b""
    # While a sync waits for its answer, input is held here.
    sync, held = None, b""
    try:
        while True:
            fds = [term_fd, ctl, ended_r] + ([child.master] if child else [])
            ready, writable, _ = select.select(fds, [1] if to_term else [], [], 1)
            if writable:
                try:
                    to_term = to_term[os.write(1, to_term):]
                except BlockingIOError:
                    pass
            if not ready and not writable:
                try:
                    os.kill(test, 0)
                except ProcessLookupError:
                    return
                continue
            if term_fd in ready:
                try:
                    data = os.read(term_fd, 65536)
                except BlockingIOError:
                    # The terminal's line is one open file with descriptor 1,
                    # so it reads without blocking too.
                    data = b""
                inputs.write(data)
                if sync:
                    held += data
                    answer = sync_answer.search(held)
                    if not answer:
                        continue
                    data = held[:answer.start()] + held[answer.end():]
                    write_file(os.path.join(directory, "synced." + sync), "")
                    sync, held = None, b""
                if child and not os.path.exists(child.stopped):
                    write_all(child.master, data)
            if child and child.master in ready:
                try:
                    data = os.read(child.master, 65536)
                except OSError:
                    data = b""
                if data:
                    child.log.write(data)
                    to_term += data
            if ended_r in ready:
                for event in os.read(ended_r, 64):
                    if event == ord("w"):
                        # The program has its new size (and its signal)
                        # before the test learns of it and types on.
                        rows, cols = window_size(term_fd)
                        if child:
                            fcntl.ioctl(child.master, termios.TIOCSWINSZ,
                                        struct.pack("HHHH", rows, cols, 0, 0))
                        announce()
                if child:
                    pid, status = os.waitpid(child.pid, os.WNOHANG)
                    if pid:
                        to_term += child.finish(status)
                        child = None
            if ctl in ready:
                pending += os.read(ctl, 65536)
                while b"\n" in pending:
                    line, pending = pending.split(b"\n", 1)
                    word, _, rest = line.decode().partition(" ")
                    if word == "quit":
                        return
                    if word == "fg":
                        write_file(os.path.join(directory, "resume." + rest), "")
                    elif word == "sync":
                        sync = rest
                        to_term += sync_bytes
                    elif word == "write":
                        to_term += bytes.fromhex(rest)
                    elif word == "input" and child:
                        write_all(child.master, bytes.fromhex(rest))
                    elif word in ("run", "run-nointr") and child is None:
                        number, _, argv = rest.partition(" ")
                        child = Child(int(number), json.loads(argv), (rows, cols), directory,
                                      intr=word == "run")
    finally:
        if child:
            os.kill(child.pid, signal.SIGKILL)
        os.set_blocking(1, True)
        write_all(1, to_term)
        termios.tcsetattr(term_fd, termios.TCSADRAIN, saved)


def slow_link(delay, argv):
    """Stands between its own terminal and argv, holding each byte delay
    seconds in either direction."""
    outer = sys.stdin.fileno()
    saved = termios.tcgetattr(outer)
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", *window_size(outer), 0, 0))
    pid = os.fork()
    if pid == 0:
        os.close(master)
        os.setsid()
        fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        for fd in (0, 1, 2):
            os.dup2(slave, fd)
        try:
            os.execvp(argv[0], argv)
        finally:
            os._exit(127)
    os.close(slave)
    tty.setraw(outer)
    # (time due, bytes) for each direction, in the order they came.
    to_program, to_term = [], []
    alive = True
    try:
        while True:
            now = time.monotonic()
            for queue, fd in ((to_program, master), (to_term, 1)):
                while queue and queue[0][0] <= now:
                    try:
                        write_all(fd, queue.pop(0)[1])
                    except OSError:
                        pass
            if not alive and not to_term:
                break
            due = [q[0][0] for q in (to_program, to_term) if q]
            wait = max(0.0, min(due) - now) if due else None
            ready, _, _ = select.select([outer] + ([master] if alive else []), [], [], wait)
            now = time.monotonic()
            if outer in ready:
                data = os.read(outer, 65536)
                if data:
                    to_program.append((now + delay, data))
            if master in ready:
                try:
                    data = os.read(master, 65536)
                except OSError:
                    data = b""
                if data:
                    to_term.append((now + delay, data))
                else:
                    alive = False
    finally:
        termios.tcsetattr(outer, termios.TCSADRAIN, saved)
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status) if os.WIFEXITED(status) else 128 + os.WTERMSIG(status)


if __name__ == "__main__":
    if sys.argv[1] == "--delay":
        sys.exit(slow_link(int(sys.argv[2]) / 1000, sys.argv[3:]))
    main()
