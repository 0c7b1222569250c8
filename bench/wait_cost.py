#!/usr/bin/env python3
"""Measures a waiting system (only init and shells left): the share of a
core it uses while nothing happens, and how soon it takes a command written
then. Usage: bench/wait_cost.py VURIZ_BINARY [SECONDS] [COMMANDS]"""
import os
import select
import statistics
import subprocess
import sys
import tempfile
import time


def read_line(proc, timeout):
    ready, _, _ = select.select([proc.stdout], [], [], timeout)
    if not ready:
        sys.exit("vuriz printed nothing in time")
    return proc.stdout.readline()


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    binary = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 5.0
    commands = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    with tempfile.TemporaryDirectory() as cwd:
        with open(os.path.join(cwd, "CMD"), "w") as f:
            f.write("COMMAND ravov\n")
        proc = subprocess.Popen([binary], cwd=cwd, stdout=subprocess.PIPE, bufsize=0)
        for _ in range(401):  # the command's echo and the test programs' lines
            read_line(proc, 10)

        before = cpu_seconds(proc.pid)
        time.sleep(seconds)
        share = (cpu_seconds(proc.pid) - before) / seconds
        print(f"waiting: {100 * share:.2f} % of a core over {seconds:g} s (target: well under 1 %)")

        latencies = []
        for _ in range(commands):
            new = os.path.join(cwd, "CMD.new")
            with open(new, "w") as f:
                f.write("COMMAND test1\n")
            start = time.perf_counter()
            os.rename(new, os.path.join(cwd, "CMD"))
            line = read_line(proc, 5)
            latencies.append(time.perf_counter() - start)
            if line != b"Command is test1\n":
                sys.exit(f"unexpected line {line!r}")
            for _ in range(200):
                read_line(proc, 5)
            time.sleep(0.05)
        proc.terminate()
        proc.wait()
        ms = [1000 * t for t in latencies]
        print(f"command taken after: median {statistics.median(ms):.2f} ms, "
              f"max {max(ms):.2f} ms over {commands} commands (target: within 50 ms)")


if __name__ == "__main__":
    main()
