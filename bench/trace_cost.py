#!/usr/bin/env python3
"""Times a whole default run of vuriz-trace with every option against vuriz,
interleaved in one session, output to a pipe, and prints the ratio of their
medians. The --at command is set for a tick the default run never reaches,
so that the run stays the default one.

Usage: bench/trace_cost.py BUILD_DIR [RUNS]   (BUILD_DIR configured with -DVURIZ_BENCH=ON)
"""
import os
import sys
import tempfile

from compare_run import interleaved_medians


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    vuriz = [os.path.join(build, "vuriz")]
    with tempfile.TemporaryDirectory() as cwd:
        traced = [os.path.join(build, "vuriz-trace"), "--svg", os.path.join(cwd, "run.svg"), "--summary",
                  "--no-polls", "--at", "1000000:test1"]
        a, b = interleaved_medians(traced, vuriz, cwd, runs, to_pipe=True)
    print(f"vuriz-trace, every option: {a:8.1f} us, vuriz {b:8.1f} us, ratio {a / b:.2f} "
          f"(median of {runs}; target: at most 3)")


if __name__ == "__main__":
    main()
