#!/usr/bin/env python3
"""Times a whole default run of vuriz-trace with every option against vuriz,
interleaved in one session, output to a pipe, and prints the ratio of their
medians. The --at command is set for a tick the default run never reaches,
so that the run stays the default one.

Usage: bench/trace_cost.py BUILD_DIR [RUNS]   (BUILD_DIR configured with -DVURIZ_BENCH=ON)
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time


def run_once(argv, cwd):
    start = time.perf_counter_ns()
    proc = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.PIPE)
    proc.stdout.read()
    proc.wait()
    elapsed = time.perf_counter_ns() - start
    if proc.returncode != 0:
        sys.exit(f"{argv[0]} exited with {proc.returncode}")
    return elapsed


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    vuriz = [os.path.join(build, "vuriz")]
    with tempfile.TemporaryDirectory() as cwd:
        traced = [os.path.join(build, "vuriz-trace"), "--svg", os.path.join(cwd, "run.svg"), "--summary",
                  "--no-polls", "--at", "1000000:test1"]
        times = {0: [], 1: []}
        for _ in range(20):  # warm the caches
            run_once(vuriz, cwd)
            run_once(traced, cwd)
        for i in range(runs):
            order = (0, 1) if i % 2 == 0 else (1, 0)
            for which in order:
                times[which].append(run_once((vuriz, traced)[which], cwd))
    a = statistics.median(times[1]) / 1000
    b = statistics.median(times[0]) / 1000
    print(f"vuriz-trace, every option: {a:8.1f} us, vuriz {b:8.1f} us, ratio {a / b:.2f} "
          f"(median of {runs}; target: at most 3)")


if __name__ == "__main__":
    main()
