#!/usr/bin/env python3
"""Hostile inputs streamed through standard input under a small address
space limit: zeplo must finish in constant memory with the exact count of
keyword strings. Usage: hostile.py ZEPLO LIMIT_KIB"""
import resource
import subprocess
import sys
import threading
import time

ZEPLO = sys.argv[1]
LIMIT = int(sys.argv[2])
MIB = 1 << 20


def runs(n):
    return b"$" + b"K" * n + b": $"


# Seconds in which a case that neither takes input nor gives output is
# taken for hung, and ended; once one has hung, the fault is found and the
# later cases are given a fifth.
STALL = 10

UNIT = b"".join(runs(n) for n in range(506, 511))
# (what, repeated piece, bytes to send, keyword strings expected)
CASES = [
    ("dollar signs", b"$" * 4096, 256 * MIB, 0),
    ("dollar and letter", b"$a" * 2048, 256 * MIB, 0),
    ("unclosed value", None, 256 * MIB, 0),
    ("no line feed", b"x $Id: y $ " * 372, 1024 * MIB, None),
    # Keywords of 506 and 507 letters are listed, 508 to 510 are not.
    ("keywords at the limit", UNIT, len(UNIT) * 25000, 2 * 25000),
]


def limit():
    resource.setrlimit(resource.RLIMIT_AS, (LIMIT << 10, LIMIT << 10))


def feed(pipe, piece, size, moved):
    """Writes size bytes of piece over and over, noting the time of each
    write in moved; ends when zeplo does, which closes the pipe."""
    try:
        if piece is None:  # one opening, then a value that never closes
            pipe.write(b"$Id: ")
            piece, size = b"v" * 4096, size - 5
        sent = 0
        while sent < size:
            chunk = piece[:size - sent]
            pipe.write(chunk)
            moved[0] = time.monotonic()
            sent += len(chunk)
        pipe.close()
    except (BrokenPipeError, ValueError):
        pass


def watch(p, moved, stall, hung):
    """Ends p once nothing has moved for stall seconds: its ends of the
    pipes close with it, so that neither the writer nor the reader waits
    for good."""
    while p.poll() is None:
        if time.monotonic() - moved[0] > stall:
            hung.append(stall)
            p.kill()
            return
        time.sleep(0.05)


def main():
    failures = 0
    hung = []
    for what, piece, size, want in CASES:
        if want is None:
            want = size // 11
        # The limit set in the child itself, not by a shell, which would
        # say on the standard error compared here that LC_ALL names a
        # locale that is not installed.
        p = subprocess.Popen([ZEPLO, "-q"], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             preexec_fn=limit)
        stall = STALL / 5 if hung else STALL
        moved, hangs = [time.monotonic()], len(hung)
        t = threading.Thread(target=feed, args=(p.stdin, piece, size, moved))
        t.start()
        w = threading.Thread(target=watch, args=(p, moved, stall, hung))
        w.start()
        lines = 0
        for block in iter(lambda: p.stdout.read(1 << 16), b""):
            lines += block.count(b"\n")
            moved[0] = time.monotonic()
        # zeplo has closed its output, and so ended or been ended.
        t.join(stall)
        err = p.stderr.read()
        p.wait(stall)
        w.join(stall)
        ok = (p.returncode == 0 and err == b"" and lines == want and
              len(hung) == hangs)
        print("%s %s: %d strings (want %d), status %d %r%s" % (
            "ok" if ok else "FAIL", what, lines, want, p.returncode, err,
            ", ended after %g s without a byte moved" % stall
            if len(hung) > hangs else ""))
        failures += not ok
    print("%d passed, %d failed" % (len(CASES) - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
