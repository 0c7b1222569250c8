#!/usr/bin/env python3
"""Every view states the run's own rule: for each rule of the kernel's table
(kernel/vuriz_rules.h, as the schedule driver's --tables prints it), a run
under that rule is looked at through every view that states a rule, and each
must state this rule's words and no other rule's of its kind:

- the page's reasons (its "rules" data, from which page.js says why the
  scheduler chose and what a recharge gave);
- the timeline's recharge titles;
- the summary's settings line and --compare's line of each run;
- the quiz's rules and why, and the hint of a wrong answer;
- --help, which names every rule with its help and its expression.

Usage: rule_views_test.py VURIZ_TRACE DRIVER
"""
import json
import os
import re
import subprocess
import sys
import tempfile


def rules_of(driver):
    """The table's rows: dicts of kind, word, expression, help, reason, takes."""
    out = subprocess.run([driver, "--tables"], check=True, capture_output=True, text=True).stdout
    names = ("kind", "word", "expression", "help", "reason", "takes")
    return [dict(zip(names, line.split("\t")[1:])) for line in out.splitlines() if line.startswith("rule\t")]


def run(trace, args, cwd):
    return subprocess.run([trace] + args, cwd=cwd, capture_output=True, text=True, timeout=120)


def recharge_words(row, slice_ticks=20):
    return row["reason"].replace("{slice}", "%d ticks" % slice_ticks)


def unwrapped(text):
    return " ".join(text.split())


def page_rules(trace, args, cwd):
    """The page's rules data: what its reasons are made of."""
    run(trace, args + ["--no-polls", "--html", "page.html"], cwd)
    with open(os.path.join(cwd, "page.html"), encoding="utf-8") as f:
        found = re.search(r'"rules":(\{[^}]*\})', f.read())
    return json.loads(found.group(1)) if found else {}


def check_row(trace, row, rows, cwd):
    """What the views of a run under row's rule get wrong of it."""
    kind, word = row["kind"], row["word"]
    design = rows[[r["kind"] for r in rows].index(kind)]["word"] == word
    others = [r for r in rows if r["kind"] == kind and r["word"] != word]
    args = ["--sleep", "--" + kind, word]
    faults = []

    rules = page_rules(trace, args, cwd)
    said = rules.get(kind, "")
    want = row["reason"] if kind == "choose" else "every process but init got " + recharge_words(row)
    if said != want:
        faults.append("the page says of %s %r, not %r" % (kind, said, want))

    if kind == "recharge":
        run(trace, args + ["--no-polls", "--svg", "run.svg"], cwd)
        with open(os.path.join(cwd, "run.svg"), encoding="utf-8") as f:
            titles = re.findall(r"every process but init has ([^<]*)</title>", f.read())
        if not titles or set(titles) != {recharge_words(row)}:
            faults.append("the timeline's recharges say %s, not %r" % (sorted(set(titles)), recharge_words(row)))

    summary = run(trace, args + ["--no-polls", "--summary"], cwd).stdout
    named = re.findall(r"^#  lab run: (.*)$", summary, re.M)
    setting = "%s=%s" % (kind, word)
    if not named or (setting in named[0].split()) == design:
        faults.append("the summary's settings line %s does not name %s as it is" % (named, setting))
    for other in others:
        if named and "%s=%s" % (kind, other["word"]) in named[0].split():
            faults.append("the summary's settings line names %s=%s" % (kind, other["word"]))

    compare = run(trace, ["--sleep", "--compare", "--" + kind, word], cwd).stdout
    run2 = re.findall(r"^#  run 2: (.*)$", compare, re.M)
    if not run2 or (setting in run2[0].split()) == design:
        faults.append("--compare's run 2 line %s does not name %s as it is" % (run2, setting))

    quiz = run(trace, ["--quiz", "1", "--level", "3", "--kinds", "first-run,passed-over", "--questions", "2"] +
               ["--" + kind, word], cwd).stdout
    said = unwrapped(quiz)
    want = (("the scheduler chooses " + row["takes"] + ";") if kind == "choose"
            else ("gave every runnable record " + row["takes"] + ";"))
    if want not in said:
        faults.append("the quiz does not state %r" % want)
    for other in others:
        if (("chooses " + other["takes"] + ";") if kind == "choose"
                else ("record " + other["takes"] + ";")) in said:
            faults.append("the quiz states the rule of %s" % other["word"])
    line = re.search(r"^  quiz: (.*)$", quiz, re.M)
    if kind == "choose" and line:
        with open(os.path.join(cwd, "wrong.txt"), "w", encoding="utf-8") as f:
            f.write("quiz: %s\n1: 999999\n2: 999999\n" % line.group(1))
        marks = run(trace, line.group(1).split()[1:] + ["--check", "wrong.txt"], cwd).stdout
        hints = re.findall(r"^\d+: wrong: (.*)$", marks, re.M)
        if not hints or any(row["takes"] not in h for h in hints):
            faults.append("the quiz's hints %s do not state %r" % (hints, row["takes"]))
        for other in others:
            if any(other["takes"] in h for h in hints):
                faults.append("a quiz hint states the rule of %s" % other["word"])

    usage = run(trace, ["--help"], cwd).stdout
    if "%s %s (%s)" % (word, row["help"], row["expression"]) not in unwrapped(usage):
        faults.append("--help does not give %s with its help and expression" % word)
    return faults


def main():
    trace, driver = sys.argv[1], sys.argv[2]
    rows = rules_of(driver)
    failures = []
    if {r["kind"] for r in rows} != {"choose", "recharge"}:
        failures.append("the table gives no rows of both kinds: %s" % rows)
    with tempfile.TemporaryDirectory() as cwd:
        for row in rows:
            for fault in check_row(trace, row, rows, cwd):
                failures.append("%s %s: %s" % (row["kind"], row["word"], fault))
    for f in failures:
        print(f)
    print("%d rules, %d failures" % (len(rows), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
