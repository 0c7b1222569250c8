#!/usr/bin/env python3
"""The test guard's watcher, when the guard itself is killed.

Usage: guard_killed_test.py VURIZ_TEST_GUARD

CTest ends a test past its timeout by killing the guard, which then has
no say: its watcher, a process outside the test's tree, must find every
process that carries the test's mark and kill it, and remove the test's
scratch directory. Here a test under the guard starts processes every way
a test starts one (directly, through a shell, in a new session, in a
process group of its own, detached from its parent, daemonized, stopped),
and with the mark anywhere in their environment (first, among others,
last, alone, past the first page of it). Once all run, the guard is killed
by SIGKILL: alone, then with its whole process group; and last it is sent
SIGTERM, which it passes on before it ends what is left itself. Each time
every one of them must be gone within some seconds, and the scratch
directory too.
"""
import os
import random
import signal
import subprocess
import sys
import tempfile
import time

# How a test starts a process, as a line of sh; SLEEP is the process's own
# sleep, found by its argument, and MARK the test's mark, NAME=VALUE.
WAYS = [
    ("started directly", 'sleep SLEEP &'),
    ("started through a shell", "sh -c 'sleep SLEEP; true' &"),
    ("in a new session", 'setsid sleep SLEEP &'),
    ("in a process group of its own",
     "python3 -c 'import os, sys; os.setpgid(0, 0); os.execvp(\"sleep\", [\"sleep\", sys.argv[1]])' SLEEP &"),
    ("detached, its parent gone", '(sleep SLEEP &)'),
    ("daemonized: a new session, its parent gone, no terminal files",
     'setsid -f sleep SLEEP < /dev/null > /dev/null 2>&1'),
    ("stopped (SIGSTOP, sent once it runs)", 'sleep SLEEP &'),
    ("the mark first", 'env -i "$MARK" PATH="$PATH" A=1 sleep SLEEP &'),
    ("the mark among others", 'env -i A=1 "$MARK" PATH="$PATH" sleep SLEEP &'),
    ("the mark last", 'env -i A=1 PATH="$PATH" "$MARK" sleep SLEEP &'),
    ("the mark alone", 'env -i "$MARK" "$(command -v sleep)" SLEEP &'),
    ("the mark past the first 8 KB of the environment",
     'env -i A="$(head -c 9000 /dev/zero | tr "\\0" x)" PATH="$PATH" "$MARK" sleep SLEEP &'),
    ("the mark last, in a new session",
     'env -i A=1 PATH="$PATH" "$MARK" setsid -f sleep SLEEP < /dev/null > /dev/null 2>&1'),
]
TEST_ITSELF = "the test itself, the guard's child"


def sleeps(tags):
    """The pids of the live sleeps whose argument is one of tags, by tag."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                words = f.read().split(b"\0")
            with open("/proc/%s/stat" % entry) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except (OSError, IndexError):
            continue
        if len(words) >= 2 and words[0].endswith(b"sleep") and words[1].decode(errors="replace") in tags \
                and state != "Z":
            found[words[1].decode()] = int(entry)
    return found


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.05)
    return condition()


def one_kill(guard, tmp, whole_group, sig=signal.SIGKILL):
    """Starts the test of WAYS under the guard, sends sig to the guard (and
    its process group if whole_group) once all run: the faults seen."""
    token = random.randrange(10 ** 8)
    tags = {"%d.%08d" % (3000 + i, token): way for i, (way, _) in enumerate(WAYS)}
    itself = "2999.%08d" % token
    tags[itself] = TEST_ITSELF
    ready = os.path.join(tmp, "ready")
    lines = ['MARK="VURIZ_TEST_GUARD_${TMPDIR#"${TMPDIR%??????}"}=$TMPDIR"']
    lines += [line.replace("SLEEP", tag) for tag, (_, line) in zip(tags, WAYS)]
    lines += ['echo "$TMPDIR" > "%s"' % ready, "exec sleep " + itself]
    guard_run = subprocess.Popen([guard, "sh", "-c", "\n".join(lines)], env=dict(os.environ, TMPDIR=tmp),
                                 start_new_session=whole_group)
    how = "%s to %s" % (signal.Signals(sig).name,
                        "the guard and its process group" if whole_group else "the guard alone")
    faults = []
    try:
        if not wait_for(lambda: os.path.exists(ready) and len(sleeps(tags)) == len(tags), 20):
            started = sleeps(tags)
            return ["%s: never started: %s" % (how, tags[t]) for t in tags if t not in started]
        with open(ready) as f:
            scratch = f.read().strip()
        for tag, pid in sleeps(tags).items():
            if tags[tag].startswith("stopped"):
                os.kill(pid, signal.SIGSTOP)
        if whole_group:
            os.killpg(guard_run.pid, sig)
        else:
            guard_run.send_signal(sig)
        guard_run.wait(timeout=20)
        wait_for(lambda: not sleeps(tags) and not os.path.exists(scratch), 10)
        faults += ["after %s, still running: %s" % (how, tags[t]) for t in sleeps(tags)]
        if os.path.exists(scratch):
            faults.append("after %s, its scratch directory was left" % how)
        return faults
    finally:
        if guard_run.poll() is None:
            guard_run.kill()
            guard_run.wait()
        for tag, pid in sleeps(tags).items():  # what the watcher left, ended here
            os.kill(pid, signal.SIGKILL)
        if os.path.exists(ready):
            os.remove(ready)


def main():
    guard = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="vuriz-guard-killed-") as tmp:
        faults = one_kill(guard, tmp, False)
        faults += one_kill(guard, tmp, True)
        # A stop signal the guard sees: it passes it on, then ends what is left itself.
        faults += one_kill(guard, tmp, False, signal.SIGTERM)
        wait_for(lambda: not os.listdir(tmp), 10)
        faults += ["%s was left in TMPDIR" % name for name in os.listdir(tmp)]
    for fault in faults:
        print(fault)
    print("%d ways of starting a process, the guard ended three ways: %d faults" % (len(WAYS) + 1, len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
