#!/usr/bin/env python3
"""Every command the pages show, run, and every figure they state, checked.

Usage: doc_examples_test.py SOURCE_DIR BUILD_DIR

Takes every command line the README shows in a ```sh block and every line
of an example block (.nf to .fi) of a man page's EXAMPLES section, and
runs each in a fresh directory through the check that CHECKS, below, gives
it, against the programs of BUILD_DIR: the README's as build/vuriz,
build/vuriz-trace and build/vuriz-send, the man pages' from PATH. Fails on
a command shown that has no check (a new example needs its row), on a row
whose command no page shows any more, and on every figure that a run does
not give.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

BANNER = "\n\n NO USER PROCESSES, VURIZ terminated \n\n"
NUMBERED = re.compile(r"^(This is 1111111|>>>>>> 2222) -?[0-9]+$")


# --------------------------------------------------------- what is shown

def readme_commands(text):
    """The command lines of the ```sh blocks, a line ending in a
    backslash joined with the next."""
    commands = []
    for block in re.findall(r"^ *```sh\n(.*?)^ *```", text, re.S | re.M):
        for line in re.sub(r" *\\\n\s*", " ", block).splitlines():
            if line.strip():
                commands.append(line.strip())
    return commands


def unroff(line):
    """A man page's line as it reads on the screen."""
    for roff, plain in (("\\(aq", "'"), ("\\(dq", '"'), ("\\-", "-"), ("\\e", "\\"), ("\\\\", "\\")):
        line = line.replace(roff, plain)
    return line


def man_commands(text):
    """The lines of the example blocks of the EXAMPLES section."""
    commands = []
    section = ""
    shown = False
    for line in text.splitlines():
        if line.startswith(".SH"):
            section = line[3:].strip()
        elif line.startswith(".nf"):
            shown = True
        elif line.startswith(".fi"):
            shown = False
        elif shown and section == "EXAMPLES" and line.strip():
            commands.append(unroff(line.strip()))
    return commands


def shown_commands(source):
    """(page, command) for every command the pages show."""
    shown = []
    with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
        shown += [("README.md", c) for c in readme_commands(f.read())]
    for page in sorted(os.listdir(os.path.join(source, "docs"))):
        if page.endswith(".1"):
            with open(os.path.join(source, "docs", page), encoding="utf-8") as f:
                shown += [(page, c) for c in man_commands(f.read())]
    return shown


# ------------------------------------------------------------ the runs

class Run:
    """What a command did in its directory."""

    def __init__(self, out, status, directory, system_out=""):
        self.out = out              # its standard output
        self.status = status        # its exit status (or -signal)
        self.dir = directory        # where it ran
        self.system_out = system_out  # for a command sent to a running system: what that printed

    def file(self, name):
        with open(os.path.join(self.dir, name), encoding="utf-8", errors="replace") as f:
            return f.read()


class Place:
    """A fresh directory whose build/ holds the programs under test, with
    those programs first on PATH."""

    def __init__(self, build):
        self.dir = tempfile.mkdtemp(prefix="vuriz-doc-")
        os.mkdir(os.path.join(self.dir, "build"))
        os.mkdir(os.path.join(self.dir, ".bin"))
        for name in ("vuriz", "vuriz-trace", "vuriz-send"):
            for where in ("build", ".bin"):
                os.symlink(os.path.join(build, name), os.path.join(self.dir, where, name))
        self.env = dict(os.environ, PATH=os.path.join(self.dir, ".bin") + os.pathsep + os.environ["PATH"])

    def spawn(self, command, out):
        return subprocess.Popen(["bash", "-c", command], cwd=self.dir, env=self.env, stdout=out,
                                stderr=subprocess.DEVNULL, start_new_session=True)

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def wait_for(read, until, seconds):
    """Reads with read() until until(text) holds or seconds pass; then
    until the text stays the same for a fifth of a second."""
    deadline = time.monotonic() + seconds
    text = read()
    while not until(text) and time.monotonic() < deadline:
        time.sleep(0.02)
        text = read()
    while True:
        time.sleep(0.2)
        later = read()
        if later == text:
            return text
        text = later


def processes_named(group, name):
    """The pids of the processes of a process group with that name."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rfind(")") + 2:].split()
        if stat[stat.find("(") + 1:stat.rfind(")")] == name and int(fields[2]) == group:
            found.append(int(entry))
    return found


def run_to_end(place, command, files):
    for name, text in files.items():
        with open(os.path.join(place.dir, name), "w") as f:
            f.write(text)
    p = subprocess.run(["bash", "-c", command], cwd=place.dir, env=place.env, capture_output=True, timeout=120)
    return Run(p.stdout.decode(errors="replace"), p.returncode, place.dir)


def run_session(place, command, until, stop):
    """Runs a command that does not end by itself until its output shows
    until, then sends stop to its vuriz (as Ctrl-C reaches it) and
    collects what it wrote, with vuriz's status from PIPESTATUS."""
    out_name = os.path.join(place.dir, ".out")
    with open(out_name, "w") as out:
        p = place.spawn(command + '; echo "${PIPESTATUS[0]}" > .status', out)
    read = lambda: open(out_name, errors="replace").read()
    wait_for(read, lambda t: until in t, 20)
    for pid in processes_named(p.pid, "vuriz") + processes_named(p.pid, "vuriz-trace"):
        os.kill(pid, stop)
    try:
        p.wait(timeout=20)
    finally:
        kill_group(p)
    status = open(os.path.join(place.dir, ".status")).read().strip() if os.path.exists(
        os.path.join(place.dir, ".status")) else "none"
    return Run(read(), int(status) if status.isdigit() else -1, place.dir)


def run_beside_system(place, command, until):
    """Starts a system that waits (a second shell in CMD), then runs the
    command in its directory, and collects what the system prints until
    its output shows until."""
    system_name = os.path.join(place.dir, ".system")
    with open(os.path.join(place.dir, "CMD"), "w") as f:
        f.write("COMMAND ravov\n")
    with open(system_name, "w") as out:
        system = place.spawn("exec vuriz", out)
    read = lambda: open(system_name, errors="replace").read()
    try:
        wait_for(read, lambda t: t.count("\n") >= 401, 20)
        before = len(read())
        ran = run_to_end(place, command, {})
        printed = wait_for(read, lambda t: until(t[before:]), 20)[before:]
    finally:
        kill_group(system)
    return Run(ran.out, ran.status, place.dir, printed)


def kill_group(p):
    try:
        os.killpg(p.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    p.wait()


# ------------------------------------------------------------ figures

def numbered(run_out):
    return [line for line in run_out.splitlines() if NUMBERED.match(line)]


def summary_rows(out):
    """The summary's rows, each a dict by the header's column names."""
    header, rows = None, []
    for line in out.splitlines():
        if not line.startswith("#  "):
            continue
        cells = line[3:].split()
        if cells and cells[0] == "pid":
            header = cells
        elif header and cells and cells[0].isdigit():
            rows.append(dict(zip(header, cells)))
    return rows


def slices(out):
    """(tick, pid, printed lines, polls) of each slice, from a trace."""
    found, current = [], None
    for line in out.splitlines():
        words = line.split()
        if line.startswith("# ") and len(words) > 3 and words[2] in ("start", "switch"):
            if words[2] == "switch" or current is None:
                current = [int(words[1]), int(words[3]), 0, 0]
                found.append(current)
        elif line.startswith("# ") and len(words) > 2 and words[2] == "poll":
            current[3] += 1
        elif current is not None and not line.startswith("# ") and NUMBERED.match(line):
            current[2] += 1
    return [tuple(s) for s in found]


def default_run(r):
    """The default run: 400 numbered lines, the banner last, status 0."""
    return [("400 numbered lines", len(numbered(r.out)) == 400),
            ("the banner last", r.out.endswith(BANNER)),
            ("status 0", r.status == 0)]


def trace_default(r):
    return default_run(Run("\n".join(l for l in r.out.splitlines() if not l.startswith("# ")) + "\n",
                           r.status, r.dir))


def summary_150(r):
    rows = {row["pid"]: row for row in summary_rows(r.out)}
    pid4 = rows.get("4", {})
    return [("status 0", r.status == 0),
            ("test2 first runs at 60", rows.get("3", {}).get("first") == "60"),
            ("pid 4 asked 150, first 200, response 50",
             (pid4.get("asked"), pid4.get("first"), pid4.get("response")) == ("150", "200", "50")),
            ("pid 4 prints 120 lines, ends at 401", (pid4.get("lines"), pid4.get("end")) == ("120", "401")),
            ("test1 and test2 end at 400", rows.get("2", {}).get("end") == rows.get("3", {}).get("end") == "400"),
            ("average wait 263.33", "wait 263.33" in r.out),
            ("no poll line", " poll " not in r.out)]


def session_400(r):
    lines = r.out.splitlines()
    return [("Command is ravov first", lines[:1] == ["Command is ravov"]),
            ("400 numbered lines", len(numbered(r.out)) == 400),
            ("no banner", "NO USER PROCESSES" not in r.out),
            ("run.log the same", r.file("run.log") == r.out),
            ("vuriz ends by SIGINT: 130", r.status == 130)]


def trace_session(r):
    return [("Command is ravov before the numbered lines", r.out.find("Command is ravov") < r.out.find("This is")),
            ("400 numbered lines", len(numbered(r.out)) == 400),
            ("run.svg written", "<svg" in r.file("run.svg")),
            ("vuriz-trace ends by SIGINT: 130", r.status == 130)]


def sent(programs):
    """A system that takes the commands for programs, in order, and prints
    each program's 200 lines."""
    def check(r):
        taken = re.findall(r"^Command is (\S+)$", r.system_out, re.M)
        return [("status 0", r.status == 0),
                ("taken in order: " + " ".join(programs), taken == programs),
                ("200 lines of each", len(numbered(r.system_out)) >= 200 * len(set(programs)))]
    return check


def count_is(n):
    return lambda r: [("prints %d" % n, r.out.strip() == str(n)), ("status 0", r.status == 0)]


def three_test1(r):
    last = ["This is 1111111 199", "This is 1111111 200", "This is 1111111 201"]
    return [("the last three: 199, 200, 201", r.out.splitlines() == last), ("status 0", r.status == 0)]


def first_runs(with_init):
    def check(r):
        want = ["0 0"] if with_init else []
        return [("first runs " + ", ".join(want + ["1 20", "2 40", "3 60"]),
                 r.out.splitlines() == want + ["1 20", "2 40", "3 60"])]
    return check


def slice_table(expected):
    """The per-slice lines of an awk one-liner: the rows of expected among them."""
    def check(r):
        rows = [tuple(line.split()) for line in r.out.splitlines()]
        return [("slice " + " ".join(e), e in rows) for e in expected] + [("status 0", r.status == 0)]
    return check


def built_and_ran(r):
    return default_run(r) + [("build/vuriz-trace built", os.path.exists(os.path.join(r.dir, "build", "vuriz-trace")))]


def in_file(relative, text):
    """A command run by another test: it must be there, word for word."""
    def check(source):
        with open(os.path.join(source, relative), encoding="utf-8") as f:
            return [("run by " + relative, text in f.read())]
    return check


# ------------------------------------------------------------ the table
# A row: the command as shown, how it runs, and its figures. Kinds:
#   ("end", files, check)          runs to its end, after writing files
#   ("session", until, signal, check)  stopped by signal once until is printed
#   ("beside", until, check)       run beside a waiting system; until sees its output
#   ("build", check)               run in a fresh copy of the source
#   ("elsewhere", check)           run by another test; check(source) says which
TICK150 = "build/vuriz-trace --at 150:test1 --summary --no-polls | grep '^#  '"
# Per slice: the tick it began, its pid, and its printed lines or its polls.
PER_SLICE = ("awk '$3 == \"switch\" { if (pid != \"\") print at, pid, n; at = $2; pid = $4; n = 0 } "
             "%s { n++ } END { print at, pid, n }'")

CHECKS = {
    "cmake -S . -B build && cmake --build build -j --target vuriz vuriz-trace && build/vuriz":
        ("build", built_and_ran),
    "tools/check":
        ("elsewhere", in_file(".ci/run", "tools/check")),
    "apt-get install -y cmake make g++ clang libclang-rt-14-dev clang-format clang-tidy "
    "libgtest-dev libgmock-dev libbenchmark-dev valgrind python3 man-db groff-base":
        ("elsewhere", in_file(".ci/run", "apt-get install")),
    "cd build && cpack -G DEB":
        ("elsewhere", in_file("package/package_test.sh", "cpack -G DEB")),
    "printf 'COMMAND ravov\\n' > CMD && build/vuriz | tee -i run.log":
        ("session", "This is 1111111 199", signal.SIGINT, session_400),
    "printf 'COMMAND ravov\\n' > CMD && vuriz | tee -i run.log":
        ("session", "This is 1111111 199", signal.SIGINT, session_400),
    "printf 'COMMAND ravov\\n' > CMD && build/vuriz-trace --svg run.svg | tee -i run.log":
        ("session", ">>>>>> 2222 199", signal.SIGINT, trace_session),
    "build/vuriz-send test2": ("beside", lambda t: t.count("2222") >= 200, sent(["test2"])),
    "build/vuriz-send test1": ("beside", lambda t: t.count("1111111") >= 200, sent(["test1"])),
    "vuriz-send test1": ("beside", lambda t: t.count("1111111") >= 200, sent(["test1"])),
    "for i in 1 2 3; do vuriz-send test1 test2; done":
        ("beside", lambda t: t.count("Command is") >= 6, sent(["test1", "test2"] * 3)),
    "vuriz": ("end", {}, default_run),
    "build/vuriz-trace --svg run.svg": ("end", {}, lambda r: trace_default(r) + [
        ("run.svg written", "<svg" in r.file("run.svg"))]),
    "vuriz-trace --svg run.svg > run.txt": ("end", {}, lambda r: [
        ("run.svg written", "<svg" in r.file("run.svg")), ("status 0", r.status == 0),
        ("1,372 lines in run.txt", r.file("run.txt").count("\n") == 1372)]),
    "vuriz-trace | grep -v '^# '": ("end", {}, default_run),
    TICK150: ("end", {}, summary_150),
    "vuriz-trace --at 150:test1 --summary --no-polls": ("end", {}, summary_150),
    "vuriz-trace --no-polls | awk '($3 == \"start\" && $4 == 0 || $3 == \"switch\") && !seen[$4]++ { print $4, $2 }'":
        ("end", {}, first_runs(True)),
    "build/vuriz-trace --at 150:test1 | grep -c '^This is'": ("end", {}, count_is(320)),
    "build/vuriz-trace --at 160:test1 | grep -c '^This is'": ("end", {}, count_is(360)),
    "printf 'COMMAND test1\\n' > CMD && build/vuriz | grep -c '^This is'": ("end", {}, count_is(240)),
    "printf 'COMMAND test1\\n' > CMD && build/vuriz-trace --at 0:test1 | grep '^This is' | sort -k4 -n | tail -3":
        ("end", {}, three_test1),
    "build/vuriz-trace --no-polls --at 160:test1 | " + PER_SLICE % "!/^# /":
        ("end", {}, slice_table([("40", "2", "39"), ("60", "3", "39"), ("260", "4", "39"), ("340", "4", "40"),
                                 ("400", "4", "39")])),
    "build/vuriz-trace | " + PER_SLICE % "$3 == \"poll\"":
        ("end", {}, slice_table([("20", "1", "99"), ("80", "1", "100")])),
}


def check_one(source, build, command):
    """The failures of one command's check: (figure, False) pairs."""
    row = CHECKS[command]
    if row[0] == "elsewhere":
        return [f for f in row[1](source) if not f[1]]
    place = Place(build)
    try:
        if row[0] == "build":
            subprocess.run(["bash", "-c", "git -C '%s' ls-files -z | xargs -0 cp --parents -t '%s'" % (source, place.dir)],
                           check=True)
            shutil.rmtree(os.path.join(place.dir, "build"))
            # The machine is shared: the same command, with at most 6 jobs.
            r = run_to_end(place, command.replace("-j ", "-j6 "), {})
            return [f for f in row[1](r) if not f[1]]
        if row[0] == "end":
            r = run_to_end(place, command, row[1])
        elif row[0] == "session":
            r = run_session(place, command, row[1], row[2])
        else:
            r = run_beside_system(place, command, row[1])
        return [f for f in row[-1](r) if not f[1]]
    finally:
        place.remove()


def main():
    source, build = (os.path.abspath(a) for a in sys.argv[1:3])
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    shown = shown_commands(source)
    failed = 0
    for page, command in shown:
        if command not in CHECKS:
            print("%s shows a command with no check in tests/doc_examples_test.py:\n  %s" % (page, command))
            failed += 1
    for command in CHECKS:
        if all(command != c for _, c in shown):
            print("a check for a command no page shows any more:\n  %s" % command)
            failed += 1
    for command in dict.fromkeys(c for _, c in shown if c in CHECKS):
        for figure, _ in check_one(source, build, command):
            print("FAILED: %s\n  %s" % (figure, command))
            failed += 1
    print("%d commands shown, %d failures" % (len(shown), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
