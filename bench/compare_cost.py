#!/usr/bin/env python3
"""Times the side-by-side command (vuriz-trace ... --compare ...) against
the two runs it is made of (vuriz-trace with each run's settings and the
same --at commands, without poll lines, as --compare runs them), all three
interleaved in one session, output to a pipe, and prints the medians and
what the comparison costs beyond its two runs.

Usage: bench/compare_cost.py BUILD_DIR [RUNS]   (BUILD_DIR configured with -DVURIZ_BENCH=ON)
"""
import os
import statistics
import sys
import tempfile

from compare_run import run_once

WORKLOAD = ["--at", "0:test1", "--at", "0:test2"]
FIRST = ["--sleep", "--recharge", "half"]
CHANGE = ["--choose", "first"]


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 50
    trace = os.path.join(build, "vuriz-trace")
    commands = {
        "compare": [trace] + FIRST + WORKLOAD + ["--compare"] + CHANGE,
        "run 1": [trace, "--no-polls"] + FIRST + WORKLOAD,
        "run 2": [trace, "--no-polls"] + FIRST + CHANGE + WORKLOAD,
    }
    times = {name: [] for name in commands}
    with tempfile.TemporaryDirectory() as cwd:
        for _ in range(5):  # warm the caches
            for command in commands.values():
                run_once(command, cwd, True)
        for i in range(runs):
            order = list(commands) if i % 2 == 0 else list(reversed(commands))
            for name in order:
                times[name].append(run_once(commands[name], cwd, True))
    median = {name: statistics.median(t) / 1e6 for name, t in times.items()}
    both = median["run 1"] + median["run 2"]
    print(f"--compare {median['compare']:.2f} ms, run 1 {median['run 1']:.2f} ms, run 2 {median['run 2']:.2f} ms: "
          f"{median['compare'] - both:.2f} ms beyond the two runs (median of {runs}; target: a few ms)")


if __name__ == "__main__":
    main()
