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

def fenced_blocks(text):
    """(language, lines) of each fenced block of a Markdown text."""
    blocks, block, language = [], None, ""
    for line in text.splitlines():
        fence = re.match(r"^ *```(\S*)$", line)
        if fence and block is None:
            block, language = [], fence.group(1)
        elif fence:
            blocks.append((language, block))
            block = None
        elif block is not None:
            block.append(line)
    return blocks


def readme_commands(text):
    """The command lines of the ```sh blocks, a line ending in a
    backslash joined with the next."""
    commands = []
    for language, block in fenced_blocks(text):
        for line in re.sub(r" *\\\n\s*", " ", "\n".join(block)).splitlines() if language == "sh" else []:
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


def readme_samples(text):
    """The lines of the README's blocks of output (``` with no language)."""
    return [block for language, block in fenced_blocks(text) if language == ""]


def man_samples(text):
    """The lines of a man page's .nf blocks outside its EXAMPLES section."""
    samples, section, block = [], "", None
    for line in text.splitlines():
        if line.startswith(".SH"):
            section = line[3:].strip()
        elif line.startswith(".nf") and section != "EXAMPLES":
            block = []
        elif line.startswith(".fi") and block is not None:
            samples.append(block)
            block = None
        elif block is not None:
            block.append(unroff(line))
    return samples


def page_texts(source):
    """(page, text) of the README and each man page."""
    pages = [("README.md", os.path.join(source, "README.md"))]
    pages += [(p, os.path.join(source, "docs", p)) for p in sorted(os.listdir(os.path.join(source, "docs")))
              if p.endswith(".1") or p.endswith(".md")]
    texts = []
    for page, path in pages:
        with open(path, encoding="utf-8") as f:
            texts.append((page, f.read()))
    return texts


def shown_samples(source):
    """(page, lines) for every block of output the pages show."""
    shown = []
    for page, text in page_texts(source):
        if page.endswith(".md"):
            shown += [(page, b) for b in readme_samples(text)]
        else:
            shown += [(page, b) for b in man_samples(text)]
    return shown


def shown_commands(source):
    """(page, command) for every command the pages show."""
    shown = []
    for page, text in page_texts(source):
        shown += [(page, c) for c in (readme_commands(text) if page.endswith(".md") else man_commands(text))]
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


def at_100(r):
    pid4 = {row["pid"]: row for row in summary_rows(r.out)}.get("4", {})
    return [("status 0", r.status == 0),
            ("pid 4 asked 100, start 140, first 200, response 100",
             [pid4.get(c) for c in ("asked", "start", "first", "response")] == ["100", "140", "200", "100"])]


def built_and_ran(r):
    return default_run(r) + [("build/%s built" % name, os.path.exists(os.path.join(r.dir, "build", name)))
                             for name in ("vuriz-trace", "vuriz-send")]


def lab_page_built(r):
    """The lab's page, one file under 1.5 MB with everything in place; or,
    where clang has no WebAssembly target, the configure step saying so."""
    page = os.path.join(r.dir, "build", "vuriz-lab.html")
    if "the lab page (vuriz-lab) is left out" in r.out:
        return [("the missing toolchain said", True)]
    text = open(page, encoding="utf-8").read() if os.path.exists(page) else ""
    return [("build/vuriz-lab.html written", text.endswith("</html>\n")),
            ("under 1.5 MB", 0 < os.path.getsize(page) < 1_500_000 if text else False),
            ("the module, the style and the scripts in place", text != "" and all(
                marker not in text for marker in ("@MODULE@", "/*@CSS@*/", "/*@JS@*/")))]


def switch_counters(out):
    """The ticks left of every record in every switch line's queue."""
    return {int(entry.split(":")[1]) for line in out.splitlines() if line.startswith("# ") and " switch " in line
            for entry in line.split()[6:]}


def sleep_run(r):
    lines = r.out.splitlines()
    return [("status 0", r.status == 0),
            ("the lab line first", lines[:1] == ["# 0 lab sleep=on slice=20 tick-steps=4"]),
            ("test1 sleeps at 40 until 50, test2 at 41 until 91",
             "# 40 sleep 2 50" in lines and "# 41 sleep 3 91" in lines),
            ("test1 wakes at 50 and is chosen at 61 over the shell at 0",
             "# 50 wake 2" in lines and "# 61 switch 2 20 slice 0:0 1:0 2:20" in lines),
            ("every counter a switch sees is 0 or 20", switch_counters(r.out) <= {0, 20})]


def lines_a_slice(pid, counts):
    """The numbered lines of each slice of pid, in order, are counts."""
    def check(r):
        got = [n for _, p, n, _ in slices(r.out) if p == pid]
        return [("pid %d prints %s a slice" % (pid, counts), got == counts)]
    return check


def piped_status(first, status):
    """The first line a pipe's reader kept, and the status of the writer
    (its last line, as the row's command appends it)."""
    return lambda r: [("first line " + first, r.out.splitlines()[:1] == [first]),
                      ("the writer's status %d" % status, r.out.splitlines()[-1:] == ["status %d" % status])]


def in_file(relative, text):
    """A command run by another test: it must be there, word for word."""
    def check(source):
        with open(os.path.join(source, relative), encoding="utf-8") as f:
            return [("run by " + relative, text in f.read())]
    return check


# ------------------------------------------------------------ the table
# A row: the command as shown, how it runs, and its figures. Kinds:
#   ("end", files, check)          runs to its end, after writing files
#   ("piped", files, check)        the same, its last line the status of the pipe's writer
#   ("session", until, signal, check)  stopped by signal once until is printed
#   ("beside", until, check)       run beside a waiting system; until sees its output
#   ("build", check)               run in a fresh copy of the source
#   ("elsewhere", check)           run by another test; check(source) says which
TICK150 = "build/vuriz-trace --at 150:test1 --summary --no-polls | grep '^#  '"
# Per slice: the tick it began, its pid, and its printed lines or its polls.
PER_SLICE = ("awk '$3 == \"switch\" { if (pid != \"\") print at, pid, n; at = $2; pid = $4; n = 0 } "
             "%s { n++ } END { print at, pid, n }'")

CHECKS = {
    "cmake -S . -B build && cmake --build build -j --target vuriz vuriz-trace vuriz-send && build/vuriz":
        ("build", built_and_ran),
    "tools/check":
        ("elsewhere", in_file(".ci/run", "tools/check")),
    "cmake -S . -B build && cmake --build build -j --target vuriz-lab": ("build", lab_page_built),
    "apt-get install -y clang lld wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32":
        ("elsewhere", in_file(".ci/run", "lld wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 "
                                         "libclang-rt-14-dev-wasm32")),
    "chromium 'build/vuriz-lab.html#at=100:test1&slice=5&tick=140'":
        ("elsewhere", in_file("tests/browser/lab_test.js", "'#at=100:test1&slice=5&tick=140'")),
    "apt-get install -y cmake make g++ clang libclang-rt-14-dev clang-format clang-tidy "
    "libgtest-dev libgmock-dev libbenchmark-dev valgrind python3 man-db groff-base":
        ("elsewhere", in_file(".ci/run", "apt-get install")),
    "printf 'COMMAND ravov\\n' > CMD; build/vuriz-trace --at 100000:test1 | head -1":
        ("piped", {}, piped_status("# 0 start 0 init.c", 141)),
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
    "build/vuriz-trace --at 100:test2 --summary --no-polls | grep '^#  '": ("end", {}, at_100),
    "vuriz-trace --at 150:test1 --html run.html > run.txt": ("end", {}, lambda r: [
        ("run.html written", "</html>" in r.file("run.html")), ("status 0", r.status == 0),
        ("the run in run.txt", r.file("run.txt").count("Command is test1\n") == 1)]),
    "chromium run.html#tick=140":
        ("elsewhere", in_file("tests/browser/page_test.js", "await open(context, file, 140)")),
    "build/vuriz-trace --sleep --no-polls | grep -v ' tick '": ("end", {}, sleep_run),
    "build/vuriz-trace --sleep --summary --no-polls | grep '^#  '": ("end", {}, lambda r: cells(2, slept="2000")(r)
                                                                     + cells(3, slept="10000")(r)),
    "build/vuriz-trace --slice 5 --summary --no-polls | grep '^#  '": ("end", {}, lambda r: [
        ("lab run: sleep=off slice=5 tick-steps=4", "#  lab run: sleep=off slice=5 tick-steps=4\n" in r.out)]
        + cells(2, first="10", response="10", end="310")(r) + cells(3, first="15", response="15", end="310")(r)
        + averages("2 ended: response 12.5 turnaround 310 wait 210")(r)),
    "build/vuriz-trace --html run.html": ("end", {}, lambda r: trace_default(r) + [
        ("run.html written", "</html>" in r.file("run.html")),
        ("the counter lines in the trace", "# 40 counter 2 USER2_i 0" in r.out.splitlines())]),
    "vuriz-trace --quiz 7": ("end", {}, lambda r: [
        ("six questions", "\n6. " in r.out and "\n7. " not in r.out), ("status 0", r.status == 0)]),
    "vuriz-trace --quiz 7 --check mine.txt": ("end", {"mine.txt": "1: 140\n4: 60\n"}, lambda r: [
        ("1 right", "1: right\n" in r.out), ("4 wrong", "4: wrong\n" in r.out), ("6 missing", "6: missing\n" in r.out),
        ("status 1: not all right", r.status == 1)]),
    "vuriz-trace --quiz 7 --answers": ("end", {}, lambda r: [
        ("the key last", "# answer key of vuriz-trace --quiz 7\n1: 140\n" in r.out), ("status 0", r.status == 0)]),
}
for _command in ("vuriz-trace --quiz 7", "vuriz-trace --quiz 7 --check mine.txt", "vuriz-trace --quiz 7 --answers"):
    CHECKS["build/" + _command] = CHECKS[_command]

# The blocks of output the pages show, by their first line: the command
# (run to its end in a fresh directory, after writing files) whose output
# holds the block's lines, one after another.
SAMPLES = {
    "# 140 recharge": ("build/vuriz-trace", {}),
    "#  pid program asked start first end ticks slept lines response turnaround wait":
        ("build/vuriz-trace --summary", {}),
    "VURIZ quiz: vuriz-trace --quiz 7": ("build/vuriz-trace --quiz 7", {}),
    "2. 3 slice": ("build/vuriz-trace --quiz 7 --answers", {}),
    "# answer key of vuriz-trace --quiz 7": ("build/vuriz-trace --quiz 7 --answers", {}),
    "# 0 lab sleep=on slice=20 tick-steps=4": ("build/vuriz-trace --sleep --no-polls | grep -v ' tick '", {}),
}

# Figures the pages state in their text of a run they show no command
# for: the words as the page has them, and the run that must give them.
ANSWERS = "predict-answers.md"
AT_150 = "build/vuriz-trace --at 150:test1 --summary --no-polls"


def cells(pid, **wanted):
    """The summary row of pid has the cells wanted, by column name."""
    def check(r):
        row = {row["pid"]: row for row in summary_rows(r.out)}.get(str(pid), {})
        return [("pid %d %s %s" % (pid, c, v), row.get(c) == v) for c, v in wanted.items()]
    return check


SLEEP_SUMMARY = "build/vuriz-trace --sleep --summary --no-polls"
SLICE_5 = "build/vuriz-trace --slice 5 --summary --no-polls"
AT_DESIGN = "build/vuriz-trace --summary --no-polls"


def averages(text):
    return lambda r: [("averages: " + text, "#  average of " + text + "\n" in r.out)]


PROSE = [
    ("README.md", "at the recharge of tick 110, and test1 starts there as pid 4",
     "build/vuriz-trace --slice 5 --at 100:test1 --no-polls", {}, lambda r: [
         ("taken at 110", "# 110 taken 100 test1" in r.out.splitlines()),
         ("pid 4 started at 110", "# 110 start 4 test1.c" in r.out.splitlines()),
         ("a recharge at 130", any(line.startswith("# 130 switch 1 5 recharge ") for line in r.out.splitlines())),
         ("pid 3 chosen at 140", any(line.startswith("# 140 switch 3 5 slice ") for line in r.out.splitlines()))]),
    ("README.md", "print 320 and 360", "build/vuriz-trace --at 150:test1 | grep -c '^This is'", {}, count_is(320)),
    ("README.md", "the run prints 240 test1 lines, not 400:", "build/vuriz | grep -c '^This is'",
     {"CMD": "COMMAND test1\n"}, count_is(240)),
    ("README.md", "`400 4 39`, lines 159 to 197", "build/vuriz-trace --no-polls --at 160:test1 | "
     + PER_SLICE % "/^This is/", {}, slice_table([("400", "4", "39")])),
    ("README.md", "gives `20 1 99` for the shell's first slice and `80 1 100` for its next.",
     "build/vuriz-trace | " + PER_SLICE % "$3 == \"poll\"", {}, slice_table([("20", "1", "99"), ("80", "1", "100")])),
    (ANSWERS, "1. **60.**", AT_150, {}, cells(3, first="60")),
    (ANSWERS, "2. **200, a response of 50.**", AT_150, {}, cells(4, first="200", response="50")),
    (ANSWERS, "3. **120.**", AT_150, {}, cells(4, lines="120")),
    (ANSWERS, "4. **400.**", AT_150, {}, cells(2, end="400")),
    (ANSWERS, "5. **263.33.**", AT_150, {}, averages("3 ended: response 50 turnaround 350.33 wait 263.33")),
    (ANSWERS, "pid 4 exists from 150 to 401 and runs 61", AT_150, {}, cells(4, start="150", end="401", ticks="61")),
    (ANSWERS, "6. **Taken at 140, a response of 100.**", "build/vuriz-trace --at 100:test2 --summary --no-polls",
     {}, cells(4, asked="100", start="140", first="200", response="100")),
    (ANSWERS, "`# 140 taken 100 test2`", "build/vuriz-trace --at 100:test2 | grep -c '^# 140 taken 100 test2$'",
     {}, count_is(1)),
    ("README.md", "before it has polled: that slice has 19 ticks of polls, 95.",
     "build/vuriz-trace | " + PER_SLICE % "$3 == \"poll\"", {"CMD": "COMMAND test2\n"},
     slice_table([("300", "1", "95")])),
    ("README.md", "so that test2's lines are 240, not 200",
     "build/vuriz | grep -c '^>>>>>> 2222'", {"CMD": "COMMAND test2\n"}, count_is(240)),
    ("README.md", "`--no-polls` leaves out the shell's 599 poll lines.",
     "build/vuriz-trace | grep -c '^# [0-9]* poll '", {}, count_is(599)),
    ("README.md", "it fell asleep at tick 40, woke at 50", "build/vuriz-trace --sleep --no-polls", {}, sleep_run),
    ("README.md", "Even here every counter the scheduler sees is 0 or the slice", "build/vuriz-trace --sleep --no-polls",
     {}, sleep_run),
    (ANSWERS, "test1 until 50 and test2 until 91", "build/vuriz-trace --sleep --no-polls", {}, sleep_run),
    (ANSWERS, "2. **test1 2000 ticks, test2 10,000.**", SLEEP_SUMMARY, {},
     lambda r: cells(2, slept="2000")(r) + cells(3, slept="10000")(r)),
    ("README.md", "| test1 response | 40 | 10 |", SLICE_5, {}, cells(2, response="10")),
    ("README.md", "| test1 response | 40 | 10 |", AT_DESIGN, {},
     cells(2, response="40")),
    ("README.md", "| test2 response | 60 | 15 |", SLICE_5, {}, cells(3, response="15")),
    ("README.md", "| test2 response | 60 | 15 |", AT_DESIGN, {}, cells(3, response="60")),
    ("README.md", "| average response | 50 | 12.5 |", SLICE_5, {},
     averages("2 ended: response 12.5 turnaround 310 wait 210")),
    ("README.md", "| average response | 50 | 12.5 |", AT_DESIGN, {},
     averages("2 ended: response 50 turnaround 340 wait 240")),
    ("README.md", "| test1 and test2 end (turnaround) | 340 | 310 |", SLICE_5, {},
     lambda r: cells(2, end="310", turnaround="310")(r) + cells(3, end="310", turnaround="310")(r)),
    ("README.md", "| test1 and test2 end (turnaround) | 340 | 310 |", AT_DESIGN, {},
     lambda r: cells(2, end="340", turnaround="340")(r) + cells(3, end="340", turnaround="340")(r)),
    ("README.md", "that is 9 lines in its first slice and 10 in each", "build/vuriz-trace --slice 5 --no-polls", {},
     lines_a_slice(2, [9] + [10] * 19 + [1])),
    ("README.md", "The run ends at 5 + 20 × 15 + 5 = 310 ticks", SLICE_5, {}, cells(3, end="310")),
    ("README.md", "`--at 340:test1` gives", "build/vuriz-trace --at 340:test1 2>&1 >/dev/null", {}, lambda r: [
        ("said on standard error",
         r.out == "vuriz-trace: the run ended at tick 340 without taking --at 340:test1\n"),
        ("status 0", r.status == 0)]),
    ("README.md", "the 7,021\nbytes of the default run", "build/vuriz | wc -c", {}, count_is(7021)),
    ("README.md", "(1 to 8, 3 by default)", "build/vuriz-trace --quiz 7 | grep -c '^  tick '", {}, count_is(3)),
    ("README.md", "(1 to 8, 3 by default)", "build/vuriz-trace --quiz 7 --jobs 8 | grep -c '^  tick '", {},
     count_is(8)),
    ("README.md", "(1 to 8, 3 by default)", "build/vuriz-trace --quiz 7 --jobs 9", {},
     lambda r: [("--jobs 9 refused: status 2", r.status == 2)]),
    ("README.md", "`--check` exits 0 when every answer is right",
     "build/vuriz-trace --quiz 7 --answers | sed -n '/^# answer key/,$p' > key && build/vuriz-trace --quiz 7 --check key",
     {}, lambda r: [("all right", r.out.endswith("6 of 6 right\n")), ("status 0", r.status == 0)]),
    ("README.md", "(2 for a file it cannot read or a line that is\nno answer)",
     "build/vuriz-trace --quiz 7 --check none.txt; echo $?; printf '1 140\\n' > bad.txt; "
     "build/vuriz-trace --quiz 7 --check bad.txt; echo $?", {}, lambda r: [
         ("status 2 for each", r.out.splitlines()[-2:] == ["2", "2"])]),
    ("vuriz-trace.1", "(599 of the default run's 1,372 lines)",
     "build/vuriz-trace | wc -l", {}, count_is(1372)),
]


def check_one(source, build, command):
    """The failures of one command's check: (figure, False) pairs."""
    row = CHECKS[command]
    if row[0] == "elsewhere":
        return [f for f in row[1](source) if not f[1]]
    place = Place(build)
    try:
        if row[0] == "build":
            shutil.rmtree(place.dir)  # a fresh copy of the source, without build trees
            shutil.copytree(source, place.dir, symlinks=True, ignore=shutil.ignore_patterns("build*", ".git"))
            # The machine is shared: the same command, with at most 6 jobs.
            r = run_to_end(place, command.replace("-j ", "-j6 "), {})
            return [f for f in row[1](r) if not f[1]]
        if row[0] == "end":
            r = run_to_end(place, command, row[1])
        elif row[0] == "piped":
            r = run_to_end(place, command + '; echo "status ${PIPESTATUS[0]}"', row[1])
        elif row[0] == "session":
            r = run_session(place, command, row[1], row[2])
        else:
            r = run_beside_system(place, command, row[1])
        return [f for f in row[-1](r) if not f[1]]
    finally:
        place.remove()


def sample_failures(source, build):
    """What is wrong with the blocks of output the pages show."""
    failures = []
    for page, lines in shown_samples(source):
        if not lines or lines[0] not in SAMPLES:
            failures.append("%s shows output with no row in SAMPLES:\n  %s" % (page, lines[:1]))
            continue
        command, files = SAMPLES[lines[0]]
        place = Place(build)
        try:
            out = run_to_end(place, command, files).out
        finally:
            place.remove()
        if "\n" + "\n".join(lines) + "\n" not in "\n" + out:
            failures.append("%s shows output that %s does not print:\n  %s" % (page, command, "\n  ".join(lines)))
    return failures


def prose_failures(source, build):
    """What is wrong with the figures the pages state in their text."""
    failures = []
    texts = dict(page_texts(source))
    for page, words, command, files, check in PROSE:
        if words not in texts[page]:
            failures.append("%s no longer says (update its row in PROSE):\n  %s" % (page, words))
            continue
        place = Place(build)
        try:
            r = run_to_end(place, command, files)
        finally:
            place.remove()
        failures += ["%s says %r, but %s: not %s" % (page, words, command, f) for f, ok in check(r) if not ok]
    return failures


def main():
    source, build = (os.path.abspath(a) for a in sys.argv[1:3])
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    shown = shown_commands(source)
    failed = 0
    for failure in sample_failures(source, build) + prose_failures(source, build):
        print(failure)
        failed += 1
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
