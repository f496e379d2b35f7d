#!/usr/bin/env python3
"""Times zeplo against cat, grep and rg on the inputs in DATA, and each
of zeplo_bench's finders against the one before it, in interleaved
rounds: each round runs every command once, so that a change in the
machine's load falls on all of them alike. Each ratio is the median of
the rounds' own ratios, with the lowest and highest beside it: that is
the spread one run shows. With OLD, an older zeplo runs in the same
rounds, and with OLD_BENCH an older zeplo_bench, each ratio new / old.
Usage: measure.py [--old OLD] [--old-bench OLD_BENCH] ZEPLO BENCH DATA
RUNS"""
import argparse
import filecmp
import glob
import json
import os
import statistics
import subprocess
import sys
import time

ARGS = argparse.ArgumentParser()
ARGS.add_argument("--old")
ARGS.add_argument("--old-bench")
ARGS.add_argument("zeplo")
ARGS.add_argument("bench")
ARGS.add_argument("data")
ARGS.add_argument("runs", type=int)
ARGS = ARGS.parse_args()
ZEPLO, BENCH, DATA, RUNS = ARGS.zeplo, ARGS.bench, ARGS.data, ARGS.runs
OLD, OLD_BENCH = ARGS.old, ARGS.old_bench
OUT = os.path.join(DATA, "out")
PATTERN = r"\$[A-Za-z]+: [^$]* \$"
ENV = dict(os.environ, LC_ALL="C")


def spawn(argv, out=None):
    """Runs argv with its output in the file out (or /dev/null) and its
    messages dropped; returns the seconds it took."""
    target = out or os.devnull
    actions = [(os.POSIX_SPAWN_OPEN, 1, target,
                os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
               (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)]
    start = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, ENV, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    took = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) not in (0, 1):
        sys.exit("measure.py: %s failed" % " ".join(argv[:2]))
    return took


def rounds(commands, runs, warmup=2):
    """The times of each command, one run of each per round. The old
    zeplo, fifth, runs beside the new one, second, before it in every
    other round: what runs just before a command can slow it."""
    times = [[] for _ in commands]
    for r in range(warmup + runs):
        order = list(range(len(commands)))
        if len(commands) == 5:
            order = [0, 1, 4, 2, 3] if r % 2 == 0 else [0, 4, 1, 2, 3]
        for i in order:
            argv, out = commands[i]
            took = spawn(argv, out)
            if r >= warmup:
                times[i].append(took)
    return times


def ratio(a, b):
    """Median, lowest and highest of the rounds' ratios a / b."""
    rs = sorted(x / y for x, y in zip(a, b))
    return statistics.median(rs), rs[0], rs[-1]


def cell(r):
    return "%.2f (%.2f–%.2f)" % r


def tools(name, inputs, rg_args):
    o = os.path.join(OUT, name)
    commands = [(["cat"] + inputs, None),
                ([ZEPLO] + inputs, o + ".zeplo"),
                (["grep", "-a", "-o", "-E", PATTERN] + inputs, o + ".grep"),
                (["rg"] + rg_args + ["-a", "-o", PATTERN] + inputs,
                 o + ".rg")]
    if OLD:
        commands.append(([OLD] + inputs, o + ".old"))
    return commands


def messages(argv):
    """What argv writes on standard error, and its exit status."""
    p = subprocess.run(argv, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, env=ENV)
    return p.stderr, p.returncode


def same_as_old(commands):
    """Whether the old zeplo listed, said and returned what the new one
    did; the listings are those the rounds wrote."""
    (new, new_out), (old, old_out) = commands[1], commands[4]
    return (filecmp.cmp(new_out, old_out, shallow=False)
            and messages(new) == messages(old))


def bench_rounds(benches, runs):
    """Each zeplo_bench once a round, interleaved: for each, the seconds
    and bytes a second of each case, a list of one a round, by name; and
    what they said on standard error, such as a finder not measured."""
    results = [{} for _ in benches]
    said = []
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    for _ in range(runs):
        for bench, result in zip(benches, results):
            p = subprocess.run([bench, "--benchmark_format=json"],
                               stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, check=True)
            for line in p.stderr.decode().splitlines():
                if line not in said:
                    said.append(line)
            for case in json.loads(p.stdout)["benchmarks"]:
                seconds = case["real_time"] * scale[case["time_unit"]]
                times, rates = result.setdefault(case["name"], ([], []))
                times.append(seconds)
                rates.append(case["bytes_per_second"])
    return results, said


def finder_table():
    """Each finder of zeplo_bench against the one before it on the same
    input, in the order zeplo_bench gives them (the slowest first), and
    against the old zeplo_bench's same case."""
    benches = [BENCH] + ([OLD_BENCH] if OLD_BENCH else [])
    results, said = bench_rounds(benches, RUNS)
    new = results[0]
    print("| zeplo_bench case | time | GiB/s | against the finder before "
          "|" + (" new/old |" if OLD_BENCH else ""))
    print("|---|---|---|---|" + ("---|" if OLD_BENCH else ""))
    before = {}
    for name, (times, rates) in new.items():
        data = name.split("/", 1)[0]
        row = "| %s | %.1f ms | %.2f | " % (
            name, statistics.median(times) * 1e3,
            statistics.median(rates) / (1 << 30))
        if data in before:
            row += "%s of %s |" % (cell(ratio(times, new[before[data]][0])),
                                  before[data].split("/", 1)[1])
        else:
            row += "|"
        if OLD_BENCH:
            old = results[1].get(name)
            row += " %s |" % (cell(ratio(times, old[0])) if old else "")
        before[data] = name
        print(row)
    for line in said:
        print(line)


def main():
    os.makedirs(OUT, exist_ok=True)
    small = sorted(glob.glob(os.path.join(DATA, "small", "*")))
    rows = [
        ("binary (the machine's own libraries and programs)",
         tools("binary", [os.path.join(DATA, "binary.bin")], [])),
        ("dense text (a `$` every 17 bytes, many near misses)",
         tools("text", [os.path.join(DATA, "text.txt")], [])),
        ("10,000 files of 4 KiB",
         tools("small", small, ["-j1"])),
    ]
    print("| input | cat | zeplo | grep | rg | zeplo/cat | zeplo/grep "
          "| zeplo/rg |" + (" old | new/old |" if OLD else ""))
    print("|---|---|---|---|---|---|---|---|" + ("---|---|" if OLD else ""))
    differ = []
    for label, commands in rows:
        t = rounds(commands, RUNS)
        med = [statistics.median(x) * 1e3 for x in t]
        line = ("| %s | %.1f ms | %.1f ms | %.1f ms | %.1f ms | %s | %s | %s |"
                % (label, *med[:4], cell(ratio(t[1], t[0])),
                   cell(ratio(t[1], t[2])), cell(ratio(t[1], t[3]))))
        if OLD:
            line += " %.1f ms | %s |" % (med[4], cell(ratio(t[1], t[4])))
            if not same_as_old(commands):
                differ.append(label)
        print(line)
    empty = os.path.join(DATA, "empty")
    t = rounds([(["cat", empty], None), ([ZEPLO, "-q", empty], None)], 500,
               warmup=20)
    print("| empty file (start-up) | %.2f ms | %.2f ms | | | %s | | |%s" % (
        statistics.median(t[0]) * 1e3, statistics.median(t[1]) * 1e3,
        cell(ratio(t[1], t[0])), " | |" if OLD else ""))
    if OLD:
        print()
        print("old: %s" % OLD)
        print("old and new: %s" % (
            "listings, messages and statuses the same on all three inputs"
            if not differ else "DIFFERENT results on " + "; ".join(differ)))

    print()
    finder_table()

    print()
    quarter = os.path.getsize(os.path.join(DATA, "hostile-dollars.bin"))
    print("| zeplo on %d MiB of | time per GiB "
          "| against the dense text |" % (quarter >> 20))
    print("|---|---|---|")
    hostile = [("`$`", "dollars"), ("`$a`", "dollar-letter"),
               ("`$Id: ` and a value that never closes", "unclosed"),
               ("keywords of 506 to 510 letters (40% of it listed)",
                "keywords")]
    text = os.path.join(DATA, "text.txt")
    gib = os.path.getsize(text) / (1 << 30)
    commands = [([ZEPLO, "-q", text], None)] + [
        ([ZEPLO, "-q", os.path.join(DATA, "hostile-%s.bin" % f)], None)
        for _, f in hostile]
    t = rounds(commands, RUNS, warmup=1)
    for i, (label, _) in enumerate(hostile, 1):
        per = [x * 4 / gib for x in t[i]]
        print("| %s | %.0f ms | %s |" % (
            label, statistics.median(per) * 1e3,
            cell(ratio(per, [x / gib for x in t[0]]))))

    print()
    print("| input | peak resident memory (KiB) |")
    print("|---|---|")
    # Heads of the binary, for how the peak grows with the input; each
    # made, measured and removed in turn, and only where the binary is
    # longer.
    binary = os.path.join(DATA, "binary.bin")
    size = os.path.getsize(binary) >> 20
    inputs = [("the binary's first %d MiB" % mib, mib)
              for mib in (128, 512) if mib < size]
    inputs += [("the binary", "binary.bin"), ("the dense text", "text.txt"),
               ("the dense text, line feeds made spaces", "nolf.txt")]
    for label, name in inputs:
        if isinstance(name, int):
            path = os.path.join(DATA, "head")
            with open(binary, "rb") as f, open(path, "wb") as out:
                out.write(f.read(name << 20))
        else:
            path = os.path.join(DATA, name)
        # Through time(1): a child's peak counts what its parent held when
        # it was spawned, and the timer is far smaller than Python.
        p = subprocess.run(["/usr/bin/time", "-f", "%M", ZEPLO, "-q", path],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                           check=True)
        print("| %s (%d MiB) | %s |" % (label, os.path.getsize(path) >> 20,
                                         p.stderr.decode().strip()))
        if isinstance(name, int):
            os.remove(path)

if __name__ == "__main__":
    main()
