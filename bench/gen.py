#!/usr/bin/env python3
"""Writes the benchmark inputs into DIR, the same ones on every run on a
given machine: binary.bin (the machine's own libraries and programs),
text.txt (synthetic text dense in dollar signs and near misses), small/
(10,000 files of 4 KiB) and the hostile inputs hostile-*.bin, a quarter
of the size each. Usage: gen.py DIR MiB, MiB a multiple of 8. It says
how much it writes before it writes."""
import os
import random
import re
import sys


def arguments():
    """DIR and the size in bytes, or a usage message and status 2: a
    mistyped option would otherwise be taken for DIR and filled."""
    args = sys.argv[1:]
    if (len(args) != 2 or args[0].startswith("-")
            or not re.fullmatch("[0-9]+", args[1])
            or int(args[1]) == 0 or int(args[1]) % 8 != 0):
        print("usage: gen.py DIR MiB (MiB a multiple of 8)", file=sys.stderr)
        sys.exit(2)
    return args[0], int(args[1]) << 20


DIR, SIZE = arguments()


def binary_sources():
    for top in ("/usr/lib/x86_64-linux-gnu", "/usr/lib", "/usr/bin"):
        for root, dirs, files in os.walk(top):
            dirs.sort()
            for f in sorted(files):
                p = os.path.join(root, f)
                if os.path.isfile(p) and not os.path.islink(p):
                    yield p


def write_binary(path):
    left = SIZE
    with open(path, "wb") as out:
        while left > 0:
            for p in binary_sources():
                try:
                    with open(p, "rb") as f:
                        data = f.read(left)
                except OSError:
                    continue
                out.write(data)
                left -= len(data)
                if left == 0:
                    return


def text_block(rng, size):
    """About one dollar sign every 17 bytes: hits, near misses, prices."""
    hits = ["$Id: %s.c,v 1.%d 2026/12/%02d 10:00:00 dev Exp $",
            "$Revision: 1.%d $", "$Date: 2026/12/%02d $", "$Author: dev $"]
    misses = ["$Revision$", "$Id:%d $", "$Id: x$", "$HOME", "$%d.99",
              "$$", "$Rev_2: x $", "$x: y\n", "a: b", "$: $", "$Id: \x01 $"]
    words = ["the", "cost", "is", "of", "value", "key:", "a", "to", "in"]
    parts = []
    n = 0
    while n < size:
        r = rng.random()
        if r < 0.02:
            t = rng.choice(hits).replace("%s", "m")
            t = t % tuple(rng.randrange(1, 28) for _ in range(t.count("%")))
        elif r < 0.18:
            t = rng.choice(misses)
            if "%" in t:
                t = t % rng.randrange(100)
        else:
            t = rng.choice(words)
        parts.append(t)
        parts.append("\n" if rng.random() < 0.08 else " ")
        n += len(t) + 1
    return "".join(parts).encode("latin-1")[:size]


def main():
    # The binary, the text and the four hostile quarters, and the small
    # files' 39 MiB with their directory, as du counts them.
    print("gen.py: writing about %d MiB into %s" % (3 * (SIZE >> 20) + 40,
                                                    DIR), file=sys.stderr)
    os.makedirs(os.path.join(DIR, "small"), exist_ok=True)
    write_binary(os.path.join(DIR, "binary.bin"))
    rng = random.Random(20261222)
    block = text_block(rng, 8 << 20)
    with open(os.path.join(DIR, "text.txt"), "wb") as out:
        for _ in range(SIZE // len(block)):
            out.write(block)
    quarter = SIZE // 4
    kw = b"".join(b"$" + b"K" * n + b": $" for n in range(506, 511))
    hostile = {"dollars": b"$" * 4096, "dollar-letter": b"$a" * 2048,
               "unclosed": None, "keywords": kw * 8}
    for name, piece in hostile.items():
        with open(os.path.join(DIR, "hostile-%s.bin" % name), "wb") as out:
            left = quarter
            if piece is None:
                out.write(b"$Id: ")
                piece, left = b"v" * 4096, left - 5
            while left > 0:
                out.write(piece[:left])
                left -= len(piece[:left])
    for i in range(10000):
        at = (i * 4099) % (len(block) - 4096)
        with open(os.path.join(DIR, "small", "%05d" % i), "wb") as out:
            out.write(block[at:at + 4096])


if __name__ == "__main__":
    main()
