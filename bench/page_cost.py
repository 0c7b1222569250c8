#!/usr/bin/env python3
"""The page of vuriz-trace --html at some 1,000, 10,000 and 100,000
slices: the time to run and write it against the same run with no page
(interleaved medians, and their ratio: the target is under 1.5), its size,
and, in headless Chromium, the time until it is ready to use and the time
of a step (bench/page_open.js).

The sessions are commands of test1 and test2 given with --at every 50
ticks: 300 of them make 1,077 slices, 3,000 make 10,482, 30,000 some 104,500.

Usage: bench/page_cost.py BUILD_DIR [RUNS]   (BUILD_DIR configured with -DVURIZ_BENCH=ON;
       the Chromium part needs node, chromium and npm ci in node/)
"""
import os
import shutil
import subprocess
import sys
import tempfile

from compare_run import interleaved_medians

SESSIONS = (300, 3000, 30000)


def session(commands):
    """The --at arguments of a session of commands, one every 50 ticks."""
    args = ["--no-polls"]
    for i in range(1, commands + 1):
        args += ["--at", f"{i * 50}:test{i % 2 + 1}"]
    return args


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    trace = os.path.join(build, "vuriz-trace")
    here = os.path.dirname(os.path.abspath(__file__))
    with tempfile.TemporaryDirectory() as cwd:
        pages = []
        for commands in SESSIONS:
            page = os.path.join(cwd, f"page-{commands}.html")
            args = session(commands)
            out = subprocess.run([trace, *args], cwd=cwd, capture_output=True, check=True).stdout
            slices = out.count(b" switch ") + 1
            with_page, without = interleaved_medians([trace, "--html", page, *args], [trace, *args], cwd,
                                                     runs if commands < 30000 else max(3, runs // 3), to_pipe=True)
            size = os.path.getsize(page)
            print(f"{slices:6} slices: run with the page {with_page / 1000:7.1f} ms, without {without / 1000:7.1f} ms, "
                  f"{with_page / without:.2f} times as long; the page {(with_page - without) / slices:5.2f} us a slice; "
                  f"{size / 1e6:.2f} MB, "
                  f"{size / slices:.0f} bytes a slice (median of {runs})")
            pages.append(page)
        if shutil.which("node") is None or shutil.which("chromium") is None:
            print("node or chromium is not installed: the page is not opened")
            return
        subprocess.run(["node", os.path.join(here, "page_open.js"), *pages], check=True)


if __name__ == "__main__":
    main()
