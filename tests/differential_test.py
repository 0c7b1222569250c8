#!/usr/bin/env python3
"""The whole system against its independent model, under random schedules.

Usage: differential_test.py DRIVER

DRIVER is the vuriz_schedule_driver executable. Replays every kept case of
tests/model/cases/, then runs VURIZ_DIFF_RUNS random schedules (400 by
default) from seed VURIZ_DIFF_SEED (a fixed one by default) through the
driver and through tests/model/vuriz_model.py, and compares the whole
stream, byte for byte, and the exit status. On a mismatch it shrinks the
schedule, prints it and the first line where the two streams differ, and
writes it to VURIZ_DIFF_KEEP (a directory) when that is set; a case kept
under tests/model/cases/ is then replayed at every run.

A third of the schedules run with sleeping on ("0 set sleep on"), some of
them with another slice or step count too; about a sixth change only the
slice or the step count; a few name the designed settings, which must run
as if unnamed; the rest name none and run the system as designed. Each
schedule that sleeps or changes the slice or step count also gets "set
recharge half" and "set choose first", each with a chance of 0.4; and a
tenth of all are workloads of a few test programs under sleeping and the
recharge half, half of them with the choice first, run to the banner,
where the two rules decide choices. A quarter
of those that name settings run long enough, mostly, to reach the banner.
"""
import os
import random
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "model"))
import vuriz_model  # noqa: E402

CASES = os.path.join(HERE, "model", "cases")
# The model's programs, those that run and print first, init and the shell last.
PROGRAMS = list(vuriz_model.EXECFILENAME[2:] + vuriz_model.EXECFILENAME[:2])
# The tests' name of a program that does not exist: no built-in program
# will ever have it (CONTRIBUTING's recipe for a new program says so).
UNKNOWN_PROGRAM = b"nosuch"
WHITE = b" \t\n\v\f\r"


# ------------------------------------------------------------- schedules
# A schedule is a list of (poll, action, argument) with polls in order;
# argument is bytes for "write", a str ("on", "off", "slice 5") or None otherwise.

def schedule_text(actions):
    lines = []
    for poll, name, arg in actions:
        if name == "write":
            lines.append("%d write %s" % (poll, arg.hex()) if arg else "%d write" % poll)
        elif arg is None:
            lines.append("%d %s" % (poll, name))
        else:
            lines.append("%d %s %s" % (poll, name, arg))
    return "".join(line + "\n" for line in lines)


def parse_schedule(text):
    actions = []
    for line in text.splitlines():
        words = line.split()
        if not words or line.startswith("#"):
            continue
        poll, name = int(words[0]), words[1]
        arg = " ".join(words[2:]) or None
        if name == "write":
            arg = bytes.fromhex(arg) if arg else b""
        actions.append((poll, name, arg))
    return actions


def blanks(rng, most=4):
    if rng.random() < 0.03:
        length = rng.choice([rng.randint(400, 5000), rng.randint(65000, 140000)])  # past 64 KiB too
        return bytes(rng.choice(WHITE) for _ in range(length))
    return bytes(rng.choice(WHITE) for _ in range(rng.randint(0, most)))


def some_blanks(rng):
    return blanks(rng) or bytes([rng.choice(WHITE)])


def program_name(rng):
    name = rng.choice(PROGRAMS[:-2] * 4 + PROGRAMS[-2:])
    roll = rng.random()
    if roll < 0.08:
        return name.upper()
    if roll < 0.16:
        return name + b".c"
    if roll < 0.22:
        return UNKNOWN_PROGRAM
    return name


def long_word(rng, head):
    return head + bytes([rng.choice(b"xwC")]) * rng.randint(490 - len(head), 520 - len(head))


def ending(rng):
    return rng.choice([b"", b"\n", b"\r\n", b" ", b"\n\n", b" test2\n", b" extra words\n", b"\x00", b"\xff\n"])


def mangle(rng, data):
    """Drops a NUL or a high byte somewhere in data."""
    at = rng.randint(0, len(data))
    return data[:at] + bytes([rng.choice(b"\x00\x80\xa0\xff")]) + data[at:]


def command_bytes(rng):
    """The bytes of a command file, of every kind the poll meets."""
    roll = rng.random()
    if roll < 0.40:
        data = blanks(rng) + b"COMMAND" + some_blanks(rng) + program_name(rng) + ending(rng)
    elif roll < 0.50:
        data = blanks(rng) + b"COMMAND" + blanks(rng)
    elif roll < 0.60:
        data = blanks(rng) + rng.choice([b"command", b"COMMANDS", b"COMMAN", b"xCOMMAND", b"test1"])
        data += some_blanks(rng) + program_name(rng) + ending(rng)
    elif roll < 0.68:
        data = b"COMMAND" + some_blanks(rng) + long_word(rng, program_name(rng)) + ending(rng)
    elif roll < 0.72:
        data = long_word(rng, b"COMMAND") + b" test1\n"
    elif roll < 0.80:
        data = b"" if rng.random() < 0.5 else blanks(rng, 12)
    elif roll < 0.88:
        data = b"COMMAND" + rng.choice([b"\r\n", b"\n", b"\t"]) + program_name(rng) + b"\r\n"
    elif roll < 0.93:
        alphabet = b"COMMANDtes12 \n\r\t\x00\xff"
        data = bytes(rng.choice(alphabet) for _ in range(rng.randint(1, 30)))
    elif roll < 0.97:
        data = b"COMMAND" + any_bytes(rng, 1, 3) + program_name(rng) + ending(rng)  # any byte between the words
    else:
        data = any_bytes(rng, 1, 40)
    if rng.random() < 0.12:
        data = mangle(rng, data)
    return data


def any_bytes(rng, least, most):
    """Bytes of any of the 256 values."""
    return bytes(rng.randrange(256) for _ in range(rng.randint(least, most)))


def random_action(rng):
    roll = rng.random()
    if roll < 0.45:
        return "write", command_bytes(rng)
    if roll < 0.55:
        return "remove", None
    if roll < 0.60:
        return "mkdir", None
    if roll < 0.65:
        return "fifo", None
    if roll < 0.70:
        return "dangling", None
    if roll < 0.80:
        return "unopenable", rng.choice(["on", "off"])
    if roll < 0.90:
        return "undeletable", rng.choice(["on", "off"])
    return "vanish", None


DESIGNED_SETTINGS = [("sleep", "off"), ("slice", 20), ("tick-steps", 4), ("recharge", "reset"),
                     ("choose", "most")]

# The settings that change the scheduler's rules, each given to a share of
# the lab schedules (most of them with sleeping, where they decide): for
# each, the words of every rule of the model's but the design's.
RULE_SETTINGS = [("recharge", [word for word in vuriz_model.RECHARGE_RULES if word != "reset"]),
                 ("choose", [word for word in vuriz_model.CHOICE_RULES if word != "most"])]


def a_rule(rng, words):
    """One of the words of a rule setting (the only one draws nothing)."""
    return words[0] if len(words) == 1 else rng.choice(words)


def a_slice(rng):
    return rng.choice([1, 2, 3, 5, 10, 19, 21, 100, rng.randint(1, 100)])


def a_tick_steps(rng):
    return rng.choice([1, 2, 3, 5, 20, rng.randint(1, 20)])


def random_settings(rng):
    """The poll-0 "set" lines of one schedule, in a random order."""
    roll = rng.random()
    if roll < 1 / 3:
        settings = [("sleep", "on")]
        if rng.random() < 0.4:
            settings.append(("slice", a_slice(rng)))
        if rng.random() < 0.4:
            settings.append(("tick-steps", a_tick_steps(rng)))
    elif roll < 0.5:
        settings = rng.choice([[("slice", a_slice(rng))], [("tick-steps", a_tick_steps(rng))],
                               [("slice", a_slice(rng)), ("tick-steps", a_tick_steps(rng))]])
        if rng.random() < 0.2:
            settings.append(("sleep", "off"))
    elif roll < 0.55:
        settings = rng.sample(DESIGNED_SETTINGS, rng.randint(1, 3))
    else:
        settings = []
    if roll < 0.5:
        settings += [(name, a_rule(rng, words)) for name, words in RULE_SETTINGS if rng.random() < 0.4]
        settings += [(name, rng.randint(*bounds)) for name, bounds in vuriz_model.NUMBER_BOUNDS.items()
                     if name not in ("slice", "tick-steps") and rng.random() < 0.3]
    rng.shuffle(settings)
    return [(0, "set", "%s %s" % setting) for setting in settings]


def sleeps(actions):
    return (0, "set", "sleep on") in actions


def rules_workload(rng):
    """A schedule where the scheduler's rules can decide: sleeping on, the
    recharge half and the choice either way, test programs started at polls
    spread over the first ticks, run to the banner. Under these settings a
    choice can pass over an earlier runnable record with ticks left, which
    the random schedules above seldom reach."""
    settings = [(0, "set", "sleep on"), (0, "set", "recharge half")]
    if rng.random() < 0.5:
        settings.append((0, "set", "choose " + a_rule(rng, RULE_SETTINGS[1][1])))
    rng.shuffle(settings)
    polls = sorted(rng.choice([0, 0, rng.randint(1, 400)]) for _ in range(rng.randint(1, 5)))
    writes = [(poll, "write", b"COMMAND " + rng.choice([b"test1", b"test2"]) + b"\n") for poll in polls]
    return settings + writes + [(1_000_000, "stop", None)]


def random_schedule(rng):
    if rng.random() < 0.1:
        return rules_workload(rng)
    settings = random_settings(rng)
    roll = rng.random()
    if roll < 0.2:
        stop = rng.randint(1, 60)
    elif roll < 0.7:
        stop = rng.randint(1, 700)
    else:
        stop = rng.randint(1, 3000)
    long_run = bool(settings) and rng.random() < 0.25
    if long_run:  # long enough, mostly, to reach the banner: a sleeping run polls often
        stop = rng.randint(3000, 500_000 if sleeps(settings) else 20_000)
    polls = []
    for _ in range(rng.randint(0, 12)):
        if polls and rng.random() < 0.3:
            polls.append(min(stop, polls[-1] + rng.randint(0, 2)))  # changes at polls close together
        else:
            polls.append(rng.choice([0, rng.randint(0, stop)]))
        polls.sort()
    actions = [(poll,) + random_action(rng) for poll in polls]
    if long_run:  # short runs try the huge files; read at every poll of a long one they cost minutes
        actions = [(poll, name, arg[:4096] if name == "write" else arg) for poll, name, arg in actions]
    at_zero = polls.count(0)
    for setting in settings:  # anywhere among the other lines of poll 0
        actions.insert(rng.randint(0, at_zero), setting)
        at_zero += 1
    return actions + [(stop, "stop", None)]


# ------------------------------------------------------------- the two runs

def run_driver(driver, text):
    """The driver's stream, status and standard error for a schedule. Its
    output goes to files, which the test guard's cap bounds, not to memory."""
    with tempfile.TemporaryDirectory(prefix="vuriz-diff-") as folder:
        path = os.path.join(folder, "run.sched")
        with open(path, "w") as f:
            f.write(text)
        with open(os.path.join(folder, "out"), "wb+") as out, open(os.path.join(folder, "err"), "wb+") as err:
            r = subprocess.run([driver, path], stdout=out, stderr=err, timeout=120)
            out.seek(0)
            err.seek(0)
            stream, said = out.read(), err.read()
    status = r.returncode if r.returncode >= 0 else "signal %d" % -r.returncode
    return stream, status, said


def outcomes(driver, text):
    """(system stream, system status, model stream, model status, system stderr)."""
    got, status, err = run_driver(driver, text)
    want, want_status = vuriz_model.run(text)
    return got, status, want, want_status, err


def differs(driver, actions):
    got, status, want, want_status, _ = outcomes(driver, schedule_text(actions))
    return got != want or status != want_status


def first_difference(got, want):
    a, b = got.split(b"\n"), want.split(b"\n")
    for i in range(max(len(a), len(b))):
        x = a[i] if i < len(a) else None
        y = b[i] if i < len(b) else None
        if x != y:
            return i + 1, x, y
    return None


# ------------------------------------------------------------- shrinking

def stop_at(actions, stop):
    return [a for a in actions if a[0] <= stop and a[1] != "stop"] + [(stop, "stop", None)]


def shorten(data, fails):
    """Data with runs of bytes cut out while fails still holds: halves
    first, then ever shorter runs, as long as data holds at most 128 of them."""
    cut = len(data) // 2
    while cut >= 1 and len(data) <= 128 * cut:
        at = 0
        while at < len(data):
            shorter = data[:at] + data[at + cut:]
            if fails(shorter):
                data = shorter
            else:
                at += cut
        cut //= 2
    return data


def shrink(driver, actions):
    """A schedule as small as greedy steps make it that still differs."""
    def fails(candidate):
        return differs(driver, candidate)

    progress = True
    while progress:
        progress = False
        stop = max(a[0] for a in actions)
        low, high = 0, stop  # lowest stop that still differs, by bisection
        while low < high:
            mid = (low + high) // 2
            if fails(stop_at(actions, mid)):
                high = mid
            else:
                low = mid + 1
        if high < stop:
            actions, progress = stop_at(actions, high), True
        for i in reversed(range(len(actions) - 1)):
            candidate = actions[:i] + actions[i + 1:]
            if fails(candidate):
                actions, progress = candidate, True
        for i, (poll, name, arg) in enumerate(actions):
            if name == "write":
                shorter = shorten(arg, lambda b: fails(actions[:i] + [(poll, name, b)] + actions[i + 1:]))
                if shorter != arg:
                    actions, progress = actions[:i] + [(poll, name, shorter)] + actions[i + 1:], True
    return actions


def report(driver, actions, label):
    text = schedule_text(actions)
    got, status, want, want_status, err = outcomes(driver, text)
    print("MISMATCH (%s), shrunk schedule:\n%s" % (label, text), end="")
    print("exit status: system %s, model %s" % (status, want_status))
    diff = first_difference(got, want)
    if diff:
        print("first differing line %d:\n  system: %r\n  model:  %r" % diff)
    if err:
        print("system standard error: %r" % err[:500])
    keep = os.environ.get("VURIZ_DIFF_KEEP")
    if keep:
        path = os.path.join(keep, "%s.sched" % label)
        with open(path, "w") as f:
            f.write(text)
        print("kept as %s" % path)


# ------------------------------------------------------------- main

def replay_cases(driver):
    failed = 0
    names = sorted(n for n in os.listdir(CASES) if n.endswith(".sched")) if os.path.isdir(CASES) else []
    for name in names:
        with open(os.path.join(CASES, name)) as f:
            text = f.read()
        got, status, want, want_status, err = outcomes(driver, text)
        if got != want or status != want_status:
            failed += 1
            print("kept case %s differs: status system %s, model %s" % (name, status, want_status))
            diff = first_difference(got, want)
            if diff:
                print("first differing line %d:\n  system: %r\n  model:  %r" % diff)
    print("%d kept cases replayed, %d differ" % (len(names), failed))
    return failed


def kind_of(actions):
    """"sleep", "other lab" or "designed": the settings a schedule names."""
    if sleeps(actions):
        return "sleep"
    named = {arg for _, name, arg in actions if name == "set"}
    designed = {"%s %s" % setting for setting in DESIGNED_SETTINGS}
    return "other lab" if named - designed else "designed"


def main():
    # SIGTERM (a test runner's timeout) ends the run as an exception would,
    # so that every temporary file is removed on the way out.
    signal.signal(signal.SIGTERM, lambda sig, frame: sys.exit(128 + sig))
    if len(sys.argv) != 2:
        sys.exit("usage: differential_test.py DRIVER")
    driver = sys.argv[1]
    runs = int(os.environ.get("VURIZ_DIFF_RUNS", "400"))
    seed = int(os.environ.get("VURIZ_DIFF_SEED", "20261231"))
    failed = replay_cases(driver)
    rng = random.Random(seed)
    found, kinds = 0, {"sleep": 0, "other lab": 0, "designed": 0}
    rules = {"%s %s" % rule: 0 for rule in RULE_SETTINGS}
    for n in range(runs):
        actions = random_schedule(rng)
        kinds[kind_of(actions)] += 1
        for _, name, arg in actions:
            if name == "set" and arg in rules:
                rules[arg] += 1
        if differs(driver, actions):
            found += 1
            report(driver, shrink(driver, actions), "seed%d-run%d" % (seed, n))
            if found == 3:
                print("stopping after three mismatches")
                break
    print("%d random schedules from seed %d (%s; %s): %d differ"
          % (n + 1 if runs else 0, seed, ", ".join("%d %s" % (kinds[k], k) for k in kinds),
             ", ".join("%d with %s" % (rules[r], r) for r in rules), found))
    sys.exit(1 if failed or found else 0)


if __name__ == "__main__":
    main()
