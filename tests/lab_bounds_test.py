#!/usr/bin/env python3
"""The lab's module under Node.js, bounded by its work as the lab's page
bounds it: a run whose values are all within their bounds but whose work
has none in time (a tick of 1,000 steps, a command still to come at tick
199,999) is stopped at a bound and says which; each bound (steps, time,
output) stops a run by itself with its own status and words; and a run
that ends within the bounds prints what it prints without them.

Usage: lab_bounds_test.py NODE RUN_WASM_MJS MODULE
"""
import os
import signal
import subprocess
import sys
import tempfile

signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))

NODE, RUN_WASM, MODULE = sys.argv[1:4]
ENDLESS = ["--at", "0:ravov", "--at", "199999:test1", "--tick-steps", "1000", "--counters", "--stop-at", "200000"]
PAGE_BOUNDS = ["--stop-after-steps", "4000000", "--stop-after-ms", "10000"]
PAGE_OUTPUT = 64 * 1024 * 1024
HANG = 120  # seconds: a run still going by then hangs; no figure of speed


def run(args, output_limit=None):
    """The module's status, the size of its standard output (kept in a file,
    not in memory) and its standard error."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        limit = ["--output-limit", str(output_limit)] if output_limit is not None else []
        status = subprocess.run([NODE, RUN_WASM, *limit, MODULE, *args], stdout=out, stderr=err,
                                stdin=subprocess.DEVNULL, timeout=HANG).returncode
        out.seek(0)
        err.seek(0)
        return status, out.read(), err.read().decode()


failures = []


def check(what, holds, detail=""):
    if not holds:
        failures.append(what + (": " + detail if detail else ""))


# The run, under the page's bounds.
status, out, err = run(ENDLESS + PAGE_BOUNDS, PAGE_OUTPUT)
check("the endless run is stopped at a bound", status in (5, 6, 7), f"status {status}")
check("the endless run says its bound", "vuriz-lab: the run is stopped at its limit of " in err, err)
check("the endless run's output is within its bound", len(out) <= PAGE_OUTPUT, str(len(out)))

# Each bound by itself: its status and its words.
status, out, err = run(ENDLESS + ["--stop-after-steps", "1000"])
check("steps: status 5", status == 5, f"status {status}: {err}")
check("steps: said", "vuriz-lab: the run is stopped at its limit of 1000 steps, at tick " in err, err)
# Under --tick-steps 1 a tick comes when the step count passes 1, at every
# second step point: 100 step points are 50 ticks.
status, out, err = run(["--at", "0:ravov", "--tick-steps", "1", "--counters", "--stop-after-steps", "100"])
check("steps: stopped at the 100th", "vuriz-lab: the run is stopped at its limit of 100 steps, at tick 50\n" in err, err)
status, out, err = run(ENDLESS + ["--stop-after-ms", "1"])
check("time: status 6", status == 6, f"status {status}: {err}")
check("time: said", "vuriz-lab: the run is stopped at its limit of 1 ms, at tick " in err, err)
status, out, err = run(ENDLESS, 10000)
check("output: status 7", status == 7, f"status {status}: {err}")
check("output: said", "vuriz-lab: the run is stopped at its limit of 10000 bytes of output\n" in err, err)
check("output: no more than the bound", len(out) <= 10000, str(len(out)))

# A run that ends within the bounds: the same bytes as without them.
for workload in (["--at", "0:test1"], ["--at", "0:ravov", "--at", "0:test2", "--sleep"]):
    bare = run(workload + ["--counters"])
    bounded = run(workload + ["--counters"] + PAGE_BOUNDS, PAGE_OUTPUT)
    check(f"{workload}: the same run within the bounds", bare == bounded, f"{bare[0]} {bounded[0]}")

for f in failures:
    print(f)
if failures:
    print(f"{len(failures)} faults")
    sys.exit(1)
print("the lab's module: a run bounded by its steps, its time and its output, each said")
