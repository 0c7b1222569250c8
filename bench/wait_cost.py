#!/usr/bin/env python3
"""Measures a waiting system (only init and shells left): the share of a
core it uses while nothing happens, how soon it takes a command renamed
into CMD, and how soon it takes one written through the target of a CMD
that is a symbolic link while another file of the directory changes every
100 ms; then what a hostile host costs it: a default run with megabytes of
blanks in CMD, a waiting system with a large file of blanks in CMD, stop
signals at random moments of a wait while another file changes all the
time, and commands renamed onto CMD in pairs 10 microseconds apart;
last, what a sender costs while it waits on a CMD nothing takes, how
soon a waiting system takes a CMD changed through a shared mapping (no
event, times unchanged), and the peak memory of one system over sessions
of 1,000 and 100,000 commands sent by vuriz-send, one at a time.
Usage: bench/wait_cost.py VURIZ_BINARY [SECONDS] [COMMANDS] [VURIZ_SEND]
       bench/wait_cost.py VURIZ_BINARY --session [COUNT...]   (the sessions alone)
(VURIZ_SEND defaults to the vuriz-send beside VURIZ_BINARY)"""
import mmap
import os
import resource
import random
import select
import signal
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


def write_blanks(path, megabytes, tail=b""):
    block = b" " * (1 << 20)
    with open(path, "wb") as f:
        for _ in range(megabytes):
            f.write(block)
        f.write(tail)


def start_waiting_system(binary, cwd):
    """Starts vuriz with a second shell and reads its start-up's lines."""
    with open(os.path.join(cwd, "CMD"), "w") as f:
        f.write("COMMAND ravov\n")
    proc = subprocess.Popen([binary], cwd=cwd, stdout=subprocess.PIPE, bufsize=0)
    for _ in range(401):
        read_line(proc, 10)
    return proc


def blank_files(binary, sizes):
    """A default run with CMD holding megabytes of blanks, best of three."""
    for megabytes in sizes:
        with tempfile.TemporaryDirectory() as cwd:
            write_blanks(os.path.join(cwd, "CMD"), megabytes)
            best = None
            for _ in range(3):
                start = time.perf_counter()
                subprocess.run([binary], cwd=cwd, stdout=subprocess.DEVNULL, check=True)
                took = time.perf_counter() - start
                best = took if best is None else min(best, took)
            print(f"default run, CMD of {megabytes} MB of blanks: {best:.2f} s (best of 3)")


def large_blank_file_while_waiting(binary, megabytes, seconds):
    """The share of a core a waiting system uses with a large CMD of blanks
    it has read once, and how soon SIGTERM ends a poll reading a new one."""
    with tempfile.TemporaryDirectory() as cwd:
        proc = start_waiting_system(binary, cwd)
        new = os.path.join(cwd, "CMD.new")
        write_blanks(new, megabytes)
        os.rename(new, os.path.join(cwd, "CMD"))
        time.sleep(5)  # read once, then remembered
        before = cpu_seconds(proc.pid)
        time.sleep(seconds)
        share = (cpu_seconds(proc.pid) - before) / seconds
        print(f"waiting, CMD of {megabytes} MB of blanks: {100 * share:.2f} % of a core over {seconds:g} s")
        write_blanks(new, megabytes)
        os.rename(new, os.path.join(cwd, "CMD"))
        time.sleep(0.1)  # the poll is reading it
        start = time.perf_counter()
        proc.terminate()
        proc.wait()
        print(f"SIGTERM during the read of a new {megabytes} MB CMD of blanks: ended after "
              f"{1000 * (time.perf_counter() - start):.1f} ms, by signal {-proc.returncode}")


def signals_in_a_busy_directory(binary, tries):
    """SIGTERM at a random moment of a wait while another file of the
    directory changes all the time: the time from the signal to the end."""
    latencies = []
    with tempfile.TemporaryDirectory() as cwd:
        changer = subprocess.Popen(["sh", "-c", "while :; do echo x > other; done"], cwd=cwd)
        rng = random.Random(17)
        for _ in range(tries):
            proc = start_waiting_system(binary, cwd)
            time.sleep(rng.uniform(0, 0.05))
            start = time.perf_counter()
            proc.send_signal(signal.SIGTERM)
            rest = proc.stdout.read()
            proc.wait()
            latencies.append(time.perf_counter() - start)
            if proc.returncode != -signal.SIGTERM or rest:
                sys.exit(f"ended by {proc.returncode}, {len(rest)} more bytes")
        changer.kill()
        changer.wait()
    ms = sorted(1000 * t for t in latencies)
    print(f"SIGTERM to a waiting system in a busy directory: median {statistics.median(ms):.2f} ms, "
          f"max {ms[-1]:.2f} ms, {sum(t > 50 for t in ms)} of {tries} over 50 ms")


def renamed_in_pairs(binary, pairs):
    """Two commands renamed onto CMD about 10 microseconds apart: how many
    second commands the system never echoed (deleted unread), and how many
    first ones the second rename replaced before a poll could read them."""
    with tempfile.TemporaryDirectory() as cwd:
        proc = start_waiting_system(binary, cwd)
        cmd = os.path.join(cwd, "CMD")
        lost = overwritten = 0
        for i in range(pairs):
            a, b = os.path.join(cwd, "A"), os.path.join(cwd, "B")
            with open(a, "w") as f:
                f.write(f"COMMAND a{i}\n")
            with open(b, "w") as f:
                f.write(f"COMMAND b{i}\n")
            os.rename(a, cmd)
            end = time.perf_counter() + 10e-6
            while time.perf_counter() < end:
                pass
            os.rename(b, cmd)
            seen = set()
            deadline = time.perf_counter() + 2
            while time.perf_counter() < deadline and not (os.path.exists(cmd) is False and len(seen) == 2):
                ready, _, _ = select.select([proc.stdout], [], [], 0.05)
                if ready:
                    line = proc.stdout.readline()
                    if line.startswith(b"Command is "):
                        seen.add(line)
                elif not os.path.exists(cmd):
                    break
            overwritten += f"Command is a{i}\n".encode() not in seen
            lost += f"Command is b{i}\n".encode() not in seen
        proc.terminate()
        proc.wait()
    print(f"commands renamed onto CMD in pairs 10 us apart: {lost} of {pairs} second commands never taken; "
          f"{overwritten} first commands replaced by the second rename before any poll read them")


def sender_waiting_cost(sender, seconds):
    """The CPU time a sender (and every process it starts) spends waiting
    seconds on a CMD that nothing takes, as a share of a core."""
    with tempfile.TemporaryDirectory() as cwd:
        with open(os.path.join(cwd, "CMD"), "w") as f:
            f.write("COMMAND test1\n")
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        proc = subprocess.Popen([sender, "test2"], cwd=cwd, stderr=subprocess.DEVNULL)
        time.sleep(seconds)
        proc.terminate()
        proc.wait()
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    print(f"a sender waiting {seconds:g} s: {1000 * cpu:.1f} ms of CPU, {100 * cpu / seconds:.3f} % of a core "
          f"(status {proc.returncode})")


def many_senders(binary, sender, senders, names_each):
    """senders senders of names_each names each, all at once, into one
    waiting system: how many commands were taken, how many senders failed,
    and how long it took."""
    with tempfile.TemporaryDirectory() as cwd:
        proc = start_waiting_system(binary, cwd)
        start = time.perf_counter()
        running = [subprocess.Popen([sender] + [f"s{s}n{n}" for n in range(names_each)], cwd=cwd,
                                    stderr=subprocess.DEVNULL) for s in range(senders)]
        failed = sum(p.wait() != 0 for p in running)
        taken = 0
        while taken < senders * names_each:
            ready, _, _ = select.select([proc.stdout], [], [], 2)
            if not ready:
                break
            taken += proc.stdout.readline().startswith(b"Command is ")
        seconds = time.perf_counter() - start
        proc.terminate()
        proc.wait()
    print(f"{senders} senders of {names_each} names at once: {taken} of {senders * names_each} taken, "
          f"{failed} senders failed, in {seconds:.2f} s")


def changed_through_mapping(binary, tries, give_up_s=10):
    """A CMD holding no command, known to the waiting system, made a command
    through a shared mapping: the seconds until the system takes it."""
    latencies = []
    with tempfile.TemporaryDirectory() as cwd:
        proc = start_waiting_system(binary, cwd)
        for i in range(tries):
            new = os.path.join(cwd, "CMD.new")
            with open(new, "w") as f:
                f.write("COMMANX test1\n")
            with open(new, "r+b") as f:
                mapped = mmap.mmap(f.fileno(), 0)
            mapped[0:1] = b"C"  # the first write through the mapping may stamp the file: before the system reads it
            os.rename(new, os.path.join(cwd, "CMD"))
            time.sleep(2.5 + 0.1 * i)  # read, then known as no command
            start = time.perf_counter()
            mapped[6:7] = b"D"
            ready, _, _ = select.select([proc.stdout], [], [], give_up_s)
            mapped.close()
            if not ready:
                print(f"CMD changed through a mapping: not taken within {give_up_s} s")
                proc.kill()
                proc.wait()
                return
            latencies.append(take_command(proc, start))
        proc.terminate()
        proc.wait()
    report("CMD changed through a mapping taken after", latencies, "within 1 s, the wait's bound")


def peak_kib(pid):
    """VmHWM of a live process in KiB."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


BATCH = 2  # one of each: two processes of one program share its loop counter


def session_memory(binary, sender, counts):
    """One waiting system per count, sent count commands by vuriz-send,
    test1 and test2 in turn, one of each a call, each call once the
    programs of the one before have printed their line 199 (so that at most
    BATCH of them live at once): the system's peak resident set at the end
    (VmHWM), which follows the records it keeps."""
    last_line = {"test1": b"This is 1111111 199\n", "test2": b">>>>>> 2222 199\n"}
    peaks = []
    for count in counts:
        with tempfile.TemporaryDirectory() as cwd:
            proc = start_waiting_system(binary, cwd)
            start = time.perf_counter()
            for sent in range(0, count, BATCH):
                programs = ["test1" if i % 2 == 0 else "test2" for i in range(sent, min(count, sent + BATCH))]
                subprocess.run([sender, *programs], cwd=cwd, check=True)
                ends = sorted(last_line[p] for p in programs)
                seen = []
                while len(seen) < len(ends):
                    line = read_line(proc, 10)
                    if line in last_line.values():
                        seen.append(line)
                if sorted(seen) != ends:
                    sys.exit(f"unexpected last lines {seen!r}")
            seconds = time.perf_counter() - start
            peaks.append(peak_kib(proc.pid))
            proc.terminate()
            proc.wait()
        print(f"a session of {count:,} commands through vuriz-send: the system's peak resident "
              f"{peaks[-1] / 1024:.2f} MB ({seconds:.0f} s)", flush=True)
    if len(peaks) > 1:
        print(f"peak at {counts[-1]:,} commands less peak at {counts[0]:,}: "
              f"{(peaks[-1] - peaks[0]) / 1024:.2f} MB (target: none)")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    if len(sys.argv) > 2 and sys.argv[2] == "--session":
        binary = os.path.abspath(sys.argv[1])
        counts = [int(c) for c in sys.argv[3:]] or [1000, 100000]
        session_memory(binary, os.path.join(os.path.dirname(binary), "vuriz-send"), counts)
        return
    binary = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 5.0
    commands = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    sender = os.path.abspath(sys.argv[4]) if len(sys.argv) > 4 else os.path.join(os.path.dirname(binary), "vuriz-send")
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

    blank_files(binary, [1, 10, 50])
    large_blank_file_while_waiting(binary, 500, seconds)
    signals_in_a_busy_directory(binary, 200)
    renamed_in_pairs(binary, 200)
    sender_waiting_cost(sender, seconds)
    many_senders(binary, sender, 5, 200)
    many_senders(binary, sender, 20, 50)
    changed_through_mapping(binary, 10)
    session_memory(binary, sender, [1000, 100000])


if __name__ == "__main__":
    main()
