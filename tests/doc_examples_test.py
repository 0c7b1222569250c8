#!/usr/bin/env python3
"""Every command the pages show, run, and every figure they state, checked.

Usage: doc_examples_test.py SOURCE_DIR BUILD_DIR DRIVER

Takes every command line the README shows in a ```sh block and every line
of an example block (.nf to .fi) of a man page's EXAMPLES section, and
runs each in a fresh directory through the check that CHECKS, below, gives
it, against the programs of BUILD_DIR: the README's as build/vuriz,
build/vuriz-trace and build/vuriz-send, the man pages' from PATH. Fails on
a command shown that has no check (a new example needs its row), on a row
whose command no page shows any more, and on every figure that a run does
not give.

A fact that the system's tables hold (a number's bounds, how many lab
settings every lab line names, the kinds of question) is checked against
the tables, which DRIVER (vuriz_schedule_driver) prints with --tables, and
the bounds by runs at them: such a figure needs no row, and the rows' words
do not restate it, so that prose reworded around it breaks nothing.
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


# ------------------------------------------------------ figures in prose
# A figure a run could contradict: a number (in digits, or in words up to
# twenty, or "twice") beside a word that makes it a run's: a count of
# ticks, lines, bytes, steps, polls, times, slices, processes, commands...
# after it; a status, an exit, a tick or a pid before it; or a range
# ("0 to 300"). Roff's font changes may stand between the two.
NUMBER = (r"(?:\d[\d,]*(?:\.\d+)?|one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve|fifteen"
          r"|twenty|thirty|forty|fifty|sixty|hundred|thousand|twice)")
COUNTED = (r"(?:ticks?|lines?|bytes?|times|slices?|polls?|commands?|process(?:es)?|questions?|seconds?|KiB|MiB"
           r"|MB|GB|characters?|names?|steps?)")
NAMING = r"(?:status(?:es)?|exits?(?: with)?|exit status|tick|ticks|at|pid|returns)"
GAP = r"(?:\s|\\f[BIRP])+"
FIGURE = re.compile(r"\b(?:{n}{g}{c}\b|{a}{g}(?:of{g})?{n}\b|{n}{g}to{g}{n}\b)".format(
    n=NUMBER, c=COUNTED, a=NAMING, g=GAP), re.I)


def prose_of(page, text):
    """The page's text with everything but its prose blanked out, every
    character at its place: a Markdown page's fenced blocks, a man page's
    .nf blocks and its requests' names (.B, .TP), and the sections of
    MEASURED."""
    lines, shown, section = [], False, ""
    for line in text.splitlines(keepends=True):
        heading = re.match(r"^#+ (.*)$", line) if page.endswith(".md") else re.match(r"^\.SH (.*)$", line)
        if heading and not shown:
            section = heading.group(1).strip()
        fence = page.endswith(".md") and re.match(r"^ *```", line)
        if fence or (not page.endswith(".md") and line.startswith((".nf", ".fi"))):
            shown = not shown if fence else line.startswith(".nf")
            lines.append(re.sub(r"[^\n]", " ", line))
        elif shown or (page, section) in MEASURED:
            lines.append(re.sub(r"[^\n]", " ", line))
        elif not page.endswith(".md") and line.startswith("."):
            lines.append(re.sub(r"^\.\S*", lambda m: " " * len(m.group(0)), line))
        else:
            lines.append(line)
    return "".join(lines)


def prose_figures(source):
    """(page, start, end) of every figure the pages state in their prose."""
    found = []
    for page, text in page_texts(source):
        found += [(page, m.start(), m.end()) for m in FIGURE.finditer(prose_of(page, text))]
    return found


def figure_failures(source):
    """A line for each figure in prose that no row's words hold: every
    figure must be checked by a row of PROSE or FIGURES_ELSEWHERE, by the
    tables (table_figures), or be listed in UNCHECKED."""
    texts = dict(page_texts(source))
    figures = prose_figures(source)
    checked = spans_of(texts, [(r[0], r[1]) for r in PROSE] + [(r[0], r[1]) for r in FIGURES_ELSEWHERE])
    by_table, failures = table_figures(source)
    for page, spans in by_table.items():
        checked.setdefault(page, []).extend(spans)
    unchecked = spans_of(texts, UNCHECKED)
    for page, start, end in figures:
        if not within(checked, page, start, end) and not within(unchecked, page, start, end):
            line = texts[page][texts[page].rfind("\n", 0, start) + 1:texts[page].find("\n", end)]
            failures.append("%s states a figure with no row in PROSE (see CONTRIBUTING.md): %r\n  %s"
                            % (page, texts[page][start:end], line.strip()))
    for page, words in UNCHECKED:
        at = texts[page].find(words)
        if at < 0:
            failures.append("%s no longer says (take its line out of UNCHECKED):\n  %s" % (page, words))
        elif all(within(checked, p, s, e) for p, s, e in figures if p == page and at <= s and e <= at + len(words)):
            failures.append("%s: a row checks every figure of this line (take it out of UNCHECKED):\n  %s"
                            % (page, words))
    return failures


def spans_of(texts, rows):
    """{page: [(start, end)]} of every place each row's words are found."""
    spans = {}
    for page, words in rows:
        at = texts[page].find(words)
        while at >= 0:
            spans.setdefault(page, []).append((at, at + len(words)))
            at = texts[page].find(words, at + 1)
    return spans


def within(spans, page, start, end):
    return any(a <= start and end <= b for a, b in spans.get(page, []))


# ------------------------------------------------- what the tables hold

# Filled by main from the driver's --tables: "bounds" {name: (least, most)},
# "lab-line" {setting: "always" or "changed"}, "kind" [(name, asked by
# default)], "option" [name]: vuriz-trace's long options in order.
TABLES = {}

WORDS = "zero one two three four five six seven eight nine ten eleven twelve".split()

# Where an option is named in prose: "--slice" in Markdown, "\-\-slice" in roff.
OPTION = re.compile(r"(?:--|\\-\\-)([a-z](?:[a-z]|\\?-)*)")
RANGE = re.compile(r"^(\d[\d,]*){g}to{g}(\d[\d,]*)$".format(g=GAP))


def read_tables(driver):
    """TABLES, as the schedule driver prints them."""
    tables = {"bounds": {}, "lab-line": {}, "kind": [], "option": []}
    out = subprocess.run([driver, "--tables"], check=True, capture_output=True, text=True).stdout
    for words in (line.split() for line in out.splitlines()):
        if words[0] == "bounds":
            tables["bounds"][words[1]] = (int(words[2]), int(words[3]))
        elif words[0] == "lab-line":
            tables["lab-line"][words[1]] = words[2]
        elif words[0] == "kind":
            tables["kind"].append((words[1], words[2] == "default"))
        elif words[0] == "option":
            tables["option"].append(words[1])
    return tables


def paragraph_start(page, prose, at):
    """Where the paragraph (or a man page's entry) that holds at begins."""
    breaks = [m.end() for m in re.finditer(r"\n\s*\n" if page.endswith(".md") else r"\n(?:\s*|\.TP|\.PP|\.SH.*)\n",
                                           prose[:at])]
    return breaks[-1] if breaks else 0


def number_of(text):
    return int(text.replace(",", ""))


def table_figures(source):
    """(checked, failures): the spans {page: [(start, end)]} of the figures
    the tables hold, and a line for each that is not what they hold. A range
    "A to B" is the bounds of the nearest option before it in its paragraph
    that has bounds in the tables, when A is the least of them."""
    checked, failures = {}, []
    for page, text in page_texts(source):
        prose = prose_of(page, text)
        for m in FIGURE.finditer(prose):
            r = RANGE.match(m.group(0))
            named = [n.replace("\\-", "-") for n in OPTION.findall(prose, paragraph_start(page, prose, m.start()),
                                                                       m.start())]
            bounded = [n for n in named if n in TABLES["bounds"]]
            if not r or not bounded:
                continue
            name = bounded[-1]
            least, most = TABLES["bounds"][name]
            if number_of(r.group(1)) != least:
                continue
            checked.setdefault(page, []).append((m.start(), m.end()))
            if number_of(r.group(2)) != most:
                failures.append("%s gives --%s as %s; its table's bounds are %d to %d"
                                % (page, name, " ".join(m.group(0).split()), least, most))
    return checked, failures


# Phrases that count the lab settings, or those a lab line names: each
# (page, pattern, groups), each group "any", "always" or "changed", whose
# number words must be the number of settings of the table, or of those
# named so. A phrase reworded so that the
# pattern no longer finds it is no failure: it states no run's figure.
LAB_LINE_COUNTS = [
    ("README.md", r"\b(\w+) settings of `vuriz-trace` change", ("any",)),
    ("README.md", r"names the first (\w+) always, and the other (\w+) when", ("always", "changed")),
    ("vuriz-trace.1", r"The first (\w+) are named always", ("always",)),
]


def lab_line_failures(source):
    """What the pages get wrong of how many settings a lab line names, of
    the options of vuriz-trace (each has its entry in its man page) and of
    the kinds --kinds names by default."""
    texts = dict(page_texts(source))
    failures = []
    for page, pattern, groups in LAB_LINE_COUNTS:
        for m in re.finditer(pattern, texts[page]):
            for said, named in zip(m.groups(), groups):
                if said.lower() not in WORDS:
                    continue  # not a count: "The lab settings of ..."
                want = sum(1 for how in TABLES["lab-line"].values() if named in (how, "any"))
                if said.lower() != WORDS[want]:
                    failures.append("%s says %r; the table has %s setting(s)%s"
                                    % (page, m.group(0), WORDS[want], "" if named == "any" else " named " + named))
    # Every option of vuriz-trace's table has its entry in its man page.
    for name in TABLES["option"]:
        entry = r"^\.B[IR]? \\-\\-%s\b" % re.escape(name.replace("-", "\\-"))
        if not re.search(entry, texts["vuriz-trace.1"], re.M):
            failures.append("vuriz-trace.1 has no entry for --%s, an option of its table" % name)
    # The man page's --kinds lists the kinds a problem asks by default.
    entry = re.search(r"\.BI \\-\\-kinds .*?each once:\n(.*?)\n\.TP", texts["vuriz-trace.1"], re.S)
    if entry:
        listed = [unroff(n) for n in re.findall(r"^\.BR? (\S+)", entry.group(1), re.M)]
        default = [name for name, by_default in TABLES["kind"] if by_default]
        if listed != default:
            failures.append("vuriz-trace.1's --kinds lists %s; the kinds asked by default are %s" % (listed, default))
    return failures


def bounds_runs(build):
    """Each number's bounds, tried: one past each end refused with status
    2, the most taken."""
    failures = []
    for name, (least, most) in TABLES["bounds"].items():
        quiz = "--quiz 7 " if name in ("jobs", "level", "questions") else ""
        rest = "" if quiz else " --summary --no-polls"
        command = "; ".join("build/vuriz-trace %s--%s %d%s > /dev/null 2>&1; echo $?" % (quiz, name, n, rest)
                            for n in (least - 1, most + 1, most))
        place = Place(build)
        try:
            r = run_to_end(place, command, {})
        finally:
            place.remove()
        if r.out.split() != ["2", "2", "0"]:
            failures.append("--%s %d and %d are not refused, or %d not taken, as its bounds say: %s"
                            % (name, least - 1, most + 1, most, " ".join(r.out.split())))
    return failures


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
    """Runs a command to its end (two minutes at most) after writing files,
    its standard output to a file, which the test guard's cap bounds; its
    process group is killed however this ends."""
    for name, text in files.items():
        with open(os.path.join(place.dir, name), "w") as f:
            f.write(text)
    out_name = os.path.join(place.dir, ".out")
    with open(out_name, "w") as out:
        p = place.spawn(command, out)
    try:
        status = p.wait(timeout=120)
    finally:
        kill_group(p)
    with open(out_name, errors="replace") as f:
        return Run(f.read(), status, place.dir)


def run_session(place, command, until, stop):
    """Runs a command that does not end by itself until its output shows
    until, then sends stop to its vuriz (as Ctrl-C reaches it) and
    collects what it wrote, with vuriz's status from PIPESTATUS."""
    out_name = os.path.join(place.dir, ".out")
    with open(out_name, "w") as out:
        p = place.spawn(command + '; echo "${PIPESTATUS[0]}" > .status', out)
    read = lambda: open(out_name, errors="replace").read()
    try:
        wait_for(read, lambda t: until in t, 20)
        for pid in processes_named(p.pid, "vuriz") + processes_named(p.pid, "vuriz-trace"):
            os.kill(pid, stop)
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
    """Kills the process group p leads (what a command started, but for
    what left the group: the test guard ends that) and reaps p."""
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


HALF = "build/vuriz-trace --sleep --recharge half --at 0:test1 --at 0:test2"
COMPARE = HALF + " --compare --choose first"


def trace_has(*wanted):
    """The run's output holds each of the lines wanted."""
    def check(r):
        lines = set(r.out.splitlines())
        return [("the line " + line, line in lines) for line in wanted]
    return check


def compared(pid, response, turnaround, wait):
    """The side-by-side row of pid: each figure under the first and the
    second run, as "1 / 2" pairs, and their difference."""
    def check(r):
        rows = {}
        for line in r.out.splitlines():
            words = line.split()
            if line.startswith("#  ") and len(words) == 12 and words[1].isdigit():
                rows[words[1]] = words[3:]
            elif line.startswith("#  ") and len(words) == 11 and words[1] == "average":
                rows["average"] = words[2:]
        want = []
        for pair in (response, turnaround, wait):
            one, two = pair
            diff = float(two) - float(one)
            want += [one, two, "0" if diff == 0 else ("%+g" % diff)]
        return [("pid %s side by side %s" % (pid, " ".join(want)), rows.get(str(pid)) == want)]
    return check


def compare_run(r):
    return ([("status 0", r.status == 0)]
            + trace_has("#  1: # 106 switch 5 37 sleep 0:0 1:0 4:36 5:37",
                        "#  2: # 106 switch 4 36 sleep 0:0 1:0 4:36 5:37")(r)
            + compared(4, ("41", "41"), ("2175", "2175"), ("1075", "1108"))(r)
            + compared(5, ("42", "42"), ("6241", "6241"), ("1174", "1141"))(r)
            + compared("average", ("40.75", "40.75"), ("4228", "4228"), ("1162.75", "1162.75"))(r))


def last_slice_ticks(pid, ticks):
    """The last slice of pid is charged ticks ticks."""
    def check(r):
        counted = None
        for line in r.out.splitlines():
            words = line.split()
            if line.startswith("# ") and len(words) > 3 and words[2] == "switch":
                counted = 0 if words[3] == str(pid) else None
            elif counted is not None and line.startswith("# ") and len(words) > 3 and words[2] == "tick":
                counted += 1
            if line.startswith("# ") and len(words) > 3 and words[2] == "exit" and words[3] == str(pid):
                return [("pid %d's last slice has %d ticks" % (pid, ticks), counted == ticks)]
        return [("pid %d ends" % pid, False)]
    return check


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
    COMPARE: ("end", {}, compare_run),
    # Seed 1997 with one command, worked out by hand in vuriz-trace.1 (QUIZ): 2 slice, 80, 300, 231, 200, 243.67.
    "vuriz-trace --quiz 1997 --jobs 1": ("end", {}, lambda r: [
        ("six questions", "\n6. " in r.out and "\n7. " not in r.out),
        ("the command's pid", "\n  tick 9: test2, pid 4\n" in r.out),
        ("no replay line", "Replay it" not in r.out and "--at" not in r.out), ("status 0", r.status == 0)]),
    "vuriz-trace --quiz 1997 --jobs 1 --check mine.txt": (
        "end", {"mine.txt": "quiz: vuriz-trace --quiz 1997 --jobs 1\n2: 80\n4: 60\n"}, lambda r: [
            ("2 right", "2: right\n" in r.out), ("4 wrong, with its rule", "4: wrong: wait is " in r.out),
            ("never the answer", "231" not in r.out), ("6 missing", "6: missing\n" in r.out),
            ("status 1: not all right", r.status == 1)]),
    "vuriz-trace --quiz 1997 --jobs 1 --answers": ("end", {}, lambda r: [
        ("the key last", r.out.endswith("# answer key of vuriz-trace --quiz 1997 --jobs 1\n"
                                        "1: 2 slice\n2: 80\n3: 300\n4: 231\n5: 200\n6: 243.67\n")),
        ("status 0", r.status == 0)]),
    "vuriz-trace --quiz 31 --level 3 > sheet.txt": ("end", {}, lambda r: [
        ("the sheet", r.file("sheet.txt").startswith("VURIZ quiz: vuriz-trace --quiz 31 --level 3\n")),
        ("under --sleep", "\nLab settings: --sleep\n" in r.file("sheet.txt")), ("status 0", r.status == 0)]),
    "vuriz-trace --quiz 31 --level 3 --html sheet.html": ("end", {}, lambda r: [
        ("the page", r.file("sheet.html").rstrip().endswith("</html>")),
        ("its quiz line", "vuriz-trace --quiz 31 --level 3" in r.file("sheet.html")),
        ("no key", '"answer":' not in r.file("sheet.html")), ("nothing printed", r.out == ""),
        ("status 0", r.status == 0)]),
    "vuriz-trace --rule-check mine.txt": ("end", {"mine.txt": "--choose first\n"}, lambda r: [
        ("ends met", "\nends: met\n" in r.out), ("no-starving met", "\nno-starving: met\n" in r.out),
        ("bounded-wait met", "\nbounded-wait: met\n" in r.out),
        ("favours-sleepers not met", "\nfavours-sleepers: not met: " in r.out), ("status 1: one not met", r.status == 1)]),
    "vuriz-trace --rule-mark handed-in > marks.csv":
        ("elsewhere", in_file("tests/rule_check_test.cpp", '{VURIZ_TRACE_BINARY, "--rule-mark", "class"}')),
    "vuriz-trace --mark answers --level 3 > marks.csv":
        ("elsewhere", in_file("tests/quiz_marking_test.cpp", '" --mark class --jobs 2 2>/dev/null; echo status $?"')),
}
for _command in ("vuriz-trace --quiz 1997 --jobs 1", "vuriz-trace --quiz 1997 --jobs 1 --check mine.txt",
                 "vuriz-trace --quiz 1997 --jobs 1 --answers"):
    CHECKS["build/" + _command] = CHECKS[_command]

# The blocks of output the pages show, by their first line: the command
# (run to its end in a fresh directory, after writing files) whose output
# holds the block's lines, one after another.
SAMPLES = {
    "#  policy: pid 0 init got 5.88% of the ticks; it idles: it runs only when no other can":
        ("build/vuriz-trace --summary", {}),
    "# 140 recharge": ("build/vuriz-trace", {}),
    "#  pid program asked start first end ticks slept lines response turnaround wait":
        ("build/vuriz-trace --summary", {}),
    "VURIZ quiz: vuriz-trace --quiz 1997 --jobs 1": ("build/vuriz-trace --quiz 1997 --jobs 1", {}),
    "Questions:": ("build/vuriz-trace --quiz 1997 --jobs 1", {}),
    "1. 2 slice": ("build/vuriz-trace --quiz 1997 --jobs 1 --answers", {}),
    "# answer key of vuriz-trace --quiz 1997 --jobs 1": ("build/vuriz-trace --quiz 1997 --jobs 1 --answers", {}),
    "2: wrong: a process first runs at the first switch line that chooses it: the runnable record with the most "
    "ticks left, the earliest in the queue among equals": ("build/vuriz-trace --quiz 1997 --jobs 1 --check mine.txt",
                                                          {"mine.txt": "2: 81\n"}),
    "student,seed,score,of,1,2,3,4,5,6,note,feedback 1,feedback 2,feedback 3,feedback 4,feedback 5,feedback 6": (
        "mkdir answers && build/vuriz-trace --quiz 1997 --jobs 1 --answers | sed -n '/^# answer key/,$p' "
        "> answers/anna.txt && printf 'quiz: vuriz-trace --quiz 1997 --jobs 1\\n1: 2 recharge\\n2: 80\\n' "
        "> answers/ben.txt && build/vuriz-trace --mark answers --jobs 1", {}),
    "# 0 lab sleep=on slice=20 tick-steps=4": ("build/vuriz-trace --sleep --no-polls | grep -v ' tick '", {}),
    "#  run 1: sleep=on slice=20 tick-steps=4 recharge=half": (COMPARE, {}),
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


# A run with a second test1 from start-up, traced.
SHARED_COUNTER = "build/vuriz-trace --no-polls"
SECOND_TEST1 = {"CMD": "COMMAND test1\n"}
# The run of vuriz, which knows no settings, against the run of the lab
# with the designed settings named.
DESIGNED = ("build/vuriz > unnamed; build/vuriz-trace --slice 20 --tick-steps 4 | grep -v '^# ' > named; "
            "cmp -s unnamed named && echo same")


def printed_runs(out, prefix):
    """(pid, first, last) of each run of numbered lines with prefix that
    one process printed in a row within a slice, from a trace."""
    runs, pid, fresh = [], None, True
    for line in out.splitlines():
        words = line.split()
        if line.startswith("# ") and len(words) > 3 and words[2] in ("start", "switch"):
            pid = int(words[3]) if words[2] == "switch" or pid is None else pid
            fresh = fresh or words[2] == "switch"
        elif line.startswith(prefix):
            n = int(line[len(prefix):])
            if runs and not fresh and runs[-1][0] == pid and runs[-1][2] == n - 1:
                runs[-1][2] = n
            else:
                runs.append([pid, n, n])
            fresh = False
    return [tuple(r) for r in runs]


def shared_counter(r):
    """test1 and a second test1 from start-up share one loop counter: what
    each prints, slice by slice, worked out from the rules."""
    runs = printed_runs(r.out, "This is 1111111 ")
    return [("pid 2 and pid 4 print 0-38, 0-38, 39-78, 79-118, 119-158, 159-198, 199, 200",
             runs == [(2, 0, 38), (4, 0, 38), (2, 39, 78), (4, 79, 118), (2, 119, 158), (4, 159, 198), (2, 199, 199),
                      (4, 200, 200)]),
            ("120 lines each", r.out.count("\nThis is 1111111 ") == 240 and sum(
                b - a + 1 for p, a, b in runs if p == 2) == 120),
            ("status 0", r.status == 0)]


def designed(r):
    return [("--slice 20 --tick-steps 4 runs as the design does", r.out == "same\n")]


def switch_counters_are(value):
    return lambda r: [("every switch gives a slice of %d" % value, switch_counters(r.out) - {0} == {value}),
                      ("slices at 20, 40, 60, 80", [w.split()[1] for w in r.out.splitlines()
                                                    if " switch " in w][:4] == ["20", "40", "60", "80"])]


# Each program given --help, --version and an unknown option: a line each
# of the program, the argument, its status and whether it printed anything.
OPTIONS = ("for p in vuriz vuriz-trace vuriz-send; do for a in --help --version --no-such-option; do "
           "build/$p $a > said 2>/dev/null; s=$?; [ -s said ] && w=said || w=silent; echo \"$p $a $s $w\"; "
           "done; done")
# Lab settings out of bounds or given twice, and a forgotten value or a
# picture named CMD: their statuses and whether anything ran.
REFUSED = ("for a in '--slice 0' '--slice 5 --slice 5' '--tick-steps x' '--svg --summary' '--svg CMD'; do "
           "build/vuriz-trace $a > said 2>/dev/null; s=$?; [ -s said ] && w=ran || w=silent; "
           "echo \"$a: $s $w\"; done")


def options_answer(programs):
    """--help and --version of each of programs print and exit 0; an
    unknown option prints nothing and exits 2."""
    def check(r):
        lines = set(r.out.splitlines())
        return [("%s %s" % (p, want), "%s %s" % (p, want) in lines) for p in programs
                for want in ("--help 0 said", "--version 0 said", "--no-such-option 2 silent")]
    return check


def refused(r):
    return [("%s refused with status 2, nothing run" % a, "%s: 2 silent" % a in r.out.splitlines())
            for a in ("--slice 0", "--slice 5 --slice 5", "--tick-steps x", "--svg --summary", "--svg CMD")]


def tick_segments(out, pid, counted):
    """For each slice of pid in a trace, what it printed (counted "lines")
    or polled ("polls") between one tick and the next, the first from the
    start of the slice."""
    found, current, segment = [], None, 0
    for line in out.splitlines():
        words = line.split()
        event = words[2] if line.startswith("# ") and len(words) > 3 else None
        if event in ("start", "switch") and (event == "switch" or current is None):
            current, segment = int(words[3]), 0
            if current == pid:
                found.append([])
        elif event == "tick" and current == pid:
            found[-1].append(segment)
            segment = 0
        elif current == pid and (event == "poll" if counted == "polls" else not line.startswith("# ")):
            segment += 1
    return found


def first_lines(r):
    return [("test1 prints 0 to 38 in its first slice",
             printed_runs(r.out, "This is 1111111 ")[:1] == [(2, 0, 38)])]


def steps_a_tick(r):
    """A tick every 5 steps in the shell's loop (a poll a step) and every 6
    in a test program's (3 a line), the first tick of a slice out of step
    (after 5): so the shell polls 4 then 5 a tick in its first slice, 5 in
    the others, and a test program prints 1 then 2 lines a tick in its
    first slice, 2 in the others but its last."""
    shell = tick_segments(r.out, 1, "polls")
    checks = [("the shell polls 4, then 5 a tick", shell[:1] == [[4] + [5] * 19]
               and all(s == [5] * 20 for s in shell[1:-1]))]
    for pid in (2, 3):
        lines = tick_segments(r.out, pid, "lines")
        checks.append(("pid %d prints 1, then 2 lines a tick" % pid, lines[:1] == [[1] + [2] * 19]
                       and all(s == [2] * 20 for s in lines[1:-1]) and len(lines) > 2))
    return checks


# The run that ends before a command's tick: what vuriz-trace says.
AT_340 = "build/vuriz-trace --at 340:test1 2>&1 >/dev/null; echo \"status $?\""
# The quiz's count of commands: by default, at the bounds and past them.
JOBS = ("for j in '' '--jobs 1' '--jobs 8'; do build/vuriz-trace --quiz 7 $j | grep -c '^  tick '; done; "
        "for j in 0 9; do build/vuriz-trace --quiz 7 --jobs $j > /dev/null 2>&1; echo \"--jobs $j: $?\"; done")
# The quiz's seeds at their bounds and past them.
SEEDS = ("for s in 0 18446744073709551615 18446744073709551616 -1; do "
         "build/vuriz-trace --quiz $s > /dev/null 2>&1; echo \"$s: $?\"; done")
# The number of questions of many seeds.
QUESTIONS = "for s in $(seq 1 40); do build/vuriz-trace --quiz $s | grep -c '^[0-9]\\. '; done"


def run_ended_first(r):
    return [("said on standard error, status 0", r.out == "vuriz-trace: the run ended at tick 340 without taking "
                                                        "--at 340:test1\nstatus 0\n")]


def jobs_bounds(r):
    return [("3 by default, 1 and 8 taken, 0 and 9 refused", r.out == "3\n1\n8\n--jobs 0: 2\n--jobs 9: 2\n")]


def seed_bounds(r):
    return [("seeds 0 to 18446744073709551615 taken, past them refused",
             r.out == "0: 0\n18446744073709551615: 0\n18446744073709551616: 2\n-1: 2\n")]


def up_to_six(r):
    counts = [int(n) for n in r.out.split()]
    return [("at most six questions, six for some seeds", len(counts) == 40 and max(counts) == 6)]


# Slices of 5 traced, then the summary of slices of 7.
TWO_SLICES = "build/vuriz-trace --slice 5 --no-polls; build/vuriz-trace --slice 7 --summary --no-polls | grep '^#  '"


def first_runs_at_slices(r):
    """test1 first runs at 2 x slice and test2 at 3 x slice, for slices of
    5 and 7; at 5, a test program prints 2 lines a tick (the first tick of
    its first slice after 1)."""
    five = r.out.split("#  pid ")[0]
    runs = [line.split()[1:4] for line in five.splitlines() if " switch " in line]
    lines = tick_segments(five, 2, "lines")
    return [("slices of 5: test1 first at 10, test2 at 15", runs[1:3] == [["10", "switch", "2"], ["15", "switch", "3"]]),
            ("slices of 5: 1, then 2 lines a tick", lines[:1] == [[1, 2, 2, 2, 2]]
             and all(s == [2] * 5 for s in lines[1:-1]) and len(lines) > 2)] + cells(2, first="14")(r) + cells(
                3, first="21")(r)


def recharges(r):
    """Every recharge gives each process but init a fresh slice of 20 and
    init 0."""
    given = [line.split()[6:] for line in r.out.splitlines() if re.match(r"^# \d+ switch \d+ \d+ recharge ", line)]
    return [("recharges found", len(given) > 1),
            ("each gives 20 but to init", all(q[0] == "0:0" and all(e.endswith(":20") for e in q[1:]) for q in given))]


# The traced run of the second test1 given at tick 150.
AT_150_TRACE = "build/vuriz-trace --at 150:test1 --no-polls"
# The summary and the trace of test2 given at tick 100.
AT_100 = "build/vuriz-trace --at 100:test2 --summary --no-polls"


def second_test1_lines(r):
    """The second test1 (pid 4, from tick 150) prints 0 to 38, 79 to 118,
    159 to 198 and 200, the last after its tick at 401."""
    runs = [run for run in printed_runs(r.out, "This is 1111111 ") if run[0] == 4]
    return [("pid 4 prints 0-38, 79-118, 159-198, 200", runs == [(4, 0, 38), (4, 79, 118), (4, 159, 198), (4, 200, 200)]),
            ("the tick at 401 charged to pid 4", any(line.startswith("# 401 tick 4 ") for line in r.out.splitlines()))]


def lines_with(*wanted):
    return lambda r: [("the line " + w, w in r.out.splitlines()) for w in wanted]


# A waiting system ended by SIGQUIT and SIGUSR1 (job control on, so that a
# job in the background does not ignore SIGQUIT), and one whose output
# passes the file size limit.
STOPPED = ("set -m; for sig in QUIT USR1; do printf 'COMMAND ravov\\n' > CMD; rm -f out; build/vuriz > out & "
           "pid=$!; until [ -s out ]; do sleep 0.05; done; kill -$sig $pid; wait $pid; echo \"SIG$sig $?\"; done; "
           "(ulimit -f 1; build/vuriz > out); echo \"SIGXFSZ $?\"")
# A pipe that a reader leaves at its first line, the writer's SIGPIPE ignored.
PIPE_IGNORED = ("(trap '' PIPE; printf 'COMMAND ravov\\n' > CMD; build/vuriz-trace --at 100000:test1 | head -1 "
                "> /dev/null; echo \"status ${PIPESTATUS[0]}\")")
# The default run into a reader that reads nothing.
DEFAULT_INTO_A_PIPE = 'build/vuriz | true; echo "status ${PIPESTATUS[0]}"'


def zero_or_141(r):
    return [("status 0 or 141", r.out in ("status 0\n", "status 141\n"))]


# The same pipe with SIGPIPE as it comes.
PIPE_LEFT = ("printf 'COMMAND ravov\\n' > CMD; build/vuriz-trace --at 100000:test1 | head -1; "
             "echo \"status ${PIPESTATUS[0]}\"")


# test1's last lines with two test1 processes, then with three.
LAST_TEST1_LINES = ("printf 'COMMAND test1\\n' > CMD; build/vuriz | grep '^This is 1111111 20[01]$'; echo --; "
                    "printf 'COMMAND test1\\n' > CMD; build/vuriz-trace --at 0:test1 | grep '^This is 1111111 20[01]$'")
# The slices of the run with a second test1 at tick 160, as the README reads them.
SLICES_160 = "build/vuriz-trace --no-polls --at 160:test1 | " + PER_SLICE % "!/^# /"


def lines_of_each(prefix, counts):
    """The lines with prefix that each pid prints in a trace."""
    def check(r):
        got = {}
        for pid, first, last in printed_runs(r.out, prefix):
            got[pid] = got.get(pid, 0) + last - first + 1
        return [("lines of each pid %s" % counts, got == counts)]
    return check


def numbers_printed(prefix, numbers):
    def check(r):
        got = sorted(int(line[len(prefix):]) for line in r.out.splitlines() if line.startswith(prefix))
        return [("%s prints %d to %d once each" % (prefix.strip(), numbers[0], numbers[-1]), got == list(numbers))]
    return check


# The replay lines of the quizzes of many seeds, with the most commands.
QUIZ_TICKS = "for s in $(seq 1 60); do build/vuriz-trace --quiz $s --jobs 8 --answers | sed -n 's/^Replay it: //p'; done"
# A system waiting in the directory, then a second vuriz and a vuriz-trace there.
SECOND_SYSTEM = ("printf 'COMMAND ravov\\n' > CMD; (build/vuriz > first.out &); "
                 "until [ -s first.out ]; do sleep 0.05; done; "
                 "build/vuriz > /dev/null 2>&1; echo \"vuriz $?\"; "
                 "build/vuriz-trace --svg run.svg > /dev/null 2>&1; echo \"vuriz-trace $?\"; "
                 "test -e run.svg || echo 'no picture'")


def ticks_within(low, high):
    """The --at ticks of replay lines lie from low to high, and reach near
    both ends (each seed draws its ticks over the whole range)."""
    def check(r):
        ticks = [int(t) for t in re.findall(r"--at (\d+):", r.out)]
        return [("ticks given", len(ticks) >= 400),
                ("every tick from %d to %d" % (low, high), all(low <= t <= high for t in ticks)),
                ("ticks near both ends", min(ticks, default=high) <= low + 10 and max(ticks, default=low) >= high - 10)]
    return check


def sleeps_after_each_line(test1, test2):
    """In a run under --sleep, test1 (pid 2) sleeps test1 ticks after each
    line it prints, test2 (pid 3) test2 ticks."""
    def check(r):
        sleeps = {2: [], 3: []}
        for line in r.out.splitlines():
            w = line.split()
            if line.startswith("# ") and len(w) == 5 and w[2] == "sleep" and int(w[3]) in sleeps:
                sleeps[int(w[3])].append(int(w[4]) - int(w[1]))
        lines = {2: r.out.count("\nThis is 1111111 "), 3: r.out.count("\n>>>>>> 2222 ")}
        return [("pid %d sleeps %d ticks after each of its %d lines" % (pid, ticks, lines[pid]),
                 sleeps[pid] == [ticks] * lines[pid] and lines[pid] > 0)
                for pid, ticks in ((2, test1), (3, test2))]
    return check


def adds_up(r):
    """Every row of a process that ended: turnaround = wait + ticks + slept."""
    rows = [row for row in summary_rows(r.out) if row.get("turnaround", "-") != "-"]
    return [("rows that ended", len(rows) >= 2)] + [
        ("pid %s: turnaround %s = wait %s + ticks %s + slept %s" % (
            row["pid"], row["turnaround"], row.get("wait"), row.get("ticks"), row.get("slept")),
         row.get("wait", "-") != "-" and int(row["turnaround"]) == int(row["wait"]) + int(row["ticks"]) + int(
             row.get("slept", "0")))
        for row in rows]


# Lab settings refused: not one of the words, given twice, out of bounds;
# each with its status, whether anything ran, the first line of its error
# and whether the usage follows it. Then a setting given again after
# --compare, which is allowed.
LAB_REFUSED = ("for a in '--recharge most' '--choose half' '--recharge half --recharge half' '--sleep --sleep' "
               "'--slice 1001'; do build/vuriz-trace $a > said 2> err; s=$?; [ -s said ] && w=ran || w=silent; "
               "u=$(sed -n '2p' err | cut -c1-18); echo \"$a: $s $w $(head -1 err | cut -c1-12) $u\"; done; "
               "build/vuriz-trace --slice 5 --compare --slice 7 > /dev/null 2>&1; echo \"again after --compare: $?\"")


def lab_refused(r):
    lines = r.out.splitlines()
    return [("%s: status 2, nothing run, one line of error, then the usage" % a,
             "%s: 2 silent vuriz-trace: usage: vuriz-trace" % a in lines)
            for a in ("--recharge most", "--choose half", "--recharge half --recharge half", "--sleep --sleep",
                      "--slice 1001")] + [("a setting again after --compare taken", "again after --compare: 0" in lines)]


# The quiz's --questions at its bounds and past them, the most the number
# of kinds (the driver's "bounds questions", in the file "most", which main
# writes into MOST_QUESTIONS): status and count.
MOST_QUESTIONS = {}
QUESTION_BOUNDS = ("most=$(cat most); for q in 0 1 $most $((most + 1)); do "
                   "build/vuriz-trace --quiz 7 --questions $q > out 2>/dev/null; "
                   "echo \"$q $? $(grep -c '^[0-9]*\\. ' out)\"; done; " + QUESTIONS)


def question_bounds(r):
    lines = r.out.splitlines()
    counts = [int(n) for n in lines[4:]]
    most = TABLES["bounds"]["questions"][1]
    at_most = lines[2].split() if len(lines) > 2 else []
    return [("--questions 0 and %d refused" % (most + 1),
             lines[0].split()[:2] == ["0", "2"] and lines[3].split()[:2] == [str(most + 1), "2"]),
            ("--questions 1 asks one", lines[1] == "1 0 1"),
            ("--questions %d asks more than six, at most %d" % (most, most),
             at_most[:2] == [str(most), "0"] and 6 < int(at_most[2]) <= most if len(at_most) == 3 else False),
            ("six if not given, for some seeds", len(counts) == 40 and max(counts) == 6)]


# The quiz of seed 1997 with one command, as the man page works it out.
QUIZ_1997 = "build/vuriz-trace --at 9:test2 --summary"



# The build type of the build under test, as tests/build_type names it
# (set in main), and the one the build figures of the pages hold for.
BUILD_TYPE = None
DEFAULT_BUILD_TYPE = "RelWithDebInfo"

# The image of vuriz-trace: the span of its loadable segments in KiB, and
# whether it is linked statically; then whether it starts under address
# limits either side of the pages' figures.
IMAGE = ("readelf -d build/vuriz-trace | grep -q NEEDED && echo shared || echo static; "
         "readelf -lW build/vuriz-trace | awk '$1 == \"LOAD\" { print $3, $6 }'; "
         "for k in 2850 2950; do (ulimit -v $k; build/vuriz-trace --version > /dev/null 2>&1; echo \"limit $k $?\"); done")


def static_image(r):
    """The figures hold for the statically linked vuriz-trace of the default
    build, RelWithDebInfo: its image 2,550 to 2,650 KB, no start at
    2,850 KB, a start at 2,950 KB. A build of another type, or linked
    against shared libraries, has neither figure."""
    if BUILD_TYPE != DEFAULT_BUILD_TYPE:
        return [("a build of type %s, which these figures are not of" % BUILD_TYPE, True)]
    lines = r.out.splitlines()
    if lines[:1] != ["static"]:
        return [("a shared build, which these figures are not of", lines[:1] == ["shared"])]
    segments = [tuple(int(w, 16) for w in line.split()) for line in lines[1:] if not line.startswith("limit")]
    span = (max(a + m for a, m in segments) - min(a for a, _ in segments)) / 1024
    return [("an image of 2,550 to 2,650 KB, not %.0f" % span, 2540 <= span <= 2660),
            ("no start at 2,850 KB", "limit 2850 0" not in lines),
            ("a start at 2,950 KB", "limit 2950 0" in lines)]


PROSE = [
    ("vuriz-trace.1", "A student\\(aqs seed is the first eight bytes, big\\-endian, of",
     "printf 'k' > key && build/vuriz-trace --student ana --class-key key | sed -n '/^Questions:/,/^$/p' > a && "
     "build/vuriz-trace --quiz \"$(python3 -c 'import hmac,hashlib; "
     "print(int.from_bytes(hmac.new(b\"k\", b\"ana\", hashlib.sha256).digest()[:8], \"big\"))')\" "
     "| sed -n '/^Questions:/,/^$/p' > b && test -s a && cmp a b && echo same", {},
     lambda r: [("ana's questions are those of the seed HMAC-SHA-256 draws", r.out.strip() == "same")]),
    ("README.md", "Of the default run, pid 1 ravov got 35.29% of the\nticks and waited at most 40 ticks, from tick 40 to 80",
     "build/vuriz-trace --summary --no-polls", {},
     trace_has("#  policy: pid 1 ravov got 35.29% of the ticks; its longest wait 40 ticks, from tick 40 to 80")),
    ("README.md", "the longest wait is test2's 60 ticks, from tick 0 to 60",
     "build/vuriz-trace --summary --no-polls", {},
     trace_has("#  longest wait: 60 ticks, pid 3 test2, from tick 0 to 60")),
    ("README.md", "no process waited runnable more than 160 ticks, twice the slice for\neach process",
     "build/vuriz-trace --summary --no-polls", {},
     trace_has("#  starving: none waited runnable more than 160 ticks, twice the slice for each process")),
    ("vuriz-trace.1", "(160 ticks in the default run, of four)", "build/vuriz-trace --summary --no-polls", {},
     trace_has("#  starving: none waited runnable more than 160 ticks, twice the slice for each process")),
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
    ("README.md", "Yet in this run the rule decides nothing that round robin in queue order\nwould not",
     "build/vuriz-trace --sleep --no-polls", {}, sleep_run),
    ("README.md", "test2 is charged a tick and sleeps with 19 (`# 41\ntick 3 19`, then `# 41 sleep 3 91`)",
     "build/vuriz-trace --sleep --no-polls", {}, trace_has("# 41 tick 3 19", "# 41 sleep 3 91", "# 41 recharge",
                                                           "# 61 switch 2 20 slice 0:0 1:0 2:20")),
    ("README.md", "test2 is charged a tick and sleeps with 19 (`# 41\ntick 3 19`, then `# 41 sleep 3 91`). But the "
     "recharge at 41 gives every\nrecord but init the slice again, sleepers included, so test2 comes back\nwith 20",
     "build/vuriz-trace --sleep --no-polls", {}, lambda r: trace_has(
         "# 41 tick 3 19", "# 41 sleep 3 91", "# 41 recharge", "# 41 switch 1 20 recharge 0:0 1:20")(r) + [
         ("test2 first chosen after its wake with 20",
          re.search(r"^# (\d+) switch 3 (\d+) ", r.out[r.out.find("# 91 wake 3"):], re.M) is not None
          and re.search(r"^# (\d+) switch 3 (\d+) ", r.out[r.out.find("# 91 wake 3"):], re.M).group(2) == "20")]),
    ("README.md", "The line `# 106 switch 5 37 sleep 0:0 1:0 4:36 5:37` is a choice that round", HALF + " --no-polls",
     {}, trace_has("# 106 switch 5 37 sleep 0:0 1:0 4:36 5:37")),
    ("README.md", "pid 2\n   with its 20 (no tick charged first), pids 3, 4 and 5 each with 19.", HALF + " --no-polls",
     {}, trace_has("# 40 switch 2 20 slice 0:0 1:0 2:20 3:20 4:20 5:20", "# 40 sleep 2 50", "# 41 tick 3 19",
                   "# 41 sleep 3 91", "# 42 tick 4 19", "# 42 sleep 4 52", "# 43 tick 5 19", "# 43 sleep 5 93",
                   "# 43 recharge", "# 43 switch 1 20 recharge 0:0 1:20")),
    ("README.md", "pid 2 (30) is chosen and sleeps at\n   once, then pid 4 (29), charged a tick before it sleeps (28).",
     HALF + " --no-polls", {}, trace_has("# 63 switch 2 30 slice 0:0 1:0 2:30 4:29", "# 63 sleep 2 73",
                                         "# 64 tick 4 28", "# 64 sleep 4 74", "# 64 recharge")),
    ("README.md", "at 85 gives pid 2 17 + 20 = 37, pid 4 16 + 20 = 36, pids 3 and 5 17 +\n   20 = 37.",
     HALF + " --no-polls", {}, trace_has("# 84 switch 2 35 slice 0:0 1:0 2:35 4:34", "# 85 tick 4 33",
                                         "# 85 recharge", "# 105 switch 2 37 slice 0:0 1:0 2:37 3:37 4:36 5:37")),
    ("README.md", "pid 2 (37, the\n   first of the most) is chosen and sleeps at once; then pid 3, charged a\n   tick",
     HALF + " --no-polls", {}, trace_has("# 105 sleep 2 115", "# 105 switch 3 37 sleep 0:0 1:0 3:37 4:36 5:37",
                                         "# 106 tick 3 36", "# 106 sleep 3 156")),
    ("README.md", "| test1, pid 2 | 40 / 40 | 2195 / 2195 | 1185 / 1185 |", COMPARE, {},
     compared(2, ("40", "40"), ("2195", "2195"), ("1185", "1185"))),
    ("README.md", "| test2, pid 3 | 40 / 40 | 6301 / 6301 | 1217 / 1217 |", COMPARE, {},
     compared(3, ("40", "40"), ("6301", "6301"), ("1217", "1217"))),
    ("README.md", "| test1, pid 4 | 41 / 41 | 2175 / 2175 | 1075 / 1108 |", COMPARE, {},
     compared(4, ("41", "41"), ("2175", "2175"), ("1075", "1108"))),
    ("README.md", "| test2, pid 5 | 42 / 42 | 6241 / 6241 | 1174 / 1141 |", COMPARE, {},
     compared(5, ("42", "42"), ("6241", "6241"), ("1174", "1141"))),
    ("README.md", "| average | 40.75 / 40.75 | 4228 / 4228 | 1162.75 / 1162.75 |", COMPARE, {},
     compared("average", ("40.75", "40.75"), ("4228", "4228"), ("1162.75", "1162.75"))),
    ("README.md", "33\nticks of waiting moved from pid 4 to pid 5", COMPARE, {},
     compared(4, ("41", "41"), ("2175", "2175"), ("1075", "1108"))),
    (ANSWERS, "3. **pid 4.**", COMPARE, {}, trace_has("#  2: # 106 switch 4 36 sleep 0:0 1:0 4:36 5:37",
                                                      "#  first choice that differs: choice 15 of each run, at tick 106")),
    (ANSWERS, "at 63 and 84 pid 2 (30, then 35) came before pid 4 (29,\n   then 34)", HALF + " --no-polls", {},
     trace_has("# 63 switch 2 30 slice 0:0 1:0 2:30 4:29", "# 84 switch 2 35 slice 0:0 1:0 2:35 4:34")),
    (ANSWERS, "4. **37, and pid 4 under both rules.** Half of 34 is 17, and 17 + 20 = 37,\n   as pid 5 gets.",
     HALF + " --no-polls", {}, trace_has("# 105 switch 2 37 slice 0:0 1:0 2:37 3:37 4:36 5:37")),
    ("README.md", "`# 0 lab\nsleep=on slice=20 tick-steps=4 recharge=half`", "build/vuriz-trace --sleep --recharge half",
     {}, lambda r: [("the lab line", r.out.startswith("# 0 lab sleep=on slice=20 tick-steps=4 recharge=half\n"))]),
    ("README.md", "(`--at 280:test1`, `--at 300:test1` or `--at 339:test1`", "build/vuriz-trace --at 280:test1 | "
     "grep -c '^This is'", {}, count_is(400)),
    ("README.md", "(`--at 280:test1`, `--at 300:test1` or `--at 339:test1`", "build/vuriz-trace --at 300:test1 | "
     "grep -c '^This is'", {}, count_is(400)),
    ("README.md", "(`--at 280:test1`, `--at 300:test1` or `--at 339:test1`", "build/vuriz-trace --at 339:test1 | "
     "grep -c '^This is'", {}, count_is(400)),
    ("README.md", "taken at 320 or 339, first runs at 340, where the first has just\nended",
     "build/vuriz-trace --at 280:test1 --summary --no-polls", {}, lambda r: cells(4, start="320", first="340")(r)
     + cells(2, end="340")(r)),
    ("README.md", "taken at 320 or 339, first runs at 340, where the first has just\nended",
     "build/vuriz-trace --at 339:test1 --summary --no-polls", {}, cells(4, start="339", first="340")),
    ("README.md", "`--tick-steps 2` the shell\npolls 3 times a tick", "build/vuriz-trace --tick-steps 2 | "
     + PER_SLICE % "$3 == \"poll\"", {}, slice_table([("80", "1", "60")])),
    ("README.md", "a test program prints 20 lines a slice", "build/vuriz-trace --tick-steps 2 --no-polls | "
     + PER_SLICE % "/^(This is|>>>>>>)/", {}, slice_table([("60", "3", "20"), ("100", "2", "20")])),
    ("README.md", "and test2's\nlast slice has a tick", "build/vuriz-trace --tick-steps 2 --no-polls", {},
     last_slice_ticks(3, 1)),
    ("README.md", "its 59,231 polls", "build/vuriz-trace --sleep | grep -c '^# [0-9]* poll '", {}, count_is(59231)),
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
    ("README.md", "(2 for a file it cannot read or a line it refuses)",
     "build/vuriz-trace --quiz 7 --check none.txt; echo $?; printf '1 140\\n' > bad.txt; "
     "build/vuriz-trace --quiz 7 --check bad.txt; echo $?", {}, lambda r: [
         ("status 2 for each", [line for line in r.out.splitlines() if line.isdigit()] == ["2", "2"])]),
    ("vuriz-trace.1", "1,370,620 bytes for seed 1.",
     "build/vuriz-trace --sleep --slice 1000 $(build/vuriz-trace --quiz 1 --jobs 8 --slice 1000 --sleep --answers | "
     "sed -n 's/^Replay it: vuriz-trace --sleep --slice 1000 \\(.*\\) --summary --no-polls$/\\1/p') --no-polls | wc -c",
     {}, count_is(1370620)),
    ("vuriz-trace.1", "(599 of the default run's 1,372 lines)",
     "build/vuriz-trace | wc -l", {}, count_is(1372)),
    ('README.md', '20 ticks to the runnable process with the most ticks left, and produces its',
     "build/vuriz-trace --no-polls", {}, switch_counters_are(20)),
    ('README.md', 'a banner and exits with status 0.', "build/vuriz", {}, default_run),
    ('README.md', "programs' 400 lines, interleaved slice by slice, then the banner", "build/vuriz", {}, default_run),
    ('README.md', '`NO USER PROCESSES, VURIZ terminated`, and exits 0. The command needs only',
     "build/vuriz", {}, default_run),
    ('README.md', 'version; any other argument is refused with status 2, and nothing runs.',
     "build/vuriz --no-such-option 2>/dev/null; echo \"status $?\"", {}, lambda r: [("status 2 and nothing run", r.out == "status 2\n")]),
    ('README.md', '(20 ticks a slice, a tick when the step count passes 4) and no options.', DESIGNED, {}, designed),
    ('README.md', '`stepctr`; past 4 steps it is a tick: it stores `n` as the running', DESIGNED, {}, designed),
    ('README.md', '`--slice N` the 20 ticks of rules 1 and 2;\n`--tick-steps N` the 4 steps of rule 3,', DESIGNED, {},
     designed),
    ('README.md', "1. **Slices.** A new process's record gets a full slice of 20 ticks and", DESIGNED, {}, designed),
    ('README.md', '3. **Ticks come from steps.** A step point that finds more than 4 steps', DESIGNED, {}, designed),
    ('README.md', '1. The first test1 (pid 2) enters its loop, sets `USER2_i` to 0 and prints',
     SHARED_COUNTER, SECOND_TEST1, shared_counter),
    ('README.md', '0 to 38 in its first slice, as in the default run.', SHARED_COUNTER, SECOND_TEST1, shared_counter),
    ('README.md', 'prints 0 to 38 again. 78 lines so far.', SHARED_COUNTER, SECOND_TEST1, shared_counter),
    ('README.md', '3. From then on both count on the one loop counter, 40 lines a slice each in',
     SHARED_COUNTER, SECOND_TEST1, shared_counter),
    ('README.md', 'turn: 39 to 78 (pid 2), 79 to 118 (pid 4), 119 to 158, 159 to 198.',
     SHARED_COUNTER, SECOND_TEST1, shared_counter),
    ('README.md', '238 lines.', SHARED_COUNTER, SECOND_TEST1, shared_counter),
    ('README.md', 'Pid 2 (its test passed at 159) prints 199, raises the loop counter to 200,',
     SHARED_COUNTER, SECOND_TEST1, shared_counter),
    ('README.md', 'fails its loop test and exits; pid 4 (its test passed at 199) prints',
     SHARED_COUNTER, SECOND_TEST1, shared_counter),
    ('README.md', '200, raises it to 201 and exits. 240 lines.', SHARED_COUNTER, SECOND_TEST1, shared_counter),
    ('README.md', 'So 39 lines are printed twice (0 to 38), 199 and 200 once each, and the',
     SHARED_COUNTER, SECOND_TEST1, shared_counter),
    ('README.md', 'shared count covers 0 to 200 once: 39 + 201 = 240, 120 for each process.',
     SHARED_COUNTER, SECOND_TEST1, shared_counter),
    ('vuriz-trace.1', 'A tick falls at a step point that finds more than 4 steps (\\fIn\\fR with',
     DESIGNED, {}, designed),
    ('vuriz.1', 'finds more than 4 steps counted since the last tick is a timer tick,', DESIGNED, {}, designed),
    ('README.md', 'is refused (status 2). A tick may have leading zeros, up to',
     REFUSED, {}, refused),
    ('README.md', 'value out of bounds, not one of its words, or given twice is refused with\nstatus 2, and nothing runs.',
     REFUSED, {}, refused),
    ('README.md', 'Here `--help` and `--version` answer and exit 0, and any other argument',
     OPTIONS, {}, options_answer(("vuriz", "vuriz-trace", "vuriz-send"))),
    ('README.md', 'is refused with status 2 before anything runs, as console programs do: a',
     OPTIONS, {}, options_answer(("vuriz", "vuriz-trace", "vuriz-send"))),
    ('vuriz-send.1', 'Print a short usage and exit 0; it comes alone.',
     OPTIONS, {}, options_answer(("vuriz-send",))),
    ('vuriz-send.1', 'Print the version and exit 0; it comes alone.',
     OPTIONS, {}, options_answer(("vuriz-send",))),
    ('vuriz-trace.1', 'Print a short usage on standard output and exit 0.',
     OPTIONS, {}, options_answer(("vuriz-trace",))),
    ('vuriz-trace.1', 'Print the version and exit 0.',
     OPTIONS, {}, options_answer(("vuriz-trace",))),
    ('vuriz-trace.1', 'is refused with one line of error\nand the usage on standard error, exit status 2, and nothing runs.',
     OPTIONS, {}, options_answer(("vuriz-trace",))),
    ('vuriz-trace.1', 'status 2, and nothing runs.',
     OPTIONS, {}, options_answer(("vuriz-trace",))),
    ('vuriz.1', 'is read, the exit statuses, this page) and exit 0.',
     OPTIONS, {}, options_answer(("vuriz",))),
    ('vuriz.1', 'and exit 0.',
     OPTIONS, {}, options_answer(("vuriz",))),
    ('vuriz.1', 'error, nothing on standard output, exit status 2; nothing runs and',
     OPTIONS, {}, options_answer(("vuriz",))),
    ('README.md', 'first slice prints lines 0 to 38, each later one 40 lines; the shell polls',
     "build/vuriz-trace", {}, lambda r: steps_a_tick(r) + first_lines(r)),
    ('README.md', '`CMD` 99 times in its first slice and 100 times in each later one. Each',
     "build/vuriz-trace", {}, steps_a_tick),
    ('README.md', "counted since the last tick is a tick. That is every 5 steps in init's",
     "build/vuriz-trace", {}, steps_a_tick),
    ('README.md', "and the shell's loops. A test program's loop counts 3 steps a line, one",
     "build/vuriz-trace", {}, steps_a_tick),
    ('README.md', 'step, a tick falls every 6 steps, 2 lines, always at the step point just',
     "build/vuriz-trace", {}, steps_a_tick),
    ('README.md', 'default run a test program prints 39 lines in its first slice (its',
     "build/vuriz-trace", {}, steps_a_tick),
    ('README.md', 'shell polls 99 times in its first slice (it enters at its step point)',
     "build/vuriz-trace", {}, steps_a_tick),
    ('vuriz-trace.1', 'As designed, that is every 5 steps in the loops of init and the shell; in a test',
     "build/vuriz-trace", {}, steps_a_tick),
    ('vuriz-trace.1', 'once the loop runs in step (2 lines a tick), and 5 for a tick out of step.',
     "build/vuriz-trace", {}, steps_a_tick),
    ('vuriz.1', 'That is every 5 steps in the loops of init and the shell; in a test',
     "build/vuriz-trace", {}, steps_a_tick),
    ('vuriz.1', 'once the loop runs in step (2 lines a tick), and 5 for a tick out of step.',
     "build/vuriz-trace", {}, steps_a_tick),
    ('README.md', 'run ends without taking is said too, with status 0: the default run ends at',
     AT_340, {}, run_ended_first),
    ('README.md', '`vuriz-trace: the run ended at tick 340 without taking --at 340:test1`.',
     AT_340, {}, run_ended_first),
    ('vuriz-trace.1', '.B \\-\\-at 340:test1',
     AT_340, {}, run_ended_first),
    ('vuriz-trace.1', 'in the default run, whose shell has no poll at or after tick 340:',
     AT_340, {}, run_ended_first),
    ('vuriz-trace.1', '\\(lq\\fBvuriz-trace: the run ended at tick 340 without taking \\-\\-at 340:test1\\fR\\(rq.',
     AT_340, {}, run_ended_first),
    ('vuriz-trace.1', 'the number of commands of the workload, from 1 to 8 (3 if not given).',
     JOBS, {}, jobs_bounds),
    ('README.md', 'at 2 × slice and test2 at 3 × slice. Each test program prints 2 lines a',
     TWO_SLICES, {}, first_runs_at_slices),
    ('README.md', 'tick. The run ends at 5 + 20 × 15 + 5 = 310 ticks (at 20 ticks a slice:',
     AT_DESIGN, {}, cells(3, end="340")),
    ('vuriz-trace.1', 'Every runnable process had 0 ticks left, so every process but init got a',
     "build/vuriz-trace --no-polls", {}, recharges),
    ('vuriz-trace.1', 'fresh slice of 20 ticks (of',
     "build/vuriz-trace --no-polls", {}, recharges),
    ('vuriz-trace.1', '.RB ( "# 0 lab sleep=on slice=20 tick\\-steps=4" ,\n.BR "# 0 lab sleep=on slice=20 tick\\-steps=4 recharge=half" ),',
     "build/vuriz-trace --sleep --no-polls", {}, sleep_run),
    ('vuriz-trace.1', '.RB ( "# 0 lab sleep=on slice=20 tick\\-steps=4" ,\n.BR "# 0 lab sleep=on slice=20 tick\\-steps=4 recharge=half" ),',
     "build/vuriz-trace --sleep --recharge half | head -1", {},
     lambda r: [("the lab line", r.out == "# 0 lab sleep=on slice=20 tick-steps=4 recharge=half\n")]),
    ('vuriz-trace.1', '.RB \\(lq "#  lab run: sleep=on slice=10 tick\\-steps=4" \\(rq.',
     "build/vuriz-trace --sleep --slice 10 --summary --no-polls", {}, lambda r: [("the lab run line", "#  lab run: sleep=on slice=10 tick-steps=4\n" in r.out)]),
    ('vuriz.1', 'When every runnable process has 0 ticks left, it first recharges: every',
     "build/vuriz-trace --no-polls", {}, recharges),
    ('vuriz.1', 'process but init gets a fresh slice of 20 ticks (so init, which runs the',
     "build/vuriz-trace --no-polls", {}, recharges),
    ('README.md', "scheduler's next choice. The line `# 61 switch 2 20 slice 0:0 1:0 2:20` is",
     "build/vuriz-trace --sleep --no-polls", {}, sleep_run),
    ('README.md', '1. At tick 41 the shell has just used up a whole slice, yet it gets the',
     "build/vuriz-trace --sleep --no-polls", {}, lines_with("# 41 recharge", "# 41 switch 1 20 recharge 0:0 1:20")),
    ('README.md', 'A workload: the default run, and a second test1 given to the shell at tick\n150. Answer from [the scheduling rules](#the-scheduling-rules) alone:',
     AT_150, {}, cells(4, program="test1", asked="150")),
    ('README.md', '2. At which tick does the second test1 (pid 4) first run, and what is its',
     AT_150, {}, cells(4, program="test1")),
    ('README.md', '6. With test2 given at tick 100 instead, at which tick is it taken, and',
     AT_100, {}, cells(4, program="test2", asked="100")),
    ('README.md', 'line of a command given for tick 100 and taken at 140, just before its',
     "build/vuriz-trace --at 100:test2 --no-polls", {}, lines_with("# 140 taken 100 test2")),
    ('README.md', 'the start: the test2 given for tick 100 above starts at 140 and first runs',
     AT_100, {}, cells(4, asked="100", start="140", first="200")),
    ('predict-answers.md', 'the default run, and a second test1 given to the shell at tick 150. Each',
     AT_150, {}, cells(4, program="test1", asked="150")),
    ('predict-answers.md', '1. **60.** init holds ticks 0 to 20, then the shell 20 to 40 and test1 40',
     AT_150, {}, lambda r: cells(1, first="20")(r) + cells(2, first="40")(r) + cells(3, first="60")(r)),
    ('predict-answers.md', '1. **60.** init holds ticks 0 to 20, then the shell 20 to 40 and test1 40\n   to 60 (rules 1 and 2: equal slices, queue order).',
     AT_150, {}, lambda r: cells(1, first="20")(r) + cells(2, first="40")(r) + cells(3, first="60")(r)),
    ('predict-answers.md', 'it takes the command at 150, its first poll at or after the tick given.',
     AT_150, {}, cells(4, asked="150", start="150")),
    ('predict-answers.md', 'queue (160 to 200). Its command was given for 150 and taken at 150, so',
     AT_150, {}, cells(4, asked="150", start="150", first="200")),
    ('predict-answers.md', '3. **120.** 0 to 38 in its first slice (it sets the shared counter back to',
     AT_150_TRACE, {}, second_test1_lines),
    ('predict-answers.md', '0: rule 8), then 79 to 118 and 159 to 198 in its next slices, and 200',
     AT_150_TRACE, {}, second_test1_lines),
    ('predict-answers.md', 'once, after the first test1 has ended the loop at 200 (rule 8).',
     AT_150_TRACE, {}, second_test1_lines),
    ('predict-answers.md', '5. **263.33.** (300 + 300 + 190) / 3: test1 and test2 exist from 0 to 400',
     AT_150, {}, lambda r: cells(2, start="0", end="400", wait="300")(r) + cells(3, start="0", end="400", wait="300")(r) + cells(4, wait="190")(r)),
    ('predict-answers.md', 'and run 100 ticks each; pid 4 exists from 150 to 401 and runs 61. It ends',
     AT_150, {}, lambda r: cells(2, ticks="100")(r) + cells(3, ticks="100")(r) + cells(4, start="150", end="401", ticks="61")(r)),
    ('predict-answers.md', 'at 401, not 400: test2 exits at 400 and passes its exit point, where a',
     AT_150, {}, lambda r: cells(3, end="400")(r) + cells(4, end="401")(r)),
    ('predict-answers.md', "tick falls; the tick is charged to pid 4, just chosen in test2's place",
     AT_150_TRACE, {}, second_test1_lines),
    ('predict-answers.md', '(rule 6), which then prints 200 and ends. So pid 4 runs 60 ticks of its',
     AT_150_TRACE, {}, second_test1_lines),
    ('predict-answers.md', 'three slices and that one: 251 - 61 = 190 ticks of waiting.',
     AT_150, {}, cells(4, start="150", end="401", ticks="61", wait="190")),
    ('predict-answers.md', "6. **Taken at 140, a response of 100.** Tick 100 ends the shell's slice",
     AT_100, {}, cells(4, program="test2", asked="100", start="140", response="100")),
    ('predict-answers.md', '`# 140 taken 100 test2`. The new test2 (pid 4) first runs at 200, after',
     AT_100, {}, cells(4, first="200")),
    ('predict-answers.md', '1. **Only init and the shell are runnable, both at 0.** Both test programs',
     "build/vuriz-trace --sleep --no-polls", {}, lambda r: sleep_run(r) + lines_with("# 41 recharge")(r)),
    ('predict-answers.md', "wakes at 50 but waits for the next choice, at 61, when the shell's slice",
     "build/vuriz-trace --sleep --no-polls", {}, sleep_run),
    ('predict-answers.md', '2. **test1 2000 ticks, test2 10,000.** Each sleeps after each of its 200\n   lines, the last one included, and wakes exactly at its tick: 200 × 10 =',
     SLEEP_SUMMARY, {}, lambda r: cells(2, slept="2000", lines="200")(r) + cells(3, slept="10000", lines="200")(r)),
    ('README.md', 'for the command given for tick 100000:',
     PIPE_LEFT, {}, piped_status("# 0 start 0 init.c", 141)),
    ('README.md', 'bytes of the default run are written, so it often exits 0.',
     DEFAULT_INTO_A_PIPE, {}, zero_or_141),
    ('vuriz-trace.1', 'With SIGPIPE ignored by the caller, that is a write error instead (status 1).',
     PIPE_IGNORED, {}, lines_with("status 1")),
    ('vuriz-trace.1', '.B "echo COMMAND ravov > CMD; vuriz\\-trace \\-\\-at 100000:test1 | head \\-1"',
     PIPE_LEFT, {}, piped_status("# 0 start 0 init.c", 141)),
    ('vuriz-trace.1', 'ends with status 141, since the two shells poll on, printing, until tick',
     PIPE_LEFT, {}, piped_status("# 0 start 0 init.c", 141)),
    ('vuriz-trace.1', 'ends with status 141, since the two shells poll on, printing, until tick\n100000.',
     PIPE_LEFT, {}, piped_status("# 0 start 0 init.c", 141)),
    ('vuriz.1', "leaves before the run has written its last line: the default run's 7,021\nbytes fit in a pipe, so it often exits 0 instead.",
     "build/vuriz | wc -c", {}, count_is(7021)),
    ('vuriz.1', 'bytes fit in a pipe, so it often exits 0 instead.',
     DEFAULT_INTO_A_PIPE, {}, zero_or_141),
    ('vuriz.1', 'So SIGQUIT (Ctrl-\\e) ends the run with status 131, SIGUSR1 with 138, and',
     STOPPED, {}, lines_with("SIGQUIT 131", "SIGUSR1 138", "SIGXFSZ 153")),
    ('README.md', 'of pids 3 and 4 prints 120 of them (0 to 38 twice, then the shared count',
     SHARED_COUNTER, {"CMD": "COMMAND test2\n"}, lines_of_each(">>>>>> 2222 ", {3: 120, 4: 120})),
    ('README.md', 'print. A test program whose loop test passed at 199 just before its',
     LAST_TEST1_LINES, {}, lambda r: [("200 once, then 200 and 201", r.out == "This is 1111111 200\n--\nThis is 1111111 200\nThis is 1111111 201\n")]),
    ('README.md', 'ends: with two processes 200 is printed once, with three 200 and 201.',
     LAST_TEST1_LINES, {}, lambda r: [("200 once, then 200 and 201", r.out == "This is 1111111 200\n--\nThis is 1111111 200\nThis is 1111111 201\n")]),
    ('README.md', 'Here test1 starts at 40 and prints 39 lines (`40 2 39`), as does test2 at',
     SLICES_160, {}, slice_table([("40", "2", "39"), ("60", "3", "39")])),
    ('README.md', 'Here test1 starts at 40 and prints 39 lines (`40 2 39`), as does test2 at\n60 (`60 3 39`); the second test1, pid 4, prints 39 in its first slice at',
     SLICES_160, {}, slice_table([("40", "2", "39"), ("60", "3", "39"), ("260", "4", "39")])),
    ('README.md', '60 (`60 3 39`); the second test1, pid 4, prints 39 in its first slice at',
     SLICES_160, {}, slice_table([("60", "3", "39"), ("260", "4", "39")])),
    ('README.md', '60 (`60 3 39`); the second test1, pid 4, prints 39 in its first slice at\n260 and 40 at 340, and then 39 at 400 (`400 4 39`, lines 159 to 197): it',
     SLICES_160, {}, slice_table([("60", "3", "39"), ("260", "4", "39"), ("340", "4", "40"), ("400", "4", "39")])),
    ('README.md', '260 and 40 at 340, and then 39 at 400 (`400 4 39`, lines 159 to 197): it',
     SLICES_160, {}, slice_table([("260", "4", "39"), ("340", "4", "40"), ("400", "4", "39")])),
    ('README.md', '2. The second (pid 4) then enters its loop and sets `USER2_i` back to 0: it',
     SHARED_COUNTER, SECOND_TEST1, shared_counter),
    ('README.md', 'At tick 140 every runnable slice was used up, so the scheduler recharged',
     "build/vuriz-trace --no-polls", {}, lines_with("# 140 recharge", "# 140 switch 1 20 recharge 0:0 1:20 2:20 3:20")),
    ('README.md', "(pid 1). `--no-polls` leaves out the shell's 599 poll lines.",
     AT_DESIGN, {}, cells(1, program="ravov")),
    ('vuriz-trace.1', 'The page of a run in which a second test1 starts at tick 150, opened at',
     AT_150, {}, cells(4, program="test1", start="150")),
    ('vuriz-trace.1', 'The summary of a workload in which a second test1 starts at tick 150,',
     AT_150, {}, cells(4, program="test1", start="150")),
    ('vuriz.1', '0 to 199 with one test1 process.',
     "build/vuriz", {}, numbers_printed("This is 1111111 ", range(200))),
    ('vuriz.1', 'raises it and ends: two processes print 200 once, three print 200 and 201,',
     LAST_TEST1_LINES, {}, lambda r: [("200 once, then 200 and 201", r.out == "This is 1111111 200\n--\nThis is 1111111 200\nThis is 1111111 201\n")]),
    ("README.md", "sleeps 10 ticks after each line, test2 50", "build/vuriz-trace --sleep --no-polls", {},
     sleeps_after_each_line(10, 50)),
    ("vuriz-trace.1", "test1 asks for 10 ticks after each line, test2 for 50", "build/vuriz-trace --sleep --no-polls",
     {}, sleeps_after_each_line(10, 50)),
    ("README.md", "A second system there says so on standard\n  error and exits 1", SECOND_SYSTEM, {},
     lambda r: [("a second vuriz exits 1", "vuriz 1" in r.out.splitlines()),
                ("a second vuriz-trace exits 1", "vuriz-trace 1" in r.out.splitlines()),
                ("before it writes its picture", "no picture" in r.out.splitlines())]),
    # The rule at work: the steps of the --recharge half run, each worked
    # out from the recharge (half the ticks left, plus the slice) and the
    # choice (the most ticks left, the first of equals).
    ("README.md", "The start-up, a second test1 (pid 4) and a second\ntest2 (pid 5), both taken at the shell's first poll, at tick 20:",
     HALF + " --no-polls", {}, trace_has("# 20 switch 1 20 slice 0:0 1:20 2:20 3:20", "# 20 taken 0 test1",
                                         "# 20 start 4 test1.c", "# 20 taken 0 test2", "# 20 start 5 test2.c")),
    ("README.md", "The line `# 106 switch 5 37 sleep 0:0 1:0 4:36 5:37` is a choice that round\nrobin would not make: the "
     "most ticks left takes pid 5 and passes over pid\n4, earlier in the queue and with 36 ticks left.",
     HALF + " --no-polls", {}, trace_has("# 106 switch 5 37 sleep 0:0 1:0 4:36 5:37")),
    ("README.md", "(`vuriz-trace --sleep --recharge\nhalf --at 0:test1 --at 0:test2 --no-polls`)",
     HALF + " --no-polls", {}, trace_has("# 20 taken 0 test1", "# 20 taken 0 test2", "# 41 tick 3 19")),
    ("README.md", "1. From 40 to 43 each test program in turn is chosen and sleeps: pid 2\n   with its 20 (no tick charged "
     "first), pids 3, 4 and 5 each with 19.\n   test1 sleeps 10 ticks, test2 50: pid 2 until 50, pid 4 until 52, pids 3\n"
     "   and 5 until 91 and 93. At 43 the only runnable record but init, the\n   shell, is at 0: the recharge gives pid "
     "2 10 + 20 = 30, pids 3, 4 and 5\n   9 + 20 = 29, the shell 0 + 20 = 20.",
     HALF + " --no-polls", {}, trace_has("# 40 switch 2 20 slice 0:0 1:0 2:20 3:20 4:20 5:20", "# 40 sleep 2 50",
                                         "# 41 tick 3 19", "# 41 sleep 3 91", "# 42 tick 4 19", "# 42 sleep 4 52",
                                         "# 43 tick 5 19", "# 43 sleep 5 93", "# 43 recharge",
                                         "# 43 switch 1 20 recharge 0:0 1:20",
                                         "# 63 switch 2 30 slice 0:0 1:0 2:30 4:29")),
    ("README.md", "2. When the shell's slice ends at 63, pid 2 (30) is chosen and sleeps at\n   once, then pid 4 (29), "
     "charged a tick before it sleeps (28). The\n   recharge at 64: pid 2 15 + 20 = 35, pid 4 14 + 20 = 34, and pids 3 "
     "and\n   5, asleep with 29, 14 + 20 = 34.",
     HALF + " --no-polls", {}, trace_has("# 63 tick 1 0", "# 63 switch 2 30 slice 0:0 1:0 2:30 4:29", "# 63 sleep 2 73",
                                         "# 63 switch 4 29 sleep 0:0 1:0 4:29", "# 64 tick 4 28", "# 64 sleep 4 74",
                                         "# 64 recharge", "# 84 switch 2 35 slice 0:0 1:0 2:35 4:34")),
    ("README.md", "3. The same at 84 and 85, pid 4 charged a tick again (33): the recharge\n   at 85 gives pid 2 17 + 20 = "
     "37, pid 4 16 + 20 = 36, pids 3 and 5 17 +\n   20 = 37.",
     HALF + " --no-polls", {}, trace_has("# 84 switch 2 35 slice 0:0 1:0 2:35 4:34", "# 84 sleep 2 94",
                                         "# 84 switch 4 34 sleep 0:0 1:0 4:34", "# 85 tick 4 33", "# 85 sleep 4 95",
                                         "# 85 recharge", "# 105 switch 2 37 slice 0:0 1:0 2:37 3:37 4:36 5:37")),
    ("README.md", "4. When the shell's slice ends at 105, all four are awake. pid 2 (37, the\n   first of the most) is chosen "
     "and sleeps at once; then pid 3, charged a\n   tick before it sleeps; and the choice at 106 weighs pid 4's 36 "
     "against\n   pid 5's 37.",
     HALF + " --no-polls", {}, trace_has("# 105 tick 1 0", "# 105 switch 2 37 slice 0:0 1:0 2:37 3:37 4:36 5:37",
                                         "# 105 sleep 2 115", "# 105 switch 3 37 sleep 0:0 1:0 3:37 4:36 5:37",
                                         "# 106 tick 3 36", "# 106 sleep 3 156",
                                         "# 106 switch 5 37 sleep 0:0 1:0 4:36 5:37")),
    ("README.md", "pid 4 is behind by the two ticks it was charged at 64 and 85 while pid 5\nslept, halved by the recharges.",
     HALF + " --no-polls", {}, lambda r: trace_has("# 64 tick 4 28", "# 85 tick 4 33")(r) + [
         ("pid 5 charged no tick from 44 to 105", not re.search(r"^# (4[4-9]|[5-9]\d|10[0-5]) tick 5 ", r.out, re.M)),
         ("pid 4 charged only at 64 and 85 from 44 to 105",
          re.findall(r"^# (4[4-9]|[5-9]\d|10[0-5]) tick 4 ", r.out, re.M) == ["64", "85"])]),
    ("README.md", "3. Under `--choose first`, which process is chosen at 106, and why is\n   that the first choice where "
     "the two runs differ?", COMPARE, {},
     trace_has("#  first choice that differs: choice 15 of each run, at tick 106",
               "#  2: # 106 switch 4 36 sleep 0:0 1:0 4:36 5:37")),
    ("README.md", "4. Had pid 4 not been charged the tick at 85 (sleeping with 34, as pid 5\n   does), what would the "
     "recharge at 85 have given it, and which process\n   would the choice at 106 have taken under each rule?",
     HALF + " --no-polls", {}, trace_has("# 84 switch 4 34 sleep 0:0 1:0 4:34", "# 85 tick 4 33", "# 85 recharge",
                                         "# 105 switch 2 37 slice 0:0 1:0 2:37 3:37 4:36 5:37",
                                         "# 106 switch 5 37 sleep 0:0 1:0 4:36 5:37")),
    (ANSWERS, "on `--sleep --recharge half` with a second test1 (pid 4) and test2 (pid\n5) given at start-up:",
     HALF + " --no-polls", {}, trace_has("# 0 lab sleep=on slice=20 tick-steps=4 recharge=half", "# 20 taken 0 test1",
                                         "# 20 start 4 test1.c", "# 20 taken 0 test2", "# 20 start 5 test2.c")),
    (ANSWERS, "3. **pid 4.** Round robin takes the first runnable record in queue order\n   with ticks left: the queue "
     "at 106 is `0:0 1:0 4:36 5:37`, init and the\n   shell at 0, so pid 4.", COMPARE, {},
     trace_has("#  1: # 106 switch 5 37 sleep 0:0 1:0 4:36 5:37", "#  2: # 106 switch 4 36 sleep 0:0 1:0 4:36 5:37")),
    (ANSWERS, "At every choice before it the first runnable\n   record with ticks left also had the most: at 40 to 43 "
     "every test\n   program had 20; at 63 and 84 pid 2 (30, then 35) came before pid 4 (29,\n   then 34); at the "
     "recharges the shell alone was runnable; and at 105 pid\n   2 and then pid 3 had 37, the most, and came first.",
     HALF + " --no-polls", {}, trace_has("# 40 switch 2 20 slice 0:0 1:0 2:20 3:20 4:20 5:20",
                                         "# 40 switch 3 20 sleep 0:0 1:0 3:20 4:20 5:20",
                                         "# 41 switch 4 20 sleep 0:0 1:0 4:20 5:20", "# 42 switch 5 20 sleep 0:0 1:0 5:20",
                                         "# 63 switch 2 30 slice 0:0 1:0 2:30 4:29",
                                         "# 84 switch 2 35 slice 0:0 1:0 2:35 4:34",
                                         "# 43 switch 1 20 recharge 0:0 1:20", "# 64 switch 1 20 recharge 0:0 1:20",
                                         "# 85 switch 1 20 recharge 0:0 1:20",
                                         "# 105 switch 2 37 slice 0:0 1:0 2:37 3:37 4:36 5:37",
                                         "# 105 switch 3 37 sleep 0:0 1:0 3:37 4:36 5:37")),
    (ANSWERS, "4. **37, and pid 4 under both rules.** Half of 34 is 17, and 17 + 20 = 37,\n   as pid 5 gets. At 106 pid 4 "
     "and pid 5 would both have 37: the most\n   ticks left takes the first of equals in queue order, pid 4, as round\n"
     "   robin does", HALF + " --no-polls", {},
     trace_has("# 105 switch 2 37 slice 0:0 1:0 2:37 3:37 4:36 5:37", "# 106 switch 5 37 sleep 0:0 1:0 4:36 5:37")),
    ("README.md", "when the first has printed k lines at the reset and is\nstill running, the run prints 201 + k (k = 39 at "
     "start-up). Given at tick\n150 (k = 119) and at tick 160 (k = 159):",
     "printf 'COMMAND test1\\n' > CMD; build/vuriz | grep -c '^This is'; "
     "build/vuriz-trace --at 150:test1 | grep -c '^This is'; build/vuriz-trace --at 160:test1 | grep -c '^This is'",
     {}, lambda r: [("201 + 39, 201 + 119 and 201 + 159 lines", r.out == "240\n320\n360\n")]),
    ("README.md", "two share nothing: each prints its own 200 lines, and the run prints 400",
     "build/vuriz-trace --at 300:test1 --no-polls", {}, lines_of_each("This is 1111111 ", {2: 200, 4: 200})),
    ("README.md", "the pid each command takes, the definitions and rules it asks by, six\nquestions, and how to answer",
     "build/vuriz-trace --quiz 1997 --jobs 1 | grep -c '^[0-9]\\. '", {}, count_is(6)),
    ("README.md", "the start: the test2 given for tick 100 above starts at 140 and first runs\nat 200, a response of 100. "
     "Wait counts, from the same tick to its end, the\nticks in which the process neither ran nor slept, those before "
     "the shell\ntook its command included, so that every row of a process that ended adds\nup as a course teaches it: "
     "turnaround = wait + ticks + slept.", AT_100, {},
     lambda r: cells(4, asked="100", start="140", first="200", response="100")(r) + adds_up(r)),
    ("README.md", "the start: the test2 given for tick 100 above starts at 140 and first runs\nat 200, a response of 100. "
     "Wait counts, from the same tick to its end, the\nticks in which the process neither ran nor slept, those before "
     "the shell\ntook its command included, so that every row of a process that ended adds\nup as a course teaches it: "
     "turnaround = wait + ticks + slept.", SLEEP_SUMMARY, {}, adds_up),
    ("README.md", "(`# 0 lab sleep=off slice=5 tick-steps=4`, `# 0 lab\nsleep=on slice=20 tick-steps=4 recharge=half`)",
     "build/vuriz-trace --slice 5 | head -1; build/vuriz-trace --sleep --recharge half | head -1", {},
     lambda r: [("the lab lines", r.out == "# 0 lab sleep=off slice=5 tick-steps=4\n"
                 "# 0 lab sleep=on slice=20 tick-steps=4 recharge=half\n")]),
    ('README.md', 'value out of bounds, not one of its words, or given twice is refused with\nstatus 2, and nothing runs.',
     REFUSED, {}, refused),
    ("README.md", "the five events of\ntick 340 in the default run (its tick, two choices and two exits) are\nfive stops.",
     "build/vuriz-trace --no-polls | grep '^# 340 ' | cut -d' ' -f3", {},
     lambda r: [("tick 340: a tick, a choice, an exit, a choice, an exit",
                 r.out == "tick\nswitch\nexit\nswitch\nexit\n")]),
    # The lab in a browser runs this kernel: its run with test1 at 100 and
    # slices of 5, worked out from rules 1, 2 and 7.
    ("README.md", "for the run with test1 given at tick 100 and 5 ticks a slice, at tick 140.",
     "build/vuriz-trace --at 100:test1 --slice 5 --no-polls", {},
     lines_with("# 0 lab sleep=off slice=5 tick-steps=4", "# 110 taken 100 test1",
                "# 140 switch 3 5 slice 0:0 1:0 2:0 3:5 4:5")),
    ("README.md", "At 5 ticks a slice the recharges come every 15 ticks from tick 20 ([Lab\nsettings](#lab-settings)): at 95, "
     "the shell runs to 100, test1 to 105,\ntest2 to 110. The shell's last poll of that slice comes before tick 100\nis "
     "charged, so it takes the command at its first poll of its next slice,\nat the recharge of tick 110, and test1 "
     "starts there as pid 4. With five\nrecords the next recharge comes at 130; the shell and pid 2 take a slice\neach, "
     "and at tick 140 the page shows test2 (pid 3) chosen, the slice of\npid 2 used up.",
     "build/vuriz-trace --at 100:test1 --slice 5", {}, lambda r: [
         ("recharges at 20, 35, 50, 65, 80, 95, 110, 130",
          re.findall(r"^# (\d+) recharge$", r.out, re.M)[:8] == ["20", "35", "50", "65", "80", "95", "110", "130"]),
         ("the shell polls at 95 to 99, then not before 110 to 114",
          sorted({int(t) for t in re.findall(r"^# (\d+) poll 1$", r.out, re.M) if 95 <= int(t) < 115})
          == [95, 96, 97, 98, 99, 110, 111, 112, 113, 114])]
     + lines_with("# 95 switch 1 5 recharge 0:0 1:5 2:5 3:5", "# 100 switch 2 5 slice 0:0 1:0 2:5 3:5",
                  "# 105 switch 3 5 slice 0:0 1:0 2:0 3:5", "# 110 switch 1 5 recharge 0:0 1:5 2:5 3:5",
                  "# 110 taken 100 test1", "# 110 start 4 test1.c", "# 130 switch 1 5 recharge 0:0 1:5 2:5 3:5 4:5",
                  "# 135 switch 2 5 slice 0:0 1:0 2:5 3:5 4:5", "# 140 switch 3 5 slice 0:0 1:0 2:0 3:5 4:5")(r)),
    ("vuriz-trace.1", "missing or given twice (once more after\n.B \\-\\-compare\nis allowed: it changes the second run) "
     "is refused with one line of error\nand the usage on standard error, exit status 2, and nothing runs.",
     LAB_REFUSED, {}, lab_refused),
    ('README.md', 'value out of bounds, not one of its words, or given twice is refused with\nstatus 2, and nothing runs.',
     LAB_REFUSED, {}, lab_refused),
    ("vuriz-trace.1", "Exit status 0, 1 when the output cannot be written, 2 for a wrong argument",
     COMPARE + " > /dev/null; echo $?; " + COMPARE + " > /dev/full 2>/dev/null; echo $?; " + COMPARE
     + " --choose nosuch > /dev/null 2>&1; echo $?", {},
     lambda r: [("statuses 0, 1 and 2", r.out == "0\n1\n2\n")]),
    ("vuriz-trace.1", "(a number from 0 to 18446744073709551615), each command with the pid it", SEEDS, {}, seed_bounds),
    ("vuriz-trace.1", "the level of the workload: 1, commands at start-up (ticks 0 to 20), never\nmisspelt; 2 (if not "
     "given), commands at ticks 0 to 300, one in eight a\nmisspelt name", QUIZ_TICKS.replace("--jobs 8", "--jobs 8 --level 1"),
     {}, ticks_within(0, 20)),
    ("vuriz-trace.1", "the level of the workload: 1, commands at start-up (ticks 0 to 20), never\nmisspelt; 2 (if not "
     "given), commands at ticks 0 to 300, one in eight a\nmisspelt name", QUIZ_TICKS, {}, ticks_within(0, 300)),
    ("vuriz-trace.1", "(6 if not given), each of a kind of its own.", QUESTION_BOUNDS, MOST_QUESTIONS, question_bounds),
    ("vuriz-trace.1", "asks up to six questions about it (see\n.BR \\-\\-questions ),\neach of a different kind:",
     QUESTIONS, {}, up_to_six),
    ("vuriz-trace.1", "the most a run prints is that of 8 commands, a slice of 1000 ticks and\n.BR \\-\\-sleep ,\n"
     "1,370,620 bytes for seed 1.",
     "build/vuriz-trace --sleep --slice 1000 $(build/vuriz-trace --quiz 1 --jobs 8 --slice 1000 --sleep --answers | "
     "sed -n 's/^Replay it: vuriz-trace --sleep --slice 1000 \\(.*\\) --summary --no-polls$/\\1/p') --no-polls | wc -c",
     {}, count_is(1370620)),
    ("vuriz-trace.1", "For seed 1997 with one command:", "build/vuriz-trace --quiz 1997 --jobs 1 | grep -c '^  tick '",
     {}, count_is(1)),
    ("vuriz-trace.1", "For a folder with anna.txt (the key of seed 1997 with one command, as",
     "build/vuriz-trace --quiz 1997 --jobs 1 | grep '^  tick '", {},
     lambda r: [("one command, test2 at 9", r.out == "  tick 9: test2, pid 4\n")]),
    ("vuriz-trace.1", "Worked by hand: init holds ticks 0 to 20; the shell\\(aqs first poll, at\n20, takes the command, and "
     "pid 4 joins the queue\\(aqs end with 20 ticks,\nafter test1 (40 to 60) and test2 (60 to 80), so it first runs at "
     "80.\nEach round after a recharge runs the shell, test1, pid 3 and pid 4, 20\nticks each, from 100, 180 and 260: "
     "tick 288 is test1\\(aqs, chosen when\nthe shell\\(aqs slice ran out at 280.\npid 3 ends at 300; pid 4, asked for "
     "at 9, waits (300 \\(mi 9) \\(mi 60 = 231\n(turnaround less the ticks it ran), test1 360 \\(mi 100 = 260, test2\n"
     "300 \\(mi 60 = 240: an average of 243.67.", QUIZ_1997, {},
     lambda r: cells(1, first="20")(r) + cells(2, first="40", end="360", ticks="100", wait="260")(r)
     + cells(3, first="60", end="300", ticks="60", wait="240")(r)
     + cells(4, asked="9", start="20", first="80", end="300", ticks="60", turnaround="291", wait="231")(r)
     + lines_with("# 20 taken 9 test2", "# 20 start 4 test2.c", "# 80 switch 4 20 slice 0:0 1:0 2:0 3:0 4:20",
                  "# 100 recharge", "# 180 recharge", "# 260 recharge", "# 280 switch 2 20 slice 0:0 1:0 2:20 3:20 4:20",
                  "# 288 tick 2 12")(r)
     + [("average wait 243.67", re.search(r"^#  average of 3 ended: .* wait 243\.67$", r.out, re.M) is not None)]),
    ("vuriz-trace.1", "A standard output that cannot be written, or memory that runs out, is\nstatus 1, said on standard error as",
     "build/vuriz-trace --quiz 7 > /dev/full 2> err; echo $?; cut -d: -f1-2 err", {},
     lambda r: [("status 1, said", r.out == "1\nvuriz-trace: cannot write standard output\n")]),
    ("README.md", "`vuriz-trace` of\nthe default build (RelWithDebInfo; other build types differ),\nan image of 2,550 to 2,650 KB "
     "with the C++ library linked in, needs about\n2,860 KB "
     "built by g++ (`ulimit -v 2860` starts it, `2850` does not) and\n2,950 KB built by clang", IMAGE, {}, static_image),
    ("vuriz-trace.1", "Under about 2,860 KB of address space\n.RB ( \"ulimit \\-v 2850\" ,\nfor the statically linked\n"
     ".B vuriz-trace\nof the default build, RelWithDebInfo, that g++ builds; about 2,950 KB built by clang;\n"
     "other build types differ)\nit cannot start: the program's image takes 2,550 to "
     "2,650 KB and its", IMAGE, {}, static_image),
]

# Figures in prose that another test checks: the page's words, the test's
# file and the words in it that check the figure.
FIGURES_ELSEWHERE = [
    ("vuriz-trace.1", "comments (at most 4096 bytes)", "tests/rule_check_test.cpp",
     '"bad.txt: more than 4096 bytes: no rule file"'),
    ("vuriz-trace.1", "commands of test1, test2 and test1 at ticks 0, 150 and 300", "trace/tracing/rule_check.cpp",
     '{"commands", false, {{0, "test1"}, {150, "test2"}, {300, "test1"}}}'),
    ("vuriz-trace.1", "commands of test1 and test2 at tick 0 with sleep requests", "trace/tracing/rule_check.cpp",
     '{"sleeping", true, {{0, "test1"}, {0, "test2"}}}'),
    ("vuriz-trace.1", "stops it at the bound of a traced run, tick 1000000", "kernel/vuriz_sched.h",
     "traced_tick_bound = 1000000;"),
    ("vuriz-trace.1", "vuriz\\-trace: the run did not end within 1000000 ticks", "kernel/vuriz_timer.cpp",
     '"vuriz-trace: the run did not end within %lld ticks, the bound of a traced run; it stops there'),
    ("vuriz-trace.1", "the bound of a traced run, 1000000\nticks", "kernel/vuriz_sched.h",
     "traced_tick_bound = 1000000;"),
    ("vuriz-trace.1", "An expression is compiled once, before the run, and bounded: at most 256\ncharacters",
     "tests/expr_test.cpp", 'EXPECT_EQ(refusal_of(longest + " "), "at 256: longer than 256 characters");'),
    ("vuriz-trace.1", ".RB \\(lq \"vuriz: tick 20, pid 2: the weight \\(aq100 / (pid \\- 2)\\(aq fails: division by zero\" \\(rq;",
     "tests/weight_trace_test.cpp",
     "vuriz: tick 20, pid 2: the weight '100 / (pid - 2)' fails: division by zero"),
    ("README.md", "A file whose read takes longer than 50 ms is remembered twenty times as", "tests/poll_reads_test.cpp",
     "trust_case{500, 10000}, trust_case{4000, 80000}"),
    ("vuriz.1", "is remembered twenty times as long as its read took instead, so that", "tests/poll_reads_test.cpp",
     "trust_case{500, 10000}, trust_case{4000, 80000}"),
    ("vuriz-trace.1", "the run of a quiz is read up to\n64 MiB, and leaves its poll lines out, which under a tick of 1000 steps\n"
     "and sleeping records print more than that;", "tests/quiz_test.cpp",
     '{"--quiz", "0", "--tick-steps", "1000", "--sleep"},'),
    ("vuriz-trace.1", "the run of a quiz is read up to\n64 MiB, and leaves its poll lines out, which under a tick of 1000 steps\n"
     "and sleeping records print more than that;", "tests/quiz_test.cpp",
     "// which under a tick of 1000 steps and sleeping records were most of its\n// output (seed 0's run prints 84 MB "
     "with them, past the 64 MiB read)."),
    ("vuriz-trace.1", "A standard output that cannot be written, or memory that runs out, is\nstatus 1, said on standard error as",
     "tests/trace_caller_test.cpp", 'err == "vuriz-trace: out of memory: no quiz is made\\n"'),
    ("README.md", "It takes the\n  file out of `CMD` in one step that names exactly what `CMD` holds at\n  that moment: a rename "
     "to a name of its own, `CMD.taken.` and six\n  letters drawn afresh, made only where nothing stands", "tests/command_test.cpp",
     "// The poll takes the command it read out of CMD by renaming whatever CMD\n// names to a name of its own, and only "
     "then looks at what it took."),
    ("vuriz.1", "names to a name of its own,\n.IR CMD.taken. XXXXXX\n(six letters and digits drawn afresh), in one step",
     "tests/command_test.cpp", "TEST_F(command_file, a_command_renamed_onto_cmd_around_the_take_is_never_deleted_unread)"),
    # Not a run of the system: the page's figure against the lab's own limit.
    ("README.md", "A run is\nstopped at 200,000 ticks,", "lab/page/lab.js", "const TICK_LIMIT = 200000;"),
    ("vuriz-trace.1", "says so on standard error every ten\nseconds", "trace/quiz/quiz_run.cpp",
     "constexpr int progress_every_ms = 10'000;"),
    ("README.md", "and says which bound stopped it, after 4,000,000 step points, 10 seconds\nor 64 MiB of output,",
     "lab/page/lab.js", "const STEP_LIMIT = 4000000;"),
    ("README.md", "and says which bound stopped it, after 4,000,000 step points, 10 seconds\nor 64 MiB of output,",
     "lab/page/lab.js", "const TIME_LIMIT_MS = 10000;"),
    ("README.md", "and says which bound stopped it, after 4,000,000 step points, 10 seconds\nor 64 MiB of output,",
     "lab/page/lab.js", "const OUTPUT_LIMIT = 64 * 1024 * 1024;"),
    ("README.md", "installed, one command writes it, `build/vuriz-lab.html`:", "tests/doc_examples_test.py",
     '"cmake -S . -B build && cmake --build build -j --target vuriz-lab": ("build", lab_page_built)'),
    ("README.md", "(`run.html#tick=140` opens\nat the end of tick 140, `run.html#tick=340&event=2` at the second event of\n"
     "tick 340)", "tests/browser/page_test.js", "expect('default 140: queue', s.queue, '0:0 1:20 2:20 3:20');"),
    ("README.md", "(`run.html#tick=140` opens\nat the end of tick 140, `run.html#tick=340&event=2` at the second event of\n"
     "tick 340)", "tests/browser/page_test.js", "expect('default #tick=340&event=2 opened', (await shown(again.page)).event,\n"
     "    'Now: tick 340: the scheduler chose test1 (pid 2), 20 ticks left.');"),
    ("README.md", "(\"the slice\nof test2 (pid 3) was used up; every runnable process had 0 ticks left, so\nthe scheduler "
     "recharged: every process but init got 20 ticks again; ravov\n(pid 1) is the first in the queue with the most ticks "
     "left, 20.\")", "tests/browser/page_test.js",
     "'the slice of test2 (pid 3) was used up; every runnable process had 0 ticks left, so the scheduler recharged: ' +\n"
     "    'every process but init got 20 ticks again; ravov (pid 1) is the first in the queue with the most ticks left, 20.');"),
    ("vuriz-trace.1", "scheduler, a tick, a sleep, a wake, an exit or a command taken, several in\none tick each a stop of its "
     "own.", "tests/browser/page_test.js", "['#tick=340&event=2', 'Now: tick 340: the scheduler chose test1 (pid 2), 20 "
     "ticks left.',"),
    ("vuriz-trace.1", ".I file\\fB#tick=140\\fR\nopens the page at the end of tick 140, and\n.I file\\fB#tick=340&event=2\\fR\n"
     "at the second event of tick 340;", "tests/browser/page_test.js",
     "expect('default 140: queue', s.queue, '0:0 1:20 2:20 3:20');"),
    ("vuriz-trace.1", ".I file\\fB#tick=140\\fR\nopens the page at the end of tick 140, and\n.I file\\fB#tick=340&event=2\\fR\n"
     "at the second event of tick 340;", "tests/browser/page_test.js",
     "expect('default #tick=340&event=2 opened', (await shown(again.page)).event,\n"
     "    'Now: tick 340: the scheduler chose test1 (pid 2), 20 ticks left.');"),
    ("vuriz-trace.1", "(\\(lqthe slice of\nravov (pid 1) was used up; test1 (pid 2) is the first in the queue with the\n"
     "most ticks left, 20.\\(rq,", "tests/browser/page_test.js",
     "'the slice of ravov (pid 1) was used up; test1 (pid 2) is the first in the queue with the most ticks left, 20.');"),
    ("vuriz-trace.1", "(the page keeps the last\nthree lines printed in each tick and says how many it left out;",
     "tests/browser/page_test.js", "if (kept.length >= 3 && kept.slice(-3).every(l => l.tick === tick)) kept.splice("
     "kept.length - 3, 1);"),
    ("vuriz-trace.1", "Lines may end in LF, CRLF or CR, and a UTF\\-8 byte order mark is skipped;",
     "tests/quiz_marking_test.cpp", "a line may end in LF, CRLF or CR; a UTF-8 byte order mark is"),
    ("vuriz-trace.1", '.BR "pid 4 exit" ,\n.B "4, exit"\nand\n.B "exit 4"\nare right for\n.BR "4 exit" ,\nand\n'
     '.B "340 ticks"\nfor 340.', "tests/quiz_marking_test.cpp", '{"pid 4 exit", "4 exit", true},'),
    ("vuriz-trace.1", '.BR "pid 4 exit" ,\n.B "4, exit"\nand\n.B "exit 4"\nare right for\n.BR "4 exit" ,\nand\n'
     '.B "340 ticks"\nfor 340.', "tests/quiz_marking_test.cpp", '{"exit 4", "4 exit", true},'),
    ("vuriz-trace.1", '.BR "pid 4 exit" ,\n.B "4, exit"\nand\n.B "exit 4"\nare right for\n.BR "4 exit" ,\nand\n'
     '.B "340 ticks"\nfor 340.', "tests/quiz_marking_test.cpp", '{"340 ticks", "340", true},'),
    ("vuriz-trace.1", "libraries needs more, and its loader says\n.B \"error while loading shared libraries\"\nwith status 127.",
     "tests/trace_caller_test.cpp", "EXPECT_TRUE(r.signal == SIGSEGV || r.exit_code == 127)"),
    ("vuriz-trace.1", "Above that figure, memory that runs out is said, with status 1.", "tests/trace_caller_test.cpp",
     "\"vuriz-trace: out of memory: no summary or picture is written; every line read is passed through\\n\") {\n"
     "            kept_running = true;\n            EXPECT_EQ(r.exit_code, 1)"),
    ("README.md", "Above that, memory that runs out is said\n(`vuriz-trace: out of memory: ...`, status 1).",
     "tests/trace_caller_test.cpp",
     "\"vuriz-trace: out of memory: no summary or picture is written; every line read is passed through\\n\") {\n"
     "            kept_running = true;\n            EXPECT_EQ(r.exit_code, 1)"),
    ("vuriz-trace.1", "When every process but init sleeps, the scheduler chooses init, with its 0\nticks and without a "
     "recharge (which would give init nothing): init idles,", "tests/lab_test.cpp", "# 1 switch 0 0 slice 0:0\\n"),
    ("vuriz-trace.1", '.RB ( "# \\fIT\\fB switch 0 0 slice 0:0" ),', "tests/lab_test.cpp",
     "init_idles_while_every_other_record_sleeps"),
]

# Sections whose figures are measurements of the benchmarks (bench/), which
# vary from machine to machine: no run of an example can contradict them.
MEASURED = {("README.md", "Performance")}

# Figures found in prose before every figure had to have a row, still
# without one: each line is the page's line (or lines) that states it.
# The list only shrinks: a figure changed or added gets a row in PROSE.
UNCHECKED = [
    ('README.md', "Debian's `chromium`, and one steps through the page of `--html` in it,"),
    ('README.md', '(and 100 with eight commands, and 300 under `--sleep`), replays each'),
    ('README.md', 'One tick, through the code:'),
    ('README.md', "2. `do_timer` (`kernel/vuriz_timer.cpp`) takes one tick off `current`'s"),
    ('README.md', 'slice; at 0 it sets `need_resched` and calls `schedule`.'),
    ('README.md', 'record but init when all are at 0, and calls `switch_to`, which makes it'),
    ('README.md', 'One thing often has two names, one in the code and one on the screen:'),
    ('README.md', 'init runs one slice and never again (the scheduler never recharges it); the'),
    ('README.md', 'At tick 300 both test2 processes end in turn, and the tick that falls at'),
    ('README.md', "pid 4's exit point is charged to the shell, chosen after the recharge,"),
    ('README.md', "process's slice; at 0 the scheduler runs."),
    ('README.md', 'process chosen at a tick starts its slice with the count at 0; one'),
    ('README.md', "5. **Where a slice ends.** A test program's slice ends at the tick of one"),
    ('README.md', "last slice's count includes the banner's four lines):"),
    ('README.md', 'tick 340, before the shell polls again, so `--at 340:test1` gives'),
    ('README.md', 'tick: at 5 ticks a slice that is 9 lines in its first slice and 10 in each'),
    ('README.md', 'A slice four times shorter gives responses four times quicker. Turnaround'),
    ('README.md', 'barely moves: the test programs need their 100 ticks each either way, and'),
    ('README.md', '![The page of the default run at tick 140](docs/page-140.png)'),
    ('README.md', 'After the 400 lines of test1 and test2 (and `Command is ravov` before them)'),
    ('README.md', "It prints `Command is test2` and test2's 200 lines at once, then waits"),
    ('README.md', 'error, status 1; a dangling link is waited on. SIGINT, SIGTERM and SIGHUP'),
    ('README.md', 'stop it only while it waits or between two names, never during a link. So'),
    ('README.md', '`CMD` (`mv CMD.new CMD`) is not enough: two renames between two polls'),
    ('README.md', '| first word not exactly `COMMAND` (`command`, `COMMANDS`, `COMMAND` with a NUL byte or other bytes joined to it, a word over 499 bytes), or only white space | nothing | left, read again at every poll |'),
    ('README.md', 'further than the end of the second word (at most 499 bytes of each word),'),
    ('README.md', 'signal inherited as ignored (`nohup`) stays ignored. Under about 1 MiB of'),
    ('README.md', 'the one line `runtime err: CMD names no program` is printed (no'),
    ('README.md', '- **Words longer than 499 characters.** They never overrun a buffer. A word'),
    ('README.md', 'is kept up to 499 bytes; a longer one equals neither `COMMAND` nor any'),
    ('README.md', 'program name, and only its first 499 bytes are printed. Reading stops'),
    ('README.md', 'start-up, where the system cannot run without its four processes, the same'),
    ('README.md', 'line is printed and the program exits with status 1.'),
    ('README.md', 'memory, `vuriz-trace` passes every line through and exits 1 without'),
    ('README.md', 'with status 1.'),
    ('README.md', '(`vuriz: cannot write standard output: Bad file descriptor`) with status\n  1, before `CMD` is read or a picture made; with standard error closed'),
    ('predict-answers.md', 'The new test1 (pid 4) goes to the end of the queue with a full slice'),
    ('predict-answers.md', 'test1, test2, pid 4) is 80 ticks long instead of 60.'),
    ('predict-answers.md', 'The two questions of [the README\'s "The rule at work"](../README.md#the-rule-at-work),'),
    ('vuriz-send.1', 'Status 1; the reason is'),
    ('vuriz-send.1', '.SH EXIT STATUS\n.TP\n.B 0'),
    ('vuriz-send.1', 'two names, never while a link is being made: so this status always means'),
    ('vuriz-trace.1', '.RB \\(lq "test2 (pid 4)" \\(rq;'),
    ('vuriz-trace.1', '\\(lq\\fBvuriz-trace: only waiting processes are left; a command is still to come at tick 20000\\fR\\(rq'),
    ('vuriz-trace.1', 'the banner came first, is said on standard error when the run ends, one line'),
    ('vuriz-trace.1', 'One line per event, of words separated by single spaces.'),
    ('vuriz-trace.1', 'tick 140:'),
    ('vuriz.1', "Run with no command file, it prints the two test programs' 400 lines,"),
    ('vuriz.1', 'charged to the running process: one tick off the ticks left in its slice.'),
    ('vuriz.1', 'Everything the system prints goes to standard output, one line each:'),
    ('vuriz.1', 'status 1.'),
    ('vuriz.1', 'below); nothing runs, and the program exits with status 1.'),
    ('vuriz.1', 'changes, for at most one second at a time: a change that makes no event'),
    ('vuriz.1', 'that is a symbolic link, rewritten) is taken within one second.'),
    ('vuriz.1', 'then fails, and the run exits with status 1.'),
    ('vuriz.1', 'Under about 1 MiB of address space'),
]


def figures_elsewhere_failures(source):
    """What is wrong with the rows of FIGURES_ELSEWHERE."""
    texts = dict(page_texts(source))
    failures = []
    for page, words, relative, text in FIGURES_ELSEWHERE:
        if words not in texts[page]:
            failures.append("%s no longer says (update its row in FIGURES_ELSEWHERE):\n  %s" % (page, words))
        failures += ["%s says %r, but no longer %s" % (page, words, f) for f, ok in in_file(relative, text)(source)
                     if not ok]
    return failures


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
    source, build, driver = (os.path.abspath(a) for a in sys.argv[1:4])
    TABLES.update(read_tables(driver))
    MOST_QUESTIONS["most"] = "%d\n" % TABLES["bounds"]["questions"][1]
    global BUILD_TYPE
    with open(os.path.join(build, "tests", "build_type")) as f:
        BUILD_TYPE = f.read().strip()
    # A stop signal ends the test as an exception does: every command's
    # group is killed and every directory removed on the way out.
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, lambda number, _: sys.exit(128 + number))
    shown = shown_commands(source)
    failed = 0
    for failure in (figure_failures(source) + figures_elsewhere_failures(source) + lab_line_failures(source)
                    + bounds_runs(build) + sample_failures(source, build) + prose_failures(source, build)):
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
