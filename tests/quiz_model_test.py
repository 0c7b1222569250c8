#!/usr/bin/env python3
"""The quiz's answers against the independent model, over many seeds.

Usage: quiz_model_test.py VURIZ_TRACE [SEEDS]

For each seed from 1 to SEEDS (VURIZ_QUIZ_SEEDS, 40 by default: a run of
some seconds; 300 or more for a longer search), and for a third as many
with the most commands (--jobs 8), it asks VURIZ_TRACE for the
problem and its answers (--quiz SEED --answers), replays the problem's
workload in tests/model/vuriz_model.py as "0 at TICK WORD" schedule lines,
works out every answer again from the model's stream alone, and compares
it with the key. It fails when an answer differs, or when a kind of
question is asked by no seed. Where vuriz-trace takes --sleep, it does the
same for as many seeds with --sleep ("0 set sleep on" in the model); and
where it takes --recharge half, for a third as many under --sleep
--recharge half with --jobs 8, and as many with --choose first too, where
the questions on a process passed over and on round robin's choice must
be asked too.
Exits 77 (skipped) when the model has no timed commands yet.
"""
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "model"))
import vuriz_model  # noqa: E402

SKIPPED = 77
PREFIX = {"test1": "This is 1111111 ", "test2": ">>>>>> 2222 "}
NAME = r"(\w+) \(pid (\d+)\)"
KINDS = {
    "first_run": re.compile(r"At which tick does %s first run\?$" % NAME),
    "end": re.compile(r"At which tick does %s end\?$" % NAME),
    "lines": re.compile(r"How many lines does %s print\?$" % NAME),
    "response": re.compile(r"What is the response time of %s\?$" % NAME),
    "turnaround": re.compile(r"What is the turnaround time of %s\?$" % NAME),
    "wait": re.compile(r"What is the wait time of %s\?$" % NAME),
    "average_wait": re.compile(r"What is the average wait of the processes that end\?$"),
    "holder": re.compile(r"Which process holds the processor when tick (\d+) is charged"),
    "printed_twice": re.compile(r"How many of (\w+)'s numbered lines are printed more than once\?$"),
    "taken": re.compile(r"At which tick does the shell take the command (\S+) given at tick (\d+)\?$"),
    "passed_over": re.compile(r"At tick (\d+) the scheduler runs \((\w+)\) and chooses pid (\d+)\. "
                              r"Which runnable process with ticks left"),
    "round_robin": re.compile(r"At tick (\d+) the scheduler runs \((\w+)\) and chooses pid (\d+)\. "
                              r"Which process would round robin"),
}


def average(total, count):
    return ("%.2f" % (total / count)).rstrip("0").rstrip(".")


class ModelRun:
    """The figures of one model run, from its stream alone."""

    def __init__(self, stream, counts_from_asked):
        self.start, self.first, self.end, self.ticks, self.lines = {}, {}, {}, {}, {}
        self.wait, self.asked = {}, {}
        self.tick_at, self.switches, self.taken = {}, [], {}
        self.printed = {"test1": {}, "test2": {}}
        live, sleeping, running, last_taken = set(), set(), None, None
        for line in stream.decode("utf-8", "replace").split("\n"):
            w = line.split(" ")
            if not line.startswith("# ") or len(w) < 3 or not w[1].isdigit():
                if running is not None and line:
                    self.lines[running] += 1
                for program, prefix in PREFIX.items():
                    if line.startswith(prefix):
                        self.printed[program][line] = self.printed[program].get(line, 0) + 1
                continue
            t, event = int(w[1]), w[2]
            if event == "start":
                pid = int(w[3])
                self.start[pid], self.ticks[pid], self.lines[pid], self.wait[pid] = t, 0, 0, 0
                if last_taken is not None:
                    self.asked[pid] = last_taken
                live.add(pid)
                if pid == 0:
                    self.first[0], running = t, 0
            elif event == "switch":
                pid = int(w[3])
                self.first.setdefault(pid, t)
                running = pid
                queue = [tuple(map(int, e.split(":"))) for e in w[6:]]
                self.switches.append((t, w[5], pid, int(w[4]), queue))
            elif event == "tick":
                pid = int(w[3])
                self.ticks[pid] += 1
                self.tick_at[t] = (pid, self.switches[-1][1] if self.switches else None)
                for other in live - sleeping - {pid}:
                    self.wait[other] += 1
            elif event == "exit":
                self.end[int(w[3])] = t
                live.discard(int(w[3]))
                running = None
            elif event == "sleep":
                sleeping.add(int(w[3]))
            elif event == "wake":
                sleeping.discard(int(w[3]))
            elif event == "taken":
                self.taken[(w[4], int(w[3]))] = t
                last_taken = int(w[3])
        self.counts_from_asked = counts_from_asked

    def since(self, pid):
        return self.asked.get(pid, self.start[pid]) if self.counts_from_asked else self.start[pid]

    def waited(self, pid):
        """Its ticks runnable and not running, and those before its start
        since its command was asked for: turnaround - ticks - slept."""
        return self.wait[pid] + self.start[pid] - self.since(pid)

    def answer(self, kind, m):
        if kind in ("first_run", "end", "lines", "response", "turnaround", "wait"):
            pid = int(m.group(2))
            return str({"first_run": lambda: self.first[pid],
                        "end": lambda: self.end[pid],
                        "lines": lambda: self.lines[pid],
                        "response": lambda: self.first[pid] - self.since(pid),
                        "turnaround": lambda: self.end[pid] - self.since(pid),
                        "wait": lambda: self.waited(pid)}[kind]())
        if kind == "average_wait":
            ended = list(self.end)
            return average(sum(self.waited(p) for p in ended), len(ended))
        if kind == "holder":
            pid, why = self.tick_at[int(m.group(1))]
            return "%d %s" % (pid, why)
        if kind == "printed_twice":
            return str(sum(1 for n in self.printed[m.group(1)].values() if n > 1))
        if kind == "taken":
            return str(self.taken[(m.group(1), int(m.group(2)))])
        if kind in ("passed_over", "round_robin"):
            t, why, pid = int(m.group(1)), m.group(2), int(m.group(3))
            for s_t, s_why, s_pid, s_counter, queue in self.switches:
                if (s_t, s_why, s_pid) != (t, why, pid):
                    continue
                if kind == "passed_over":  # the one passed over that has ticks left, fewer than the chosen
                    return " ".join(str(p) for p, c in queue if p != pid and 0 < c < s_counter)
                return str(next(p for p, c in queue if c > 0))  # round robin: the first with ticks left
        raise AssertionError("no answer for %s" % kind)


def quiz(trace, seed, lab):
    out = subprocess.run([trace, "--quiz", str(seed), "--answers"] + lab, capture_output=True, check=True).stdout
    text = out.decode()
    replay = re.search(r"^Replay it: (.*)$", text, re.M).group(1).split()
    commands = [replay[i + 1].split(":", 1) for i, word in enumerate(replay) if word == "--at"]
    questions = re.findall(r"^(\d+)\. (.*)$", text.split("\nAnswers")[0], re.M)
    key = dict(re.findall(r"^(\d+): (.*)$", text.split("# answer key")[1], re.M))
    return commands, questions, key


def check_seeds(trace, seeds, lab, model_settings, counts_from_asked, asked_kinds):
    faults = 0
    for seed in range(1, seeds + 1):
        commands, questions, key = quiz(trace, seed, lab)
        schedule = model_settings + "".join("0 at %s %s\n" % (tick, word) for tick, word in commands)
        stream, status = vuriz_model.run(schedule)
        run = ModelRun(stream, counts_from_asked)
        for number, text in questions:
            kind = next((k for k, pattern in KINDS.items() if pattern.search(text)), None)
            if kind is None:
                print("seed %d: a question of no known kind: %s" % (seed, text))
                faults += 1
                continue
            asked_kinds.add(kind)
            expected = run.answer(kind, KINDS[kind].search(text))
            if key[number] != expected:
                print("seed %d %s: question %s (%s): key %r, model %r" % (seed, " ".join(lab), number, text,
                                                                         key[number], expected))
                faults += 1
    return faults


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    trace = sys.argv[1]
    seeds = int(sys.argv[2]) if len(sys.argv) > 2 else int(os.environ.get("VURIZ_QUIZ_SEEDS", "40"))
    try:
        vuriz_model.parse_schedule("0 at 150 test1\n")
    except ValueError:
        print("the model has no timed commands (0 at TICK WORD) yet: skipped")
        return SKIPPED
    with tempfile.TemporaryDirectory() as empty:
        header = subprocess.run([trace, "--summary", "--no-polls", "--at", "1000000:test1"], capture_output=True,
                                cwd=empty).stdout.decode()
    counts_from_asked = " asked " in header
    asked = set()
    faults = check_seeds(trace, seeds, [], "", counts_from_asked, asked)
    faults += check_seeds(trace, seeds // 3, ["--jobs", "8"], "", counts_from_asked, asked)
    wanted = set(KINDS) - {"passed_over", "round_robin"}
    with_sleep = subprocess.run([trace, "--quiz", "1", "--sleep"], capture_output=True).returncode == 0
    if with_sleep:
        faults += check_seeds(trace, seeds, ["--sleep"], "0 set sleep on\n", counts_from_asked, asked)
    else:
        print("vuriz-trace takes no --sleep yet: the seeds under --sleep are not checked")
    with_half = subprocess.run([trace, "--quiz", "1", "--sleep", "--recharge", "half"],
                               capture_output=True).returncode == 0
    if with_half:  # where a sleeper's ticks outweigh an earlier record's, and round robin would choose otherwise
        # round robin's kind is asked only where --kinds names it, so that it changes no default problem
        every_kind = ["--kinds", "first-run,end,lines,response,turnaround,wait,average-wait,holder,printed-twice,"
                      "taken,passed-over,round-robin"]
        half = ["--sleep", "--recharge", "half"] + every_kind
        model_half = "0 set sleep on\n0 set recharge half\n"
        faults += check_seeds(trace, seeds // 3, half + ["--jobs", "8"], model_half, counts_from_asked, asked)
        faults += check_seeds(trace, seeds // 3, half + ["--choose", "first"], model_half + "0 set choose first\n",
                              counts_from_asked, asked)
        wanted |= {"passed_over", "round_robin"}
    else:
        print("vuriz-trace takes no --recharge yet: the seeds under --recharge half are not checked")
    for kind in sorted(wanted - asked):
        print("no seed asks a question of the kind %s" % kind)
        faults += 1
    print("%d seeds, kinds asked: %s; %d faults" % (seeds, ", ".join(sorted(asked)), faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
