// Whole runs: the binary as a black box, and the same system run in a
// child process with the kernel trace on, to see its ticks, polls and slices.
#include <sys/stat.h>

#include <csignal>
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
#include "tools/trace_reader.h"

namespace {

child_result traced_run(const std::function<void()>& before = {})
{
    return run_in_child(
        [&before] {
            if (before) {
                before();
            }
            vuriz_main();
        },
        true);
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

    std::map<int, int> ticks;
    int polls = 0;
    for (const std::string& line : split_trace(r.out).trace) {
        std::optional<trace_line> e = parse_trace_line("# " + line);
        ASSERT_TRUE(e) << line;
        if (e->event == "tick") {
            ticks[e->pid]++;
        }
        polls += e->event == "poll" ? 1 : 0;
    }
    EXPECT_EQ(ticks, (std::map<int, int>{{0, 20}, {1, 120}, {2, 100}, {3, 100}}));
    EXPECT_EQ(polls, 599);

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
    EXPECT_EQ(s[2].printed, test1_lines(0, 38));
    EXPECT_EQ(s[3].printed, test2_lines(0, 38));
    EXPECT_EQ(s[17].printed, test1_lines(199, 199));
    EXPECT_EQ(s[18].printed, test2_lines(199, 199) + banner);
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
    EXPECT_EQ(s[4].printed, "Command is test1\n");
    // The new process (pid 4) runs after test1 and test2, before the next
    // recharge, and prints from 0: it resets the shared counter.
    EXPECT_EQ(s[5].pid, 2);
    EXPECT_EQ(s[5].printed, test1_lines(39, 78));
    EXPECT_EQ(s[6].pid, 3);
    EXPECT_EQ(s[6].printed, test2_lines(39, 78));
    EXPECT_EQ(s[7].pid, 4);
    EXPECT_EQ(s[7].printed, test1_lines(0, 38));
    EXPECT_EQ(s.back().printed.substr(s.back().printed.size() - banner.size()), banner);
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

// What a run with "COMMAND ravov" in CMD at start-up prints: the same 400
// lines as with no command file, and no banner.
static std::string transcript_with_a_second_shell()
{
    std::string expected = "Command is ravov\n" + default_transcript();
    expected.resize(expected.size() - banner.size());
    return expected;
}

TEST_F(run, a_second_shell_at_start_up_keeps_the_system_running)
{
    scoped_work_dir dir;
    write_file("CMD", "COMMAND ravov\n");
    spawned s = spawn_binary(dir.path);
    EXPECT_EQ(read_lines(s.out, 401, 20000), transcript_with_a_second_shell());
    EXPECT_EQ(read_lines(s.out, 1, 300), "");  // no banner: the two shells take turns
    child_result r = stop_spawned(s, SIGKILL);
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_EQ(r.out, "");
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

// Through a real pipe: lines reach the reader while the system still runs,
// a command written then is taken, and SIGTERM loses nothing.
TEST_F(run, a_waiting_system_delivers_its_lines_takes_a_command_and_stops_on_sigterm)
{
    scoped_work_dir dir;
    write_file("CMD", "COMMAND ravov\n");
    spawned s = spawn_binary(dir.path);
    ASSERT_EQ(read_lines(s.out, 401, 20000), transcript_with_a_second_shell());

    write_file("CMD.new", "COMMAND test1\n");
    ASSERT_EQ(rename("CMD.new", "CMD"), 0);
    EXPECT_EQ(read_lines(s.out, 201, 20000), "Command is test1\n" + test1_lines(0, 199));
    EXPECT_FALSE(file_exists("CMD"));

    child_result r = stop_spawned(s, SIGTERM);
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_EQ(r.out, "");
}

TEST_F(run, output_that_cannot_be_written_is_an_error)
{
    scoped_work_dir dir;
    std::string cmd = std::string("'") + VURIZ_BINARY + "' >/dev/full 2>err; echo $? >status";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream status("status");
    int code = -1;
    status >> code;
    EXPECT_EQ(code, 1);
    std::ifstream err("err");
    std::string message((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_EQ(message.rfind("vuriz: cannot write standard output", 0), 0U) << message;
}
