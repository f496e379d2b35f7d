"""Runs a test program of a 32-bit build on this kernel itself rather
than under its emulator, whose processor lacks some of the machine's
instructions. Usage: native.py LOADER... PROGRAM ARGS...; status 77
(skipped) where this kernel runs no such program."""
import subprocess
import sys

try:
    # The slowest finder test takes seconds here: this bounds a hang.
    sys.exit(subprocess.run(sys.argv[1:], timeout=300).returncode)
except OSError as e:
    print("not run on this kernel: %s: %s" % (sys.argv[1], e))
    sys.exit(77)
