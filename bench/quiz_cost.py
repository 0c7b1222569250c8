#!/usr/bin/env python3
"""Times a quiz with its answers (vuriz-trace --quiz SEED --answers) against
the bare run of its workload (vuriz-trace with the same --at commands, which
the problem's replay line names), interleaved in one session, output to a
pipe, and prints the medians and their difference: what making the problem
costs beyond the run it comes from.

Usage: bench/quiz_cost.py BUILD_DIR [RUNS [SEED [OPTION...]]]   (BUILD_DIR configured with -DVURIZ_BENCH=ON)
OPTION: more options of the quiz, such as --jobs 8.
"""
import os
import re
import subprocess
import sys
import tempfile

from compare_run import interleaved_medians


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    seed = sys.argv[3] if len(sys.argv) > 3 else "7"
    trace = os.path.join(build, "vuriz-trace")
    quiz = [trace, "--quiz", seed, "--answers"] + sys.argv[4:]
    problem = subprocess.run(quiz, capture_output=True, check=True).stdout.decode()
    replay = re.search(r"^Replay it: vuriz-trace (.*)$", problem, re.M).group(1).split()
    bare = [trace] + [word for word in replay if word not in ("--summary", "--no-polls")]
    with tempfile.TemporaryDirectory() as cwd:
        a, b = interleaved_medians(quiz, bare, cwd, runs, to_pipe=True)
    print(f"quiz {' '.join(quiz[2:])}: {a:8.1f} us, its bare run: {b:8.1f} us, "
          f"{(a - b) / 1000:.2f} ms more (median of {runs}; target: a few ms)")


if __name__ == "__main__":
    main()
