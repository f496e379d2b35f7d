#!/usr/bin/env python3
"""The version is one: the program's, the build's (and so the package's),
the manual page's and the changelog's agree.
Usage: version.py ZEPLO VERSION MANPAGE CHANGELOG [WRAPPER]"""
import os
import re
import shlex
import signal
import subprocess
import sys

zeplo, version, manpage, changelog = sys.argv[1:5]
wrap = shlex.split(sys.argv[5]) if len(sys.argv) > 5 else []
line = "QVZ version %s" % version


def program():
    """What the program says, or nothing if it has not said it within a
    time many times what it takes, even under Wine: it is then ended with
    all it started, which closes every end of the pipes they held."""
    p = subprocess.Popen(wrap + [zeplo, "-V"], stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         start_new_session=True)
    try:
        return p.communicate(timeout=10)[0]
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, signal.SIGKILL)
        p.communicate()
        return b"nothing in 10 s"


got = {
    "program": program(),
    "manual page": line.encode() if line in open(manpage).read() else b"",
    # The footer, wherever the page is rendered.
    "manual footer": line.encode() if re.search(
        r"^\.Os zeplo %s$" % re.escape(version), open(manpage).read(),
        re.M) else b"",
    "changelog": ("QVZ version %s" % re.match(
        r"zeplo \(([^)]*)\)", open(changelog).readline()).group(1)).encode(),
}
bad = {k: v for k, v in got.items() if v.strip() != line.encode()}
for k, v in bad.items():
    print("FAIL %s says %r, the build %r" % (k, v, line))
print("%d passed, %d failed" % (len(got) - len(bad), len(bad)))
sys.exit(1 if bad else 0)
