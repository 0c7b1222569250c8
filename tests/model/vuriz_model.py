#!/usr/bin/env python3
"""Executable reference model of VURIZ, with its trace lines.

Usage:  python3 vuriz_model.py SCHEDULE_FILE      ("-" reads the schedule from stdin)

Writes the stream (printed lines and "# ..." trace lines, in program order) to
stdout and exits with the run's status: 0 after the banner, 3 at a "stop".
Importable: run(schedule_text) -> (stream: bytes, exit_status: int).

The schedule drives the "CMD" slot of the working directory: each line is
"<poll> <action> [<argument>]"; poll 0 applies before the start-up, poll N >= 1
during the N-th check_command of the run, right after its "# poll" line.
"""
import sys

SLICE = 20
FILENAME = ("init.c", "ravov.c", "test1.c", "test2.c")
EXECFILENAME = (b"init", b"ravov", b"test1", b"test2")
START_ADDR = (0, 2, 4, 10)
KIVFILENO = 3
BANNER = b"\n\n NO USER PROCESSES, VURIZ terminated \n\n"
WHITE = b" \t\n\v\f\r"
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


# ---------------------------------------------------------------- schedule

ACTIONS = {"write", "remove", "mkdir", "fifo", "dangling", "unopenable",
           "undeletable", "vanish", "stop"}


def parse_schedule(text):
    """Return {poll: [(action, argument), ...]} with actions in file order."""
    actions, last = {}, 0
    for lineno, line in enumerate(text.splitlines(), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        fields = line.split()
        if len(fields) > 3 or len(fields) < 2 or fields[1] not in ACTIONS:
            raise ValueError("schedule line %d: %r" % (lineno, line))
        poll, action = int(fields[0]), fields[1]
        arg = fields[2] if len(fields) == 3 else None
        if poll < 0 or poll < last:
            raise ValueError("schedule line %d: poll out of order" % lineno)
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
    n = len(data)
    while pos < n and data[pos] in WHITE:
        pos += 1
    if pos == n:
        return None, pos
    start = pos
    while pos < n and data[pos] not in WHITE:
        pos += 1
    return data[start:pos][:WORD_MAX], pos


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
        # dispatcher and programs
        self.stepctr = 0
        self.prev = None
        self.USER2_i = 0
        self.USER3_i = 0
        self.steps = 0
        # the "CMD" slot and the schedule's switches on it
        self.polls = 0
        self.cmd_kind = "absent"      # absent, file, dir, fifo, dangling
        self.cmd_data = b""
        self.unopenable = False
        self.undeletable = False
        self.vanish = False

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
        p.state, p.need_resched, p.counter = 0, 0, SLICE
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

    def schedule(self):
        why = "exit" if self.current is None else "slice"
        while True:
            nxt, c = self.init_task, -1000
            node = self.runqueue_head.next
            while node is not self.runqueue_head:
                p = node.owner
                if p.state == 0 and p.counter > c:
                    c, nxt = p.counter, p
                node = node.next
            if c != 0:
                self.switch_to(nxt)
                self.trace("switch", nxt.pid, nxt.counter, why,
                           *self.runnable_counters())
                return
            p = self.init_task.next_task
            while p is not self.init_task:
                p.counter = SLICE
                p = p.next_task
            self.trace("recharge")
            why = "recharge"

    def do_timer(self):
        p = self.current
        self.ticks += 1
        p.counter -= 1
        if p.counter <= 0:
            p.counter = 0
            p.need_resched = 1
        self.trace("tick", p.pid, p.counter)
        if p.need_resched:
            self.schedule()

    def sys_sleep(self, n):
        pass

    # -- dispatcher points; each returns the resume point to run next
    def step_point(self, n):
        self.steps += 1
        if self.steps > self.max_steps:
            raise RuntimeError("run did not end within %d step points"
                               % self.max_steps)
        self.stepctr += 1
        if self.stepctr > 4:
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
        return n

    def exit_point(self):
        self.stepctr += 1
        if self.stepctr > 4:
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
        if pc == 4:
            return self.step_point(5)
        if pc == 5:
            return self.step_point(6)
        if pc == 6:
            self.USER2_i = 0
            return self.test1_loop_test()
        if pc == 7:
            self.emit(b"This is 1111111 %d\n" % self.USER2_i)
            return self.step_point(8)
        if pc == 8:
            return self.sleep_point(9, 10)
        if pc == 9:
            self.USER2_i += 1
            return self.test1_loop_test()
        if pc == 10:
            return self.step_point(11)
        if pc == 11:
            self.USER3_i = 0
            return self.test2_loop_test()
        if pc == 12:
            self.emit(b">>>>>> 2222 %d\n" % self.USER3_i)
            return self.step_point(13)
        if pc == 13:
            return self.sleep_point(14, 50)
        if pc == 14:
            self.USER3_i += 1
            return self.test2_loop_test()
        raise AssertionError("bad resume point %r" % pc)

    def test1_loop_test(self):
        if self.USER2_i > 199:
            self.sys_exit()
            return self.exit_point()
        return self.step_point(7)

    def test2_loop_test(self):
        if self.USER3_i > 199:
            self.sys_exit()
            return self.exit_point()
        return self.step_point(12)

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

    def check_command(self):
        self.polls += 1
        self.trace("poll", self.current.pid)
        self.apply_actions(self.polls)
        # status call (follows links); anything but a regular file counts as absent
        regular = self.cmd_kind == "file"
        size = len(self.cmd_data) if regular else 0
        if self.vanish:
            self.vanish = False
            self.cmd_kind = "absent"
        if not regular or size <= 0:
            return
        if self.unopenable or self.cmd_kind != "file":
            self.emit(b"runtime err: CMD open error\n")
            return
        data = self.cmd_data
        cmd1, pos = read_word(data, 0)
        if cmd1 != b"COMMAND":
            return
        cmd2, pos = read_word(data, pos)
        if cmd2 is None:
            self.emit(b"runtime err: CMD names no program\n")
        else:
            self.emit(b"Command is " + cmd2 + b"\n")
        if self.undeletable:
            self.emit(b"runtime err: CMD could not be deleted: "
                      b"Operation not permitted\n")
            return
        self.cmd_kind, self.cmd_data = "absent", b""
        if cmd2 is None:
            return
        for i in range(KIVFILENO + 1):
            if EXECFILENAME[i] == cmd2:
                self.sys_exec(FILENAME[i])
                return
        self.emit(b"runtime err: " + cmd2 + b" file not found\n")

    # -- entry point
    def main(self):
        self._sys_exec(START_ADDR[0], FILENAME[0])
        for name in ("ravov.c", "test1.c", "test2.c"):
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
