#!/usr/bin/env python3
"""The places that CONTRIBUTING's recipes must reach, checked against the
tables of the system itself, so that a recipe followed with a place left
out fails here rather than in a user's hands.

Usage: recipe_places_test.py SOURCE_DIR DRIVER

DRIVER is the vuriz_schedule_driver executable, whose --tables prints the
program table, the counted printers' bodies and the lab settings. Checks that:
- the model (tests/model/vuriz_model.py), which builds its programs from
  those rows, reads the same programs (file name, command name, entry resume
  point), and has the same settings (name, designed value), in the same order, and the
  same rules of choice and of recharge (each model twin keyed by its rule's
  word in kernel/vuriz_rules.h);
- the README and vuriz.1 give the number of built-in programs as the table
  has them, and name each one in the paragraph that counts them;
- the tests' unknown program name (tests/support.h, and the differential
  test's) is no program of the table.
"""
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "model"))
sys.path.insert(0, HERE)
import vuriz_model  # noqa: E402

NUMBERS = ("zero one two three four five six seven eight nine ten eleven twelve thirteen fourteen "
           "fifteen sixteen seventeen eighteen nineteen twenty").split()


def tables(driver):
    """The driver's program rows (file, name, entry), settings (name,
    designed) and rules (kind, word)."""
    out = subprocess.run([driver, "--tables"], check=True, capture_output=True, text=True).stdout
    programs, settings, rules = [], [], []
    for line in out.splitlines():
        words = line.split()
        if words[0] == "rule":
            rules.append(tuple(line.split("\t")[1:3]))
        elif words[0] == "program":
            programs.append((words[1], words[2], int(words[3])))
        elif words[0] == "setting":
            settings.append((words[1], words[2]))
    return programs, settings, rules


def paragraphs(text):
    """The paragraphs of a page: runs of lines between blank lines (and, in
    a man page, between .PP lines)."""
    return [p for p in re.split(r"\n\s*\n|\n\.PP\n", text) if p.strip()]


def count_failures(path, programs):
    """What a page gets wrong of the built-in programs: a count that is not
    the table's, or a program left out of the paragraph that counts them."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    failures, counted = [], 0
    want = NUMBERS[len(programs)]
    for paragraph in paragraphs(text):
        for said in re.findall(r"\b(\w+) built-in programs\b", paragraph):
            if said.lower() not in NUMBERS:
                continue
            counted += 1
            if said.lower() != want:
                failures.append("%s says %s built-in programs; the table has %s" % (path, said, want))
            for _, name, _ in programs:
                if not re.search(r"(`|\.B )%s\b" % re.escape(name), paragraph):
                    failures.append("%s does not name %s where it counts the programs" % (path, name))
        for said in re.findall(r"\bthe (\w+) program bodies\b", paragraph):
            if said.lower() in NUMBERS and said.lower() != want:
                failures.append("%s says the %s program bodies; the table has %s" % (path, said, want))
    if counted == 0:
        failures.append("%s no longer counts the built-in programs" % path)
    return failures


def unknown_names(source):
    """The tests' names of a program that does not exist."""
    with open(os.path.join(source, "tests", "support.h"), encoding="utf-8") as f:
        names = re.findall(r'unknown_program = "([^"]+)"', f.read())
    import differential_test  # noqa: E402
    return names + [differential_test.UNKNOWN_PROGRAM.decode()]


def main():
    source, driver = sys.argv[1], sys.argv[2]
    programs, settings, rules = tables(driver)
    failures = []
    model_programs = list(zip(vuriz_model.FILENAME, (n.decode() for n in vuriz_model.EXECFILENAME),
                              vuriz_model.START_ADDR))
    if model_programs != programs:
        failures.append("the model's programs %s are not the table's %s" % (model_programs, programs))
    if list(vuriz_model.SETTINGS) != settings:
        failures.append("the model's settings %s are not the table's %s" % (list(vuriz_model.SETTINGS), settings))
    model_rules = ([("choose", word) for word in vuriz_model.CHOICE_RULES] +
                   [("recharge", word) for word in vuriz_model.RECHARGE_RULES])
    if model_rules != rules:
        failures.append("the model's rules %s are not the table's %s" % (model_rules, rules))
    for page in ("README.md", os.path.join("docs", "vuriz.1")):
        failures += count_failures(os.path.join(source, page), programs)
    names = unknown_names(source)
    if len(names) < 2:
        failures.append("the tests' unknown program name is not where this test looks for it")
    for name in names:
        if name in (n for _, n, _ in programs):
            failures.append("the tests' unknown program name %s is a program of the table" % name)
    for f in failures:
        print(f)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
