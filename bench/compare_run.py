#!/usr/bin/env python3
"""Times a whole default run of vuriz against the minimal program that makes
the same system calls, interleaved in one session, with output sent to
/dev/null and to a pipe, and prints the ratio of their medians.

Usage: bench/compare_run.py BUILD_DIR [RUNS]   (BUILD_DIR configured with -DVURIZ_BENCH=ON)
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time


def run_once(argv, cwd, to_pipe):
    """Runs argv in cwd once, its output read from a pipe or sent to
    /dev/null; returns the time it took in ns."""
    start = time.perf_counter_ns()
    if to_pipe:
        proc = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.PIPE)
        proc.stdout.read()
        proc.wait()
    else:
        with open(os.devnull, "wb") as null:
            proc = subprocess.run(argv, cwd=cwd, stdout=null)
    elapsed = time.perf_counter_ns() - start
    if proc.returncode != 0:
        sys.exit(f"{argv[0]} exited with {proc.returncode}")
    return elapsed


def interleaved_medians(a, b, cwd, runs, to_pipe):
    """Runs the commands a and b in turn, runs times each after 20 runs to
    warm the caches, alternating which goes first; returns the median time
    of each in us."""
    for _ in range(20):
        run_once(a, cwd, to_pipe)
        run_once(b, cwd, to_pipe)
    times = {0: [], 1: []}
    for i in range(runs):
        for which in (0, 1) if i % 2 == 0 else (1, 0):
            times[which].append(run_once((a, b)[which], cwd, to_pipe))
    return statistics.median(times[0]) / 1000, statistics.median(times[1]) / 1000


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 400
    vuriz = [os.path.join(build, "vuriz")]
    minimal = [os.path.join(build, "bench", "minimal_run")]
    worst = 0.0
    with tempfile.TemporaryDirectory() as cwd:
        for to_pipe in (False, True):
            a, b = interleaved_medians(vuriz, minimal, cwd, runs, to_pipe)
            where = "a pipe" if to_pipe else "/dev/null"
            print(f"output to {where:9}: vuriz {a:8.1f} us, minimal {b:8.1f} us, ratio {a / b:.3f} (median of {runs})")
            worst = max(worst, a / b)
    print(f"worst ratio {worst:.3f} (target: at most 1.10)")


if __name__ == "__main__":
    main()
