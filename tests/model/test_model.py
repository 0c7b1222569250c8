"""Self-checks of the VURIZ model against figures worked out by hand.

Run with: python3 -m unittest discover -s tests/model, with
VURIZ_SCHEDULE_DRIVER set to build/tests/vuriz_schedule_driver: the model
takes its programs from the driver's --tables.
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


def first_runs(stream, n):
    return runs_by_process(stream)[:n]


def polls_per_shell_slice(stream):
    slices = re.split(rb"# \d+ switch [^\n]*\n", stream)
    return [s.count(b" poll 1\n") for s in slices if b" poll 1\n" in s]


class LabSettings(unittest.TestCase):
    def test_designed_settings_given_are_no_lab_run(self):
        stream, status = run("0 set tick-steps 4\n0 set sleep off\n0 set slice 20\n"
                             "0 set choose most\n0 set recharge reset\n")
        self.assertEqual((stream, status), run(""))

    def test_lab_line_names_every_setting_in_a_fixed_order(self):
        for schedule, line in (
                ("0 set tick-steps 3\n", b"# 0 lab sleep=off slice=20 tick-steps=3\n"),
                ("0 set slice 7\n0 set sleep on\n", b"# 0 lab sleep=on slice=7 tick-steps=4\n"),
                ("0 set sleep on\n0 set slice 20\n0 set tick-steps 4\n",
                 b"# 0 lab sleep=on slice=20 tick-steps=4\n"),
                # the two later settings: named after the three, only when not as designed
                ("0 set choose first\n0 set recharge half\n",
                 b"# 0 lab sleep=off slice=20 tick-steps=4 recharge=half choose=first\n"),
                ("0 set choose first\n0 set recharge reset\n",
                 b"# 0 lab sleep=off slice=20 tick-steps=4 choose=first\n"),
                ("0 set recharge half\n0 set choose most\n0 set slice 3\n",
                 b"# 0 lab sleep=off slice=3 tick-steps=4 recharge=half\n")):
            with self.subTest(schedule):
                stream = run(schedule + "1 stop\n")[0]
                self.assertTrue(stream.startswith(line + b"# 0 start 0 init.c\n"))

    def test_settings_out_of_bounds_twice_or_late_are_refused(self):
        for schedule in ("0 set slice 0", "0 set slice 101", "0 set slice x",
                         "0 set slice -3", "0 set tick-steps 0", "0 set tick-steps 21",
                         "0 set sleep yes", "0 set speed 3", "0 set slice 5\n0 set slice 6",
                         "1 set slice 5", "0 set slice", "0 at x test1", "0 at 5",
                         "3 at 5 test1", "0 set recharge full", "0 set recharge 20",
                         "0 set choose last", "0 set choose most\n0 set choose first",
                         "0 set recharge half\n0 set recharge half", "2 set choose first"):
            with self.subTest(schedule):
                self.assertRaises(ValueError, Vuriz, schedule)

    def test_bounds_are_accepted(self):
        for schedule in ("0 set slice 1", "0 set slice 100",
                         "0 set tick-steps 1", "0 set tick-steps 20"):
            with self.subTest(schedule):
                self.assertEqual(run(schedule + "\n30 stop\n")[1], 3)

    def test_slice_5_on_the_default_run(self):
        # init 5 ticks, then the shell, test1, test2 each 5 ticks a turn; a
        # test program prints 9 lines in its first slice and 10 in each later
        # one (two lines a tick), so 199 lines take 20 slices and line 199
        # comes in a 21st turn with no tick: 21 shell slices
        stream, status = run("0 set slice 5\n")
        self.assertEqual(status, 0)
        self.assertIn(b"# 5 tick 0 0\n# 5 switch 1 5 slice 0:0 1:5 2:5 3:5\n", stream)
        self.assertEqual(first_runs(stream, 4), [(2, 0, 8), (3, 0, 8), (2, 9, 18), (3, 9, 18)])
        self.assertEqual(ticks_by_pid(stream), {0: 5, 1: 105, 2: 100, 3: 100})
        self.assertEqual(polls_per_shell_slice(stream), [24] + [25] * 20)
        self.assertTrue(stream.endswith(b"# 310 exit 3\n" + BANNER))

    def test_tick_steps_2_on_the_default_run(self):
        # a tick every 3 step points: 60 a shell slice (59 in the first);
        # test1 ticks at point 7 before each line but its first: 19 lines,
        # then 20 a slice; test2 ticks at point 13 after each line: 20 lines
        stream = run("0 set tick-steps 2\n")[0]
        self.assertEqual(polls_per_shell_slice(stream)[:3], [59, 60, 60])
        self.assertEqual(first_runs(stream, 4), [(2, 0, 18), (3, 0, 19), (2, 19, 38), (3, 20, 39)])
        self.assertIn(b"# 20 switch 1 20 slice 0:0 1:20 2:20 3:20\n", stream)
        # ten slices each; test1 prints line 199 in an eleventh turn and
        # ends with 3 steps counted: its exit point ticks, charged to test2
        self.assertEqual(ticks_by_pid(stream), {0: 20, 1: 220, 2: 200, 3: 201})
        self.assertTrue(stream.endswith(b"# 640 exit 2\n# 640 switch 3 20 exit 0:0 1:0 3:20\n"
                                        b"# 641 tick 3 19\n# 641 exit 3\n" + BANNER))


def four_records(schedule, counters, asleep=()):
    """A model after the start-up, init, shell, test1 and test2 holding
    counters, those of asleep (indices) sleeping till tick 99, test1 current
    (so the scheduler's reason is sleep when test1 is among them)."""
    m = Vuriz(schedule)
    m.apply_actions(0)
    m._sys_exec(0, "init.c")
    for name in ("ravov.c", "test1.c", "test2.c"):
        m.sys_exec(name)
    tasks = [m.init_task, m.init_task.next_task,
             m.init_task.next_task.next_task, m.init_task.prev_task]
    for i, (t, counter) in enumerate(zip(tasks, counters)):
        t.counter = counter
        if i in asleep:
            t.state, t.wake = 1, 99
    m.current = tasks[2]
    return m, tasks


class RechargeAndChoice(unittest.TestCase):
    def test_one_choice_under_each_pair_of_rules(self):
        # counters of init, shell, test1, test2 before and after a schedule()
        # with test1 current; the tail of the trace it writes
        half, first = "0 set recharge half\n", "0 set choose first\n"
        for schedule, before, asleep, after, chosen, tail in (
                # every runnable record at 0: the half rule keeps half of a
                # sleeper's ticks, rounded down (13 -> 6 + 20), init gets none
                (half, (0, 0, 0, 13), {3}, (0, 20, 20, 26), 1,
                 b"# 0 recharge\n# 0 switch 1 20 recharge 0:0 1:20 2:20\n"),
                ("", (0, 0, 0, 13), {3}, (0, 20, 20, 20), 1,
                 b"# 0 recharge\n# 0 switch 1 20 recharge 0:0 1:20 2:20\n"),
                # odd counters all round: 1 -> 20, 39 -> 39 (the most it reaches), 0 -> 20
                (half + first, (0, 1, 0, 39), {1, 3}, (0, 20, 20, 39), 2,
                 b"# 0 recharge\n# 0 switch 2 20 recharge 0:0 2:20\n"),
                # the most ticks left passes over the earlier test1 with 4;
                # the first rule takes it, passing over init and the shell at
                # 0 and a sleeper with ticks; neither recharges
                ("", (0, 0, 4, 9), (), (0, 0, 4, 9), 3,
                 b"# 0 switch 3 9 slice 0:0 1:0 2:4 3:9\n"),
                (first, (0, 0, 4, 9), (), (0, 0, 4, 9), 2,
                 b"# 0 switch 2 4 slice 0:0 1:0 2:4 3:9\n"),
                (first, (0, 8, 4, 9), {1}, (0, 8, 4, 9), 2,
                 b"# 0 switch 2 4 slice 0:0 2:4 3:9\n"),
                # init alone runnable: it idles with no recharge under every rule
                (half + first, (0, 5, 0, 7), {1, 2, 3}, (0, 5, 0, 7), 0,
                 b"# 0 switch 0 0 sleep 0:0\n")):
            with self.subTest(schedule=schedule, before=before, asleep=asleep):
                m, tasks = four_records("0 set sleep on\n" + schedule, before, asleep)
                m.schedule()
                self.assertEqual([t.counter for t in tasks], list(after))
                self.assertIs(m.current, tasks[chosen])
                self.assertTrue(m.stream().endswith(tail), m.stream())

    def test_sleepers_gather_ticks_on_the_default_run(self):
        # The choices and steps of "set sleep on" (Sleeping below) stay, as
        # the shell has 0 at each one and both test programs tie at 101; the
        # counters do not. test1 sleeps with 20 at 40 and test2 with 19 at
        # 41; the recharges at 41, 61 and 81 take test1 20 -> 30 (it runs at
        # 61 with 30) -> 35 (it runs at 81 with 35) -> 37, and test2 19 -> 29
        # -> 34 -> 37. At 101 the tie goes to test1; test2 ticks to 36 at 102
        # and the recharge then gives the shell 20, both sleepers 38.
        stream, status = run("0 set sleep on\n0 set recharge half\n")
        for segment in (b"# 41 sleep 3 91\n# 41 recharge\n# 41 switch 1 20 recharge 0:0 1:20\n",
                        b"# 61 tick 1 0\n# 61 switch 2 30 slice 0:0 1:0 2:30\n",
                        b"# 81 tick 1 0\n# 81 switch 2 35 slice 0:0 1:0 2:35\n",
                        b"# 101 tick 1 0\n# 101 switch 2 37 slice 0:0 1:0 2:37 3:37\n"
                        b"This is 1111111 3\n# 101 sleep 2 111\n"
                        b"# 101 switch 3 37 sleep 0:0 1:0 3:37\n>>>>>> 2222 1\n"
                        b"# 102 tick 3 36\n# 102 sleep 3 152\n# 102 recharge\n"
                        b"# 102 switch 1 20 recharge 0:0 1:20\n"):
            self.assertIn(segment, stream)
        self.assertTrue(stream.startswith(
            b"# 0 lab sleep=on slice=20 tick-steps=4 recharge=half\n# 0 start 0 init.c\n"))


class Sleeping(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.stream, cls.status = run("0 set sleep on\n")

    def test_first_sleeps_wakes_and_choices(self):
        # test1 (40) prints line 0 and sleeps till 50; test2, chosen, ticks at
        # once (the sleep point left 5 steps counted), prints line 0 and
        # sleeps till 91; only init and the used-up shell are runnable, so the
        # recharge comes, sleepers included, and the shell runs 42..61.
        first = (b"# 40 tick 1 0\n# 40 switch 2 20 slice 0:0 1:0 2:20 3:20\n"
                 b"This is 1111111 0\n# 40 sleep 2 50\n"
                 b"# 40 switch 3 20 sleep 0:0 1:0 3:20\n# 41 tick 3 19\n"
                 b">>>>>> 2222 0\n# 41 sleep 3 91\n# 41 recharge\n"
                 b"# 41 switch 1 20 recharge 0:0 1:20\n# 41 poll 1\n")
        self.assertIn(first, self.stream)
        # test1 wakes in the shell's slice and waits for its end
        self.assertIn(b"# 50 tick 1 11\n# 50 wake 2\n# 50 poll 1\n", self.stream)
        self.assertIn(b"# 61 tick 1 0\n# 61 switch 2 20 slice 0:0 1:0 2:20\n"
                      b"This is 1111111 1\n# 61 sleep 2 71\n# 61 recharge\n"
                      b"# 61 switch 1 20 recharge 0:0 1:20\n", self.stream)
        # both wake at 91, in run-queue order; at 101 test1 (first of the
        # two with 20) is chosen, sleeps, and test2 comes next
        self.assertIn(b"# 91 tick 1 10\n# 91 wake 2\n# 91 wake 3\n", self.stream)
        self.assertIn(b"# 101 tick 1 0\n# 101 switch 2 20 slice 0:0 1:0 2:20 3:20\n"
                      b"This is 1111111 3\n# 101 sleep 2 111\n"
                      b"# 101 switch 3 20 sleep 0:0 1:0 3:20\n>>>>>> 2222 1\n"
                      b"# 102 tick 3 19\n# 102 sleep 3 152\n# 102 recharge\n", self.stream)

    def test_every_sleeper_wakes_at_its_tick_and_is_passed_over_till_then(self):
        asleep, sleeps, ticks = {}, {2: 0, 3: 0}, 0
        for line in self.stream.split(b"\n"):
            f = line.split()
            if line.startswith(b"# ") and f[2] == b"tick":
                ticks = int(f[1])
            elif line.startswith(b"# ") and f[2] == b"sleep":
                pid, wake = int(f[3]), int(f[4])
                self.assertEqual(wake - int(f[1]), {2: 10, 3: 50}[pid])
                asleep[pid], sleeps[pid] = wake, sleeps[pid] + 1
            elif line.startswith(b"# ") and f[2] == b"wake":
                self.assertEqual(asleep.pop(int(f[3])), ticks)
            elif line.startswith(b"# ") and f[2] == b"switch":
                listed = {int(q.split(b":")[0]) for q in f[6:]}
                self.assertFalse(listed & set(asleep), line)
                self.assertNotIn(int(f[3]), asleep)
        self.assertEqual(sleeps, {2: 200, 3: 200})
        self.assertEqual(asleep, {})

    def test_all_lines_in_order_then_banner(self):
        lines = printed_lines(self.stream)
        self.assertEqual([l for l in lines if l.startswith(b"This")],
                         [b"This is 1111111 %d" % i for i in range(200)])
        self.assertEqual([l for l in lines if l.startswith(b">>>")],
                         [b">>>>>> 2222 %d" % i for i in range(200)])
        self.assertEqual(self.status, 0)
        self.assertTrue(self.stream.endswith(BANNER))

    def test_init_idles_when_only_sleepers_are_left(self):
        # no recharge: init is chosen at 0, each of its ticks runs the
        # scheduler again, and the first waker takes the processor
        m = Vuriz("0 set sleep on\n")
        m.apply_actions(0)
        m._sys_exec(0, "init.c")
        for name in ("ravov.c", "test1.c", "test2.c"):
            m.sys_exec(name)
        init, shell, test1, test2 = (m.init_task, m.init_task.next_task,
                                     m.init_task.next_task.next_task, m.init_task.prev_task)
        init.counter = 0
        for p, counter, wake in ((shell, 7, 2), (test1, 3, 2), (test2, 20, 5)):
            p.state, p.counter, p.wake = 1, counter, wake
        m.current = test2
        m.schedule()
        m.do_timer()
        m.do_timer()
        self.assertIs(m.current, shell)
        self.assertEqual([p.counter for p in (init, shell, test1, test2)], [0, 7, 3, 20])
        self.assertTrue(m.stream().endswith(
            b"# 0 switch 0 0 sleep 0:0\n# 1 tick 0 0\n# 1 switch 0 0 slice 0:0\n"
            b"# 2 tick 0 0\n# 2 wake 1\n# 2 wake 2\n# 2 switch 1 7 slice 0:0 1:7 2:3\n"))


class TimedCommands(unittest.TestCase):
    def test_taken_at_the_first_poll_at_its_tick(self):
        # the shell runs 140..160 and polls right after each of its ticks
        stream = run("0 at 150 test1\n")[0]
        self.assertIn(b"# 150 tick 1 10\n# 150 poll 1\n# 150 taken 150 test1\n"
                      b"Command is test1\n# 150 start 4 test1.c\n# 150 poll 1\n", stream)
        self.assertEqual(stream.count(b" taken "), 1)

    def test_due_in_another_slice_taken_at_the_shells_next_poll(self):
        # 45 is in test1's slice (40..60); the shell polls next at 80
        stream = run("0 at 45 test2\n")[0]
        self.assertIn(b"# 80 switch 1 20 recharge 0:0 1:20 2:20 3:20\n# 80 poll 1\n"
                      b"# 80 taken 45 test2\nCommand is test2\n# 80 start 4 test2.c\n", stream)

    def test_one_a_poll_by_tick_then_as_given(self):
        stream = run("0 at 150 test1\n0 at 150 bogus\n0 at 149 test2\n")[0]
        self.assertIn(b"# 149 tick 1 11\n# 149 poll 1\n# 149 taken 149 test2\n"
                      b"Command is test2\n# 149 start 4 test2.c\n# 149 poll 1\n", stream)
        self.assertIn(b"# 150 tick 1 10\n# 150 poll 1\n# 150 taken 150 test1\n"
                      b"Command is test1\n# 150 start 5 test1.c\n# 150 poll 1\n"
                      b"# 150 taken 150 bogus\nCommand is bogus\n"
                      b"runtime err: bogus file not found\n# 150 poll 1\n# 150 poll 1\n", stream)

    def test_a_command_file_of_any_kind_holds_it_back(self):
        # CMD set at poll 0 (the shell's first poll, 1, is at tick 20), the
        # command due at 0; poll 3 removes whatever CMD is left
        taken = b"# 20 taken 0 ravov\nCommand is ravov\n"
        CASES = [
            ("command file read first", ["write " + hexof(b"COMMAND test1")],
             [b"Command is test1\n# 20 start 4 test1.c\n", taken + b"# 20 start 5 ravov.c\n", b""]),
            ("empty file", ["write"], [b"", b"", taken + b"# 20 start 4 ravov.c\n"]),
            ("ignored file", ["write " + hexof(b"command test1")],
             [b"", b"", taken + b"# 20 start 4 ravov.c\n"]),
            ("unopenable file", ["write " + hexof(b"COMMAND test1"), "unopenable on"],
             [b"runtime err: CMD open error\n"] * 2 + [taken + b"# 20 start 4 ravov.c\n"]),
            ("directory", ["mkdir"], [b"", b"", taken + b"# 20 start 4 ravov.c\n"]),
            ("dangling link is no file", ["dangling"],
             [taken + b"# 20 start 4 ravov.c\n", b"", b""]),
            ("undeletable: nothing to delete", ["undeletable on"],
             [taken + b"# 20 start 4 ravov.c\n", b"", b""]),
        ]
        for name, setup, outs in CASES:
            with self.subTest(name):
                sched = "".join("0 %s\n" % s for s in setup) + "0 at 0 ravov\n3 remove\n"
                chunks, _ = polls_out(sched, 1, 3)
                self.assertEqual(chunks, outs)

    def test_word_is_read_as_a_command_files_word_two(self):
        (p1,), _ = polls_out("0 at 0 %s\n" % ("y" * 600), 1, 1)
        self.assertEqual(p1, b"# 20 taken 0 " + b"y" * 600 + b"\nCommand is " + b"y" * 499
                         + b"\nruntime err: " + b"y" * 499 + b" file not found\n")

    def test_with_sleep_and_slice(self):
        # slice 5: init 0..5, the shell 5..10, test1 10..15, test2 15..20,
        # a recharge, the shell 20..25: a command due at 12 (in test1's
        # turn) is taken at the first poll of the shell's next turn
        stream = run("0 set slice 5\n0 at 12 test1\n")[0]
        self.assertIn(b"# 20 switch 1 5 recharge 0:0 1:5 2:5 3:5\n# 20 poll 1\n"
                      b"# 20 taken 12 test1\nCommand is test1\n# 20 start 4 test1.c\n", stream)


if __name__ == "__main__":
    unittest.main()
