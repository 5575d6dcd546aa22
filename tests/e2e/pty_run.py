#!/usr/bin/env python3
"""Runs a program on a pseudo-terminal and keeps every byte it writes, for the
end-to-end cases that look at the raw output stream (what ncursesw and the
front end send, not what a terminal makes of it).

    pty_run.py [--cols N] [--rows N] [--kitty | --mute] [--late MS] [--cursor ROW;COL] [--job-control] [--out FILE] [--step STEP]... -- PROGRAM ARGS...

The harness plays a terminal: it answers the device-attributes query, and
with --kitty also the keyboard-flags query (as a terminal with the kitty
keyboard protocol does), and with --cursor the cursor-position query, as
from a cursor at ROW;COL; with --mute it answers nothing, as a terminal
that never replies; with --late its answers go out MS milliseconds after
the query, as from a busy terminal. With --job-control it also plays the shell: the
program runs as a job in its own process group in the foreground, and a
stop hands the terminal back to the harness until "fg". Steps, in order,
with Python string escapes:

    wait:TEXT       until the output since the previous wait holds TEXT
    key:BYTES       write BYTES as typed keys
    quiet           until the output has been silent for 150 ms
    signal:NAME     send SIGNAME to the program
    resize:CxR      a new window size (the kernel sends SIGWINCH)
    mark:NAME       note the output's length so far as NAME
    file:PATH       until PATH exists
    create:PATH     create the empty file PATH
    open:NAME       until the program has a file whose path ends in NAME open
    stopped:NAME    (job control) until the program has stopped; notes the
                    output's length as mark NAME and prints "NAME=same" or
                    "NAME=changed" for the terminal modes then
    fg              (job control) continue the stopped job in the foreground

At the end it waits for the program to end and prints, one per line:
"exit=N" (128 + the signal when it died of one), "modes=same" or
"modes=changed" (the terminal modes after the end against before the
start), "held=N" (the answers not yet sent when the program ended) and
"mark:NAME=OFFSET" for each mark.

    pty_run.py after FILE FIRST SECOND

exits 0 when SECOND occurs in FILE after the last FIRST (escapes allowed).

    pty_run.py holds FILE FROM TO TEXT...
    pty_run.py lacks FILE FROM TO TEXT...

exit 0 when the bytes FROM to TO of FILE hold every TEXT (hold none of them).
"""
import argparse
import fcntl
import os
import pty
import select
import signal
import struct
import sys
import termios
import time


def unescape(text):
    return text.encode("latin-1", "backslashreplace").decode("unicode_escape").encode("latin-1")


def check_after(path, first, second):
    data = open(path, "rb").read()
    first, second = unescape(first), unescape(second)
    start = data.rfind(first)
    if start < 0:
        print("no %r in the output" % first, file=sys.stderr)
        return 1
    if data.find(second, start + len(first)) < 0:
        print("no %r after the last %r; the output ends %r" % (second, first, data[-200:]), file=sys.stderr)
        return 1
    return 0


def check_span(path, start, end, texts, want):
    data = open(path, "rb").read()[int(start):int(end)]
    for text in texts:
        if (unescape(text) in data) != want:
            print("%r %s bytes %s to %s: %r" % (text, "not in" if want else "in", start, end, data[-300:]),
                  file=sys.stderr)
            return 1
    return 0


def job_shell(command, report, orders):
    """The session leader under --job-control: runs the command as a job in
    the foreground and, like a shell, takes the terminal back while it is
    stopped. Reports "pid N", "stopped" and ends with the job's status."""
    pid = os.fork()
    if pid == 0:
        os.setpgid(0, 0)
        signal.signal(signal.SIGTTOU, signal.SIG_IGN)
        os.tcsetpgrp(0, os.getpid())
        signal.signal(signal.SIGTTOU, signal.SIG_DFL)
        os.execvp(command[0], command)
    try:
        os.setpgid(pid, pid)
    except OSError:
        pass
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    os.write(report, b"pid %d\n" % pid)
    while True:
        _, status = os.waitpid(pid, os.WUNTRACED)
        if os.WIFSTOPPED(status):
            os.tcsetpgrp(0, os.getpgrp())
            os.write(report, b"stopped\n")
            os.read(orders, 1)
            os.tcsetpgrp(0, pid)
            os.killpg(pid, signal.SIGCONT)
            continue
        code = 128 + os.WTERMSIG(status) if os.WIFSIGNALED(status) else os.WEXITSTATUS(status)
        os._exit(code)


class Terminal:
    def __init__(self, args):
        self.kitty = args.kitty
        self.mute = args.mute
        self.late = args.late / 1000.0
        self.cursor = args.cursor
        self.held = []         # (when, answer) not sent yet
        self.output = bytearray()
        self.answered = 0      # how far the queries have been looked for
        self.reports = b""
        report_r, report_w = os.pipe()
        orders_r, orders_w = os.pipe()
        ready_r, ready_w = os.pipe()
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            # The modes to compare with are read before the program can change them.
            os.close(ready_w)
            os.read(ready_r, 1)
            os.close(ready_r)
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", args.rows, args.cols, 0, 0))
            os.environ["TERM"] = args.term
            signal.signal(signal.SIGPIPE, signal.SIG_DFL)   # Python ignores it; a shell would not
            if args.job_control:
                job_shell(args.command, report_w, orders_r)
            os.execvp(args.command[0], args.command)
        os.close(report_w)
        os.close(orders_r)
        self.report, self.orders = report_r, orders_w
        self.modes_before = termios.tcgetattr(self.fd)
        os.close(ready_r)
        os.write(ready_w, b"g")
        os.close(ready_w)
        self.status = None
        self.job = self.pid
        if args.job_control:
            self.job = int(self.next_report().split()[1])

    def next_report(self, limit=10.0):
        end = time.monotonic() + limit
        while b"\n" not in self.reports:
            if time.monotonic() > end:
                sys.stderr.write("timed out waiting for the job; output ends %r\n" % bytes(self.output[-300:]))
                sys.exit(2)
            r, _, _ = select.select([self.report], [], [], 0.05)
            if r:
                self.reports += os.read(self.report, 100)
            self.pump(0)
        line, _, self.reports = self.reports.partition(b"\n")
        return line.decode()

    def wait_until(self, what, test, limit=10.0):
        end = time.monotonic() + limit
        while not test():
            if time.monotonic() > end:
                sys.stderr.write("timed out waiting for %s\n" % what)
                sys.exit(2)
            self.pump(0.02)

    def has_open(self, name):
        fds = "/proc/%d/fd" % self.job
        try:
            return any(os.readlink(os.path.join(fds, fd)).endswith(name) for fd in os.listdir(fds))
        except OSError:
            return False

    def pump(self, timeout):
        """Reads what is there within `timeout` seconds; False at the end."""
        self.send_due()
        if self.held:
            timeout = max(0, min(timeout, self.held[0][0] - time.monotonic()))
        r, _, _ = select.select([self.fd], [], [], timeout)
        self.send_due()
        if not r:
            return True
        try:
            data = os.read(self.fd, 65536)
        except OSError:
            data = b""
        if not data:
            return False
        self.output += data
        self.answer()
        return True

    def answer(self):
        # Queries are short; look a few bytes back so a split one is seen,
        # and answer each query once, in the order asked.
        start = max(0, self.answered - 8)
        chunk = bytes(self.output[start:])
        when = time.monotonic() + self.late
        found = []
        questions = ((b"\x1b[6n", b"\x1b[%sR" % (self.cursor or "").encode()),
                     (b"\x1b[?u", b"\x1b[?0u"), (b"\x1b[c", b"\x1b[?62;22c"))
        for query, reply in questions:
            if self.mute or (query == b"\x1b[?u" and not self.kitty) or (query == b"\x1b[6n" and not self.cursor):
                continue
            at = chunk.find(query)
            while at >= 0:
                if start + at + len(query) > self.answered:
                    found.append((at, reply))
                at = chunk.find(query, at + 1)
        self.held += [(when, reply) for _, reply in sorted(found)]
        self.answered = len(self.output)
        self.send_due()

    def send_due(self):
        while self.held and self.held[0][0] <= time.monotonic():
            try:
                os.write(self.fd, self.held.pop(0)[1])
            except OSError:
                pass

    def wait_for(self, text, since, limit=10.0):
        end = time.monotonic() + limit
        while text not in self.output[since:]:
            if time.monotonic() > end or not self.pump(0.05):
                if text in self.output[since:]:
                    break
                sys.stderr.write("timed out waiting for %r; output ends %r\n" % (text, bytes(self.output[-300:])))
                sys.exit(2)
        return self.output.find(text, since) + len(text)

    def quiet(self, ms=150, limit=10.0):
        end = time.monotonic() + limit
        while time.monotonic() < end:
            before = len(self.output)
            if not self.pump(ms / 1000.0):
                return
            if len(self.output) == before:
                return

    def finish(self, limit=10.0):
        end = time.monotonic() + limit
        while self.status is None and time.monotonic() < end:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.status = status
                self.unsent = len(self.held)
                break
            self.pump(0.05)
        if self.status is None:
            os.kill(self.pid, signal.SIGKILL)
            _, self.status = os.waitpid(self.pid, 0)
            self.unsent = len(self.held)
            sys.stderr.write("the program did not end\n")
        # Drain what is left (EIO once the last writer is gone).
        while self.pump(0.05):
            pass
        modes = termios.tcgetattr(self.fd)
        if os.WIFSIGNALED(self.status):
            code = 128 + os.WTERMSIG(self.status)
        else:
            code = os.WEXITSTATUS(self.status)
        return code, modes == self.modes_before, self.unsent


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "after":
        return check_after(*sys.argv[2:5])
    if len(sys.argv) > 1 and sys.argv[1] in ("holds", "lacks"):
        return check_span(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:], sys.argv[1] == "holds")
    p = argparse.ArgumentParser()
    p.add_argument("--cols", type=int, default=80)
    p.add_argument("--rows", type=int, default=25)
    p.add_argument("--kitty", action="store_true")
    p.add_argument("--mute", action="store_true")
    p.add_argument("--late", type=int, default=0)
    p.add_argument("--cursor")
    p.add_argument("--term", default="xterm-256color")
    p.add_argument("--job-control", action="store_true")
    p.add_argument("--out", required=True)
    p.add_argument("--step", action="append", default=[])
    p.add_argument("command", nargs="+")
    args = p.parse_args()

    term = Terminal(args)
    since = 0
    marks = []
    stops = []
    for step in args.step:
        kind, _, value = step.partition(":")
        if kind == "wait":
            since = term.wait_for(unescape(value), since)
        elif kind == "key":
            os.write(term.fd, unescape(value))
        elif kind == "quiet":
            term.quiet()
        elif kind == "signal":
            os.kill(term.job, getattr(signal, "SIG" + value))
        elif kind == "resize":
            cols, rows = (int(v) for v in value.split("x"))
            fcntl.ioctl(term.fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
        elif kind == "mark":
            term.quiet()
            marks.append((value, len(term.output)))
        elif kind == "file":
            term.wait_until("file " + value, lambda: os.path.exists(value))
        elif kind == "create":
            open(value, "wb").close()
        elif kind == "open":
            term.wait_until(value + " to be open", lambda: term.has_open(value))
        elif kind == "stopped":
            if term.next_report() != "stopped":
                sys.exit("the job did not stop")
            term.quiet()
            marks.append((value, len(term.output)))
            stops.append((value, termios.tcgetattr(term.fd) == term.modes_before))
        elif kind == "fg":
            os.write(term.orders, b"c")
        else:
            sys.exit("unknown step " + step)
    code, same, unsent = term.finish()
    with open(args.out, "wb") as f:
        f.write(term.output)
    print("exit=%d" % code)
    print("modes=" + ("same" if same else "changed"))
    print("held=%d" % unsent)
    for name, offset in marks:
        print("mark:%s=%d" % (name, offset))
    for name, same in stops:
        print("%s=%s" % (name, "same" if same else "changed"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
