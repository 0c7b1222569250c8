#!/usr/bin/env python3
"""Measures a waiting system (only init and shells left): the share of a
core it uses while nothing happens, how soon it takes a command renamed
into CMD, and how soon it takes one written through the target of a CMD
that is a symbolic link while another file of the directory changes every
100 ms. Usage: bench/wait_cost.py VURIZ_BINARY [SECONDS] [COMMANDS]"""
import os
import select
import statistics
import subprocess
import sys
import tempfile
import threading
import time


def read_line(proc, timeout):
    ready, _, _ = select.select([proc.stdout], [], [], timeout)
    if not ready:
        proc.kill()
        sys.exit("vuriz printed nothing in time")
    return proc.stdout.readline()


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def take_command(proc, start):
    """Reads the echo of "COMMAND test1" and test1's lines; returns the
    seconds from start to the echo."""
    line = read_line(proc, 5)
    latency = time.perf_counter() - start
    if line != b"Command is test1\n":
        sys.exit(f"unexpected line {line!r}")
    for _ in range(200):
        read_line(proc, 5)
    return latency


def report(what, latencies, target):
    ms = [1000 * t for t in latencies]
    print(f"{what}: median {statistics.median(ms):.2f} ms, "
          f"max {max(ms):.2f} ms over {len(ms)} commands (target: {target})")


def change_every_100_ms(path, stop):
    """Rewrites path every 100 ms until stop is set."""
    n = 0
    while not stop.wait(0.1):
        with open(path, "w") as f:
            f.write(f"{n}\n")
        n += 1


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
            latencies.append(take_command(proc, start))
            time.sleep(0.05)
        report("renamed CMD taken after", latencies, "within 50 ms")

        # The link's directory gets no event naming CMD when the target is
        # rewritten: the wait's deadline takes the command, events about
        # the other file notwithstanding.
        stop = threading.Event()
        changer = threading.Thread(target=change_every_100_ms, args=(os.path.join(cwd, "other"), stop),
                                   daemon=True)
        changer.start()
        target = os.path.join(cwd, "target")
        latencies = []
        for i in range(commands):
            open(target, "w").close()
            os.symlink("target", os.path.join(cwd, "CMD"))
            time.sleep(0.2 + 0.037 * i)  # the wait begins at varied points before the write
            start = time.perf_counter()
            with open(target, "w") as f:
                f.write("COMMAND test1\n")
            latencies.append(take_command(proc, start))
        stop.set()
        changer.join()
        report("symlinked CMD's target taken after", latencies, "within 1 s, the wait's bound")
        proc.terminate()
        proc.wait()


if __name__ == "__main__":
    main()
