#!/usr/bin/env python3
"""End-to-end tests: run the built zeplo and compare stdout, stderr and
exit status exactly. Usage: e2e.py ZEPLO GROUP [WRAPPER], where WRAPPER
is a command to run zeplo under, such as valgrind or Wine; the group
prefix makes Wine's prefix, of WINEPREFIX, for the others."""
import array
import errno
import fcntl
import mmap
import os
import pty
import re
import resource
import select
import shutil
import shlex
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time

ZEPLO = os.path.abspath(sys.argv[1])
GROUP = sys.argv[2]
WRAP = shlex.split(sys.argv[3]) if len(sys.argv) > 3 else []


# Built for Windows and run under Wine: the standard streams are in text
# mode there, so each line feed written comes out as CR LF.
WINDOWS = ZEPLO.endswith(".exe")


def zeplo(*args):
    return WRAP + [ZEPLO] + list(args)


# Seconds that a run may take before it is taken for hung: many times
# what any takes, under valgrind, an emulator or Wine as well. Once one
# has hung the fault is found, and each later run is given a tenth, so
# that a fault that hangs every run costs a group seconds, not minutes.
HANG = 10
hung = []


def limit(seconds=HANG):
    return seconds / 10 if hung else seconds


def start(cmd, **kw):
    """Starts cmd in a session of its own, so that all it starts can be
    ended with it."""
    return subprocess.Popen(cmd, start_new_session=True, **kw)


def finish(p, data=None, seconds=HANG):
    """p's output and error, once it has ended; one still running after
    its time is ended with all it started, which closes every end of its
    pipes that they held, and is recorded as hung."""
    if p.stdin is not None and p.stdin.closed:
        p.stdin = None
    try:
        return p.communicate(data, timeout=limit(seconds))
    except subprocess.TimeoutExpired:
        hung.append("%s: still running after %g s" % (
            " ".join(map(str, p.args))[-100:], limit(seconds)))
        try:
            os.killpg(p.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        return p.communicate()


def run(cmd, input=None, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
        stderr=subprocess.PIPE, seconds=HANG, **kw):
    """subprocess.run, with each wait bounded as finish() bounds it."""
    p = start(cmd, stdin=subprocess.PIPE if input is not None else stdin,
              stdout=stdout, stderr=stderr, **kw)
    out, err = finish(p, input, seconds)
    return subprocess.CompletedProcess(cmd, p.returncode, out, err)


# The shells that the tests start run in the C locale: a shell that LC_ALL
# sends to a locale that is not installed says so on the standard error
# that the tests compare, as wherever packages are built.
SHELL_ENV = dict(os.environ, LC_ALL="C")


def text(data):
    return data.replace(b"\n", b"\r\n") if WINDOWS and data else data

A = b"/* $Id: a.c,v 1.1 2026/12/22 zeplo Exp $ */\nint a;\n"
A_OUT = b"a.c:\n     $Id: a.c,v 1.1 2026/12/22 zeplo Exp $\n"
B = b"\x7fELF\0\0$Revision: 2.3 $\0\x90$Rev$"
B_OUT = b"b.o:\n     $Revision: 2.3 $\n"
USAGE = b"zeplo: usage: zeplo -{qV} [file...]\n"
VERSION = b"QVZ version 5.7.1\n"
# Many keyword strings: more output than any stdout buffer holds.
BIG = b"$Id: big $\n" * 200000


def error(name, text):
    return b"zeplo error: " + name + b": " + text + b"\n"


def strerror(code):
    return os.strerror(code).encode()


def missing(name):
    return error(name, strerror(errno.ENOENT))


def warn(name):
    return b"zeplo warning: no id keywords in " + name + b"\n"


STDOUT_FULL = error(b"standard output", strerror(errno.ENOSPC))
STDOUT_CLOSED = error(b"standard output", strerror(errno.EBADF))
OWN = b"input file is also the output"


def source(name):
    """The text of one of the program's sources, so that the tests follow
    the sizes it holds."""
    return open(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                             "..", "src", name)).read()


def source_constant(name):
    """A size declared in the shared header."""
    m = re.search(name + r" = ([^;]*);", source("qvzbase.hpp"))
    return eval(re.sub(r"std::size_t\{(\d+)\}", r"\1", m.group(1)))


OUTPUT_BUFFER = source_constant("output_buffer_size")
FILE_BUFFER = source_constant("file_buffer_size")
# The buffer a diagnostic is formatted in before its one write.
SAY_BUFFER = int(re.search(r"char line\[(\d+)\]",
                           source("zeplo.cpp")).group(1))


def long_name(size):
    """A name of size bytes that cannot be opened for want of its first
    directory, however long it is, up to the system's limit on paths."""
    name = b"nosuch"
    while len(name) < size:
        name += b"/" + b"x" * min(200, size - len(name) - 1)
    return name[:size]


# Names whose messages fill the buffer exactly, and overflow it.
FILLS_SAY = long_name(SAY_BUFFER - len(missing(b"")))
OVERFLOWS_SAY = b"y" * 5000


def listing_of(size, header):
    """An input whose header and listing are size bytes, and that listing."""
    data, out, left = b"", header, size - len(header)
    while left > 0:
        n = min(left, 400)
        if 0 < left - n < 13:
            n = left - 13
        s = b"$Id: " + b"v" * (n - 13) + b" $"
        data += s + b"\n"
        out += b"     " + s + b"\n"
        left -= n
    return data, out


# Lines of every length, so that the batches and the stdout buffer fill
# at every remainder.
LENGTHS = b"".join(b"$K: " + (b"v" * (n - 6) + b" " if n > 5 else b"") +
                   b"$\n" for _ in range(4) for n in range(5, 512))
LENGTHS_OUT = b"lengths:\n" + b"".join(
    b"     " + ln + b"\n" for ln in LENGTHS.splitlines())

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
    # A q after V, in a group of its own, scans again, quietly.
    ("options", "q in a later group scans", ["-V", "-q", "none.txt"], b"",
     VERSION + b"none.txt:\n", b"", 0, ""),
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
     b"zeplo error: " + strerror(errno.ENOENT) + b"\n", 1, ""),
    ("files", "lines of every length", ["lengths"], b"", LENGTHS_OUT, b"", 0,
     ""),
    # Off a terminal a warning goes out at once, the listing at the end.
    ("files", "messages before the listing", ["a.c", "none.txt"], b"",
     warn(b"none.txt") + A_OUT + b"\nnone.txt:\n", b"", 0, "2>&1"),
    # A message of exactly the size of its buffer once lost its line feed
    # to the terminating NUL; a longer one must still be written whole.
    ("files", "a message that fills its buffer", [FILLS_SAY, "a.c"], b"",
     A_OUT, missing(FILLS_SAY), 1, ""),
    ("files", "a message longer than its buffer", [OVERFLOWS_SAY, "a.c"], b"",
     A_OUT, error(OVERFLOWS_SAY, strerror(errno.ENAMETOOLONG)), 1, ""),
    # A device is no pipe: one device as both input and output is read,
    # not refused as the output's own pipe.
    ("files", "/dev/null as input and output", [], None, None,
     warn(b"standard input"), 0, "</dev/null >/dev/null"),
    ("files", "/dev/null named, and the output", ["/dev/null"], b"", None,
     warn(b"/dev/null"), 0, ">/dev/null"),

    # The output so far is flushed and later names are not opened.
    ("failures", "directory", ["a.c", "dir", "nosuch"], b"",
     A_OUT + b"\ndir:\n", error(b"dir", strerror(errno.EISDIR)), 1, ""),
    # The message names the read failure, not what the flush left behind.
    ("failures", "directory, stdout full", ["dir"], b"", None,
     error(b"dir", strerror(errno.EISDIR)), 1, ">/dev/full"),
    ("failures", "closed stdin", [], None, b"",
     error(b"standard input", strerror(errno.EBADF)), 1, "<&-"),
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
    # Nothing was written, so only the close can tell.
    ("failures", "stdout closed, nothing written", ["-q"], b"", None,
     STDOUT_CLOSED, 1, ">&-"),
    # The separating line feed is the write that fails: nosuch is not
    # opened.
    ("failures", "stdout full at the line feed", ["fill", "nosuch"], b"",
     None, STDOUT_FULL, 1, ">/dev/full"),
    # The header is the write that fails, and no later write tells: no
    # warning for the empty file.
    ("failures", "stdout full at a header", ["fill1", "empty"], b"", None,
     STDOUT_FULL, 1, ">/dev/full"),
    ("failures", "stdout closed, large output", ["big", "nosuch"], b"", None,
     STDOUT_CLOSED, 1, ">&-"),
    # Off a terminal a message does not flush the listing, so the full
    # disk is seen only at the end, and nosuch is still reported.
    ("failures", "stdout full, messages go on", ["none.txt", "a.c", "nosuch"],
     b"", None, warn(b"none.txt") + missing(b"nosuch") + STDOUT_FULL, 1,
     ">/dev/full"),
    # A listing larger than a batch but within the stdout buffer is not
    # written before the next name is opened.
    ("failures", "stdout full, within the buffer", ["mid", "nosuch"], b"",
     None, missing(b"nosuch") + STDOUT_FULL, 1, ">/dev/full"),
]


# What is Windows' own. cmd.exe passes patterns as they are, which the
# program's start-up code expands in sorted order; one that matches
# nothing is kept, and is a name that cannot be opened.
# Named files are read in binary mode: Ctrl-Z (26) and CR LF are bytes like
# any other, while the lines written end in CR LF.
BINARY = b"\x1a\r\n$Id: one $\r\n\x1a$Rev: 2 $\x1a\r"
NAMES = ["файл.c".encode(), "αρχείο.c".encode(), "日本.c".encode()]
BINARY_OUT = b"bin.obj:\n     $Id: one $\n     $Rev: 2 $\n"
WINDOWS_ROWS = [
    ("windows", "a pattern is expanded", ["*.o"], b"", B_OUT, b"", 0, ""),
    ("windows", "patterns in order", ["a.*", "?.o"], b"",
     A_OUT + b"\n" + B_OUT, b"", 0, ""),
    # The C runtime says EINVAL and EACCES: what the system found is told.
    ("windows", "a pattern without a match", ["*.nomatch", "a.c"], b"",
     A_OUT, missing(b"*.nomatch"), 1, ""),
    ("windows", "a directory is passed over", ["dir", "a.c"], b"", A_OUT,
     error(b"dir", strerror(errno.EISDIR)), 1, ""),
    # UTF-8 is the program's code page: names in any script open and are
    # written as they were given.
    ("windows", "names in any script", [n.decode() for n in NAMES], b"",
     b"\n".join(n + b":\n     $Id: x $\n" for n in NAMES), b"", 0, ""),
    ("windows", "Ctrl-Z and CR LF in a named file", ["bin.obj"], b"",
     BINARY_OUT, b"", 0, ""),
    # The prefix and the text of a message once came out in two writes,
    # the text first.
    ("windows", "a message in one piece", ["nosuch"], b"", missing(b"nosuch"),
     b"", 1, "2>&1"),
]

# Rows left out for Windows, by name, with the reason.
NOT_ON_WINDOWS = {
    # Windows cannot open a directory as a file: it is reported ("Is a
    # directory") and passed over, not a read failure.
    "directory", "directory, stdout full",
    # A closed descriptor and /dev/full mean nothing there; Windows takes
    # /dev/full, a character device, for a terminal.
    "closed stdin", "stdout closed", "stdout closed, nothing written",
    "stdout closed, large output", "stdout full, small output",
    "stdout full, large output", "stdout full, version",
    "stdout full, no strings", "stdout full at the line feed",
    "stdout full at a header", "stdout full, messages go on",
    "stdout full, within the buffer",
    # What is said of the order off a terminal is said for Unix: under
    # Wine the lines come out as they are written.
    "messages before the listing",
    # Windows names that device NUL, and takes it for a terminal.
    "/dev/null as input and output", "/dev/null named, and the output",
    # Windows paths are far shorter, with texts of their own.
    "a message that fills its buffer", "a message longer than its buffer",
}


# Inputs past 4 GiB, whose offsets a 32-bit window offset cannot hold;
# each is a sparse file: a few pieces at their offsets, then zeros up to
# its size. (what, pieces, size, listing)
G4 = 1 << 32
LARGE_ROWS = [
    # "No string closed yet", cut to 32 bits, once became 2^32 - 1: a
    # candidate that closes nothing came first, and the string opening
    # there was taken for one reusing the last closing sign.
    ("opening at 2^32 - 1, last in the file",
     [(0, b": "), (G4 - 1, b"$Id: d $")], G4 + 7, b"$Id: d $"),
    ("opening at 2^32 - 1, zeros after it",
     [(0, b": "), (G4 - 1, b"$Id: d $")], G4 + 4096, b"$Id: d $"),
    # A close that has slid out of the window, cut to 32 bits, came back
    # 2^32 bytes on, where the next string opens.
    ("opening 2^32 after the last close",
     [(0, b"$Id: a $"), (G4 + 7, b"$Id: e $")], G4 + 4096,
     b"$Id: a $\n     $Id: e $"),
    ("opening 2^32 after the last close, a candidate between",
     [(0, b"$Id: a $"), (G4 >> 1, b": "), (G4 + 7, b"$Id: e $")], G4 + 15,
     b"$Id: a $\n     $Id: e $"),
]


def sparse(path, pieces, size, old):
    """Makes the file out of the one before, whose pieces old are zeroed:
    the first read of a hole fills the page cache with zeros, the dearest
    part of the test, and the next rows find them there."""
    with open(path, "r+b" if old else "wb") as f:
        for at, data in old:
            f.seek(at)
            f.write(bytes(len(data)))
        for at, data in pieces:
            f.seek(at)
            f.write(data)
        f.truncate(size)


# The status that tells CTest a test was skipped, not passed.
SKIPPED = 77
skipped = []


def keeps_holes(d):
    """Whether a file of 64 MiB that holds nothing takes next to no disk
    here, which truncating it to that size costs nothing to find out."""
    path = os.path.join(d, "probe")
    with open(path, "wb") as f:
        f.truncate(64 << 20)
    holes = os.stat(path).st_blocks * 512 < 1 << 20
    os.remove(path)
    return holes


# The 32-bit processors whose programs a 64-bit kernel of each machine
# (as uname names it) may run itself, by their ELF machine numbers.
RUNS_32 = {"x86_64": (3, "i386"), "aarch64": (40, "ARM")}
# Why a program is not run natively where no kernel of this machine can.
FOREIGN = "no kernel for %s runs such a program itself"


def elf(path):
    """An ELF program's class in bits, its machine number and its program
    interpreter (None for a static one)."""
    with open(path, "rb") as f:
        data = f.read()
    end = "<" if data[5] == 1 else ">"
    bits = 32 if data[4] == 1 else 64
    machine = struct.unpack_from(end + "H", data, 18)[0]
    ph, size, count = (struct.unpack_from(end + "I", data, 28) +
                       struct.unpack_from(end + "HH", data, 42)
                       if bits == 32 else
                       struct.unpack_from(end + "Q", data, 32) +
                       struct.unpack_from(end + "HH", data, 54))
    for at in range(ph, ph + size * count, size):
        if struct.unpack_from(end + "I", data, at)[0] != 3:  # PT_INTERP
            continue
        if bits == 32:
            off, _, _, n = struct.unpack_from(end + "IIII", data, at + 4)
        else:
            off = struct.unpack_from(end + "Q", data, at + 8)[0]
            n = struct.unpack_from(end + "Q", data, at + 32)[0]
        return bits, machine, data[off:off + n].rstrip(b"\0").decode()
    return bits, machine, None


def native(wrap, host, program, header):
    """How to run program, built for 32 bits and run under the emulator
    wrap, on this kernel itself: through its own loader from the
    emulator's root, with the emulator's library path; or why not."""
    if not wrap or not os.path.basename(wrap[0]).startswith("qemu-"):
        return None, "%s is no emulator" % " ".join(wrap)
    bits, machine, interp = header
    runs, name = RUNS_32.get(host, (None, None))
    if bits != 32 or machine != runs:
        return None, FOREIGN % host
    root, paths = "/", []
    for flag, value in zip(wrap, wrap[1:]):
        if flag == "-L":
            root = value
        elif flag == "-E" and value.startswith("LD_LIBRARY_PATH="):
            paths = value.split("=", 1)[1].split(":")
    if interp is None:
        return [program], None
    cmd = [os.path.join(root, interp.lstrip("/"))]
    if paths:
        cmd += ["--library-path",
                ":".join(os.path.join(root, p.lstrip("/")) for p in paths)]
    return cmd + [program], None


def natively():
    """The command that runs the program on this kernel rather than under
    its emulator, which makes the system's 64-bit calls itself and so
    hides a 32-bit build's own offsets; or why it cannot be."""
    cmd, why = native(WRAP, os.uname().machine, ZEPLO, elf(ZEPLO))
    if cmd:
        try:
            p = run(cmd + ["-V"])
            if (p.stdout, p.returncode) != (VERSION, 0):
                why = "%s -V gave %r %r (status %d)" % (
                    " ".join(cmd), p.stdout, p.stderr, p.returncode)
        except OSError as e:
            why = "%s: %s" % (cmd[0], e)
    if not why:
        print("large: natively, %s" % " ".join(cmd))
    return (None, why) if why else (cmd, None)


def large_inputs(d):
    """Each input past 4 GiB lists its strings, as a 64-bit build does: a
    check for each row, so that a row whose file cannot be made is skipped
    alone and what the others found is kept. A 32-bit build is run on the
    kernel itself where its kernel can be one that runs it; where this
    one does not, the rows run under the emulator and the native run is
    reported skipped. Elsewhere (ARM on x86-64) they run under the
    emulator, as the output says."""
    print("large: a sparse file of 4 GiB, a few KiB of disk where the file "
          "system keeps holes")
    program, checks = WRAP + [ZEPLO], []
    if WRAP:
        cmd, not_native = natively()
        if cmd:
            program = cmd
        elif not_native == FOREIGN % os.uname().machine:
            print("large: natively: %s; the rows run under %s" % (
                not_native, " ".join(WRAP)))
        else:
            checks.append(lambda: skipped.append(
                "large: natively: %s; the rows ran under %s only" % (
                    not_native, " ".join(WRAP))))
    free = os.statvfs(d)
    path = os.path.join(d, "large")
    # Only where holes are not kept does the file need its 4 GiB.
    why = None
    if not keeps_holes(d) and free.f_bavail * free.f_frsize < G4 + (1 << 30):
        why = "no holes and less than 5 GiB free in %s" % d
    old = []

    def row(what, pieces, size, listing):
        if why:
            skipped.append("large: %s: %s" % (what, why))
            return None
        try:
            sparse(path, pieces, size, old)
        except OSError as e:
            # The next row makes its file afresh.
            del old[:]
            if os.path.exists(path):
                os.remove(path)
            skipped.append("large: %s: %s" % (what, e))
            return None
        old[:] = pieces
        # Under a second natively; under qemu, whose reads of 4 GiB cost
        # its system calls some seconds more, eight here, beyond the
        # bound of a run that ends at once.
        p = run(program + ["large"], cwd=d,
                seconds=30 if WRAP else HANG)
        want = (text(b"large:\n     " + listing + b"\n"), b"", 0)
        if (p.stdout, p.stderr, p.returncode) != want:
            return "%s: %r\n  want %r" % (
                what, (p.stdout, p.stderr, p.returncode), want)
        return None
    return checks + [lambda r=r: row(*r) for r in LARGE_ROWS]


def fixtures(d):
    files = {"a.c": A, "b.o": B, "none.txt": b"plain $text$ only\n",
             "empty": b"", "big": BIG, "50%s.c": b"$Id: p $",
             "lengths": LENGTHS, "bin.obj": BINARY,
             "fill": listing_of(OUTPUT_BUFFER, b"fill:\n")[0],
             "fill1": listing_of(OUTPUT_BUFFER - 1, b"fill1:\n")[0],
             "mid": listing_of(48 * 1024, b"mid:\n")[0],
             "wide": listing_of(2 * OUTPUT_BUFFER, b"wide:\n")[0],
             "a200": b"$Id: line $\n" * 200}
    files.update({n.decode(): b"$Id: x $" for n in NAMES})
    for name, data in files.items():
        with open(os.path.join(d, name), "wb") as f:
            f.write(data)
    os.mkdir(os.path.join(d, "dir"))


def run_row(d, row):
    _, what, args, stdin, out, err, status, redir = row
    cmd = zeplo(*args)
    if redir:
        cmd = ["sh", "-c", 'exec "$0" "$@" ' + redir] + cmd
    p = run(cmd, cwd=d, input=stdin, env=SHELL_ENV if redir else None)
    got = (p.stdout if out is not None else None, p.stderr, p.returncode)
    out, err = text(out), text(err)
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


def pty_missing():
    """Why no pseudo-terminal can be had here, as in a build root without
    /dev/pts, or None."""
    try:
        master, slave = pty.openpty()
    except OSError as e:
        return str(e)
    os.close(master)
    os.close(slave)
    return None


def on_pty(what, check):
    """The check, or where no pseudo-terminal can be had, its skip."""
    def run():
        why = pty_missing()
        if why:
            skipped.append("terminal: %s: no pseudo-terminal here (%s)" % (
                what, why))
            return None
        return check()
    return run


def terminal_order(d):
    """On a terminal each line shows as it is written, errors in between."""
    master, slave = pty.openpty()
    p = start(zeplo("a.c", "nosuch", "b.o"), cwd=d, stdin=subprocess.DEVNULL,
              stdout=slave, stderr=slave)
    os.close(slave)
    want = A_OUT + b"\n" + missing(b"nosuch") + B_OUT
    got = read_until(master, want)
    finish(p)
    os.close(master)
    if got != want or p.returncode != 1:
        return "terminal order: %r (status %d)\n  want %r" % (
            got, p.returncode, want)
    return None


def pipe_as_it_comes(d):
    """A string written into stdin is listed before the pipe is closed."""
    master, slave = pty.openpty()
    p = start(zeplo(), cwd=d, stdin=subprocess.PIPE, stdout=slave,
              stderr=slave)
    os.close(slave)
    p.stdin.write(b"junk $Id: live $\n")
    p.stdin.flush()
    got = read_until(master, b"     $Id: live $\n")
    early = p.poll() is None
    p.stdin.close()
    rest = read_until(master, b"never", seconds=1)
    finish(p)
    os.close(master)
    if got != b"     $Id: live $\n" or not early or rest or p.returncode:
        return "pipe: %r, early %s, then %r (status %d)" % (
            got, early, rest, p.returncode)
    return None


def typed(d):
    """A terminal that is both standard input and output is read as any
    terminal: a string typed is listed as it is typed, and the end of
    input typed ends zeplo."""
    master, slave = pty.openpty()
    # Without the echo, what the terminal shows is zeplo's alone.
    mode = termios.tcgetattr(slave)
    mode[3] &= ~termios.ECHO
    termios.tcsetattr(slave, termios.TCSANOW, mode)
    p = start(zeplo(), cwd=d, stdin=slave, stdout=slave,
              stderr=subprocess.PIPE)
    os.close(slave)
    os.write(master, b"junk $Id: typed $\n")
    got = read_until(master, b"     $Id: typed $\n")
    early = p.poll() is None
    os.write(master, mode[6][termios.VEOF])
    err = finish(p)[1]
    rest = read_until(master, b"never", seconds=1)
    os.close(master)
    if (got, early, rest, err, p.returncode) != (
            b"     $Id: typed $\n", True, b"", b"", 0):
        return "typed: %r, early %s, then %r %r (status %d)" % (
            got, early, rest, err, p.returncode)
    return None


def broken_pipe(d):
    """A reader that goes away ends zeplo at once: by the signal, or with
    one message when the signal is ignored, as it always is on Windows,
    whatever errno its C runtime gives. The name after big is never
    reached."""
    script = '%s"$@" big nosuch | head -n 1; echo "${PIPESTATUS[0]}" >&2'
    message = text(error(b"standard output", strerror(errno.EPIPE)))
    cases = [("", message + b"1\n")] if WINDOWS else [
        ("", b"141\n"), ("trap '' PIPE; ", message + b"1\n")]
    bad = []
    for trap, err in cases:
        p = run(["bash", "-c", script % trap, "bash"] + zeplo(), cwd=d,
                env=SHELL_ENV)
        if (p.stdout, p.stderr) != (text(b"big:\n"), err):
            bad.append("broken pipe %r: %r %r" % (trap, p.stdout, p.stderr))
    return "; ".join(bad) or None


def own_output(d):
    """An input that is standard output, with bytes left to read, is
    refused like a file that cannot be opened, and is left as it was."""
    big_out = b"     $Id: big $\n" * 200000
    # (what, shell command, f before, f after, stderr, status)
    # (what, shell command, f before, what is left of it, what is
    # added, stderr, status)
    cases = [
        ("append", "z f >>f", A, A, b"", error(b"f", OWN), 1),
        ("append, more than a buffer", "z f >>f", BIG, BIG, b"",
         error(b"f", OWN), 1),
        ("in the middle", "z a.c f b.o >>f", A, A,
         A_OUT + b"\n" + B_OUT, error(b"f", OWN), 1),
        ("standard input", "z <f >>f", A, A, b"",
         error(b"standard input", OWN), 1),
        # The shell has emptied f: there is nothing to read back.
        ("emptied", "z f >f", A, b"", b"f:\n", warn(b"f"), 0),
        # What was listed before f is on f when it is reached.
        ("emptied, after another", "z a.c f >f", A, b"", A_OUT + b"\n",
         error(b"f", OWN), 1),
        ("emptied, after a large listing", "z big f >f", A, b"",
         b"big:\n" + big_out + b"\n", error(b"f", OWN), 1),
        ("another file", "z f >g", A, A, b"", b"", 0),
        # Another program has read f to its end: nothing is left to read
        # back, so it is scanned (and found empty), not refused.
        ("standard input at its end", "{ cat >/dev/null; z; } <f >>f", A, A,
         b"", warn(b"standard input"), 0),
        # Each refused input is closed: with few descriptors, naming it
        # many times must not run out of them.
        ("refused many times", "ulimit -n 16; z" + " f" * 40 + " >>f", A, A,
         b"", error(b"f", OWN) * 40, 1),
    ]
    if WINDOWS:
        # Wine itself cannot start with so few descriptors.
        cases = [c for c in cases if c[0] != "refused many times"]
    bad = []
    for what, cmd, before, kept, added, err, status in cases:
        after, err = kept + text(added), text(err)
        with open(os.path.join(d, "f"), "wb") as f:
            f.write(before)
        z = " ".join(shlex.quote(w) for w in zeplo())
        p = run(["sh", "-c", 'z() { %s "$@"; }; %s' % (z, cmd)], cwd=d,
                env=SHELL_ENV)
        with open(os.path.join(d, "f"), "rb") as f:
            got = f.read()
        if (got, p.stderr, p.returncode) != (after, err, status):
            bad.append("own output, %s: f %r, %r, %d" % (
                what, got[:200], p.stderr, p.returncode))
    os.remove(os.path.join(d, "f"))
    return "; ".join(bad) or None


def own_pipe(d):
    """Standard output's own pipe as an input would wait for good for the
    listing that zeplo holds, or read it back: it is refused like a file
    that cannot be opened, while a pipe that is not the output's is read
    as any other. Each case has a time limit, since the fault is a hang."""
    fifo = os.path.join(d, "fifo")
    os.mkfifo(fifo)
    z = " ".join(shlex.quote(w) for w in zeplo())
    ab = A_OUT + b"\n" + B_OUT
    # (what, shell command, whether standard input is the output's read
    # end, stdout, stderr, status)
    cases = [
        ("/dev/stdout", "%s a.c /dev/stdout b.o", False, ab,
         error(b"/dev/stdout", OWN), 1),
        ("/dev/fd/1", "%s a.c /dev/fd/1 b.o", False, ab,
         error(b"/dev/fd/1", OWN), 1),
        # The output is a FIFO that cat reads: the FIFO named is the same.
        ("a FIFO by its name",
         "cat fifo & %s a.c fifo b.o >fifo; s=$?; wait; exit $s", False, ab,
         error(b"fifo", OWN), 1),
        # A parent handed both ends of one pipe over.
        ("standard input", "%s", True, b"", error(b"standard input", OWN),
         1),
        # Standard input's pipe is not the output's, and is read.
        ("another pipe", "echo '$Id: in $' | %s a.c /dev/stdin b.o", False,
         A_OUT + b"\n/dev/stdin:\n     $Id: in $\n\n" + B_OUT, b"", 0),
    ]
    bad = []
    for what, cmd, own_stdin, out, err, status in cases:
        r, w = os.pipe()
        # The parent keeps no writing end, so that an input waiting on the
        # pipe waits for zeplo alone; and it reads only after the end, so
        # that zeplo is the pipe's only reader until then.
        p = start(["sh", "-c", cmd % z], cwd=d,
                  stdin=r if own_stdin else subprocess.DEVNULL, stdout=w,
                  stderr=subprocess.PIPE, env=SHELL_ENV)
        os.close(w)
        got_err = finish(p)[1]
        got = b""
        while True:
            chunk = os.read(r, 65536)
            if not chunk:
                break
            got += chunk
        os.close(r)
        if (got, got_err, p.returncode) != (out, err, status):
            bad.append("own pipe, %s: %r %r %d" % (
                what, got, got_err, p.returncode))
    os.remove(fifo)
    return "; ".join(bad) or None


def other_volume(d):
    """A file on another file system with the output's inode number is
    another file. Two new tmpfs mounts number their first files alike;
    making them needs a mount namespace, which not every machine grants."""
    script = r"""
        mkdir m1 m2 && mount -t tmpfs none m1 && mount -t tmpfs none m2 &&
        cat a.c >m1/f && cat a.c >m2/f || exit 97
        [ "$(stat -c %i m1/f)" = "$(stat -c %i m2/f)" ] || exit 98
        "$@" m2/f >>m1/f; echo "$?" >&2; cat m1/f
    """
    p = run(["unshare", "-rm", "sh", "-c", script, "sh"] + zeplo(), cwd=d,
            env=SHELL_ENV)
    for m in ("m1", "m2"):
        if os.path.isdir(os.path.join(d, m)):
            os.rmdir(os.path.join(d, m))
    if p.returncode == 97 or (p.returncode == 1 and b"unshare" in p.stderr):
        print("skipped: other volume: no mount namespace here")
        return None
    want = (A + b"m2/f:\n" + A_OUT.split(b"\n", 1)[1], b"0\n", 0)
    if (p.stdout, p.stderr, p.returncode) != want:
        return "other volume: %r %r %d" % (p.stdout, p.stderr, p.returncode)
    return None


def capped_output(d):
    """Standard output fails in the flush before an input is compared with
    it: the message gives that failure's cause and no later name is
    opened."""
    def cap():
        resource.setrlimit(resource.RLIMIT_FSIZE, (1000, 1000))
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    out = os.path.join(d, "out")
    with open(out, "wb"):
        pass
    with open(out, "ab") as f:
        p = run(zeplo("-q", "a200", "out", "nosuch"), cwd=d, stdout=f,
                preexec_fn=cap)
    os.remove(out)
    want = (error(b"out", OWN) +
            error(b"standard output", strerror(errno.EFBIG)), 1)
    if (p.stderr, p.returncode) != want:
        return "capped output: %r %d" % (p.stderr, p.returncode)
    return None


def file_blocks(d):
    """A regular file takes the listing in blocks of FILE_BUFFER, larger
    than a pipe's: with both streams in one file, the message for a later
    name comes before a listing of two pipe blocks, none of it written
    yet."""
    assert 2 * OUTPUT_BUFFER < FILE_BUFFER
    args = zeplo("wide", "nosuch")
    apart = run(args, cwd=d)
    log = os.path.join(d, "log")
    with open(log, "wb") as f:
        p = run(args, cwd=d, stdout=f, stderr=subprocess.STDOUT)
    with open(log, "rb") as f:
        got = f.read()
    os.remove(log)
    if (apart.stderr != missing(b"nosuch") or p.returncode != 1 or
            got != apart.stderr + apart.stdout):
        return "file blocks: %r ... (%d bytes, status %d)" % (
            got[:80], len(got), p.returncode)
    return None


def one_write_each(d):
    """Each message is one write: a socket that keeps one record per write
    shows a message written in pieces."""
    mine, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    p = run(zeplo("nosuch", "none.txt", OVERFLOWS_SAY), cwd=d,
            stdout=subprocess.DEVNULL, stderr=theirs)
    theirs.close()
    records = []
    while True:
        r = mine.recv(65536)
        if not r:
            break
        records.append(r)
    mine.close()
    want = [missing(b"nosuch"), warn(b"none.txt"),
            error(OVERFLOWS_SAY, strerror(errno.ENAMETOOLONG))]
    if records != want or p.returncode != 1:
        return "one write each: %r (status %d)" % (records, p.returncode)
    return None


def drained(w, p):
    """Waits until the reader has taken all that the pipe holds, or has
    ended: however slowly it starts, as under valgrind."""
    held = array.array("i", [0])
    deadline = time.monotonic() + limit()
    while p.poll() is None and time.monotonic() < deadline:
        fcntl.ioctl(w, termios.FIONREAD, held)
        if held[0] == 0:
            return
        time.sleep(0.01)


def fed_in_pieces(d, pieces, nonblocking=False):
    """zeplo reading a pipe written in pieces, each once the one before
    has been read, so that each comes in a read of its own, and the
    first once zeplo has waited: its standard output, error and
    status."""
    r, w = os.pipe()
    os.set_blocking(r, not nonblocking)
    p = start(zeplo(), cwd=d, stdin=r, stdout=subprocess.PIPE,
              stderr=subprocess.PIPE)
    os.close(r)
    time.sleep(0.3)
    try:
        for piece in pieces:
            os.write(w, piece)
            drained(w, p)
    except BrokenPipeError:
        pass
    os.close(w)
    out, err = finish(p)
    return out, err, p.returncode


def nonblocking_input(d):
    """Standard input that a parent made non-blocking is waited for, not
    taken for a failure when it has nothing yet."""
    got = fed_in_pieces(d, [b"$Id: late $\n"], nonblocking=True)
    if got != (b"     $Id: late $\n", b"", 0):
        return "non-blocking input: %r %r %d" % got
    return None


def closing_sign_across_reads(d):
    """The closing sign of a string that one read of a pipe brought
    cannot open the string that the next read completes."""
    got = fed_in_pieces(d, [b"$Id: a $Id", b": b $\n"])
    if got != (b"     $Id: a $\n", b"", 0):
        return "closing sign across reads: %r %r %d" % got
    return None


def fifo_writer(path, p):
    """The FIFO path opened for writing once p has opened it to read, or
    None if p ends or its time runs out first: an open that waits for a
    reader would wait for good on one that never comes."""
    end = time.monotonic() + limit()
    while p.poll() is None and time.monotonic() < end:
        try:
            fd = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
        except OSError as e:
            if e.errno != errno.ENXIO:
                raise
            time.sleep(0.01)
            continue
        os.set_blocking(fd, True)
        return fd
    return None


def named_fifo(d):
    """A named input that is not a regular file is read to its end, not
    only as far as its first read: a FIFO fed in two writes."""
    path = os.path.join(d, "fifo")
    os.mkfifo(path)
    p = start(zeplo("fifo"), cwd=d, stdin=subprocess.DEVNULL,
              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    fd = fifo_writer(path, p)
    try:
        if fd is not None:
            os.write(fd, b"$Id: one $\n")
            time.sleep(0.3)
            os.write(fd, b"$Id: two $\n")
    except BrokenPipeError:
        pass
    if fd is not None:
        os.close(fd)
    out, err = finish(p)
    os.remove(path)
    want = (b"fifo:\n     $Id: one $\n     $Id: two $\n", b"", 0)
    if (out, err, p.returncode) != want:
        return "named fifo: %r %r %d" % (out, err, p.returncode)
    return None


def proc_file(d):
    """A file whose size says 0 and whose reads are short, as every file
    under /proc, is read to its end: a process's maps with 300 mappings
    of a file whose name is a keyword string, about a page a read."""
    path = os.path.join(d, "$Id: mapped $")
    with open(path, "wb") as f:
        f.write(b"x" * 4096)
    with open(path, "rb") as f:
        # Each at offset 0, so that no two merge into one mapping.
        maps = [mmap.mmap(f.fileno(), 4096, prot=mmap.PROT_READ)
                for _ in range(300)]
    name = "/proc/%d/maps" % os.getpid()
    p = run(zeplo(name))
    for m in maps:
        m.close()
    os.remove(path)
    want = (name.encode() + b":\n" + b"     $Id: mapped $\n" * 300, b"", 0)
    if (p.stdout, p.stderr, p.returncode) != want:
        return "/proc file: %d strings, %r (status %d)" % (
            p.stdout.count(b"$Id"), p.stderr, p.returncode)
    return None


def strace_counts(strace, d, names):
    """The system calls of a run on names, by name, as strace counts them."""
    log = os.path.join(d, "calls.log")
    # LeakSanitizer cannot run under a tracer, and fails the run.
    env = dict(os.environ, ASAN_OPTIONS=os.environ.get(
        "ASAN_OPTIONS", "") + ":detect_leaks=0")
    p = run([strace, "-c", "-o", log] + zeplo(*names), cwd=d, env=env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    counts = {}
    with open(log) as f:
        for line in f:
            fields = line.split()
            # % time, seconds, usecs/call, calls, [errors,] syscall
            if len(fields) >= 5 and fields[3].isdigit() and \
                    fields[-1].isidentifier() and fields[-1] != "total":
                counts[fields[-1]] = int(fields[3])
    os.remove(log)
    return counts, p.returncode


def system_calls(d):
    """A run over many small files costs each file an open, a status, one
    read and a close, and a write for each message, which must go out at
    once; whether standard output is a terminal is asked once a run, not
    once a message."""
    strace = shutil.which("strace")
    if strace is None:
        skipped.append("system calls: no strace here")
        return None
    # Where tracing is not allowed, as in some containers.
    probe = run([strace, "-o", os.devnull, "true"])
    if probe.returncode != 0:
        skipped.append("system calls: strace cannot trace here: %s" % (
            probe.stderr.decode(errors="replace").strip()[-200:]))
        return None
    calls = os.path.join(d, "calls")
    os.mkdir(calls)
    names = []
    for i in range(1000):
        names.append("f%04d" % i)
        with open(os.path.join(calls, names[-1]), "wb") as f:
            # Two files in three hold no string, and are warned about.
            f.write((A if i % 3 == 0 else b"x = 1;\n") * 80)
    few, few_status = strace_counts(strace, calls, names[:10])
    many, many_status = strace_counts(strace, calls, names)
    shutil.rmtree(calls)
    per_file = {k: (many.get(k, 0) - few.get(k, 0)) / 990.0
                for k in many if k != "write"}
    # 660 more warnings, and the listing's few blocks.
    writes = many.get("write", 0) - few.get("write", 0)
    ioctls = (few.get("ioctl", 0), many.get("ioctl", 0))
    # A call more for each file adds 1; the sanitizers' runtime adds a
    # few calls of its own to a longer run, some hundredths a file.
    if (few_status, many_status) != (0, 0) or ioctls[0] != ioctls[1] or \
            ioctls[1] > 2 or sum(per_file.values()) > 4.5 or \
            not 660 <= writes <= 700:
        return ("system calls: status %d and %d, ioctl %r, per file %r, "
                "%d more writes" % (few_status, many_status, ioctls,
                                    {k: v for k, v in per_file.items()
                                     if v}, writes))
    return None


def refused_then_fifo(d):
    """The size of an input refused as the output is not taken for the
    next input's: a FIFO on standard input whose first write is as long
    as the refused file is read on to its end."""
    path = os.path.join(d, "f")
    with open(path, "wb") as f:
        f.write(A)
    first = b"$Id: one $".ljust(len(A), b".")
    r, w = os.pipe()
    z = " ".join(shlex.quote(a) for a in zeplo())
    p = start(["sh", "-c", "%s f /dev/stdin >>f" % z], cwd=d, stdin=r,
              stderr=subprocess.PIPE, env=SHELL_ENV)
    os.close(r)
    try:
        os.write(w, first)
        time.sleep(0.3)
        os.write(w, b"$Id: two $\n")
    except BrokenPipeError:
        pass
    os.close(w)
    err = finish(p)[1]
    with open(path, "rb") as f:
        got = f.read()
    os.remove(path)
    want = A + b"/dev/stdin:\n     $Id: one $\n     $Id: two $\n"
    if (got, err, p.returncode) != (want, error(b"f", OWN), 1):
        return "refused, then a FIFO: %r %r %d" % (got, err, p.returncode)
    return None


def hang_up(d, lines):
    """A terminal that goes away stops zeplo at once, with its input still
    open and flowing, lines at a time. One line a write catches a write
    whose count alone is trusted: a line-buffered stream takes the line
    whole even when writing it out fails."""
    master, slave = pty.openpty()
    p = start(zeplo(), cwd=d, stdin=subprocess.PIPE, stdout=slave,
              stderr=subprocess.PIPE)
    os.close(slave)
    p.stdin.write(b"$Id: first $\n")
    p.stdin.flush()
    read_until(master, b"     $Id: first $\n")
    os.close(master)
    # A zeplo that neither stops nor reads leaves the pipe full: the
    # writes wait for it no longer than the loop does.
    os.set_blocking(p.stdin.fileno(), False)
    end = time.monotonic() + limit()
    try:
        while p.poll() is None and time.monotonic() < end:
            try:
                os.write(p.stdin.fileno(), b"$Id: more $\n" * lines)
            except BlockingIOError:
                pass
            time.sleep(0.01)
    except BrokenPipeError:
        pass
    alive = p.poll() is None
    if alive:
        p.kill()
    err = finish(p)[1]
    want = error(b"standard output", strerror(errno.EIO))
    if alive or err != want or p.returncode != 1:
        return "hang-up, %d lines: still running %s, %r (status %d)" % (
            lines, alive, err, p.returncode)
    return None


def stamps(d):
    """The program lists the stamps of its own three modules."""
    p = run(zeplo(ZEPLO))
    lines = p.stdout.decode("latin-1").splitlines()
    mods = sorted(ln.split()[1] for ln in lines[1:])
    ok = (lines[0] == ZEPLO + ":" and p.stderr == b"" and p.returncode == 0
          and mods == ["qvzbase.hpp,v", "qvzmap.cpp,v", "zeplo.cpp,v"]
          and all(ln.startswith("     $Id: ") and ln.endswith(" Exp $")
                  for ln in lines[1:]))
    return None if ok else "stamps: %r %r" % (p.stdout, p.stderr)


# Debian's wineserver ends as soon as its last client does. The next run
# of zeplo.exe then starts another, and with it the prefix's services,
# which hold that run's standard output and error until the server shuts
# them down again, some 2 seconds after the run: a test that reads them
# to the end waits that long for each run. A server kept for a few
# seconds past its last client, with its services started by a run whose
# streams nobody reads, serves a group's runs one after another, and
# still ends by itself soon after the tests.
WINE_SERVER_KEPT = 5


def wine_server(*args, seconds=30):
    """Runs the Wine server beside the Wine program that runs zeplo.exe,
    for the prefix of WINEPREFIX, and returns its status."""
    server = os.path.join(os.path.dirname(WRAP[0]), "wineserver")
    return subprocess.run([server] + list(args), stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL,
                          timeout=seconds).returncode


def start_wine_server():
    """Starts the prefix's server to stay past its last client, unless
    one already runs (status 2)."""
    status = wine_server("-p%d" % WINE_SERVER_KEPT)
    if status not in (0, 2):
        return "wineserver -p%d: status %d" % (WINE_SERVER_KEPT, status)
    return None


def keep_wine_server():
    """Starts the server and its services. A server that never had a
    client would stay for good, so the run that starts them follows at
    once."""
    msg = start_wine_server()
    subprocess.run(zeplo("-V"), stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=60)
    return msg


def wine_prefix():
    """Makes the prefix, or brings it up to date, and leaves it a server
    that the tests after it share. In a prefix that is there, wineboot
    runs under our server; a new one is made under wineboot's own, which
    must end before ours can start. wineboot's streams go nowhere, as the
    services it starts keep them. Then a run whose output is read to the
    end must leave ours running, or each run would wait for a server of
    its own to end."""
    prefix = os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))
    made = os.path.isdir(prefix)
    msg = start_wine_server() if made else None
    if msg:
        return msg
    boot = subprocess.run(WRAP[:1] + ["wineboot", "--init"],
                          stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=120)
    if boot.returncode != 0:
        return "wineboot --init: status %d" % boot.returncode
    if not made:
        try:
            wine_server("-w", seconds=30)
        except subprocess.TimeoutExpired:
            return "the server that wineboot started did not end in 30 s"
    msg = keep_wine_server()
    if msg:
        return msg
    # A run whose output is read to the end, later than a server that
    # ends with its last client would have ended (some 2 seconds), and
    # well within the time ours is kept.
    time.sleep(WINE_SERVER_KEPT - 2)
    subprocess.run(zeplo("-V"), stdin=subprocess.DEVNULL,
                   capture_output=True, timeout=60)
    if wine_server("-k0") != 0:
        return "the Wine server did not outlive its clients"
    return None


def main():
    if GROUP == "prefix":
        msg = wine_prefix()
        print("FAIL %s" % msg if msg else "the prefix and its server are up")
        return 1 if msg else 0
    failures = []
    with tempfile.TemporaryDirectory() as d:
        fixtures(d)
        if WINDOWS:
            msg = keep_wine_server()
            if msg:
                print("FAIL", msg)
                return 1
        rows = [r for r in ROWS if r[0] == GROUP and
                not (WINDOWS and r[1] in NOT_ON_WINDOWS)]
        checks = [lambda r=r: run_row(d, r) for r in rows]
        if GROUP == "terminal":
            checks = [on_pty("order", lambda: terminal_order(d)),
                      on_pty("pipe", lambda: pipe_as_it_comes(d)),
                      on_pty("typed", lambda: typed(d)),
                      on_pty("hang-up", lambda: hang_up(d, 100)),
                      on_pty("hang-up", lambda: hang_up(d, 1)),
                      lambda: nonblocking_input(d), lambda: named_fifo(d),
                      lambda: closing_sign_across_reads(d)]
        if GROUP == "failures" and not WINDOWS:
            # Unix's own: signals, resource limits, sockets, mounts.
            checks += [lambda: broken_pipe(d), lambda: capped_output(d),
                       lambda: one_write_each(d), lambda: other_volume(d),
                       lambda: file_blocks(d)]
        if GROUP == "files":
            checks.append(lambda: own_output(d))
        if GROUP == "files" and not WINDOWS:
            checks += [lambda: proc_file(d), lambda: refused_then_fifo(d),
                   lambda: own_pipe(d)]
        # Counted on the program alone: a wrapper makes calls of its own.
        if GROUP == "files" and not WINDOWS and not WRAP:
            checks.append(lambda: system_calls(d))
        if GROUP == "stamps":
            checks = [lambda: stamps(d)]
        if GROUP == "large":
            checks = large_inputs(d)
        if GROUP == "windows":
            checks = [lambda r=r: run_row(d, r) for r in WINDOWS_ROWS]
            checks.append(lambda: broken_pipe(d))
        # Each check passes, fails or is skipped: a failure counts as one
        # whatever it skipped on the way.
        passed = unrun = 0
        for check in checks:
            before, hangs = len(skipped), len(hung)
            # A run that hung fails its check, whatever else it found.
            msg = "; ".join(m for m in [check()] + hung[hangs:] if m)
            if msg:
                failures.append(msg)
            elif len(skipped) > before:
                unrun += 1
            else:
                passed += 1
    for msg in failures:
        print("FAIL", msg)
    for msg in skipped:
        print("skipped:", msg)
    print("%d passed, %d failed, %d skipped" % (passed, len(failures), unrun))
    if failures or not checks:
        return 1
    return SKIPPED if unrun else 0


if __name__ == "__main__":
    sys.exit(main())
