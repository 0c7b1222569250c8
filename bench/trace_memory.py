#!/usr/bin/env python3
"""Measures the memory vuriz-trace keeps over a long session: a waiting
system (CMD holding "COMMAND ravov" at start-up) is sent COUNT commands by
rename, test1 and test2 in turn, each sent once the program before it has
printed its line 199; then SIGTERM ends the run. Prints, for each count,
the bytes passed through and the peak resident set of vuriz-trace itself
(VmHWM, read until it ends, the picture or page written), without and with
--svg, and with --html beside the bytes of the page it wrote (the target:
a peak under three times the page).
Usage: bench/trace_memory.py VURIZ_TRACE_BINARY [COUNT...]"""
import os
import select
import signal
import subprocess
import sys
import tempfile
import time

LAST_LINE = {b"test1": b"This is 1111111 199\n", b"test2": b">>>>>> 2222 199\n"}


def peak_kib(pid):
    """VmHWM of a live process in KiB, or None once it is gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        return None
    return None


class reader:
    """Reads a pipe to its end, counting bytes and finding lines as they pass."""

    def __init__(self, fd):
        self.fd = fd
        self.bytes = 0
        self.tail = b""

    def until(self, line, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            at = self.tail.find(line)
            if at >= 0:
                self.tail = self.tail[at + len(line):]
                return
            self.tail = self.tail[-len(line):]
            if not select.select([self.fd], [], [], max(0, deadline - time.monotonic()))[0]:
                sys.exit(f"no {line!r} in time")
            chunk = os.read(self.fd, 1 << 16)
            if not chunk:
                sys.exit(f"the run ended before {line!r}")
            self.bytes += len(chunk)
            self.tail += chunk

    def drain(self):
        while chunk := os.read(self.fd, 1 << 16):
            self.bytes += len(chunk)


def session(binary, count, kept=()):
    """Runs one session with the options kept (such as --svg FILE);
    returns (bytes passed through, peak KiB, bytes of the files written)."""
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "CMD"), "w") as f:
            f.write("COMMAND ravov\n")
        argv = [binary, *kept]
        proc = subprocess.Popen(argv, cwd=work, stdout=subprocess.PIPE)
        out = reader(proc.stdout.fileno())
        out.until(LAST_LINE[b"test2"])
        for i in range(count):
            program = b"test1" if i % 2 == 0 else b"test2"
            new = os.path.join(work, "CMD.new")
            with open(new, "wb") as f:
                f.write(b"COMMAND " + program + b"\n")
            os.rename(new, os.path.join(work, "CMD"))
            out.until(LAST_LINE[program])
        peak = peak_kib(proc.pid) or 0
        proc.send_signal(signal.SIGTERM)
        while proc.poll() is None:  # the last reading before it ends covers the picture's writing
            if select.select([out.fd], [], [], 0.001)[0]:
                chunk = os.read(out.fd, 1 << 16)
                out.bytes += len(chunk)
            kib = peak_kib(proc.pid)
            peak = max(peak, kib or 0)
        out.drain()
        written = sum(os.path.getsize(os.path.join(work, name)) for name in ("run.svg", "run.html")
                      if os.path.exists(os.path.join(work, name)))
        return out.bytes, peak, written


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    counts = [int(c) for c in sys.argv[2:]] or [1000, 10000, 100000]
    print(f"{'commands':>9} {'output MB':>10} {'peak MB':>8} {'with --svg':>11} {'with --html':>12} "
          f"{'page MB':>8} {'peak/page':>10}")
    for count in counts:
        passed, plain, _ = session(sys.argv[1], count)
        _, drawn, _ = session(sys.argv[1], count, ["--svg", "run.svg"])
        _, paged, page = session(sys.argv[1], count, ["--html", "run.html"])
        print(f"{count:>9} {passed / 1e6:>10.1f} {plain / 1024:>8.1f} {drawn / 1024:>11.1f} {paged / 1024:>12.1f} "
              f"{page / 1e6:>8.1f} {paged * 1024 / max(1, page):>10.2f}", flush=True)


if __name__ == "__main__":
    main()
