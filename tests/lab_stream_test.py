#!/usr/bin/env python3
"""The lab's WebAssembly module against vuriz-trace, on random workloads.

Usage: lab_stream_test.py NODE RUN_WASM MODULE VURIZ_TRACE

Runs VURIZ_LAB_RUNS random workloads (80 by default) from seed
VURIZ_LAB_SEED (a fixed one by default), each with random lab settings,
through the module (under Node.js, with RUN_WASM) and through VURIZ_TRACE
in a directory of its own, and compares standard output, standard error
and the exit status, byte for byte. A workload is commands at ticks: test
programs, now and then a misspelt name, init, or a second shell; and in
three runs of ten a "CMD" at start-up, the same in both directories. With a
second shell the system comes to wait for a command that never comes: the
module then stops the run at the second poll of the wait, where
vuriz-trace first sleeps; vuriz-trace, stopped by SIGTERM once it has
waited a while, must have printed the same stream and, after it, only
the trace lines of its shells' polls. A quarter of the runs also compare the page:
vuriz-trace --html against the module's --page of its own stream.

Then VURIZ_LAB_QUIZZES quizzes (20 by default) of random seeds, commands
and settings: the module's workload, its run and its problem with the
answers must be vuriz-trace --quiz SEED --answers, and its marks of an
answers file, some right and some not, those of --check.
"""
import os
import random
import select
import signal
import subprocess
import sys
import tempfile

WAITING_STATUS = 3
PROGRAMS = ["test1", "test2"] * 6 + ["tset1", "Test2", "test", "init", "test1.c"]
# What "CMD" holds at start-up, now and then: a command, a second shell, a
# misspelt name, no command at all, or no program named.
COMMAND_FILES = ["COMMAND test2\n", "COMMAND ravov\n", "COMMAND tset1\n", "hello\n", "COMMAND\n",
                 "  COMMAND\ttest1 extra\n", "COMMAND init\n"]


def random_workload(rng):
    """Commands as (tick, word), in the order given; settings as options."""
    commands = []
    for _ in range(rng.randint(0, 6)):
        tick = rng.choice([0, 1, rng.randint(0, 60), rng.randint(0, 600), rng.randint(0, 3000)])
        commands.append((tick, rng.choice(PROGRAMS)))
    if rng.random() < 0.12:
        commands.append((rng.randint(0, 400), "ravov"))
    options = []
    if rng.random() < 0.35:
        options.append("--sleep")
    if rng.random() < 0.4:
        options += ["--slice", str(rng.choice([1, 2, 3, 5, 7, 20, 33, 1000]))]
    if rng.random() < 0.4:
        options += ["--tick-steps", str(rng.choice([1, 2, 4, 6, 9, 40]))]
    if rng.random() < 0.2:
        options += ["--recharge", rng.choice(["reset", "half"])]
    if rng.random() < 0.2:
        options += ["--choose", rng.choice(["most", "first"])]
    if rng.random() < 0.2:
        options.append("--no-polls")
    at = [word for tick, name in commands for word in ("--at", "%d:%s" % (tick, name))]
    return at + options


def run_module(node, runner, module, args, stdin=None, directory=None):
    """The module under Node.js; with directory, that is its working directory."""
    where = ["--dir", directory] if directory else []
    return subprocess.run([node, runner] + where + [module] + args, input=stdin, capture_output=True, timeout=120)


def run_trace(trace, args, directory):
    return subprocess.run([trace] + args, cwd=directory, capture_output=True, timeout=120)


# Silence on vuriz-trace's standard output that shows it has started to
# wait: it writes what it printed when its wait begins, then nothing more
# (a few bytes of poll lines a second stay in its buffer). A machine that
# stalls vuriz-trace longer than the first before its wait looks like the
# wait, so a waiting run that differs is tried again with the second.
QUIET_SECONDS = (0.8, 3.0)


def run_trace_until_it_waits(trace, args, directory, quiet):
    """vuriz-trace in directory, stopped by SIGTERM once it has waited a
    while: its status, the bytes it wrote before its wait, all its bytes
    and its standard error."""
    p = subprocess.Popen([trace] + args, cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    before = b""
    while True:
        ready, _, _ = select.select([p.stdout], [], [], quiet)
        if not ready:
            break
        chunk = os.read(p.stdout.fileno(), 1 << 16)
        if not chunk:
            break
        before += chunk
    p.send_signal(signal.SIGTERM)
    rest, err = p.communicate(timeout=30)
    return p.returncode, before, before + rest, err


def first_difference(a, b):
    for n, (x, y) in enumerate(zip(a.split(b"\n"), b.split(b"\n"))):
        if x != y:
            return "line %d: %r against %r" % (n + 1, x, y)
    return "one stream is longer: %d against %d bytes" % (len(a), len(b))


def check_waiting_run(lab, trace_run, polls_traced):
    """The module stopped waiting. vuriz-trace's stream up to its wait,
    then the poll that follows the start of a wait, and what happens up
    to the next poll (its first sleep), must be the module's stream (where
polls are traced, to be seen), and
    after that vuriz-trace has only its shells' polls, ticks and switches."""
    status, before, out, err = trace_run
    if status != -signal.SIGTERM:
        return "vuriz-trace did not wait: status %d" % status
    if not out.startswith(lab.stdout) or not lab.stdout.startswith(before):
        return "the module's stream is no start of vuriz-trace's: " + first_difference(lab.stdout, out)
    after_wait = [line.split() for line in lab.stdout[len(before):].splitlines()]
    polls = [words[2:3] == [b"poll"] for words in after_wait]
    if polls_traced and (not polls or not polls[0] or polls.count(True) != 1):
        return "the module stopped elsewhere than at the second poll of its wait: %r" % lab.stdout[len(before):]
    for line in out[len(lab.stdout):].splitlines():
        words = line.split()
        if words[:1] != [b"#"] or words[2:3] not in ([b"poll"], [b"tick"], [b"switch"]):
            return "vuriz-trace went on past the wait with %r" % line
    expected_err = err + b"vuriz-lab: only waiting processes are left and no command is to come: the run stops here\n"
    if lab.stderr != expected_err:
        return "standard error: %r against %r" % (lab.stderr, expected_err)
    return None


def check_one(node, runner, module, trace, args, with_page, directory, command_file):
    counters = ["--counters"] if with_page else []
    module_directory = os.path.join(directory, "..", "module")
    os.mkdir(module_directory)

    def write_command_file(where):
        if command_file:
            with open(os.path.join(where, "CMD"), "w") as f:
                f.write(command_file)

    write_command_file(module_directory)
    lab = run_module(node, runner, module, args + counters, directory=module_directory)
    page_args = ["--html", os.path.join(directory, "..", "page.html")] if with_page else []
    if lab.returncode == WAITING_STATUS:
        for quiet in QUIET_SECONDS:
            write_command_file(directory)
            problem = check_waiting_run(lab, run_trace_until_it_waits(trace, args + page_args, directory, quiet),
                                        "--no-polls" not in args)
            if problem is None:
                break
        return problem
    write_command_file(directory)
    trace_run = run_trace(trace, args + page_args, directory)
    status, out, err = trace_run.returncode, trace_run.stdout, trace_run.stderr
    if (lab.returncode, lab.stderr) != (status, err):
        return "status and standard error: %r against %r" % ((lab.returncode, lab.stderr), (status, err))
    if lab.stdout != out:
        return "standard output: " + first_difference(lab.stdout, out)
    if with_page:
        page = run_module(node, runner, module, ["--page"], stdin=lab.stdout)
        with open(os.path.join(directory, "..", "page.html"), "rb") as f:
            expected = f.read()
        if page.returncode != 0 or page.stdout != expected:
            return "the page: " + first_difference(page.stdout, expected)
    return None


def module_quiz(node, runner, module, seed_args, settings, last):
    """The quiz as the page makes it: the workload, its run, then last."""
    quiz_args = seed_args + settings
    commands = run_module(node, runner, module, quiz_args + ["--workload"]).stdout.decode().split()
    run = run_module(node, runner, module, [w for c in commands for w in ("--at", c)] + settings)
    if run.returncode != 0:
        return run
    return run_module(node, runner, module, quiz_args + last, stdin=run.stdout)


def check_quiz(node, runner, module, trace, rng, directory):
    seed_args = ["--quiz", str(rng.choice([0, 1, 7, rng.randint(0, (1 << 64) - 1)]))]
    if rng.random() < 0.5:
        seed_args += ["--jobs", str(rng.randint(1, 8))]
    groups = []
    if rng.random() < 0.4:
        groups.append(["--sleep"])
    if rng.random() < 0.3:
        groups.append(["--slice", str(rng.choice([3, 10, 50]))])
    if rng.random() < 0.2:
        groups.append(["--tick-steps", str(rng.choice([2, 7]))])
    if rng.random() < 0.2:
        groups.append(["--recharge", "half"])
    if rng.random() < 0.2:
        groups.append(["--choose", "first"])
    rng.shuffle(groups)  # the problem names them in its own order, whatever the order given
    settings = [word for group in groups for word in group]
    shown = " ".join(seed_args + settings)
    expected = run_trace(trace, seed_args + settings + ["--answers"], directory)
    got = module_quiz(node, runner, module, seed_args, settings, ["--answers"])
    if (got.returncode, got.stdout) != (expected.returncode, expected.stdout):
        return "vuriz-trace %s --answers: %s" % (shown, first_difference(got.stdout, expected.stdout))
    key = expected.stdout.split(b"# answer key")[1].split(b"\n", 1)[1].decode().splitlines()
    answers = "".join(line + "\n" if rng.random() < 0.7 else line.split(":")[0] + ": 12345\n" for line in key)
    with open(os.path.join(directory, "answers"), "w") as f:
        f.write(answers)
    expected = run_trace(trace, seed_args + settings + ["--check", "answers"], directory)
    got = module_quiz(node, runner, module, seed_args, settings, ["--check-text", answers])
    if (got.returncode, got.stdout) != (expected.returncode, expected.stdout):
        return "vuriz-trace %s --check: %r against %r" % (shown, got.stdout, expected.stdout)
    return None


def main():
    node, runner, module, trace = sys.argv[1:5]
    runs = int(os.environ.get("VURIZ_LAB_RUNS", "80"))
    seed = int(os.environ.get("VURIZ_LAB_SEED", "33"))
    rng = random.Random(seed)
    failures = 0
    waiting = 0
    for n in range(runs):
        args = random_workload(rng)
        with_page = rng.random() < 0.25
        command_file = rng.choice(COMMAND_FILES) if rng.random() < 0.3 else None
        with tempfile.TemporaryDirectory() as scratch:
            directory = os.path.join(scratch, "run")
            os.mkdir(directory)
            problem = check_one(node, runner, module, trace, args, with_page, directory, command_file)
        waiting += "ravov" in " ".join(args) + (command_file or "")
        if problem:
            failures += 1
            print("run %d (VURIZ_LAB_SEED=%d): %svuriz-trace %s%s\n  %s" %
                  (n, seed, "with CMD %r: " % command_file if command_file else "", " ".join(args),
                   " --html" if with_page else "", problem))
    print("%d of %d runs the same (%d with a second shell)" % (runs - failures, runs, waiting))
    quizzes = int(os.environ.get("VURIZ_LAB_QUIZZES", "20"))
    quiz_failures = 0
    for n in range(quizzes):
        with tempfile.TemporaryDirectory() as directory:
            problem = check_quiz(node, runner, module, trace, rng, directory)
        if problem:
            quiz_failures += 1
            print("quiz %d (VURIZ_LAB_SEED=%d): %s" % (n, seed, problem))
    print("%d of %d quizzes the same" % (quizzes - quiz_failures, quizzes))
    failures += quiz_failures
    return 1 if failures else 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
