#!/usr/bin/env python3
"""The named rules against their expressions, under the differential test's
random schedules.

Usage: expr_rules_test.py DRIVER

DRIVER is the vuriz_schedule_driver executable. Each of VURIZ_EXPR_RUNS
random schedules (200 by default) from seed VURIZ_EXPR_SEED is drawn as the
differential test draws its own (random_schedule), and run twice: as drawn,
under the named rules it sets ("set choose first", "set recharge half") or
the design's, and with the rules given as their expressions instead ("set
weight counter > 0", "set refill counter / 2 + slice", or the design's
"counter" and "slice"): the weight alone, the refill alone or both. The two
streams and exit statuses must be equal, byte for byte, but for the lab
line, which names the expressions given in place of the named rules' words:
that line is checked to be the named run's with exactly that change.

The expressions of the named rules are the kernel's table of rules, as
the driver's --tables prints its rows ("rule KIND WORD EXPRESSION ...").
"""
import os
import random
import signal
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import differential_test  # noqa: E402

# Each named rule's setting, its expression, and the setting the
# expression is given as.
NAMED_EXPRESSIONS = {}  # (kind, word): (setting, expression), filled by main from the driver's table


def named_expressions(driver):
    """Each named rule's setting and expression, from the kernel's table of rules."""
    tables = subprocess.run([driver, "--tables"], check=True, capture_output=True, text=True).stdout
    named = {}
    for line in tables.splitlines():
        cells = line.split("\t")
        if cells[0] == "rule":
            kind, word, expression = cells[1], cells[2], cells[3]
            named[(kind, word)] = ("weight" if kind == "choose" else "refill", expression)
    return named
DESIGNED = {"choose": "most", "recharge": "reset"}


def rule_of(actions, name):
    """The word of the named rule a schedule sets, the design's if none."""
    word = DESIGNED[name]
    for _, action, arg in actions:
        if action == "set" and arg.split()[0] == name:
            word = arg.split()[1]
    return word


def as_expressions(actions, names):
    """The schedule with the named rules of names given as expressions."""
    kept = [a for a in actions if not (a[1] == "set" and a[2].split()[0] in names)]
    given = []
    for name in names:
        setting, expression = NAMED_EXPRESSIONS[(name, rule_of(actions, name))]
        given.append((0, "set", "%s %s" % (setting, expression)))
    return given + kept


def lab_line_and_rest(stream):
    """The lab line (b"" if the stream has none) and the rest of the stream."""
    first, _, rest = stream.partition(b"\n")
    if first.startswith(b"# 0 lab "):
        return first, rest
    return b"", stream


def expected_lab_line(named_line, actions, names):
    """The lab line of the run with names given as expressions: the named
    run's (or, for the design, its settings as the lab line names them)
    without the named rules' words, and the expressions, each as one word."""
    words = named_line.split()[3:] if named_line else [b"sleep=off", b"slice=20", b"tick-steps=4"]
    words = [w for w in words if w.split(b"=")[0].decode() not in names]
    for setting in ("weight", "refill"):
        for name in names:
            given, expression = NAMED_EXPRESSIONS[(name, rule_of(actions, name))]
            if given == setting:
                words.append(("%s=%s" % (setting, expression.replace(" ", ""))).encode())
    return b"# 0 lab " + b" ".join(words)


def run(driver, actions):
    """The driver's stream, status and standard error for a schedule; a run
    that outlasts the driver's time is a status of its own."""
    try:
        return differential_test.run_driver(driver, differential_test.schedule_text(actions))
    except subprocess.TimeoutExpired:
        return b"", "timed out", b""


def main():
    signal.signal(signal.SIGTERM, lambda sig, frame: sys.exit(128 + sig))
    if len(sys.argv) != 2:
        sys.exit("usage: expr_rules_test.py DRIVER")
    driver = sys.argv[1]
    NAMED_EXPRESSIONS.update(named_expressions(driver))
    runs = int(os.environ.get("VURIZ_EXPR_RUNS", "200"))
    seed = int(os.environ.get("VURIZ_EXPR_SEED", "20270101"))
    rng = random.Random(seed)
    failed = 0
    given_counts = {rule: 0 for rule in NAMED_EXPRESSIONS}
    for n in range(runs):
        actions = differential_test.random_schedule(rng)
        names = rng.choice([["choose"], ["recharge"], ["choose", "recharge"]])
        typed = as_expressions(actions, names)
        for name in names:
            given_counts[(name, rule_of(actions, name))] += 1
        named_stream, named_status, _ = run(driver, actions)
        typed_stream, typed_status, typed_err = run(driver, typed)
        named_line, named_rest = lab_line_and_rest(named_stream)
        typed_line, typed_rest = lab_line_and_rest(typed_stream)
        want_line = expected_lab_line(named_line, actions, names)
        if typed_rest != named_rest or typed_status != named_status or typed_line != want_line:
            failed += 1
            print("MISMATCH, run %d of seed %d; the schedule with expressions:\n%s"
                  % (n, seed, differential_test.schedule_text(typed)), end="")
            print("exit status: named %s, expressions %s" % (named_status, typed_status))
            if typed_line != want_line:
                print("lab line: %r, wanted %r" % (typed_line, want_line))
            diff = differential_test.first_difference(typed_rest, named_rest)
            if diff:
                print("first differing line %d:\n  expressions: %r\n  named:       %r" % diff)
            if typed_err:
                print("standard error: %r" % typed_err[:500])
            if failed == 3:
                print("stopping after three mismatches")
                break
    print("%d random schedules from seed %d (%s): %d differ"
          % (runs, seed, ", ".join("%d with %s %s" % (given_counts[r], r[0], r[1]) for r in NAMED_EXPRESSIONS),
             failed))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
