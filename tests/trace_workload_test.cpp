// vuriz-trace's workloads and figures: the summary table, commands set for
// a tick with --at, the trace without its poll lines, and the command line.
// Every figure here is worked out from the scheduling rules by hand.
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "programs/devuzidevu.h"
#include "tests/summary_reader.h"
#include "tests/support.h"
#include "trace/views/summary.h"

namespace {

// Everything but the summary's lines.
std::string without_summary(const std::string& out)
{
    std::string kept;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("# ", 0) != 0 || (line.size() > 2 && std::isdigit(static_cast<unsigned char>(line[2])))) {
            kept += line + "\n";
        }
    }
    return kept;
}

// Everything but the "taken" lines of commands set with --at.
std::string without_taken_lines(const std::string& out)
{
    std::string kept;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("# ", 0) != 0 || line.find(" taken ") == std::string::npos) {
            kept += line + "\n";
        }
    }
    return kept;
}

// Lines not starting with "# ": what vuriz itself prints.
std::string printed_only(const std::string& out)
{
    std::string kept;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("# ", 0) != 0) {
            kept += line + "\n";
        }
    }
    return kept;
}

// Every column of the summary, by the names of its header.
const char* const all_columns = "pid program asked start first end ticks slept lines response turnaround wait";

struct summary_case {
    const char* name;
    const char* cmd;              // CMD at start-up, or ""
    std::vector<std::string> at;  // --at arguments
    std::vector<words> rows;      // the rows, by all_columns
    words averages;               // the line of averages
};

void PrintTo(const summary_case& c, std::ostream* os) { *os << c.name; }

class trace_summary : public system_test, public ::testing::WithParamInterface<summary_case> {};

}  // namespace

// default: init runs 0-20 and never again; then the shell, test1 and test2
// take 20-tick slices in turn (shell first at 20, test1 at 40, test2 at
// 60) with a recharge after each test2 slice, five rounds to 320; the
// shell's sixth slice ends at 340, where test1 prints its line 199 and
// ends before a tick, and test2 likewise.
//
// test2 in CMD: the shell's first poll (tick 20) starts pid 4, which gets
// the slice after test2's (80-100). Rounds of shell, test1, pid 3, pid 4
// end at 100, 180, 260; in the fourth, pid 3 prints the shared counter's
// 199 at 300 and ends at once, pid 4 prints 200 and ends at 300 too; its
// exit point's tick (301) goes to the shell after the recharge. Shell
// 300-320, test1 320-340, recharge, shell 340-360, test1 ends at 360.
// Lines: pid 3 prints 0-38, 39-78, 119-158, 199 (120), pid 4 0-38, 79-118,
// 159-198, 200 (120); the shell prints "Command is test2".
//
// --at 150:test1: taken in the shell's third slice (140-160) at 150; the
// new test1 (pid 4) waits for test1 and test2 (160-200) and runs 200-220,
// 280-300, 360-380 printing the shared counter; test1 and test2 end at 400
// in the shell's sixth slice after; test2's exit point ticks (401) for
// pid 4, which prints 200 and ends at 401: 39 + 40 + 40 + 1 lines.
INSTANTIATE_TEST_SUITE_P(
    trace_tool, trace_summary,
    ::testing::Values(
        summary_case{"default",
                     "",
                     {},
                     {{"0", "init", "-", "0", "0", "-", "20", "0", "0", "0", "-", "-"},
                      {"1", "ravov", "-", "0", "20", "-", "120", "0", "0", "20", "-", "-"},
                      {"2", "test1", "-", "0", "40", "340", "100", "0", "200", "40", "340", "240"},
                      {"3", "test2", "-", "0", "60", "340", "100", "0", "200", "60", "340", "240"}},
                     {"average", "of", "2", "ended:", "response", "50", "turnaround", "340", "wait", "240"}},
        summary_case{"test2_in_cmd",
                     "COMMAND test2\n",
                     {},
                     {{"0", "init", "-", "0", "0", "-", "20", "0", "0", "0", "-", "-"},
                      {"1", "ravov", "-", "0", "20", "-", "120", "0", "1", "20", "-", "-"},
                      {"2", "test1", "-", "0", "40", "360", "100", "0", "200", "40", "360", "260"},
                      {"3", "test2", "-", "0", "60", "300", "60", "0", "120", "60", "300", "240"},
                      {"4", "test2", "-", "20", "80", "300", "60", "0", "120", "60", "280", "220"}},
                     {"average", "of", "3", "ended:", "response", "53.33", "turnaround", "313.33", "wait", "240"}},
        summary_case{"test1_at_150",
                     "",
                     {"--at", "150:test1"},
                     {{"0", "init", "-", "0", "0", "-", "20", "0", "0", "0", "-", "-"},
                      {"1", "ravov", "-", "0", "20", "-", "120", "0", "1", "20", "-", "-"},
                      {"2", "test1", "-", "0", "40", "400", "100", "0", "200", "40", "400", "300"},
                      {"3", "test2", "-", "0", "60", "400", "100", "0", "200", "60", "400", "300"},
                      {"4", "test1", "150", "150", "200", "401", "61", "0", "120", "50", "251", "190"}},
                     {"average", "of", "3", "ended:", "response", "50", "turnaround", "350.33", "wait", "263.33"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(trace_summary, rows_follow_from_the_rules_and_the_rest_is_the_plain_run)
{
    const summary_case& c = GetParam();
    scoped_work_dir dir;
    if (*c.cmd != '\0') {
        write_file("CMD", c.cmd);
    }
    std::vector<std::string> argv = {VURIZ_TRACE_BINARY, "--summary"};
    argv.insert(argv.end(), c.at.begin(), c.at.end());
    child_result r = run_program(dir.path, argv);
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(summary_columns(r.out, all_columns), c.rows);
    EXPECT_EQ(summary_averages(r.out), c.averages);
    // The table comes last, after the banner.
    EXPECT_EQ(r.out.rfind(banner), without_summary(r.out).size() - banner.size());
    if (c.at.empty()) {  // with no --at the printed lines are vuriz's own
        if (*c.cmd != '\0') {
            write_file("CMD", c.cmd);
        }
        EXPECT_EQ(printed_only(r.out), run_binary(dir.path).out);
    }
}

// A command set with --at is the command a CMD written just before that
// poll would be: the shell's poll N is where the fault hook writes it. The
// first shell slice (ticks 20-40) polls 99 times; the third begins at 140
// with a poll (the second slice's 100 polls end at 199) and polls 5 times
// a tick, so its polls at tick 150 are 250 to 254.
struct timed_case {
    const char* name;
    std::vector<std::string> args;                  // vuriz-trace's
    const char* cmd_at_start;                       // CMD before the run, or ""
    std::vector<std::pair<int, std::string>> cmds;  // poll, and what CMD holds from it on
};

void PrintTo(const timed_case& c, std::ostream* os) { *os << c.name; }

class timed_command : public system_test, public ::testing::WithParamInterface<timed_case> {};

INSTANTIATE_TEST_SUITE_P(
    trace_tool, timed_command,
    ::testing::Values(timed_case{"test1_at_150", {"--at", "150:test1"}, "", {{250, "COMMAND test1\n"}}},
                      timed_case{"misspelt_then_test2_at_one_tick",
                                 {"--at", "150:tset1", "--at", "150:test2"},
                                 "",
                                 {{250, "COMMAND tset1\n"}, {251, "COMMAND test2\n"}}},
                      timed_case{"in_tick_order_not_argument_order",
                                 {"--at", "151:test2", "--at", "150:test1"},
                                 "",
                                 {{250, "COMMAND test1\n"}, {255, "COMMAND test2\n"}}},
                      timed_case{"at_0_is_the_first_poll", {"--at", "0:test2"}, "", {{1, "COMMAND test2\n"}}},
                      // A real CMD is taken first; the command set for tick 0 waits for
                      // the next poll, which finds none.
                      timed_case{"real_cmd_first", {"--at", "0:test1"}, "COMMAND test2\n", {{2, "COMMAND test1\n"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(timed_command, prints_what_a_cmd_written_before_that_poll_prints)
{
    const timed_case& c = GetParam();
    scoped_work_dir dir;
    if (*c.cmd_at_start != '\0') {
        write_file("CMD", c.cmd_at_start);
    }
    std::vector<std::string> argv = {VURIZ_TRACE_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    child_result timed = run_program(dir.path, argv);
    ASSERT_EQ(timed.exit_code, 0);
    EXPECT_FALSE(file_exists("CMD"));

    if (*c.cmd_at_start != '\0') {
        write_file("CMD", c.cmd_at_start);
    }
    child_result written = run_in_child(
        [&c] {
            auto polls = std::make_shared<int>(0);
            fault::on_stat = [polls, &c](const char*) {
                ++*polls;
                for (const auto& [poll, text] : c.cmds) {
                    if (poll == *polls) {
                        write_file("CMD", text);
                    }
                }
            };
            vuriz_main();
        },
        true);
    ASSERT_EQ(written.exit_code, 0);
    EXPECT_EQ(without_taken_lines(timed.out), written.out);
    EXPECT_NE(timed.out.find(" taken "), std::string::npos);
    EXPECT_NE(timed.out.find("Command is "), std::string::npos);
}

// The shell runs at tick 150 (its slice is 140-160), so the command is
// taken there; the first poll of that tick comes right after the tick line.
TEST_F(system_test, timed_command_is_taken_at_the_first_poll_of_its_tick)
{
    scoped_work_dir dir;
    child_result r = run_program(dir.path, {VURIZ_TRACE_BINARY, "--at", "150:test1"});
    EXPECT_NE(
        r.out.find("# 150 tick 1 10\n# 150 poll 1\n# 150 taken 150 test1\nCommand is test1\n# 150 start 4 test1.c\n"),
        std::string::npos);
}

// A poll that finds a CMD, even an empty one, is no poll that finds none:
// the command set waits, here for ever, and the file stays.
TEST_F(system_test, timed_command_waits_while_any_cmd_is_there)
{
    scoped_work_dir dir;
    write_file("CMD", "");
    child_result r = run_program(dir.path, {VURIZ_TRACE_BINARY, "--at", "0:test1"});
    EXPECT_EQ(printed_only(r.out), default_transcript());
    EXPECT_TRUE(file_exists("CMD"));
}

// A system of init and two shells waits for CMD between polls; a command
// still to come keeps it polling, since only its ticks bring that command.
// From 440 on (test1 and test2 ended) the shells take turns, pid 4 in the
// slices that begin at 440 + 40k, each continued at its poll: pid 4 polls
// first at 600.
TEST_F(system_test, timed_command_reaches_a_waiting_system)
{
    scoped_work_dir dir;
    write_file("CMD", "COMMAND ravov\n");
    spawned s = spawn_program(dir.path, {VURIZ_TRACE_BINARY, "--at", "600:test1"}, true);
    std::string out;
    for (std::string line; !(line = read_lines(s.out, 1, 20000)).empty() && line != "Command is test1\n";) {
        out += line;
    }
    int group = s.pid;
    stop_spawned(s, SIGKILL);
    kill(-group, SIGKILL);
    const std::string last = "\n# 600 poll 4\n# 600 taken 600 test1\n";
    EXPECT_EQ(out.substr(out.size() - std::min(out.size(), last.size())), last);
}

// Once its last command set for a tick is carried out (a misspelt one, so
// that nothing starts), the system waits again: over the next 2 s its
// shells poll about once a second, not at full speed for ever.
TEST_F(system_test, a_waiting_system_whose_timed_commands_are_all_taken_waits_again)
{
    scoped_work_dir dir;
    write_file("CMD", "COMMAND ravov\n");
    child_result r = trace_after_line(dir.path, {"--at", std::string("600:") + unknown_program},
                                      std::string("runtime err: ") + unknown_program + " file not found\n",
                                      [] { std::this_thread::sleep_for(std::chrono::seconds(2)); });
    EXPECT_EQ(r.signal, SIGTERM);
    int polls = poll_lines(r.out);
    EXPECT_GE(polls, 2);
    EXPECT_LE(polls, 20);
}

// The default run is 1,372 lines, 599 of them polls of the shell (pid 1).
TEST_F(system_test, no_polls_leaves_out_the_poll_lines_and_nothing_else)
{
    scoped_work_dir dir;
    std::string full = run_program(dir.path, {VURIZ_TRACE_BINARY}).out;
    child_result r = run_program(dir.path, {VURIZ_TRACE_BINARY, "--no-polls", "--summary"});
    ASSERT_EQ(r.exit_code, 0);
    std::string polls_left_out;
    std::istringstream in(full);
    int lines = 0;
    for (std::string line; std::getline(in, line); lines++) {
        if (line.find(" poll 1") == std::string::npos || line.rfind("# ", 0) != 0) {
            polls_left_out += line + "\n";
        }
    }
    EXPECT_EQ(lines, 1372);
    EXPECT_EQ(std::count(polls_left_out.begin(), polls_left_out.end(), '\n'), 1372 - 599);
    EXPECT_EQ(without_summary(r.out), polls_left_out);
    EXPECT_EQ(printed_only(r.out), default_transcript());
}

// A stop by a signal also ends with the table: with a second shell (pid 4,
// started at 20, first run 80 after test2) the test programs end at 440 in
// the sixth round of four slices; the shells never end.
TEST_F(system_test, summary_written_when_a_signal_stops_the_run)
{
    scoped_work_dir dir;
    write_file("CMD", "COMMAND ravov\n");
    spawned s = spawn_program(dir.path, {VURIZ_TRACE_BINARY, "--summary"}, true);
    std::string out;
    for (std::string line; !(line = read_lines(s.out, 1, 20000)).empty() && line != ">>>>>> 2222 199\n";) {
        out += line;
    }
    kill(s.pid, SIGTERM);
    int group = s.pid;
    child_result r = stop_spawned(s, 0);
    kill(-group, SIGKILL);
    EXPECT_EQ(r.signal, SIGTERM);
    // pid program start first end: the rest grows with the wait
    std::vector<words> rows = summary_columns(r.out, "pid program start first end");
    ASSERT_EQ(rows.size(), 5U);
    EXPECT_EQ(rows[2], (words{"2", "test1", "0", "40", "440"}));
    EXPECT_EQ(rows[3], (words{"3", "test2", "0", "60", "440"}));
    EXPECT_EQ(rows[4], (words{"4", "ravov", "20", "80", "-"}));
}

// --help and --version answer on standard output with status 0; anything
// else unknown is refused with one line and the usage on standard error,
// nothing on standard output, status 2, and no run (CMD is left unread).
TEST_F(system_test, trace_tool_command_line)
{
    scoped_work_dir dir;
    child_result help = run_program(dir.path, {VURIZ_TRACE_BINARY, "--help"});
    EXPECT_EQ(help.exit_code, 0);
    for (const char* part : {"usage: vuriz-trace", "CMD", "--at TICK:PROGRAM", "Exit status", "vuriz-trace(1)"}) {
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    }
    child_result version = run_program(dir.path, {VURIZ_TRACE_BINARY, "--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "vuriz-trace " VURIZ_VERSION "\n");

    write_file("CMD", "COMMAND test1\n");
    for (const char* args : {"-x", "--summary --bogus", "--at", "--at 150", "--at :test1", "--at 150:", "--at -5:test1",
                             "--at 15x:test1", "--svg a.svg --svg b.svg", "--svg"}) {
        std::string cmd = std::string("'") + VURIZ_TRACE_BINARY + "' " + args + " >out 2>err; echo $? >status";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        EXPECT_EQ(read_file("status"), "2\n") << args;
        EXPECT_EQ(read_file("out"), "") << args;
        std::string err = read_file("err");
        EXPECT_EQ(err.rfind("vuriz-trace: ", 0), 0U) << args << ": " << err;
        EXPECT_EQ(err.substr(err.find('\n') + 1), help.out) << args;
    }
    EXPECT_EQ(read_file("CMD"), "COMMAND test1\n");
}
