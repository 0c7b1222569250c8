// vuriz-trace --weight EXPR and --refill EXPR: the refusals before the run
// (status 2, with the place of the fault and the usage), a fault while it
// runs (status 1, naming tick, pid and expression), a rule worked out by
// hand, and the lab line that replays a typed rule.
#include <string>
#include <vector>

#include "tests/support.h"

namespace {

// Runs vuriz-trace with arguments in dir, its standard error after its
// standard output in r.out.
child_result run_trace_said(const std::string& dir, const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", VURIZ_TRACE_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_program(dir, argv);
}

}  // namespace

TEST_F(system_test, a_bad_typed_rule_is_refused_before_the_run_with_the_place_of_its_fault)
{
    struct row {
        std::vector<std::string> arguments;
        std::string said;  // the first line said; the usage follows
    };
    const row rows[] = {
        {{"--weight", "counter +"},
         "vuriz-trace: --weight 'counter +': at character 10: a number, a figure, min, max or '(' expected, found the "
         "end"},
        {{"--refill", ""}, "vuriz-trace: --refill '': at character 1: no expression"},
        {{"--refill", "slice / (pid"},
         "vuriz-trace: --refill 'slice / (pid': at character 13: ')' expected, found the end"},
        {{"--weight", "ticks"},
         "vuriz-trace: --weight 'ticks': at character 1: no figure named 'ticks' (counter, slice, pid, place, waited, "
         "slept, charged, age, min, max)"},
        {{"--weight", "1" + std::string(256, ' ')},
         "vuriz-trace: --weight '1" + std::string(256, ' ') + "': at character 257: longer than 256 characters"},
        {{"--weight", "--summary"}, "vuriz-trace: --weight wants a value, not the option '--summary'"},
        {{"--weight", "pid", "--weight", "pid"}, "vuriz-trace: --weight given twice"},
        {{"--weight", "pid", "--choose", "first"}, "vuriz-trace: --weight takes the place of --choose: not both"},
        {{"--recharge", "half", "--refill", "slice"}, "vuriz-trace: --refill takes the place of --recharge: not both"},
        {{"--at", "0:test1", "--compare", "--choose", "first", "--weight", "pid"},
         "vuriz-trace: --weight takes the place of --choose: not both"},
        {{"--quiz", "1", "--refill", "slice"}, "vuriz-trace: --quiz and --mark state the named rules: no --refill"},
    };
    scoped_work_dir dir;
    for (const row& r : rows) {
        child_result c = run_trace_said(dir.path, r.arguments);
        EXPECT_EQ(c.exit_code, 2) << r.said;
        EXPECT_EQ(c.out.substr(0, c.out.find('\n')), r.said);
        EXPECT_EQ(c.out.substr(c.out.find('\n') + 1, 19), "usage: vuriz-trace ") << r.said;
    }
}

// The design's first slice is init's, 20 ticks; the choice at tick 20
// weighs init (100 / -2), the shell (100 / -1), then test1: a division by
// zero, which ends the run there, after that tick's line.
TEST_F(system_test, a_fault_while_the_rule_runs_ends_the_run_with_status_1_naming_tick_pid_and_expression)
{
    scoped_work_dir dir;
    // Standard error to a file of its own: the system writes it while
    // vuriz-trace may still be passing the trace through.
    child_result c = run_program(
        dir.path, {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>err", VURIZ_TRACE_BINARY, "--weight", "100 / (pid - 2)"});
    EXPECT_EQ(c.exit_code, 1);
    const std::string end = "# 20 tick 0 0\n";
    ASSERT_GE(c.out.size(), end.size());
    EXPECT_EQ(c.out.substr(c.out.size() - end.size()), end);
    EXPECT_EQ(read_file(dir.path + "/err"),
              "vuriz: tick 20, pid 2: the weight '100 / (pid - 2)' fails: division by zero\n");
}

// Under --weight pid the largest pid always wins: after init's first
// slice, test2 runs every tick to its end, then test1 to its own; the
// shell never runs again after the start-up, nor is a slice's end a reason
// to pass test2 over (its weight stays 3 at 0 ticks left).
TEST_F(system_test, a_starving_rule_runs_the_largest_pid_to_its_end_first)
{
    scoped_work_dir dir;
    child_result c = run_program(dir.path, {VURIZ_TRACE_BINARY, "--weight", "pid"});
    EXPECT_EQ(c.exit_code, 0);
    split_output s = split_trace(c.out);
    EXPECT_EQ(s.printed, test2_lines(0, 199) + test1_lines(0, 199) + banner);
    ASSERT_FALSE(s.trace.empty());
    EXPECT_EQ(s.trace.front().event, "lab");
}

// The lab line names a typed rule as one word, so that it replays: the
// run given those words is the same run, line for line.
TEST_F(system_test, the_lab_line_names_a_typed_rule_so_that_it_replays)
{
    scoped_work_dir dir;
    child_result typed = run_program(dir.path, {VURIZ_TRACE_BINARY, "--sleep", "--weight",
                                                "waited > 30 ? 100 : counter", "--refill", "slept % 7 + slice"});
    EXPECT_EQ(typed.exit_code, 0);
    const std::string lab_line =
        "# 0 lab sleep=on slice=20 tick-steps=4 weight=waited>30?100:counter refill=slept%7+slice\n";
    EXPECT_EQ(typed.out.substr(0, lab_line.size()), lab_line);
    child_result replayed = run_program(
        dir.path, {VURIZ_TRACE_BINARY, "--sleep", "--weight", "waited>30?100:counter", "--refill", "slept%7+slice"});
    EXPECT_EQ(replayed.exit_code, 0);
    EXPECT_EQ(replayed.out, typed.out);
}

// After --compare a typed rule is a change of the second run, in the place
// of the first run's named rule: its settings line names the weight and no
// longer the choice, as its reader took them from its lab line.
TEST_F(system_test, a_typed_rule_after_compare_takes_the_place_of_the_first_runs_named_rule)
{
    scoped_work_dir dir;
    child_result c = run_program(
        dir.path, {VURIZ_TRACE_BINARY, "--at", "0:test1", "--choose", "first", "--compare", "--weight", "waited"});
    EXPECT_EQ(c.exit_code, 0);
    EXPECT_NE(c.out.find("#  run 1: sleep=off slice=20 tick-steps=4 choose=first\n"), std::string::npos) << c.out;
    EXPECT_NE(c.out.find("#  run 2: sleep=off slice=20 tick-steps=4 weight=waited\n"), std::string::npos) << c.out;
}

// The page states the run's own rule: under a typed weight and refill its
// reasons are made of them, not of the named rules they take the place of.
TEST_F(system_test, the_page_states_a_typed_rule_as_the_runs_rule)
{
    scoped_work_dir dir;
    child_result c =
        run_program(dir.path, {VURIZ_TRACE_BINARY, "--html", "run.html", "--weight", "pid", "--refill", "slice + 1"});
    EXPECT_EQ(c.exit_code, 0);
    std::string page = read_file(dir.path + "/run.html");
    EXPECT_NE(page.find(R"("choose":"the first in the queue of the largest weight pid")"), std::string::npos);
    EXPECT_NE(page.find(R"("recharge":"every process but init got the ticks of the refill slice+1")"),
              std::string::npos);
    EXPECT_EQ(page.find("with the most ticks left"), std::string::npos);
}
