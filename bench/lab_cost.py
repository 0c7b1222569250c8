#!/usr/bin/env python3
"""Times whole runs of vuriz-trace of the default workload, the system as
designed against the lab's --sleep (thousands of ticks), interleaved in one
session, output to a pipe; prints the median of each, whole and per tick.

Usage: bench/lab_cost.py BUILD_DIR [RUNS]   (BUILD_DIR configured with -DVURIZ_BENCH=ON)
"""
import os
import subprocess
import sys
import tempfile

from compare_run import interleaved_medians


def ticks_of(argv, cwd):
    """The ticks charged in one run of argv: the tick of its last tick line."""
    out = subprocess.run(argv + ["--no-polls"], cwd=cwd, capture_output=True, text=True, check=True).stdout
    return max(int(line.split()[1]) for line in out.splitlines() if line.startswith("# ") and " tick " in line)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    designed = [os.path.join(build, "vuriz-trace")]
    sleeping = designed + ["--sleep"]
    with tempfile.TemporaryDirectory() as cwd:
        designed_ticks = ticks_of(designed, cwd)
        sleeping_ticks = ticks_of(sleeping, cwd)
        a, b = interleaved_medians(designed, sleeping, cwd, runs, to_pipe=True)
    print(f"designed: {a:8.1f} us for {designed_ticks:5} ticks, {1000 * a / designed_ticks:7.1f} ns a tick")
    print(f"--sleep:  {b:8.1f} us for {sleeping_ticks:5} ticks, {1000 * b / sleeping_ticks:7.1f} ns a tick "
          f"(median of {runs}; target: a few ms a run)")


if __name__ == "__main__":
    main()
