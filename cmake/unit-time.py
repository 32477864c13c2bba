#!/usr/bin/env python3
"""Compiler and linker launcher that records what each build step cost.

    unit-time.py LOG COMMAND...

Runs COMMAND (the compiler or linker line, possibly behind ccache) and appends one line to LOG:

    <CPU seconds> <wall seconds> <peak memory MB> <output file>

The CPU time is user + system time of the command and everything it started (the compiler driver,
cc1plus, as, ld), which depends far less on how busy the machine was than the wall times in
ninja's log. scripts/build-time reads the log. Exits with the command's status.
"""
import os
import resource
import subprocess
import sys
import time


def output_of(args):
    for i, arg in enumerate(args):
        if arg == "-o" and i + 1 < len(args):
            return args[i + 1]
        if arg.startswith("-o") and len(arg) > 2 and not arg.startswith("-obj"):
            return arg[2:]
    return args[-1] if args else "?"


def main():
    if len(sys.argv) < 3:
        sys.stderr.write("usage: unit-time.py LOG COMMAND...\n")
        return 2
    log, command = sys.argv[1], sys.argv[2:]
    start = time.monotonic()
    status = subprocess.call(command)
    wall = time.monotonic() - start
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = usage.ru_utime + usage.ru_stime
    peak_mb = usage.ru_maxrss / 1024
    line = f"{cpu:.2f} {wall:.2f} {peak_mb:.0f} {output_of(command)}\n"
    # One short write on a file opened for appending: lines of parallel jobs never interleave.
    fd = os.open(log, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
    try:
        os.write(fd, line.encode())
    finally:
        os.close(fd)
    return status


if __name__ == "__main__":
    sys.exit(main())
