"""Self-checks of the VURIZ model against figures worked out by hand.

Run with: python3 -m unittest discover -s tests/model
"""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from vuriz_model import BANNER, Vuriz, run  # noqa: E402


def hexof(data):
    return data.hex()


def cmd_at_start(text):
    return "0 write %s\n" % hexof(text)


def printed_lines(stream):
    return [l for l in stream.split(b"\n")
            if l.startswith(b"This is 1111111 ") or l.startswith(b">>>>>> 2222 ")]


def ticks_by_pid(stream):
    counts = {}
    for pid in re.findall(rb"^# \d+ tick (\d+) \d+$", stream, re.M):
        counts[int(pid)] = counts.get(int(pid), 0) + 1
    return counts


def runs_by_process(stream):
    """[(pid, first counter, last counter)] for each unbroken run of lines
    printed by one process."""
    runs, who = [], None
    for line in stream.split(b"\n"):
        m = re.match(rb"# \d+ switch (\d+) ", line)
        if m:
            who = int(m.group(1))
        m = re.match(rb"(?:This is 1111111|>>>>>> 2222) (\d+)$", line)
        if m:
            n = int(m.group(1))
            if runs and runs[-1][0] == who and runs[-1][2] == n - 1:
                runs[-1] = (who, runs[-1][1], n)
            else:
                runs.append((who, n, n))
    return runs


def switches(stream):
    return [int(p) for p in re.findall(rb"^# \d+ switch (\d+) ", stream, re.M)]


class DefaultRun(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.stream, cls.status = run("")

    def test_lines_in_slice_order_then_banner(self):
        t1 = lambda a, b: [b"This is 1111111 %d" % i for i in range(a, b + 1)]
        t2 = lambda a, b: [b">>>>>> 2222 %d" % i for i in range(a, b + 1)]
        want = t1(0, 38) + t2(0, 38)
        for a in (39, 79, 119, 159):
            want += t1(a, a + 39) + t2(a, a + 39)
        want += t1(199, 199) + t2(199, 199)
        self.assertEqual(printed_lines(self.stream), want)
        self.assertEqual(self.status, 0)
        self.assertTrue(self.stream.endswith(b"# 340 exit 3\n" + BANNER))

    def test_ticks_polls_and_slices(self):
        self.assertEqual(ticks_by_pid(self.stream), {0: 20, 1: 120, 2: 100, 3: 100})
        self.assertEqual(len(re.findall(rb"^# \d+ poll 1$", self.stream, re.M)), 599)
        self.assertEqual(len(re.findall(rb"^# \d+ poll", self.stream, re.M)), 599)
        # init's slice happens with no switch (it is current from the start)
        self.assertEqual(switches(self.stream), [1, 2, 3] * 5 + [1, 2, 3])
        self.assertEqual(len(re.findall(rb"^# \d+ recharge$", self.stream, re.M)), 5)
        # the first shell slice polls 99 times, the later ones 100 times
        slices = re.split(rb"# \d+ switch [^\n]*\n", self.stream)
        shell = [s.count(b" poll 1\n") for s in slices if b" poll 1\n" in s]
        self.assertEqual(shell, [99] + [100] * 5)

    def test_start_up_trace(self):
        self.assertTrue(self.stream.startswith(
            b"# 0 start 0 init.c\n# 0 start 1 ravov.c\n# 0 start 2 test1.c\n"
            b"# 0 start 3 test2.c\n# 1 tick 0 19\n"))

    def test_times_and_reasons_of_the_switches(self):
        # init's slice ends at tick 20; then each slice of 20 ticks chooses
        # the first record with ticks left, and after test2's a recharge
        # comes first; test1 and test2 end at 340 without a further tick.
        for want in (b"# 20 switch 1 20 slice 0:0 1:20 2:20 3:20\n",
                     b"# 40 switch 2 20 slice 0:0 1:0 2:20 3:20\n",
                     b"# 60 switch 3 20 slice 0:0 1:0 2:0 3:20\n",
                     b"# 80 recharge\n# 80 switch 1 20 recharge 0:0 1:20 2:20 3:20\n",
                     b"# 340 switch 2 20 slice 0:0 1:0 2:20 3:20\n",
                     b"# 340 exit 2\n# 340 switch 3 20 exit 0:0 1:0 3:20\n"):
            self.assertIn(want, self.stream)
        # every tick line is one tick later than the line before it
        times = [int(t) for t in re.findall(rb"^# (\d+) ", self.stream, re.M)]
        ticks = [int(t) for t in re.findall(rb"^# (\d+) tick ", self.stream, re.M)]
        self.assertEqual(times, sorted(times))
        self.assertEqual(ticks, list(range(1, 341)))

    def test_test_ticks_fall_at_a_count_of_six(self):
        counts = []

        class Probe(Vuriz):
            def do_timer(self):
                if self.current.pid in (2, 3):
                    counts.append(stepctr_before[0])
                super().do_timer()

            def step_point(self, n):
                stepctr_before[0] = self.stepctr + 1
                return super().step_point(n)

        stepctr_before = [0]
        Probe("").execute()
        self.assertEqual(len(counts), 200)
        self.assertEqual(counts.count(6), 199)


class SecondTest2AtStartUp(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.stream, cls.status = run(cmd_at_start(b"COMMAND test2\n"))

    def test_lines_and_banner(self):
        lines = printed_lines(self.stream)
        self.assertEqual(len(lines), 440)
        self.assertEqual(self.status, 0)
        self.assertTrue(self.stream.endswith(BANNER))
        self.assertEqual(runs_by_process(self.stream), [
            (2, 0, 38), (3, 0, 38), (4, 0, 38),
            (2, 39, 78), (3, 39, 78), (4, 79, 118),
            (2, 79, 118), (3, 119, 158), (4, 159, 198),
            (2, 119, 158), (3, 199, 199), (4, 200, 200),
            (2, 159, 199)])

    def test_trace_figures(self):
        self.assertEqual(len(re.findall(rb"^# \d+ poll", self.stream, re.M)), 594)
        self.assertEqual(ticks_by_pid(self.stream),
                         {0: 20, 1: 120, 2: 100, 3: 60, 4: 60})
        self.assertIn(b"# 20 poll 1\nCommand is test2\n# 20 start 4 test2.c\n", self.stream)

    def test_tick_at_exit_point_charged_to_chosen_shell(self):
        # pid 4 exits with 6 steps counted; the recharge picks the shell,
        # whose slice then starts one tick down and polls 95 times
        self.assertIn(b"# 300 exit 4\n# 300 recharge\n# 300 switch 1 20 recharge 0:0 1:20 2:20\n"
                      b"# 301 tick 1 19\n# 301 poll 1\n", self.stream)
        after = self.stream.split(b"# 300 exit 4\n")[1].split(b" switch 2 ")[0]
        self.assertEqual(after.count(b" poll 1\n"), 95)
        self.assertEqual(after.count(b" tick 1 "), 20)


class SecondShell(unittest.TestCase):
    def test_two_shells_alternate_without_end(self):
        stream, status = run(cmd_at_start(b"COMMAND ravov") + "3000 stop\n")
        self.assertEqual(status, 3)
        self.assertEqual(printed_lines(stream), printed_lines(run("")[0]))
        self.assertNotIn(BANNER, stream)
        self.assertRegex(stream, rb"# \d+ poll (1|4)\n\Z")
        self.assertEqual(len(re.findall(rb"^# \d+ poll", stream, re.M)), 3000)
        # test2 ends with 6 steps counted: the tick at its exit point is
        # charged to the second shell, which has its whole slice left
        self.assertIn(b"# 440 exit 3\n# 440 switch 4 20 exit 0:0 1:0 4:20\n# 441 tick 4 19\n# 441 poll 4\n",
                      stream)
        tail = switches(stream.split(b"# 440 exit 3\n")[1])
        self.assertEqual(tail[:6], [4, 1, 4, 1, 4, 1])


def polls_out(schedule, first, last):
    """Stream output of polls first..last (each poll's share, without its
    '# poll' line), and the model after the run stopped at poll last+1."""
    m = Vuriz(schedule + "%d stop\n" % (last + 1))
    status = m.execute()
    assert status == 3
    chunks = re.split(rb"# \d+ poll \d+\n", m.stream())
    return [p for p in chunks[first:last + 1]], m


class CommandPolls(unittest.TestCase):
    """Poll outcomes; the command file is set up during poll 5, before its
    status call, and polls 5 and 6 are looked at. Poll 5 runs in the shell's
    first slice, so only the poll's own lines and trace lines appear."""

    LONG = b"x" * 600
    CASES = [
        # name, setup lines (at poll 5), poll 5 output, poll 6 output, CMD after
        ("command test1", ["write " + hexof(b"COMMAND test1\n")],
         b"Command is test1\n# 21 start 4 test1.c\n", b"", "absent"),
        ("lower case command", ["write " + hexof(b"command test1")], b"", b"", "file"),
        ("COMMANDS", ["write " + hexof(b"COMMANDS test1")], b"", b"", "file"),
        ("COMMAND as word 2", ["write " + hexof(b"do COMMAND test1")], b"", b"", "file"),
        ("file name not command name", ["write " + hexof(b"COMMAND test1.c")],
         b"Command is test1.c\nruntime err: test1.c file not found\n", b"", "absent"),
        ("capitals", ["write " + hexof(b"COMMAND TEST1")],
         b"Command is TEST1\nruntime err: TEST1 file not found\n", b"", "absent"),
        ("extra words ignored", ["write " + hexof(b"COMMAND test1 test2")],
         b"Command is test1\n# 21 start 4 test1.c\n", b"", "absent"),
        ("words over lines", ["write " + hexof(b" \t COMMAND\n\t  test2\r\n")],
         b"Command is test2\n# 21 start 4 test2.c\n", b"", "absent"),
        ("no word 2", ["write " + hexof(b"COMMAND \n\n")],
         b"runtime err: CMD names no program\n", b"", "absent"),
        ("white space only", ["write " + hexof(b" \n\t\v\f\r")], b"", b"", "file"),
        ("empty file", ["write"], b"", b"", "file"),
        ("directory", ["mkdir"], b"", b"", "dir"),
        ("fifo", ["fifo"], b"", b"", "fifo"),
        ("dangling link", ["dangling"], b"", b"", "dangling"),
        ("init refused", ["write " + hexof(b"COMMAND init")],
         b"Command is init\nruntime err: init is already running\n", b"", "absent"),
        ("second shell", ["write " + hexof(b"COMMAND ravov")],
         b"Command is ravov\n# 21 start 4 ravov.c\n", b"", "absent"),
        ("unopenable", ["write " + hexof(b"COMMAND test1"), "unopenable on"],
         b"runtime err: CMD open error\n", b"runtime err: CMD open error\n", "file"),
        ("vanishes after status", ["write " + hexof(b"COMMAND test1"), "vanish"],
         b"runtime err: CMD open error\n", b"", "absent"),
        ("undeletable", ["write " + hexof(b"COMMAND test1"), "undeletable on"],
         b"Command is test1\nruntime err: CMD could not be deleted: "
         b"Operation not permitted\n",
         b"Command is test1\nruntime err: CMD could not be deleted: "
         b"Operation not permitted\n", "file"),
        ("undeletable, no word 2", ["write " + hexof(b"COMMAND"), "undeletable on"],
         b"runtime err: CMD names no program\nruntime err: CMD could not be "
         b"deleted: Operation not permitted\n",
         b"runtime err: CMD names no program\nruntime err: CMD could not be "
         b"deleted: Operation not permitted\n", "file"),
        ("NUL ends no word", ["write " + hexof(b"COMMAND\x00 test1")], b"", b"", "file"),
        ("raw bytes printed", ["write " + hexof(b"COMMAND te\x00s\xa0t\xff")],
         b"Command is te\x00s\xa0t\xff\nruntime err: te\x00s\xa0t\xff file not found\n",
         b"", "absent"),
        ("long word 2 cut", ["write " + hexof(b"COMMAND " + LONG)],
         b"Command is " + LONG[:499] + b"\nruntime err: " + LONG[:499]
         + b" file not found\n", b"", "absent"),
        ("long word 1", ["write " + hexof(b"COMMAND" + LONG + b" test1")], b"", b"", "file"),
    ]

    def test_table(self):
        for name, setup, out5, out6, after in self.CASES:
            with self.subTest(name):
                sched = "".join("5 %s\n" % s for s in setup)
                (p5, p6), m = polls_out(sched, 5, 6)
                self.assertEqual(p5, out5)
                self.assertEqual(p6, out6)
                self.assertEqual(m.cmd_kind, after)

    def test_file_left_in_place_then_fixed(self):
        # an ignored file is read again at every poll; replacing it works
        sched = ("5 write %s\n7 write %s\n"
                 % (hexof(b"COMMANDS test1"), hexof(b"COMMAND test1")))
        chunks, m = polls_out(sched, 5, 8)
        self.assertEqual(chunks, [b"", b"", b"Command is test1\n# 21 start 4 test1.c\n", b""])
        self.assertEqual((m.process_no, m.maxpid), (5, 5))

    def test_undeletable_off_carries_command_out_once(self):
        sched = ("5 write %s\n5 undeletable on\n6 undeletable off\n"
                 % hexof(b"COMMAND test2"))
        chunks, m = polls_out(sched, 5, 7)
        self.assertEqual(chunks[1:], [b"Command is test2\n# 21 start 4 test2.c\n", b""])

    def test_stop_before_start_up(self):
        self.assertEqual(run("0 stop\n0 write 00\n"), (b"", 3))

    def test_later_actions_at_stop_poll_not_reached(self):
        stream, status = run("2 stop\n2 write %s\n" % hexof(b"COMMAND test1"))
        self.assertEqual(status, 3)
        self.assertTrue(stream.endswith(b"# 20 switch 1 20 slice 0:0 1:20 2:20 3:20\n# 20 poll 1\n# 20 poll 1\n"))
        self.assertEqual(stream.count(b" poll "), 2)
        self.assertNotIn(b"Command", stream)


class Scheduler(unittest.TestCase):
    def test_recharge_skips_init_and_keeps_need_resched(self):
        m = Vuriz("")
        m._sys_exec(0, "init.c")
        for name in ("ravov.c", "test1.c", "test2.c"):
            m.sys_exec(name)
        tasks = [m.init_task, m.init_task.next_task,
                 m.init_task.next_task.next_task, m.init_task.prev_task]
        for t in tasks:
            t.counter = 0
        tasks[2].need_resched = 1
        m.schedule()
        self.assertIs(m.current, tasks[1])
        self.assertEqual([t.counter for t in tasks], [0, 20, 20, 20])
        self.assertEqual(tasks[2].need_resched, 1)
        self.assertTrue(m.stream().endswith(b"# 0 recharge\n# 0 switch 1 20 recharge 0:0 1:20 2:20 3:20\n"))

    def test_sys_exec_by_command_name_is_not_found(self):
        m = Vuriz("")
        m._sys_exec(0, "init.c")
        m.sys_exec("test1")
        self.assertEqual(m.stream(), b"# 0 start 0 init.c\nruntime err: test1 file not found\n")
        self.assertEqual((m.process_no, m.maxpid), (1, 1))


if __name__ == "__main__":
    unittest.main()
