#!/usr/bin/env python3
"""The version is one: the program's, the build's (and so the package's),
the manual page's and the changelog's agree.
Usage: version.py ZEPLO VERSION MANPAGE CHANGELOG [WRAPPER]"""
import re
import shlex
import subprocess
import sys

zeplo, version, manpage, changelog = sys.argv[1:5]
wrap = shlex.split(sys.argv[5]) if len(sys.argv) > 5 else []
line = "QVZ version %s" % version
got = {
    "program": subprocess.run(wrap + [zeplo, "-V"], capture_output=True,
                              timeout=60).stdout,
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
