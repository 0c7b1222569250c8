// Whole runs: the binary as a black box, and the same system run in a
// child process with the kernel trace on, to see its ticks, polls and slices.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdio_ext.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "programs/devuzidevu.h"
#include "tests/support.h"

namespace {

// Runs the whole system in a child with the kernel trace on, after before().
// At every poll both lists are walked both ways; a fault found there is
// printed as a line of its own, so that no transcript matches.
child_result traced_run(const std::function<void()>& before = {})
{
    return run_in_child(
        [&before] {
            if (before) {
                before();
            }
            fault::on_stat = [inner = fault::on_stat](const char* path) {
                if (std::string fault = list_fault(); !fault.empty()) {
                    std::printf("list fault: %s\n", fault.c_str());
                }
                if (inner) {
                    inner(path);
                }
            };
            vuriz_main();
        },
        true);
}

// Counts the traced run's events of one kind, by pid.
std::map<int, int> events_by_pid(const std::string& out, const std::string& event)
{
    std::map<int, int> count;
    for (const trace_line& e : split_trace(out).trace) {
        if (e.event == event) {
            count[e.pid]++;
        }
    }
    return count;
}

int total(const std::map<int, int>& count)
{
    int sum = 0;
    for (const auto& [pid, n] : count) {
        sum += n;
    }
    return sum;
}

// The polls of each slice of the shell with this pid, in order.
std::vector<int> shell_slice_polls(const std::vector<slice>& slices, int pid)
{
    std::vector<int> polls;
    for (const slice& s : slices) {
        if (s.pid == pid) {
            polls.push_back(s.polls);
        }
    }
    return polls;
}

using run = system_test;

}  // namespace

TEST_F(run, default_run_prints_the_two_programs_interleaved_and_the_banner)
{
    scoped_work_dir dir;
    child_result r = run_binary(dir.path);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, default_transcript());
}

TEST_F(run, default_run_ticks_polls_and_slices)
{
    scoped_work_dir dir;
    child_result r = traced_run();
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(split_trace(r.out).printed, default_transcript());

    EXPECT_EQ(events_by_pid(r.out, "tick"), (std::map<int, int>{{0, 20}, {1, 120}, {2, 100}, {3, 100}}));
    EXPECT_EQ(total(events_by_pid(r.out, "poll")), 599);

    // init once; five rounds of shell, test1, test2; a sixth shell slice;
    // then test1 and test2 each print their line 199 and end.
    std::vector<slice> s = slices_of(r.out);
    std::vector<int> order;
    order.reserve(s.size());
    for (const slice& sl : s) {
        order.push_back(sl.pid);
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3}));
    ASSERT_EQ(s.size(), 19U);
    EXPECT_EQ(s[0].ticks, 20);
    EXPECT_EQ(s[1].polls, 99);  // entered at point 2: step point first
    for (std::size_t i = 4; i <= 16; i += 3) {
        EXPECT_EQ(s[i].polls, 100) << "shell slice " << i;  // entered at point 3: poll first
    }
    for (std::size_t i = 1; i <= 16; i++) {
        EXPECT_EQ(s[i].ticks, 20) << "slice " << i;
    }
    std::vector<std::string> printed = printed_by_slice(r.out);
    ASSERT_EQ(printed.size(), s.size());
    EXPECT_EQ(printed[2], test1_lines(0, 38));
    EXPECT_EQ(printed[3], test2_lines(0, 38));
    EXPECT_EQ(printed[17], test1_lines(199, 199));
    EXPECT_EQ(printed[18], test2_lines(199, 199) + banner);
}

TEST_F(run, a_second_test2_at_start_up_shares_the_counter)
{
    scoped_work_dir dir;
    write_file("CMD", "COMMAND test2\n");
    child_result r = run_binary(dir.path);
    EXPECT_EQ(r.exit_code, 0);
    // The second test2 resets the counter after the first one's 0..38; the
    // two then take 40 lines each of the shared count; the one continued
    // after the other ended prints 200 once; test1 then ends at 199.
    std::string expected = "Command is test2\n" + test1_lines(0, 38) + test2_lines(0, 38) + test2_lines(0, 38) +
                           test1_lines(39, 78) + test2_lines(39, 78) + test2_lines(79, 118) + test1_lines(79, 118) +
                           test2_lines(119, 158) + test2_lines(159, 198) + test1_lines(119, 158) +
                           test2_lines(199, 200) + test1_lines(159, 199) + banner;
    EXPECT_EQ(r.out, expected);
    EXPECT_FALSE(file_exists("CMD"));
}

// The same run traced. Counted from the rules: a tick falls at the step
// point that finds more than 4 steps counted; the shell takes one step and
// one poll a pass, so 5 polls a tick and 100 a slice (99 in its first,
// entered at its step point); a test program takes 3 steps a line, and its
// sleep point counts a step but never ticks, so it ticks once every 2 lines
// (6 steps): 40 lines a slice, 39 in its first.
// Slices: init 20 ticks, once. test1 prints 200 lines in 100 ticks (5 full
// slices, line 199 before a tick of the 6th), as with no command file. The
// two test2s (pids 3, 4) share the counter: 0-38, 0-38 again after pid 4
// resets it, then 40 each in turn up to 198; pid 3 prints 199 and ends
// before a tick (60 ticks), pid 4 is continued at its print, prints 200 and
// ends likewise (60 ticks). Its exit point finds 5 steps counted: that
// tick is charged to the shell just chosen (after a recharge), which then
// has 19 ticks for polls: 95. The shell's slices are thus 99, 100, 100, 100, 95, 100 polls (594),
// and 6 slices of 20 ticks (120); ticks 20 + 120 + 100 + 60 + 60 = 360.
TEST_F(run, a_second_test2_ends_at_an_exit_point_that_charges_the_shell)
{
    scoped_work_dir dir;
    write_file("CMD", "COMMAND test2\n");
    child_result r = traced_run();
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(split_trace(r.out).printed.find("list fault"), std::string::npos) << split_trace(r.out).printed;
    EXPECT_EQ(events_by_pid(r.out, "tick"), (std::map<int, int>{{0, 20}, {1, 120}, {2, 100}, {3, 60}, {4, 60}}));
    EXPECT_EQ(total(events_by_pid(r.out, "tick")), 360);
    EXPECT_EQ(total(events_by_pid(r.out, "poll")), 594);
    std::vector<slice> s = slices_of(r.out);
    EXPECT_EQ(shell_slice_polls(s, 1), (std::vector<int>{99, 100, 100, 100, 95, 100}));
    EXPECT_NE(
        r.out.find(
            "# 300 exit 4\n# 300 recharge\n# 300 switch 1 20 recharge 0:0 1:20 2:20\n# 301 tick 1 19\n# 301 poll 1\n"),
        std::string::npos);
}

TEST_F(run, a_command_taken_mid_run_starts_where_the_scheduler_puts_it)
{
    scoped_work_dir dir;
    // Poll 150 falls in the shell's second slice.
    child_result r = traced_run([] {
        auto polls = std::make_shared<int>(0);
        fault::on_stat = [polls](const char*) {
            if (++*polls == 150) {
                write_file("CMD", "COMMAND test1\n");
            }
        };
    });
    ASSERT_EQ(r.exit_code, 0);
    std::vector<slice> s = slices_of(r.out);
    ASSERT_GE(s.size(), 8U);
    EXPECT_EQ(s[4].pid, 1);
    std::vector<std::string> printed = printed_by_slice(r.out);
    ASSERT_EQ(printed.size(), s.size());
    EXPECT_EQ(printed[4], "Command is test1\n");
    // The new process (pid 4) runs after test1 and test2, before the next
    // recharge, and prints from 0: it resets the shared counter.
    EXPECT_EQ(s[5].pid, 2);
    EXPECT_EQ(printed[5], test1_lines(39, 78));
    EXPECT_EQ(s[6].pid, 3);
    EXPECT_EQ(printed[6], test2_lines(39, 78));
    EXPECT_EQ(s[7].pid, 4);
    EXPECT_EQ(printed[7], test1_lines(0, 38));
    EXPECT_EQ(printed.back().substr(printed.back().size() - banner.size()), banner);
}

// What each poll of a run prints when "CMD" holds "COMMAND test1" in a
// folder the run may not write.
static std::string undeletable_polls(int polls)
{
    std::string s;
    for (int i = 0; i < polls; i++) {
        s += "Command is test1\nruntime err: CMD could not be deleted: Permission denied\n";
    }
    return s;
}

// Nothing ever starts, so the run is the default one: its six shell slices
// (99 polls, then 100 in each) come before test1 and test2's blocks of
// lines 0..38, 39..78, 79..118, 119..158, 159..198 and 199.
TEST_F(run, a_command_file_that_cannot_be_deleted_is_said_at_every_poll_and_starts_nothing)
{
    scoped_work_dir dir;
    write_file("CMD", "COMMAND test1\n");
    ASSERT_EQ(chmod(dir.path.c_str(), 0555), 0);
    child_result r = run_binary_unprivileged(dir.path);
    if (r.exit_code == cannot_run_unprivileged) {
        GTEST_SKIP() << "no user who may run vuriz here without writing the folder";
    }
    EXPECT_EQ(r.exit_code, 0);
    std::string expected = undeletable_polls(99) + test1_lines(0, 38) + test2_lines(0, 38);
    for (int from = 39; from < 199; from += 40) {
        expected += undeletable_polls(100) + test1_lines(from, from + 39) + test2_lines(from, from + 39);
    }
    expected += undeletable_polls(100) + test1_lines(199, 199) + test2_lines(199, 199) + banner;
    EXPECT_EQ(r.out, expected);
    EXPECT_TRUE(file_exists("CMD"));
}

// A command taken at the shell's 150th poll (in its second slice) finds the
// heap exhausted at its n-th allocation (the file-name copy, then the
// record): the poll says so, nothing starts, and the run is the default one.
class heap_exhaustion_run : public system_test, public ::testing::WithParamInterface<int> {};

TEST_P(heap_exhaustion_run, a_command_that_cannot_start_leaves_the_default_run)
{
    scoped_work_dir dir;
    int n = GetParam();
    child_result r = traced_run([n] {
        auto polls = std::make_shared<int>(0);
        fault::on_stat = [polls, n](const char*) {
            if (++*polls == 150) {
                write_file("CMD", "COMMAND test1\n");
                fault::fail_malloc_at = n;
            }
        };
    });
    ASSERT_EQ(r.exit_code, 0);
    std::string expected = default_transcript();
    expected.insert(test1_lines(0, 38).size() + test2_lines(0, 38).size(),
                    "Command is test1\nruntime err: out of memory, test1.c not started\n");
    EXPECT_EQ(split_trace(r.out).printed, expected);
    EXPECT_EQ(events_by_pid(r.out, "tick"), (std::map<int, int>{{0, 20}, {1, 120}, {2, 100}, {3, 100}}));
    EXPECT_EQ(total(events_by_pid(r.out, "poll")), 599);
    EXPECT_FALSE(file_exists("CMD"));
}

INSTANTIATE_TEST_SUITE_P(run, heap_exhaustion_run, ::testing::Values(1, 2));

// A poll of a waiting system sleeps until CMD changes: rewriting an empty
// CMD (which every poll ignores) at each poll wakes the next one at once.
void wake_the_next_poll() { write_file("CMD", ""); }

// Once test1 and test2 have ended, the two shells (pids 1 and 4) take
// turns, 20 ticks each, for as long as the run lasts; each of their polls
// sleeps on the watch, and they keep no descriptor open but the watch,
// which opens when the waiting starts (about poll 1200: two shells poll 100
// times a slice each for six rounds). The run is cut at poll 2500.
TEST_F(run, two_shells_take_turns_once_the_test_programs_end)
{
    scoped_work_dir dir;
    write_file("CMD", "COMMAND ravov\n");
    child_result r = traced_run([] {
        auto polls = std::make_shared<int>(0);
        auto fewest = std::make_shared<int>(1 << 30);
        auto most = std::make_shared<int>(0);
        auto waits_before = std::make_shared<long>(0);
        fault::on_stat = [polls, fewest, most, waits_before](const char*) {
            *fewest = std::min(*fewest, open_descriptors());
            *most = std::max(*most, open_descriptors());
            if (++*polls == 1500) {
                *waits_before = fault::poll_calls;
            }
            if (*polls == 2500) {
                if (*most > *fewest + 1) {
                    std::printf("descriptors: from %d up to %d\n", *fewest, *most);
                }
                if (fault::poll_calls - *waits_before < 1000) {
                    std::printf("only %ld waits in 1000 polls\n", fault::poll_calls - *waits_before);
                }
                std::fflush(stdout);
                _exit(0);
            }
            if (*polls > 1) {
                wake_the_next_poll();
            }
        };
    });
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(split_trace(r.out).printed, transcript_with_a_second_shell());
    std::vector<slice> s = slices_of(r.out);
    std::size_t last_exit = 0;
    for (std::size_t i = 0; i < s.size(); i++) {
        last_exit = s[i].exited ? i : last_exit;
    }
    ASSERT_GE(s.size(), last_exit + 8);
    for (std::size_t i = last_exit + 2; i + 1 < s.size(); i++) {  // the last slice is cut short
        SCOPED_TRACE(i);
        EXPECT_EQ(s[i].pid, s[i - 1].pid == 1 ? 4 : 1);
        EXPECT_TRUE(s[i].pid == 1 || s[i].pid == 4);
        EXPECT_EQ(s[i].ticks, 20);
    }
}

// Runs the system untraced in a child, with on_poll(n) before the status
// call of the n-th poll, waking every poll, up to poll `last`, where it
// notes whether anything printed still waits in the output buffer and ends.
// Both lists are checked at every poll, as in traced_run.
child_result run_to_poll(int last, const std::function<void(int)>& on_poll)
{
    return run_in_child(
        [last, &on_poll] {
            auto polls = std::make_shared<int>(0);
            fault::on_stat = [polls, last, on_poll](const char*) {
                int n = ++*polls;
                if (std::string fault = list_fault(); !fault.empty()) {
                    std::printf("list fault: %s\n", fault.c_str());
                }
                if (n == last) {
                    if (__fpending(stdout) != 0) {
                        std::printf("(not yet handed to the reader)\n");
                    }
                    std::fflush(stdout);
                    _exit(0);
                }
                if (n > 1) {
                    wake_the_next_poll();
                }
                on_poll(n);
            };
            vuriz_main();
        },
        false);
}

// While the system waits (from about poll 1200, with a second shell), the
// lines of a poll that printed are handed to the reader by that poll.
struct waiting_poll_case {
    const char* name;
    std::function<void()> setup;  // makes CMD, at poll 1500
    std::string out;              // what poll 1500 prints
};

void PrintTo(const waiting_poll_case& c, std::ostream* os) { *os << c.name; }

class waiting_poll : public system_test, public ::testing::WithParamInterface<waiting_poll_case> {};

TEST_P(waiting_poll, hands_its_lines_to_the_reader)
{
    scoped_work_dir dir;
    write_file("CMD", "COMMAND ravov\n");
    const waiting_poll_case& c = GetParam();
    child_result r = run_to_poll(1501, [&c](int n) {
        fault::fail_open = false;
        if (n == 1500) {
            c.setup();
        }
    });
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, transcript_with_a_second_shell() + c.out);
}

INSTANTIATE_TEST_SUITE_P(run, waiting_poll,
                         ::testing::Values(waiting_poll_case{"misspelt_command",
                                                             [] { write_file("CMD", unknown_program_command); },
                                                             unknown_program_lines},
                                           waiting_poll_case{"no_program", [] { write_file("CMD", "COMMAND\n"); },
                                                             "runtime err: CMD names no program\n"},
                                           waiting_poll_case{"open_error",
                                                             [] {
                                                                 write_file("CMD", "COMMAND test1\n");
                                                                 fault::fail_open = true;
                                                             },
                                                             "runtime err: CMD open error\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A second shell started at the last poll before the last test program's
// last slice (poll 594 of the run with a second test2): that program ends
// before any other poll, leaving as many processes as that poll saw, yet
// the system now waits and has handed every line to the reader.
TEST_F(run, a_shell_started_as_the_last_program_ends_leaves_a_waiting_system)
{
    scoped_work_dir dir;
    write_file("CMD", "COMMAND test2\n");
    child_result r = run_to_poll(700, [](int n) {
        if (n == 594) {
            write_file("CMD", "COMMAND ravov\n");
        }
    });
    EXPECT_EQ(r.exit_code, 0);
    const std::string last_line = test1_lines(199, 199);
    std::string expected = "Command is test2\n" + test1_lines(0, 38) + test2_lines(0, 38) + test2_lines(0, 38) +
                           test1_lines(39, 78) + test2_lines(39, 78) + test2_lines(79, 118) + test1_lines(79, 118) +
                           test2_lines(119, 158) + test2_lines(159, 198) + test1_lines(119, 158) +
                           test2_lines(199, 200) + test1_lines(159, 198) + "Command is ravov\n" + last_line;
    EXPECT_EQ(r.out, expected);
}

// A live run through a real pipe, with "COMMAND ravov" in CMD at start-up:
// it prints the 400 lines of the test programs and waits for commands.
class waiting_run : public system_test {
protected:
    void SetUp() override
    {
        system_test::SetUp();
        write_file("CMD", "COMMAND ravov\n");
        s = spawn_binary(dir.path);
        ASSERT_EQ(read_lines(s.out, 401, 20000), transcript_with_a_second_shell());
    }
    void TearDown() override
    {
        if (s.pid > 0) {
            stop_spawned(s, SIGKILL);
        }
        system_test::TearDown();
    }

    // Renames a command file holding bytes into CMD.
    static void give_command(const std::string& bytes)
    {
        write_file("CMD.new", bytes);
        ASSERT_EQ(rename("CMD.new", "CMD"), 0);
    }

    scoped_work_dir dir;
    spawned s;
};

TEST_F(waiting_run, prints_no_banner)
{
    EXPECT_EQ(read_lines(s.out, 1, 300), "");
    child_result r = stop_spawned(s, SIGKILL);
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_EQ(r.out, "");
}

// A misspelt command's lines reach the reader at once, and the run goes on.
TEST_F(waiting_run, delivers_the_lines_of_a_misspelt_command_at_once)
{
    give_command(unknown_program_command);
    EXPECT_EQ(read_lines(s.out, 2, 20000), unknown_program_lines);
    int status = 0;
    EXPECT_EQ(waitpid(s.pid, &status, WNOHANG), 0) << "the run ended";
    EXPECT_FALSE(file_exists("CMD"));
}

// A stop signal that arrives mid-run (here at the shell's 150th poll) loses
// none of the lines printed before it and ends the run as that signal does.
class stop_signal_run : public system_test, public ::testing::WithParamInterface<int> {};

TEST_P(stop_signal_run, flushes_every_line_then_dies_by_the_signal)
{
    scoped_work_dir dir;
    int sig = GetParam();
    child_result r = run_in_child(
        [sig] {
            auto polls = std::make_shared<int>(0);
            fault::on_stat = [polls, sig](const char*) {
                if (++*polls == 150) {
                    raise(sig);
                }
            };
            vuriz_main();
        },
        false);
    EXPECT_EQ(r.signal, sig);
    EXPECT_EQ(r.out, test1_lines(0, 38) + test2_lines(0, 38));
}

INSTANTIATE_TEST_SUITE_P(run, stop_signal_run, ::testing::Values(SIGINT, SIGTERM));

// A command written while the system waits is taken, and SIGTERM loses nothing.
TEST_F(waiting_run, takes_a_command_and_stops_on_sigterm)
{
    give_command("COMMAND test1\n");
    EXPECT_EQ(read_lines(s.out, 201, 20000), "Command is test1\n" + test1_lines(0, 199));
    EXPECT_FALSE(file_exists("CMD"));

    child_result r = stop_spawned(s, SIGTERM);
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_EQ(r.out, "");
}

// Output that cannot be written (a full device) is said on standard error
// and ends the program with status 1, for vuriz and for vuriz-trace, which
// still draws the run it saw.
struct unwritable_case {
    const char* name;
    std::string program;
    std::string arguments;  // as the shell reads them
    std::string message;    // how standard error begins
    bool draws;             // a whole picture is left in run.svg
};

void PrintTo(const unwritable_case& c, std::ostream* os) { *os << c.name; }

class unwritable_output : public system_test, public ::testing::WithParamInterface<unwritable_case> {};

TEST_P(unwritable_output, is_an_error)
{
    const unwritable_case& c = GetParam();
    scoped_work_dir dir;
    std::string cmd = "'" + c.program + "' " + c.arguments + " >/dev/full 2>err; echo $? >status";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(read_file("status"), "1\n");
    EXPECT_EQ(read_file("err").rfind(c.message, 0), 0U) << read_file("err");
    EXPECT_EQ(read_file("run.svg").find("</svg>") != std::string::npos, c.draws);
}

INSTANTIATE_TEST_SUITE_P(
    run, unwritable_output,
    ::testing::Values(unwritable_case{"vuriz", VURIZ_BINARY, "", "vuriz: cannot write standard output", false},
                      unwritable_case{"vuriz_trace", VURIZ_TRACE_BINARY, "--svg run.svg",
                                      "vuriz-trace: cannot write standard output", true},
                      unwritable_case{"quiz", VURIZ_TRACE_BINARY, "--quiz 7",
                                      "vuriz-trace: cannot write standard output", false},
                      unwritable_case{"quiz_marks_all_right", VURIZ_TRACE_BINARY,
                                      "--quiz 7 --answers | sed -n '/^# answer key/,$p' >key; '" VURIZ_TRACE_BINARY
                                      "' --quiz 7 --check key",
                                      "vuriz-trace: cannot write standard output", false}),
    [](const auto& info) { return std::string(info.param.name); });
