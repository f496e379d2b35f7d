#!/usr/bin/env python3
"""A write to standard output that fails without an error number is
reported as an input/output error, whether it fails at a flush while
the scan runs or at the close that ends it.
Usage: silent_failure.py ZEPLO PRELOAD, where PRELOAD makes every write
to standard output fail with errno 0."""
import errno
import os
import signal
import subprocess
import sys
import tempfile

zeplo, preload = sys.argv[1:3]
want = ("zeplo error: standard output: %s\n" % os.strerror(errno.EIO)).encode()
failures = []
with tempfile.TemporaryDirectory() as tmp:
    # Listings that fit the output buffer, which fail at the close, and
    # one of megabytes, which fails at a flush during the scan.
    for what, data in [("a string", b"$Id: x $\n"), ("nothing", b"."),
                       ("megabytes", b"$Id: x $\n" * 300000)]:
        path = os.path.join(tmp, "f")
        with open(path, "wb") as f:
            f.write(data)
        p = subprocess.Popen([zeplo, path], stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             env=dict(os.environ, LD_PRELOAD=preload),
                             start_new_session=True)
        try:
            out, err = p.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            out, err = p.communicate()
            failures.append("%s: still running after 10 s" % what)
            continue
        if (p.returncode, err) != (1, want if what != "nothing" else
                                   b"zeplo warning: no id keywords in %s\n"
                                   % path.encode() + want):
            failures.append("%s: status %d, error %r" % (
                what, p.returncode, err))
for f in failures:
    print("FAIL " + f)
print("%d failed" % len(failures))
sys.exit(1 if failures else 0)
