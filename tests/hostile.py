#!/usr/bin/env python3
"""Hostile inputs streamed through standard input under a small address
space limit: zeplo must finish in constant memory with the exact count of
keyword strings. Usage: hostile.py ZEPLO LIMIT_KIB"""
import resource
import subprocess
import sys
import threading

ZEPLO = sys.argv[1]
LIMIT = int(sys.argv[2])
MIB = 1 << 20


def runs(n):
    return b"$" + b"K" * n + b": $"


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


def feed(pipe, piece, size):
    if piece is None:  # one opening, then a value that never closes
        pipe.write(b"$Id: ")
        piece, size = b"v" * 4096, size - 5
    sent = 0
    while sent < size:
        chunk = piece[:size - sent]
        pipe.write(chunk)
        sent += len(chunk)
    pipe.close()


def main():
    failures = 0
    for what, piece, size, want in CASES:
        if want is None:
            want = size // 11
        # The limit set in the child itself, not by a shell, which would
        # say on the standard error compared here that LC_ALL names a
        # locale that is not installed.
        p = subprocess.Popen([ZEPLO, "-q"], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             preexec_fn=limit)
        t = threading.Thread(target=feed, args=(p.stdin, piece, size))
        t.start()
        lines = 0
        for block in iter(lambda: p.stdout.read(1 << 16), b""):
            lines += block.count(b"\n")
        t.join()
        err = p.stderr.read()
        p.wait()
        ok = p.returncode == 0 and err == b"" and lines == want
        print("%s %s: %d strings (want %d), status %d %r" % (
            "ok" if ok else "FAIL", what, lines, want, p.returncode, err))
        failures += not ok
    print("%d passed, %d failed" % (len(CASES) - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
