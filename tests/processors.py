#!/usr/bin/env python3
"""The finder choice made on a processor that qemu-user models, as the
processor itself answers: the first scan takes the finder named, the
finders up to it list the finder tests' rows exactly and those past it
are skipped, and the program lists a file exactly.
Usage: processors.py QEMU MODEL FINDER ZEPLO CHOICE UNIT, where QEMU is
the emulator with any options of its own, MODEL what -cpu takes and
FINDER the finder expected there."""
import json
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile

qemu = shlex.split(sys.argv[1])
model, finder, zeplo, choice, unit = sys.argv[2:7]
# The x86 finders, from the slowest: each model runs those up to its own.
FINDERS = ["plain", "sse2", "avx2", "avx512"]
# Each run takes well under a second under the emulator; once one has
# hung the fault is found, and the later ones are given a second.
SECONDS = 10

if shutil.which(qemu[0]) is None:
    print("%s is not installed: the processors it models are not tested"
          % qemu[0])
    sys.exit(77)

failures = []
hung = []


def run(what, args, env=None):
    """The run's status, output and error, the process ended with all it
    started once it has run SECONDS."""
    p = subprocess.Popen(qemu + ["-cpu", model] + args,
                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, start_new_session=True,
                         env=env)
    seconds = 1 if hung else SECONDS
    try:
        out, err = p.communicate(timeout=seconds)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        out, err = p.communicate()
        hung.append(what)
        failures.append("%s: still running after %d s" % (what, seconds))
        return None, out, err
    # qemu warns of each feature of the model it cannot emulate.
    err = b"".join(line for line in err.splitlines(True)
                   if not line.startswith(b"qemu-"))
    return p.returncode, out, err


def check(what, got, want):
    if got != want:
        failures.append("%s: got %r, want %r" % (what, got, want))


# The first scan's finder, named here rather than read from the
# processor by the test, whose reading could share the scanner's fault.
env = dict(os.environ, ZEPLO_EXPECT_FINDER=finder)
status, out, err = run("the choice", [
    choice, "--gtest_filter=Choice.FirstScanTakesTheBestFinder"], env)
if status != 0:
    failures.append("the choice test: status %s\n%s%s" % (
        status, out.decode(errors="replace"), err.decode(errors="replace")))

with tempfile.TemporaryDirectory() as tmp:
    report = os.path.join(tmp, "rows.json")
    status, out, err = run("the rows", [
        unit, "--gtest_filter=Finder/Scan.Rows/*",
        "--gtest_output=json:" + report])
    if status != 0:
        failures.append("the rows: status %s\n%s%s" % (
            status, out.decode(errors="replace"),
            err.decode(errors="replace")))
    ran = {}
    if os.path.exists(report):
        for suite in json.load(open(report))["testsuites"]:
            for t in suite["testsuite"]:
                ran[t["name"].split("/")[-1]] = t.get("result")
    for f in FINDERS:
        want = "COMPLETED" if FINDERS.index(f) <= FINDERS.index(finder) \
            else "SKIPPED"
        check("the rows on %s" % f, ran.get(f), want)

    # Strings across the finders' blocks of 16, 32 and 64 bytes, and one
    # across the first window's end; the program's own choice lists them.
    strings = [b"$Id: a.c,v 1.1 $", b"$Rev: 7 $", b"$K: " + b"v" * 40 + b" $",
               b"$Date: 2027/01/01 $"]
    data = b""
    listing = b""
    for i, s in enumerate(strings * 4):
        data += b"." * (13 + 29 * i) + s
        listing += b"     " + s + b"\n"
    data += b"." * (128 * 1024 - len(data) - 5) + b"$Id: across $ ..."
    listing += b"     $Id: across $\n"
    path = os.path.join(tmp, "f")
    with open(path, "wb") as f:
        f.write(data)
    status, out, err = run("zeplo", [zeplo, path])
    check("zeplo's listing", (status, out, err),
          (0, path.encode() + b":\n" + listing, b""))

for f in failures:
    print("FAIL -cpu %s: %s" % (model, f))
print("-cpu %s, %s: %s" % (model, finder, "failed" if failures else "passed"))
sys.exit(1 if failures else 0)
