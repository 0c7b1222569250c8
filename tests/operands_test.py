#!/usr/bin/env python3
"""Operands anywhere on the command line of every program.

Usage: operands_test.py VURIZ VURIZ_TRACE VURIZ_SEND MAKE_LAB_PAGE [NODE RUN_WASM MODULE]

None of the programs takes an operand but vuriz-send (its names) and
make_lab_page (its files). A stray word before an option, between two,
after them, after "--" or after the value of an option is refused: status
2, nothing on standard output, a first line on standard error that names
the word, then the usage (the lab's module, whose refusal the lab's page
shows as it is, says the one line); nothing runs and nothing is written:
CMD stays as it was and no other file appears. A "--" with nothing after
it, and vuriz-send's names wherever they stand, are taken as the man
pages say. The lab's module runs where node and the module are given.
"""
import os
import subprocess
import sys
import tempfile

COMMAND = "COMMAND test1\n"  # what CMD holds for a refused line: a run or a send would take or wait on it

# The words before, between and after the options of each program, and
# after "--" and after an option's value: each line refused, naming x.
TRACE_REFUSED = [
    ["x"], ["x", "--summary"], ["--summary", "x"], ["--summary", "x", "--no-polls"], ["--no-polls", "--summary", "x"],
    ["--slice", "5", "x"], ["--at", "0:test1", "x", "--summary"], ["--svg", "run.svg", "x"], ["--html=run.html", "x"],
    ["--", "x"], ["--summary", "--", "x"], ["--sleep", "--", "x", "--summary"],
    ["--quiz", "1", "x"], ["x", "--quiz", "1"], ["--quiz", "1", "--jobs", "2", "x", "--answers"],
    ["--quiz", "1", "--", "x"], ["--compare", "x"], ["--slice", "5", "--compare", "--sleep", "x"],
    ["--compare", "--", "x"], ["--mark", ".", "x"], ["--help", "x"], ["x", "--help"], ["--version", "x"],
    ["x", "--version"], ["--help", "--", "x"], ["--version", "--", "x"],
]
VURIZ_REFUSED = [["x"], ["x", "--help"], ["--help", "x"], ["--version", "x"], ["x", "--version"], ["--", "x"],
                 ["--help", "--", "x"], ["--", "--", "x"]]
SEND_REFUSED = [["x", "--help"], ["--help", "x"], ["x", "--version"], ["--version", "x"], ["--help", "--", "x"],
                ["test1", "-x"], ["-x", "test1"], ["test1", "-x", "--", "test2"]]
LAB_REFUSED = [["x"], ["x", "--settings"], ["--settings", "x"], ["--settings", "--", "x"], ["--help", "x"],
               ["--page", "x"], ["--quiz", "1", "x"], ["--quiz", "1", "--workload", "x"], ["--slice", "5", "x"],
               ["--at", "0:test1", "x", "--counters"], ["--", "x"]]


def run(argv, folder, stdin=b""):
    """argv's result; a line that runs on past 30 s (a sender that waits on
    CMD) is ended, with status -1."""
    try:
        return subprocess.run(argv, cwd=folder, input=stdin, capture_output=True, timeout=30)
    except subprocess.TimeoutExpired as e:
        return subprocess.CompletedProcess(argv, -1, e.stdout or b"", e.stderr or b"")


def refused(name, argv, words, folder, usage):
    """The faults of a refused line: argv with words, in an empty folder
    beside a CMD that holds a command."""
    for entry in os.listdir(folder):
        os.remove(os.path.join(folder, entry))
    with open(os.path.join(folder, "CMD"), "w") as f:
        f.write(COMMAND)
    r = run(argv + words, folder)
    what = "%s %s" % (name, " ".join(words))
    err = r.stderr.decode(errors="replace")
    faults = []
    if r.returncode != 2 or r.stdout:
        faults.append("%s: status %d, %d bytes on standard output, not a refusal" % (what, r.returncode, len(r.stdout)))
    first = err.split("\n", 1)[0]
    if not first.startswith(name + ": ") or "x" not in first.split(": ", 1)[-1]:
        faults.append("%s: the first line does not name the stray word: %r" % (what, first))
    if usage and "\nusage: " + name not in err:
        faults.append("%s: no usage after the refusal: %r" % (what, err))
    if read(folder, "CMD") != COMMAND:
        faults.append("%s: CMD was taken or changed" % what)
    if sorted(os.listdir(folder)) != ["CMD"]:
        faults.append("%s: files were made: %s" % (what, sorted(os.listdir(folder))))
    return faults


def taken(what, argv, folder, check, files=None, stdin=b""):
    """The faults of a line the man page takes: argv run in an empty
    folder holding files, and check on its result and the folder."""
    for entry in os.listdir(folder):
        os.remove(os.path.join(folder, entry))
    for name, text in (files or {}).items():
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)
    r = run(argv, folder, stdin)
    return [] if check(r, folder) else ["%s: status %d, said %r" % (what, r.returncode, r.stderr[:200])]


def read(folder, name):
    path = os.path.join(folder, name)
    return open(path).read() if os.path.exists(path) else None


def ran_to_its_end(r, _):
    return r.returncode == 0 and b"NO USER PROCESSES" in r.stdout


def main():
    vuriz, trace, send, make_lab_page = sys.argv[1:5]
    lab = sys.argv[5:8]
    faults = []
    with tempfile.TemporaryDirectory(prefix="vuriz-operands-") as folder:
        for words in TRACE_REFUSED:
            faults += refused("vuriz-trace", [trace], words, folder, True)
        for words in VURIZ_REFUSED:
            faults += refused("vuriz", [vuriz], words, folder, True)
        for words in SEND_REFUSED:
            faults += refused("vuriz-send", [send], words, folder, True)
        # Taken as the man pages say: "--" with nothing after it ends the
        # options; vuriz-send's names after "--" are names, even "--help",
        # and "--" between names is not sent.
        faults += taken("vuriz --", [vuriz, "--"], folder, ran_to_its_end)
        faults += taken("vuriz --version --", [vuriz, "--version", "--"], folder,
                        lambda r, _: r.returncode == 0 and r.stdout.startswith(b"vuriz "))
        faults += taken("vuriz-trace --", [trace, "--"], folder, ran_to_its_end)
        faults += taken("vuriz-trace --summary --", [trace, "--summary", "--"], folder,
                        lambda r, _: ran_to_its_end(r, _) and b"\n#  pid" in r.stdout)
        faults += taken("vuriz-send -- --help", [send, "--", "--help"], folder,
                        lambda r, f: r.returncode == 0 and read(f, "CMD") == "COMMAND --help\n")
        faults += taken("vuriz-send -- -x", [send, "--", "-x"], folder,
                        lambda r, f: r.returncode == 0 and read(f, "CMD") == "COMMAND -x\n")
        faults += taken("vuriz-send test1 --", [send, "test1", "--"], folder,
                        lambda r, f: r.returncode == 0 and read(f, "CMD") == "COMMAND test1\n")
        # make_lab_page takes files alone, no options: too few is refused with its usage.
        for words in [[], ["--help"], ["a", "b", "c", "d"]] if os.path.exists(make_lab_page) else []:
            faults += taken("make_lab_page " + " ".join(words), [make_lab_page] + words, folder,
                            lambda r, f: r.returncode == 2 and not r.stdout and
                            r.stderr.startswith(b"usage: make_lab_page ") and os.listdir(f) == [])
        if len(lab) == 3 and all(os.path.exists(p) for p in lab):
            node, run_wasm, module = lab
            for words in LAB_REFUSED:
                faults += refused("vuriz-lab", [node, run_wasm, "--dir", folder, module], words, folder, False)
            faults += taken("vuriz-lab --settings --", [node, run_wasm, module, "--settings", "--"], folder,
                            lambda r, _: r.returncode == 0 and r.stdout.startswith(b"[{"))
        else:
            print("no node or no lab module: the lab's module is not tried")
    for fault in faults:
        print(fault)
    print("%d faults" % len(faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
