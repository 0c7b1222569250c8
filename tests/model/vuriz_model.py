#!/usr/bin/env python3
"""Executable reference model of VURIZ, with its trace lines.

Usage:  python3 vuriz_model.py SCHEDULE_FILE      ("-" reads the schedule from stdin)

Writes the stream (printed lines and "# ..." trace lines, in program order) to
stdout and exits with the run's status: 0 after the banner, 3 at a "stop".
Importable: run(schedule_text) -> (stream: bytes, exit_status: int).

The programs are not restated here: the model builds its program table and
the bodies of its counted printers from the rows of the system itself, as
"vuriz_schedule_driver --tables" prints them. The environment variable
VURIZ_SCHEDULE_DRIVER names that executable (the tests' CMake sets it).

The schedule drives the "CMD" slot of the working directory: each line is
"<poll> <action> [<argument>]"; poll 0 applies before the start-up, poll N >= 1
during the N-th check_command of the run, right after its "# poll" line.
Poll 0 alone also takes:
  0 set sleep on|off     a sleep request really sleeps (off: the designed no-op)
  0 set slice N          ticks of a new record and of a recharge, 1..100 (20)
  0 set tick-steps N     a tick falls when the step count passes N, 1..20 (4)
  0 set recharge reset|half   what a recharge gives (reset: the design)
  0 set choose most|first     how the scheduler chooses (most: the design)
  0 at TICK WORD         the command "COMMAND WORD", due at tick TICK
A setting given twice, out of bounds or not a number is refused (ValueError).

Lab settings. A run whose settings are not all the designed ones is a lab
run: its first trace line, before init's start line, is
"# 0 lab sleep=on|off slice=N tick-steps=N", followed by " recharge=half"
when the recharge is half and then by " choose=first" when the choice is
first; of these two, a setting at its designed value is not named. With the
designed settings there is no such line and every rule is the designed
system's.

The recharge and the choice, as this model implements them:
  R1. "recharge reset" (the design): at a recharge every record but init,
      sleeping or not, gets the slice.
  R2. "recharge half": at a recharge every record but init, sleeping or not,
      gets half the ticks it has left, rounded down, plus the slice. Under
      either rule init gets nothing, and a recharge comes at the same moment:
      at a choice where no runnable record has a tick left, unless init is the
      only runnable record (sleeping rule 5).
  C1. "choose most" (the design): the scheduler takes the runnable record
      with the most ticks left, the first in run-queue order among equals.
  C2. "choose first": the scheduler ignores how many ticks a record has and
      takes the first runnable record in run-queue order that has any left
      (round robin in queue order). When none has, it recharges (R1/R2) and
      chooses again, or, when init is the only runnable record, chooses init
      without a recharge, as C1 does. The switch line is the same as ever.

Sleeping, as this model implements it (only with "set sleep on"):
  1. At a sleep point with a request of t ticks, the running process sleeps:
     its state becomes 1, it keeps the ticks it has left, its wake tick is
     T + t (T = ticks charged so far), the line "# T sleep PID WAKE" is
     written, and the scheduler runs with the reason "sleep". The sleep point
     still counts its step (no tick test), and the dispatcher then continues
     whichever process is current at its saved resume point; the sleeper
     continues after its sleep point when it is next dispatched.
  2. The scheduler passes over a sleeping record: it is in no switch line's
     list of runnable records and is never chosen.
  3. In do_timer, right after the tick line of tick T (and before the
     scheduler runs, if it is to run), every sleeping record whose wake tick
     is at most T becomes runnable again with the ticks it kept, each writing
     "# T wake PID", in run-queue order. A woken record does not take the
     processor at once: it waits for the next choice of the scheduler, where
     its ticks left weigh as any other record's.
  4. A recharge gives every record but init its ticks by R1 or R2, sleeping
     ones included.
  5. When the best weight is 0 and no runnable record but init is left,
     init is chosen without a recharge ("# T switch 0 0 WHY 0:0"): init idles,
     each of its ticks (its counter stays 0) wakes the due sleepers and runs
     the scheduler again. The shell never sleeps, so a workload of the
     built-in programs never reaches this case; it keeps the scheduler from
     recharging for ever when it does.

Timed commands ("0 at TICK WORD"): a poll that finds no CMD at all (its status
call fails: no entry, or a dangling link) takes the first pending command whose
tick is at most the ticks charged so far, one a poll, those of one tick in the
order given. It writes "# T taken TICK WORD" and then carries out the text
"COMMAND WORD\n" exactly as a poll carries out a CMD holding it, with no file
to open or delete. A poll that finds any CMD (empty, unreadable, a directory)
reads that instead and leaves the timed commands for a later poll. A command
still pending when the run ends is never taken.
"""
import os
import re
import subprocess
import sys

SLICE = 20                          # the designed settings
TICK_STEPS = 4
SLICE_BOUNDS = (1, 100)             # what "set slice" and "set tick-steps" accept
TICK_STEPS_BOUNDS = (1, 20)
# The number settings and the values "set NAME N" accepts, from which the
# differential test draws those it has no draw of its own for.
NUMBER_BOUNDS = {"slice": SLICE_BOUNDS, "tick-steps": TICK_STEPS_BOUNDS}
# The lab settings, in the order the lab line names them, with their designed values.
SETTINGS = (("sleep", "off"), ("slice", str(SLICE)), ("tick-steps", str(TICK_STEPS)),
            ("recharge", "reset"), ("choose", "most"))


# The rules of the choice and of the recharge, each keyed by its word in the
# kernel's table of rules (kernel/vuriz_rules.h), the design's first.
def choose_most(runnable):
    """C1: the runnable record with the most ticks left, the first of
    equals; None when none has a tick left."""
    best = None
    for p in runnable:
        if p.counter > 0 and (best is None or p.counter > best.counter):
            best = p
    return best


def choose_first(runnable):
    """C2: the first runnable record that has a tick left; None when none has."""
    for p in runnable:
        if p.counter > 0:
            return p
    return None


CHOICE_RULES = {"most": choose_most, "first": choose_first}

# R1 and R2: the ticks a recharge gives a record (never init) that has
# counter ticks left, with slice the lab's slice.
RECHARGE_RULES = {"reset": lambda counter, slice_ticks: slice_ticks,
                  "half": lambda counter, slice_ticks: counter // 2 + slice_ticks}


def system_tables():
    """The lines of "vuriz_schedule_driver --tables", split into words."""
    driver = os.environ.get("VURIZ_SCHEDULE_DRIVER")
    if not driver:
        raise RuntimeError("VURIZ_SCHEDULE_DRIVER must name the vuriz_schedule_driver executable, "
                           "whose --tables gives the model its programs")
    out = subprocess.run([driver, "--tables"], check=True, capture_output=True).stdout
    return [line.split() for line in out.decode().splitlines()]


class CountedPrinter:
    """A counted printer's body, from its row: entry steps from its entry,
    then its reset, print, sleep and next points."""

    def __init__(self, entry, words):
        _, self.name, entry_steps, lines, sleep_ticks, self.counter, fmt = words
        self.reset = entry + int(entry_steps)
        self.lines, self.sleep_ticks = int(lines), int(sleep_ticks)
        self.format = bytes.fromhex(fmt)
        self.entry, self.end = entry, self.reset + 4   # its points: entry .. end - 1


TABLES = system_tables()
PROGRAM_ROWS = [w for w in TABLES if w[0] == "program"]
FILENAME = tuple(w[1] for w in PROGRAM_ROWS)
EXECFILENAME = tuple(w[2].encode() for w in PROGRAM_ROWS)
START_ADDR = tuple(int(w[3]) for w in PROGRAM_ROWS)
KIVFILENO = len(PROGRAM_ROWS) - 1
AT_START_UP = tuple(w[5] == "1" for w in PROGRAM_ROWS)   # the start-up starts one of each
PRINTERS = tuple(CountedPrinter(START_ADDR[EXECFILENAME.index(w[1].encode())], w) for w in TABLES
                 if w[0] == "printer")
BANNER = b"\n\n NO USER PROCESSES, VURIZ terminated \n\n"
WHITE = b" \t\n\v\f\r"
WORD = re.compile(b"[^" + re.escape(WHITE) + b"]+")   # a run of bytes not in WHITE
WORD_MAX = 499                      # a 500-byte buffer: word and terminator
MAX_STEPS = 5_000_000               # guard against a never-ending run with no stop


class Ended(Exception):
    """The run is over: banner (status 0) or schedule stop (status 3)."""
    def __init__(self, status):
        super().__init__(status)
        self.status = status


# ---------------------------------------------------------------- lists

class ListHead:
    __slots__ = ("next", "prev", "owner")

    def __init__(self, owner=None):
        self.next = self.prev = None
        self.owner = owner          # the record this node is embedded in


def __list_add(new, prev, next):
    next.prev = new
    new.next = next
    new.prev = prev
    prev.next = new


def list_add_tail(new, head):
    __list_add(new, head.prev, head)


def __list_del(prev, next):
    next.prev = prev
    prev.next = next


def list_del(entry):
    __list_del(entry.prev, entry.next)


class Task:
    def __init__(self):
        self.state = 0
        self.need_resched = 0
        self.counter = 0
        self.run_list = ListHead(self)
        self.next_task = None
        self.prev_task = None
        self.pid = 0
        self.file = None
        self.addr = 0
        self.wake = 0               # while state is 1: the tick that wakes it


# ---------------------------------------------------------------- schedule

ACTIONS = {"write", "remove", "mkdir", "fifo", "dangling", "unopenable",
           "undeletable", "vanish", "stop", "set", "at"}


def bounded_number(text, bounds):
    """The decimal number text, if it lies within bounds; else ValueError."""
    if not text.isdigit() or not bounds[0] <= int(text) <= bounds[1]:
        raise ValueError("%r is not a number in %d..%d" % (text, *bounds))
    return int(text)


def parse_setting(name, value):
    """(name, value) of a "0 set NAME VALUE" line, checked."""
    if name == "sleep" and value in ("on", "off"):
        return name, value == "on"
    if name == "recharge" and value in RECHARGE_RULES:
        return name, value
    if name == "choose" and value in CHOICE_RULES:
        return name, value
    if name in NUMBER_BOUNDS:
        return name, bounded_number(value, NUMBER_BOUNDS[name])
    raise ValueError("no setting %s %s" % (name, value))


def parse_timed_command(tick, word):
    """(tick, word as bytes) of a "0 at TICK WORD" line, checked."""
    if not tick.isdigit():
        raise ValueError("%r is not a tick" % tick)
    return int(tick), word.encode()


def parse_schedule(text):
    """Return {poll: [(action, argument), ...]} with actions in file order."""
    actions, last, settings = {}, 0, set()
    for lineno, line in enumerate(text.splitlines(), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        fields = line.split()
        if len(fields) < 2 or fields[1] not in ACTIONS:
            raise ValueError("schedule line %d: %r" % (lineno, line))
        poll, action = int(fields[0]), fields[1]
        if poll < 0 or poll < last:
            raise ValueError("schedule line %d: poll out of order" % lineno)
        if action in ("set", "at"):
            if poll != 0 or len(fields) != 4:
                raise ValueError("schedule line %d: expected 0 %s A B" % (lineno, action))
            if action == "set":
                arg = parse_setting(fields[2], fields[3])
                if arg[0] in settings:
                    raise ValueError("schedule line %d: %s given twice" % (lineno, arg[0]))
                settings.add(arg[0])
            else:
                arg = parse_timed_command(fields[2], fields[3])
        else:
            if len(fields) > 3:
                raise ValueError("schedule line %d: %r" % (lineno, line))
            arg = fields[2] if len(fields) == 3 else None
        if action in ("unopenable", "undeletable") and arg not in ("on", "off"):
            raise ValueError("schedule line %d: expected on/off" % lineno)
        if action == "write":
            arg = bytes.fromhex(arg or "")
        last = poll
        actions.setdefault(poll, []).append((action, arg))
    return actions


def read_word(data, pos):
    """fscanf "%499s": skip white space, take the run of other bytes (cut to
    499 bytes). Returns (word or None, position after the whole run)."""
    word = WORD.search(data, pos)
    if word is None:
        return None, len(data)
    return word.group()[:WORD_MAX], word.end()


# ---------------------------------------------------------------- system

class Vuriz:
    def __init__(self, schedule_text="", max_steps=MAX_STEPS):
        self.actions = parse_schedule(schedule_text)
        self.max_steps = max_steps
        self.out = []
        # kernel
        self.init_task = Task()
        self.init_started = False
        self.current = None
        self.runqueue_head = ListHead()
        self.runqueue_head.next = self.runqueue_head.prev = self.runqueue_head
        self.process_no = 0
        self.maxpid = 0
        self.ticks = 0                # ticks charged so far: each trace line's time
        # the lab settings, set by the schedule's poll 0 only
        self.sleep_on = False
        self.slice = SLICE
        self.tick_steps = TICK_STEPS
        self.recharge_rule = "reset"  # a word of RECHARGE_RULES
        self.choose_rule = "most"     # a word of CHOICE_RULES
        # dispatcher and programs
        self.stepctr = 0
        self.prev = None
        self.counters = {p.counter: 0 for p in PRINTERS}   # USER2_i, USER3_i, ...
        self.steps = 0
        # the "CMD" slot and the schedule's switches on it
        self.polls = 0
        self.cmd_kind = "absent"      # absent, file, dir, fifo, dangling
        self.cmd_data = b""
        self.unopenable = False
        self.undeletable = False
        self.vanish = False
        self.timed = []               # pending (tick, word), by tick, then as given

    # -- output
    def emit(self, data):
        self.out.append(data)

    def trace(self, *fields):
        words = (self.ticks,) + fields
        self.emit(b"# " + b" ".join(str(f).encode() for f in words) + b"\n")

    def stream(self):
        return b"".join(self.out)

    # -- kernel: starting and ending processes
    def _sys_exec(self, startaddr, file):
        if file == "init.c":
            if self.init_started:     # a second init is refused
                self.emit(b"runtime err: init is already running\n")
                return
            self.init_started = True
            self.process_no += 1
            p = self.init_task
            p.next_task = p.prev_task = p
            p.run_list.prev = p.run_list.next = None
        else:
            self.process_no += 1
            p = Task()
            p.next_task = p.prev_task = None
            p.run_list.prev = p.run_list.next = None
        p.state, p.need_resched, p.counter = 0, 0, self.slice
        p.pid = self.maxpid
        self.maxpid += 1
        p.addr = startaddr
        p.file = file
        if p is not self.init_task:
            init = self.init_task
            p.next_task = init
            p.prev_task = init.prev_task
            init.prev_task.next_task = p
            init.prev_task = p
        list_add_tail(p.run_list, self.runqueue_head)
        self.trace("start", p.pid, p.file)
        if p is self.init_task:
            self.current = p

    def sys_exec(self, name):
        for i in range(KIVFILENO + 1):
            if FILENAME[i] == name:
                self._sys_exec(START_ADDR[i], FILENAME[i])
                return
        self.emit(b"runtime err: %s file not found\n" % name.encode())

    def sys_exit(self):
        c = self.current
        list_del(c.run_list)
        c.next_task.prev_task = c.prev_task
        c.prev_task.next_task = c.next_task
        self.trace("exit", c.pid)
        self.current = None
        self.process_no -= 1
        if self.process_no == 2:
            self.emit(BANNER)
            raise Ended(0)
        self.schedule()

    # -- kernel: scheduler and timer
    def switch_to(self, p):
        self.current = p
        p.need_resched = 0

    def runnable_counters(self):
        """The run queue's runnable records as "pid:counter", in queue order."""
        seen, node = [], self.runqueue_head.next
        while node is not self.runqueue_head:
            if node.owner.state == 0:
                seen.append("%d:%d" % (node.owner.pid, node.owner.counter))
            node = node.next
        return seen

    def only_init_runnable(self):
        """True when init is the one runnable record in the run queue."""
        node = self.runqueue_head.next
        while node is not self.runqueue_head:
            if node.owner.state == 0 and node.owner is not self.init_task:
                return False
            node = node.next
        return True

    def runnable_in_order(self):
        """The run queue's runnable records, in queue order."""
        seen, node = [], self.runqueue_head.next
        while node is not self.runqueue_head:
            if node.owner.state == 0:
                seen.append(node.owner)
            node = node.next
        return seen

    def recharged(self, p):
        """The ticks a recharge gives record p (never init), by the lab's rule."""
        return RECHARGE_RULES[self.recharge_rule](p.counter, self.slice)

    def schedule(self):
        if self.current is None:
            why = "exit"
        elif self.current.state != 0:
            why = "sleep"
        else:
            why = "slice"
        choose = CHOICE_RULES[self.choose_rule]
        while True:
            nxt = choose(self.runnable_in_order())
            if nxt is None and self.only_init_runnable():   # init idles: no recharge
                nxt = self.init_task
            if nxt is not None:
                self.switch_to(nxt)
                self.trace("switch", nxt.pid, nxt.counter, why,
                           *self.runnable_counters())
                return
            p = self.init_task.next_task
            while p is not self.init_task:
                p.counter = self.recharged(p)
                p = p.next_task
            self.trace("recharge")
            why = "recharge"

    def wake_sleepers(self):
        """Every sleeping record whose wake tick has come becomes runnable,
        in run-queue order; none takes the processor here."""
        node = self.runqueue_head.next
        while node is not self.runqueue_head:
            p = node.owner
            if p.state != 0 and p.wake <= self.ticks:
                p.state = 0
                self.trace("wake", p.pid)
            node = node.next

    def do_timer(self):
        p = self.current
        self.ticks += 1
        p.counter -= 1
        if p.counter <= 0:
            p.counter = 0
            p.need_resched = 1
        self.trace("tick", p.pid, p.counter)
        self.wake_sleepers()
        if p.need_resched:
            self.schedule()

    def sys_sleep(self, n):
        if not self.sleep_on:
            return                    # the designed request has no effect
        p = self.current
        p.state = 1
        p.wake = self.ticks + n
        self.trace("sleep", p.pid, p.wake)
        self.schedule()

    # -- dispatcher points; each returns the resume point to run next
    def step_point(self, n):
        self.steps += 1
        if self.steps > self.max_steps:
            raise RuntimeError("run did not end within %d step points"
                               % self.max_steps)
        self.stepctr += 1
        if self.stepctr > self.tick_steps:
            self.stepctr = 0
            self.prev = self.current
            self.current.addr = n
            self.do_timer()
        if self.current is not self.prev:
            self.prev = self.current
            return self.current.addr          # dispatch
        return n

    def sleep_point(self, n, ticks):
        self.current.addr = n
        self.prev = self.current
        self.sys_sleep(ticks)
        self.stepctr += 1
        if self.current is not self.prev:     # the process fell asleep
            self.prev = self.current
            return self.current.addr          # dispatch
        return n

    def exit_point(self):
        self.stepctr += 1
        if self.stepctr > self.tick_steps:
            self.stepctr = 0
            self.prev = self.current
            self.do_timer()                    # no resume point recorded
        self.prev = self.current
        return self.current.addr              # dispatch

    # -- program bodies: run the code at resume point pc up to the next point
    def body(self, pc):
        if pc == 0:
            return self.step_point(1)
        if pc == 1:
            return self.step_point(1)         # idle() does nothing
        if pc == 2:
            return self.step_point(3)
        if pc == 3:
            self.check_command()
            return self.step_point(3)
        for p in PRINTERS:
            if p.entry <= pc < p.end:
                return self.counted_printer(p, pc)
        raise AssertionError("bad resume point %r" % pc)

    def counted_printer(self, p, pc):
        if pc < p.reset:                       # an entry step
            return self.step_point(pc + 1)
        if pc == p.reset:
            self.counters[p.counter] = 0
            return self.loop_test(p)
        if pc == p.reset + 1:
            self.emit(p.format % self.counters[p.counter])
            return self.step_point(p.reset + 2)
        if pc == p.reset + 2:
            return self.sleep_point(p.reset + 3, p.sleep_ticks)
        self.counters[p.counter] += 1
        return self.loop_test(p)

    def loop_test(self, p):
        if self.counters[p.counter] > p.lines - 1:
            self.sys_exit()
            return self.exit_point()
        return self.step_point(p.reset + 1)

    # -- the "CMD" slot
    def apply_actions(self, poll):
        for action, arg in self.actions.get(poll, ()):
            if action == "stop":
                raise Ended(3)
            if action == "write":
                self.cmd_kind, self.cmd_data = "file", arg
            elif action == "remove":
                self.cmd_kind = "absent"
            elif action == "mkdir":
                self.cmd_kind = "dir"
            elif action == "fifo":
                self.cmd_kind = "fifo"
            elif action == "dangling":
                self.cmd_kind = "dangling"
            elif action == "unopenable":
                self.unopenable = arg == "on"
            elif action == "undeletable":
                self.undeletable = arg == "on"
            elif action == "vanish" and poll > 0:   # before start-up: no poll
                self.vanish = True
            elif action == "set":
                self.apply_setting(*arg)
            elif action == "at":
                self.timed.append(arg)
                self.timed.sort(key=lambda command: command[0])   # stable

    def apply_setting(self, name, value):
        if name == "sleep":
            self.sleep_on = value
        elif name == "slice":
            self.slice = value
        elif name == "tick-steps":
            self.tick_steps = value
        elif name == "recharge":
            self.recharge_rule = value
        else:
            self.choose_rule = value

    def lab_run(self):
        return ((self.sleep_on, self.slice, self.tick_steps, self.recharge_rule,
                 self.choose_rule) != (False, SLICE, TICK_STEPS, "reset", "most"))

    def check_command(self):
        self.polls += 1
        self.trace("poll", self.current.pid)
        self.apply_actions(self.polls)
        # status call (follows links); anything but a regular file counts as absent
        found = self.cmd_kind not in ("absent", "dangling")
        regular = self.cmd_kind == "file"
        size = len(self.cmd_data) if regular else 0
        if self.vanish:
            self.vanish = False
            self.cmd_kind = "absent"
        if not found:
            self.take_timed_command()
            return
        if not regular or size <= 0:
            return
        if self.unopenable or self.cmd_kind != "file":
            self.emit(b"runtime err: CMD open error\n")
            return
        is_command, cmd2 = self.read_command(self.cmd_data)
        if not is_command:
            return
        if self.undeletable:
            self.emit(b"runtime err: CMD could not be deleted: "
                      b"Operation not permitted\n")
            return
        self.cmd_kind, self.cmd_data = "absent", b""
        self.start_command(cmd2)

    def take_timed_command(self):
        """At a poll that found no CMD: the first due timed command, if any."""
        if not self.timed or self.timed[0][0] > self.ticks:
            return
        tick, word = self.timed.pop(0)
        self.trace("taken", tick, word.decode())
        is_command, cmd2 = self.read_command(b"COMMAND " + word + b"\n")
        assert is_command
        self.start_command(cmd2)

    def read_command(self, data):
        """The two words of a command text and the echo of word 2. Returns
        (word 1 is COMMAND, word 2 or None)."""
        cmd1, pos = read_word(data, 0)
        if cmd1 != b"COMMAND":
            return False, None
        cmd2, pos = read_word(data, pos)
        if cmd2 is None:
            self.emit(b"runtime err: CMD names no program\n")
        else:
            self.emit(b"Command is " + cmd2 + b"\n")
        return True, cmd2

    def start_command(self, cmd2):
        """Look word 2 up by command name and start its program."""
        if cmd2 is None:
            return
        for i in range(KIVFILENO + 1):
            if EXECFILENAME[i] == cmd2:
                self.sys_exec(FILENAME[i])
                return
        self.emit(b"runtime err: " + cmd2 + b" file not found\n")

    # -- entry point
    def main(self):
        if self.lab_run():
            words = ["sleep=" + ("on" if self.sleep_on else "off"),
                     "slice=%d" % self.slice, "tick-steps=%d" % self.tick_steps]
            if self.recharge_rule != "reset":
                words.append("recharge=" + self.recharge_rule)
            if self.choose_rule != "most":
                words.append("choose=" + self.choose_rule)
            self.trace("lab", *words)
        self._sys_exec(START_ADDR[0], FILENAME[0])
        for name, started in zip(FILENAME[1:], AT_START_UP[1:]):
            if started:
                self.sys_exec(name)
        pc = self.step_point(0)
        while True:
            pc = self.body(pc)

    def execute(self):
        """Run to the end; returns the exit status."""
        try:
            self.apply_actions(0)
            self.main()
        except Ended as e:
            return e.status


def run(schedule_text=""):
    m = Vuriz(schedule_text)
    status = m.execute()
    return m.stream(), status


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: vuriz_model.py SCHEDULE_FILE\n")
        return 2
    if argv[1] == "-":
        text = sys.stdin.buffer.read().decode()
    else:
        with open(argv[1], "rb") as f:
            text = f.read().decode()
    stream, status = run(text)
    sys.stdout.buffer.write(stream)
    sys.stdout.buffer.flush()
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
