#!/usr/bin/env python3
"""End-to-end tests: run the built zeplo and compare stdout, stderr and
exit status exactly. Usage: e2e.py ZEPLO GROUP [WRAPPER], where WRAPPER
is a command to run zeplo under, such as valgrind."""
import os
import pty
import select
import shlex
import subprocess
import sys
import tempfile
import time

ZEPLO = os.path.abspath(sys.argv[1])
GROUP = sys.argv[2]
WRAP = shlex.split(sys.argv[3]) if len(sys.argv) > 3 else []


def zeplo(*args):
    return WRAP + [ZEPLO] + list(args)

A = b"/* $Id: a.c,v 1.1 2026/12/22 zeplo Exp $ */\nint a;\n"
A_OUT = b"a.c:\n     $Id: a.c,v 1.1 2026/12/22 zeplo Exp $\n"
B = b"\x7fELF\0\0$Revision: 2.3 $\0\x90$Rev$"
B_OUT = b"b.o:\n     $Revision: 2.3 $\n"
USAGE = b"zeplo: usage: zeplo -{qV} [file...]\n"
VERSION = b"QVZ version 5.7.1\n"
# Many keyword strings: more output than any stdout buffer holds.
BIG = b"$Id: big $\n" * 200000


def missing(name):
    return b"zeplo error: " + name + b": No such file or directory\n"


def warn(name):
    return b"zeplo warning: no id keywords in " + name + b"\n"


STDOUT_FULL = b"zeplo error: standard output: No space left on device\n"
STDOUT_CLOSED = b"zeplo error: standard output: Bad file descriptor\n"

# (group, what, arguments, stdin, stdout, stderr, status, shell redirection)
ROWS = [
    ("options", "no arguments scans stdin", [], b"x $Id: s $ y",
     b"     $Id: s $\n", b"", 0, ""),
    ("options", "stdin without strings", [], b"nothing", b"",
     warn(b"standard input"), 0, ""),
    ("options", "quiet stdin", ["-q"], b"nothing", b"", b"", 0, ""),
    ("options", "version scans nothing", ["-V"], b"$Id: s $", VERSION, b"",
     0, ""),
    ("options", "each V writes the line", ["-VV"], b"", VERSION * 2, b"", 0,
     ""),
    ("options", "separate groups", ["-V", "-V"], b"", VERSION * 2, b"", 0,
     ""),
    ("options", "q after V scans", ["-Vq", "a.c"], b"", VERSION + A_OUT, b"",
     0, ""),
    ("options", "V after q does not", ["-qV", "a.c"], b"", VERSION, b"", 0,
     ""),
    ("options", "unknown option", ["-x", "a.c"], b"", b"", USAGE, 1, ""),
    ("options", "double hyphen", ["--", "a.c"], b"", b"", USAGE, 1, ""),
    ("options", "long help", ["--help"], b"", b"", USAGE, 1, ""),
    ("options", "long version", ["--version"], b"", b"", USAGE, 1, ""),
    # The version line is written at once and stays written.
    ("options", "version then unknown", ["-Vx"], b"", VERSION, USAGE, 1, ""),
    ("options", "unknown in a later group", ["-q", "-qz"], b"", b"", USAGE, 1,
     ""),
    ("options", "lone hyphen is skipped", ["-", "a.c"], b"", A_OUT, b"", 0,
     ""),
    ("options", "only lone hyphen scans stdin", ["-"], b"$Id: s $",
     b"     $Id: s $\n", b"", 0, ""),
    ("options", "option after a name is a name", ["a.c", "-q"], b"",
     A_OUT + b"\n", missing(b"-q"), 1, ""),

    ("files", "two files", ["a.c", "b.o"], b"", A_OUT + b"\n" + B_OUT, b"", 0,
     ""),
    ("files", "first missing", ["nosuch", "a.c", "b.o"], b"",
     A_OUT + b"\n" + B_OUT, missing(b"nosuch"), 1, ""),
    ("files", "middle missing", ["a.c", "nosuch", "b.o"], b"",
     A_OUT + b"\n" + B_OUT, missing(b"nosuch"), 1, ""),
    # The line feed after b.o is written before nosuch is tried.
    ("files", "last missing", ["a.c", "b.o", "nosuch"], b"",
     A_OUT + b"\n" + B_OUT + b"\n", missing(b"nosuch"), 1, ""),
    ("files", "file without strings", ["none.txt"], b"", b"none.txt:\n",
     warn(b"none.txt"), 0, ""),
    ("files", "quiet file without strings", ["-q", "none.txt", "a.c"], b"",
     b"none.txt:\n\n" + A_OUT, b"", 0, ""),
    ("files", "empty file", ["empty"], b"", b"empty:\n", warn(b"empty"), 0,
     ""),
    ("files", "stdin untouched when names given", ["a.c"], b"$Id: s $", A_OUT,
     b"", 0, ""),
    ("files", "names with a percent sign", ["50%s.c"], b"",
     b"50%s.c:\n     $Id: p $\n", b"", 0, ""),
    # An empty name is reported the way perror reports it.
    ("files", "empty name", ["", "a.c"], b"", A_OUT,
     b"zeplo error: No such file or directory\n", 1, ""),

    # The output so far is flushed and later names are not opened.
    ("failures", "directory", ["a.c", "dir", "nosuch"], b"",
     A_OUT + b"\ndir:\n", b"zeplo error: dir: Is a directory\n", 1, ""),
    ("failures", "closed stdin", [], None, b"",
     b"zeplo error: standard input: Bad file descriptor\n", 1, "<&-"),
    ("failures", "stdout full, small output", ["a.c", "b.o"], b"", None,
     STDOUT_FULL, 1, ">/dev/full"),
    ("failures", "stdout full, large output", ["big", "nosuch"], b"", None,
     STDOUT_FULL, 1, ">/dev/full"),
    ("failures", "stdout full, version", ["-V"], b"", None, STDOUT_FULL, 1,
     ">/dev/full"),
    ("failures", "stdout full, no strings", ["none.txt"], b"", None,
     warn(b"none.txt") + STDOUT_FULL, 1, ">/dev/full"),
    ("failures", "stdout closed", ["a.c"], b"", None, STDOUT_CLOSED, 1,
     ">&-"),
    ("failures", "stdout closed, large output", ["big", "nosuch"], b"", None,
     STDOUT_CLOSED, 1, ">&-"),
]


def fixtures(d):
    files = {"a.c": A, "b.o": B, "none.txt": b"plain $text$ only\n",
             "empty": b"", "big": BIG, "50%s.c": b"$Id: p $"}
    for name, data in files.items():
        with open(os.path.join(d, name), "wb") as f:
            f.write(data)
    os.mkdir(os.path.join(d, "dir"))


def run_row(d, row):
    _, what, args, stdin, out, err, status, redir = row
    cmd = zeplo(*args)
    if redir:
        cmd = ["sh", "-c", 'exec "$0" "$@" ' + redir] + cmd
    p = subprocess.run(cmd, cwd=d, input=stdin,
                       stdin=subprocess.DEVNULL if stdin is None else None,
                       capture_output=True, timeout=300)
    got = (p.stdout if out is not None else None, p.stderr, p.returncode)
    if got != (out, err, status):
        return "%s: %r\n  want %r" % (what, got, (out, err, status))
    return None


def read_until(fd, want, seconds=10):
    """Reads from a pty until want has appeared or time is up."""
    data = b""
    end = time.time() + seconds
    while want not in data.replace(b"\r\n", b"\n") and time.time() < end:
        r, _, _ = select.select([fd], [], [], 0.1)
        if r:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            data += chunk
    return data.replace(b"\r\n", b"\n")


def terminal_order(d):
    """On a terminal each line shows as it is written, errors in between."""
    master, slave = pty.openpty()
    p = subprocess.Popen(zeplo("a.c", "nosuch", "b.o"), cwd=d,
                         stdin=subprocess.DEVNULL, stdout=slave, stderr=slave)
    os.close(slave)
    want = A_OUT + b"\n" + missing(b"nosuch") + B_OUT
    got = read_until(master, want)
    p.wait(timeout=10)
    os.close(master)
    if got != want or p.returncode != 1:
        return "terminal order: %r (status %d)\n  want %r" % (
            got, p.returncode, want)
    return None


def pipe_as_it_comes(d):
    """A string written into stdin is listed before the pipe is closed."""
    master, slave = pty.openpty()
    p = subprocess.Popen(zeplo(), cwd=d, stdin=subprocess.PIPE, stdout=slave,
                         stderr=slave)
    os.close(slave)
    p.stdin.write(b"junk $Id: live $\n")
    p.stdin.flush()
    got = read_until(master, b"     $Id: live $\n")
    early = p.poll() is None
    p.stdin.close()
    rest = read_until(master, b"never", seconds=1)
    p.wait(timeout=10)
    os.close(master)
    if got != b"     $Id: live $\n" or not early or rest or p.returncode:
        return "pipe: %r, early %s, then %r (status %d)" % (
            got, early, rest, p.returncode)
    return None


def broken_pipe(d):
    """A reader that goes away ends zeplo at once: by the signal, or with
    one message when the signal is ignored. The name after big is never
    reached."""
    script = '%s"$@" big nosuch | head -n 1; echo "${PIPESTATUS[0]}" >&2'
    bad = []
    for trap, err in (("", b"141\n"), ("trap '' PIPE; ", b"zeplo error: "
                      b"standard output: Broken pipe\n1\n")):
        p = subprocess.run(["bash", "-c", script % trap, "bash"] + zeplo(),
                           cwd=d,
                           stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=30)
        if (p.stdout, p.stderr) != (b"big:\n", err):
            bad.append("broken pipe %r: %r %r" % (trap, p.stdout, p.stderr))
    return "; ".join(bad) or None


def stamps(d):
    """The program lists the stamps of its own three modules."""
    p = subprocess.run(zeplo(ZEPLO), capture_output=True, timeout=60)
    lines = p.stdout.decode("latin-1").splitlines()
    mods = sorted(ln.split()[1] for ln in lines[1:])
    ok = (lines[0] == ZEPLO + ":" and p.stderr == b"" and p.returncode == 0
          and mods == ["qvzbase.hpp,v", "qvzmap.cpp,v", "zeplo.cpp,v"]
          and all(ln.startswith("     $Id: ") and ln.endswith(" Exp $")
                  for ln in lines[1:]))
    return None if ok else "stamps: %r %r" % (p.stdout, p.stderr)


def main():
    failures = []
    with tempfile.TemporaryDirectory() as d:
        fixtures(d)
        checks = [lambda r=r: run_row(d, r) for r in ROWS if r[0] == GROUP]
        if GROUP == "terminal":
            checks = [lambda: terminal_order(d), lambda: pipe_as_it_comes(d)]
        if GROUP == "failures":
            checks.append(lambda: broken_pipe(d))
        if GROUP == "stamps":
            checks = [lambda: stamps(d)]
        for check in checks:
            msg = check()
            if msg:
                failures.append(msg)
    for msg in failures:
        print("FAIL", msg)
    print("%d passed, %d failed" % (len(checks) - len(failures),
                                     len(failures)))
    return 1 if failures or not checks else 0


if __name__ == "__main__":
    sys.exit(main())
