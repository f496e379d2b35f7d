#!/usr/bin/env python3
"""Times builds side by side: rounds.py RUNS INPUT NAME=COMMAND...

Each round runs every COMMAND once on INPUT, in turn, the order turned by
one each round, its listing and messages written to files; a first round
warms the cache and is not counted. A COMMAND is split on spaces, so that
a 32-bit program can be run through its loader
("old=/usr/i686-linux-gnu/lib/ld-linux.so.2 --library-path
/usr/i686-linux-gnu/lib old/zeplo"). Prints each one's median time, then
for each pair the median of the rounds' own ratios with the lowest and
highest, and whether each gave the first one's listing, messages and
status.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

if len(sys.argv) < 4 or not sys.argv[1].isdigit() or any(
        "=" not in a for a in sys.argv[3:]):
    print("usage: " + __doc__.split(": ", 1)[1].split("\n\n")[0],
          file=sys.stderr)
    sys.exit(2)
runs, path = int(sys.argv[1]), sys.argv[2]
cmds = [a.split("=", 1) for a in sys.argv[3:]]
times = {name: [] for name, _ in cmds}
results = {}
with tempfile.TemporaryDirectory() as d:
    for r in range(runs + 1):
        turn = r % len(cmds)
        for name, cmd in cmds[turn:] + cmds[:turn]:
            out, err = os.path.join(d, "out"), os.path.join(d, "err")
            with open(out, "wb") as o, open(err, "wb") as e:
                start = time.perf_counter()
                p = subprocess.Popen(cmd.split() + [path], stdout=o,
                                     stderr=e)
                try:
                    status = p.wait(timeout=300)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
                    sys.exit("rounds.py: %s still running after 300 s"
                             % name)
                took = time.perf_counter() - start
            if r > 0:
                times[name].append(took)
            with open(out, "rb") as o, open(err, "rb") as e:
                results[name] = (o.read(), e.read(), status)
names = [name for name, _ in cmds]
for name in names:
    print("%-12s %9.1f ms  same as %s: %s" % (
        name, statistics.median(times[name]) * 1000, names[0],
        results[name] == results[names[0]]))
for i, a in enumerate(names):
    for b in names[i + 1:]:
        ratios = [x / y for x, y in zip(times[b], times[a])]
        print("  %s/%s: %.3f (%.2f-%.2f)" % (
            b, a, statistics.median(ratios), min(ratios), max(ratios)))
