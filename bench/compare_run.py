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


def run_once(binary, cwd, to_pipe):
    start = time.perf_counter_ns()
    if to_pipe:
        proc = subprocess.Popen([binary], cwd=cwd, stdout=subprocess.PIPE)
        proc.stdout.read()
        proc.wait()
    else:
        with open(os.devnull, "wb") as null:
            proc = subprocess.run([binary], cwd=cwd, stdout=null)
    elapsed = time.perf_counter_ns() - start
    if proc.returncode != 0:
        sys.exit(f"{binary} exited with {proc.returncode}")
    return elapsed


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 400
    vuriz = os.path.join(build, "vuriz")
    minimal = os.path.join(build, "bench", "minimal_run")
    worst = 0.0
    with tempfile.TemporaryDirectory() as cwd:
        for to_pipe in (False, True):
            times = {vuriz: [], minimal: []}
            for _ in range(20):  # warm the caches
                run_once(vuriz, cwd, to_pipe)
                run_once(minimal, cwd, to_pipe)
            for i in range(runs):
                order = (vuriz, minimal) if i % 2 == 0 else (minimal, vuriz)
                for binary in order:
                    times[binary].append(run_once(binary, cwd, to_pipe))
            a = statistics.median(times[vuriz]) / 1000
            b = statistics.median(times[minimal]) / 1000
            where = "a pipe" if to_pipe else "/dev/null"
            print(f"output to {where:9}: vuriz {a:8.1f} us, minimal {b:8.1f} us, ratio {a / b:.3f} (median of {runs})")
            worst = max(worst, a / b)
    print(f"worst ratio {worst:.3f} (target: at most 1.10)")


if __name__ == "__main__":
    main()
