// The summary table of vuriz-trace, on traces written by hand: what each
// column counts from which trace lines, and the table's layout.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/summary_reader.h"
#include "tests/support.h"
#include "trace/quiz/quiz_random.h"
#include "trace/views/compare.h"
#include "trace/views/summary.h"

namespace {

// The summary of the lines of a trace, given one a string.
std::string summary_of(const std::vector<std::string>& trace)
{
    run_reader b;
    for (const std::string& line : trace) {
        b.add_line(line);
    }
    return summary_table(b.model);
}

const char* const all_columns = "pid program asked start first end ticks slept lines response turnaround wait";

}  // namespace

// A process that never ran has no first tick, and a run in which none
// ended has no averages; a line printed after an exit and before the next
// switch (the banner) belongs to nobody.
TEST(summary, unknown_times_are_dashes)
{
    std::string table = summary_of({"# 0 start 0 init.c", "# 0 start 1 ravov.c", "# 1 tick 0 19", "idle line",
                                    "# 1 switch 1 20 slice 0:19 1:20", "Command is x", "# 1 exit 1", "after the exit"});
    EXPECT_EQ(summary_columns(table, all_columns),
              (std::vector<words>{{"0", "init", "-", "0", "0", "-", "1", "0", "1", "0", "-", "-"},
                                  {"1", "ravov", "-", "0", "1", "1", "0", "0", "1", "1", "1", "1"}}));
    EXPECT_EQ(summary_averages(table),
              (words{"average", "of", "1", "ended:", "response", "1", "turnaround", "1", "wait", "1"}));
    std::string never = summary_of({"# 0 start 0 init.c", "# 0 start 1 ravov.c"});
    EXPECT_EQ(summary_averages(never),
              (words{"average", "of", "0", "ended:", "response", "-", "turnaround", "-", "wait", "-"}));
    EXPECT_EQ(summary_columns(never, "pid first"), (std::vector<words>{{"0", "0"}, {"1", "-"}}));
    EXPECT_EQ(never.rfind("#  pid ", 0), 0U);  // no settings line: not a lab run
}

// A lab run: its settings come first. Pid 2 is asked for at tick 1 and
// taken at 3 (its start); it waits ticks 2 and 3 for the shell to take it
// and tick 4 (the shell runs), runs tick 5, sleeps 5 to 8, runs tick 9 and
// ends there: response 4 - 1, turnaround 9 - 1, wait 8 - 2 run - 3 slept. A misspelt command taken at 10
// starts nothing, so the process the next poll starts from CMD was asked
// for by nobody; one asleep when the run ends has slept up to its last line.
TEST(summary, asked_slept_and_wait_count_from_the_lines_that_say_so)
{
    std::string table = summary_of({"# 0 lab sleep=on slice=5 tick-steps=4",
                                    "# 0 start 0 init.c",
                                    "# 0 start 1 ravov.c",
                                    "# 1 tick 0 4",
                                    "# 2 tick 0 3",
                                    "# 2 switch 1 5 slice 0:3 1:5",
                                    "# 3 tick 1 4",
                                    "# 3 poll 1",
                                    "# 3 taken 1 test1",
                                    "Command is test1",
                                    "# 3 start 2 test1.c",
                                    "# 4 tick 1 3",
                                    "# 4 switch 2 5 slice 0:3 1:3 2:5",
                                    "This is 1111111 0",
                                    "# 5 tick 2 4",
                                    "# 5 sleep 2 8",
                                    "# 5 switch 1 3 sleep 0:3 1:3",
                                    "# 6 tick 1 2",
                                    "# 7 tick 1 1",
                                    "# 8 tick 1 0",
                                    "# 8 wake 2",
                                    "# 8 switch 2 4 slice 0:3 1:0 2:4",
                                    "This is 1111111 1",
                                    "# 9 tick 2 3",
                                    "# 9 exit 2",
                                    "# 9 switch 1 0 exit 0:3 1:0",
                                    "# 10 tick 1 0",
                                    "# 10 poll 1",
                                    "# 10 taken 2 tset1",
                                    "Command is tset1",
                                    "runtime err: tset1 file not found",
                                    "# 11 tick 1 0",
                                    "# 11 poll 1",
                                    "Command is test2",
                                    "# 11 start 3 test2.c",
                                    "# 12 switch 3 5 slice 0:3 1:0 3:5",
                                    "# 13 tick 3 4",
                                    "# 13 sleep 3 63",
                                    "# 13 switch 1 0 sleep 0:3 1:0",
                                    "# 20 tick 1 0"});
    EXPECT_EQ(table.substr(0, table.find('\n') + 1), "#  lab run: sleep=on slice=5 tick-steps=4\n");
    EXPECT_EQ(summary_columns(table, all_columns),
              (std::vector<words>{{"0", "init", "-", "0", "0", "-", "2", "0", "0", "0", "-", "-"},
                                  {"1", "ravov", "-", "0", "2", "-", "8", "0", "4", "2", "-", "-"},
                                  {"2", "test1", "1", "3", "4", "9", "2", "3", "2", "3", "8", "3"},
                                  {"3", "test2", "-", "11", "12", "-", "1", "7", "0", "1", "-", "-"}}));
    EXPECT_EQ(summary_averages(table),
              (words{"average", "of", "1", "ended:", "response", "3", "turnaround", "8", "wait", "3"}));
}

// Columns never drift: each is as wide as its widest cell, so a pid past
// 999 and a tick past 99,999 keep every figure right-aligned under the
// last letter of its column's name, and the program's name left-aligned
// under "program".
TEST(summary, columns_are_as_wide_as_their_widest_cell)
{
    std::string table =
        summary_of({"# 0 start 0 init.c", "# 0 start 1 ravov.c", "# 5 start 1000 test1.c",
                    "# 123456 switch 1000 20 slice 1000:20", "# 123457 tick 1000 19", "# 1234567 exit 1000"});
    std::vector<std::string> lines;
    std::istringstream in(table);
    for (std::string line; std::getline(in, line) && line.rfind("#  average", 0) != 0;) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 4U);
    const std::string& header = lines[0];
    for (const std::string& line : lines) {
        EXPECT_EQ(line.size(), header.size()) << line;
        for (std::size_t at = 0; at + 1 < header.size(); at++) {
            bool header_word_ends = header[at] != ' ' && header[at + 1] == ' ';
            bool program_starts = header.compare(at, 8, " program") == 0;
            if (header_word_ends && !(at >= 6 && header.compare(at - 6, 7, "program") == 0)) {
                EXPECT_TRUE(line[at] != ' ' && line[at + 1] == ' ') << "column ending at " << at << ":\n"
                                                                    << header << "\n"
                                                                    << line;
            }
            if (program_starts) {
                EXPECT_TRUE(line[at] == ' ' && line[at + 1] != ' ') << line;
            }
        }
    }
    EXPECT_EQ(summary_columns(table, "pid start first end ticks response turnaround wait"),
              (std::vector<words>{{"0", "0", "0", "-", "0", "0", "-", "-"},
                                  {"1", "0", "-", "-", "0", "-", "-", "-"},
                                  {"1000", "5", "123456", "1234567", "1", "123451", "1234562", "1234561"}}));
}

namespace {

// The arguments of a random run: lab settings or none, and one to eight
// commands of test1, test2 or the unknown program at ticks 0 to 400.
// Requires: r is the runs' stream, drawn in run order.
std::vector<std::string> random_run(quiz_random& r)
{
    std::vector<std::string> args = {VURIZ_TRACE_BINARY, "--summary", "--no-polls"};
    if (random_below(r, 2) == 0) {
        args.emplace_back("--sleep");
    }
    if (random_below(r, 3) == 0) {
        args.insert(args.end(), {"--slice", std::to_string(1 + random_below(r, 40))});
    }
    if (random_below(r, 3) == 0) {
        args.insert(args.end(), {"--tick-steps", std::to_string(1 + random_below(r, 8))});
    }
    const char* words[] = {"test1", "test2", unknown_program};
    for (int i = 0, jobs = 1 + random_below(r, 8); i < jobs; i++) {
        args.insert(args.end(), {"--at", std::to_string(random_below(r, 401)) + ":" + words[random_below(r, 3)]});
    }
    return args;
}

}  // namespace

// On every row of every run, lab settings included, the figures add up as
// a course teaches them: turnaround = wait + ticks + slept for a process
// that ended, and none of the three is known for one that did not.
TEST(summary, turnaround_is_wait_ticks_and_slept_on_every_row_of_random_runs)
{
    quiz_random r{2026};
    int ended_with_asked = 0;
    for (int run = 0; run < 40; run++) {
        std::vector<std::string> args = random_run(r);
        std::string line;
        for (const std::string& a : args) {
            line += " " + a;
        }
        scoped_work_dir dir;
        child_result c = run_program(dir.path, args);
        ASSERT_EQ(c.exit_code, 0) << line;
        std::vector<words> rows = summary_columns(c.out, "pid asked end ticks slept turnaround wait");
        ASSERT_GE(rows.size(), 4U) << line;
        for (const words& row : rows) {
            if (row[2] == "-") {
                EXPECT_EQ(row[5] + " " + row[6], "- -") << "pid " << row[0] << ":" << line;
                continue;
            }
            ended_with_asked += row[1] != "-" ? 1 : 0;
            EXPECT_EQ(std::stoll(row[5]), std::stoll(row[6]) + std::stoll(row[3]) + std::stoll(row[4]))
                << "pid " << row[0] << ":" << line;
            EXPECT_GE(std::stoll(row[6]), 0) << "pid " << row[0] << ":" << line;
        }
    }
    EXPECT_GT(ended_with_asked, 40);  // the rows that the ticks before the shell took them could break
}

// Two runs side by side, on traces written by hand: in the second, test2
// The policy's lines of a run with a slice of 2, four processes started at
// 0 and init running first: the shell waits 0 to 2, runs to 4, waits 4 to
// 7 (test1, test2 and a recharge) and from 9 to the end at 10; test1 waits
// 0 to 4, sleeps at 5 until its wake at 9 (no wait) and waits 9 to 10;
// test2 waits 0 to 5 and 7 to 9, and ends at 10. Ticks: init 2, the shell
// 4, test1 1, test2 3 of 10. test1, running when the run stops, has not
// ended. No wait passes 2 * 2 * 4 = 16.
TEST(summary, policy_lines_follow_from_the_choices_sleeps_and_ticks)
{
    std::string table = summary_of({"# 0 lab sleep=on slice=2 tick-steps=4",
                                    "# 0 start 0 init.c",
                                    "# 0 start 1 ravov.c",
                                    "# 0 start 2 test1.c",
                                    "# 0 start 3 test2.c",
                                    "# 1 tick 0 1",
                                    "# 2 tick 0 0",
                                    "# 2 switch 1 2 slice 0:0 1:2 2:2 3:2",
                                    "# 3 tick 1 1",
                                    "# 4 tick 1 0",
                                    "# 4 switch 2 2 slice 0:0 1:0 2:2 3:2",
                                    "# 5 tick 2 1",
                                    "# 5 sleep 2 9",
                                    "# 5 switch 3 2 sleep 0:0 1:0 3:2",
                                    "# 6 tick 3 1",
                                    "# 7 tick 3 0",
                                    "# 7 recharge",
                                    "# 7 switch 1 2 recharge 0:0 1:2 3:2",
                                    "# 8 tick 1 1",
                                    "# 9 tick 1 0",
                                    "# 9 wake 2",
                                    "# 9 switch 3 2 slice 0:0 1:0 2:1 3:2",
                                    "# 10 tick 3 1",
                                    "# 10 exit 3",
                                    "# 10 switch 2 1 exit 0:0 1:0 2:1"});
    std::string policy = table.substr(table.find("#  policy: "));
    EXPECT_EQ(policy, "#  policy: pid 0 init got 20% of the ticks; it idles: it runs only when no other can\n"
                      "#  policy: pid 1 ravov got 40% of the ticks; its longest wait 3 ticks, from tick 4 to 7\n"
                      "#  policy: pid 2 test1 got 10% of the ticks; its longest wait 4 ticks, from tick 0 to 4\n"
                      "#  policy: pid 3 test2 got 30% of the ticks; its longest wait 5 ticks, from tick 0 to 5\n"
                      "#  ended: 1 of 2 that can end; not ended: pid 2 test1 (running); the run stopped at tick 10\n"
                      "#  longest wait: 5 ticks, pid 3 test2, from tick 0 to 5\n"
                      "#  starving: none waited runnable more than 16 ticks, twice the slice for each process\n");
}

// A rule that chooses test1 at every tick of a slice of 1 starves the
// shell: runnable from its start at 0, never chosen, to the run's end at
// 8, more than 2 * 1 * 3 = 6 ticks. A run cut at the bound of a traced run
// says so, and where each process that did not end stood (a process
// asleep at the run's end has no open wait: test1, which waited 0 to 1,
// ran to 2 and sleeps from there; woken at 5 and never chosen, it waits
// from 5 to the end): test1,
// runnable since its start at 0 and never chosen, and test2, asleep since
// 999990.
TEST(summary, a_starving_process_and_a_run_at_the_bound_are_said_plainly)
{
    std::vector<std::string> starved = {"# 0 lab sleep=off slice=1 tick-steps=4",
                                        "# 0 start 0 init.c",
                                        "# 0 start 1 ravov.c",
                                        "# 0 start 2 test1.c",
                                        "# 1 tick 0 0",
                                        "# 1 switch 2 1 slice 0:0 1:1 2:1"};
    for (int t = 2; t <= 8; t++) {
        starved.push_back("# " + std::to_string(t) + " tick 2 0");
        starved.push_back("# " + std::to_string(t) + " switch 2 0 slice 0:0 1:1 2:0");
    }
    starved.emplace_back("# 8 exit 2");
    std::string table = summary_of(starved);
    EXPECT_NE(table.find("#  ended: every process that can end, 1 of 1\n"
                         "#  longest wait: 8 ticks, pid 1 ravov, from tick 0 to the run's end at 8, waiting still\n"
                         "#  starving: pid 1 ravov waited runnable 8 ticks, from tick 0 to the run's end at 8, waiting "
                         "still: more than 6 ticks, twice the slice for each process\n"),
              std::string::npos)
        << table;
    std::vector<std::string> asleep = {"# 0 lab sleep=on slice=1 tick-steps=4",
                                       "# 0 start 0 init.c",
                                       "# 0 start 1 ravov.c",
                                       "# 0 start 2 test1.c",
                                       "# 1 tick 0 0",
                                       "# 1 switch 2 1 slice 0:0 1:1 2:1",
                                       "# 2 tick 2 0",
                                       "# 2 sleep 2 50",
                                       "# 2 switch 1 1 sleep 0:0 1:1"};
    for (int t = 3; t <= 9; t++) {
        asleep.push_back("# " + std::to_string(t) + " tick 1 0");
        asleep.push_back("# " + std::to_string(t) + " switch 1 0 slice 0:0 1:0");
    }
    std::string slept = summary_of(asleep);  // asleep at the end: no wait of test1's is open
    EXPECT_NE(slept.find("#  policy: pid 2 test1 got 11.11% of the ticks; its longest wait 1 tick, from tick 0 to 1\n"
                         "#  ended: 0 of 1 that can end; not ended: pid 2 test1 (asleep since tick 2); the run stopped "
                         "at tick 9\n"),
              std::string::npos)
        << slept;
    asleep.insert(asleep.begin() + 14, "# 5 wake 2");  // after the tick of 5: runnable from 5, never chosen
    std::string woken = summary_of(asleep);
    EXPECT_NE(woken.find("#  policy: pid 2 test1 got 11.11% of the ticks; its longest wait 4 ticks, from tick 5 to "
                         "the run's end at 9, waiting still\n#  ended: 0 of 1 that can end; not ended: pid 2 test1 "
                         "(runnable since tick 5); the run stopped at tick 9\n"),
              std::string::npos)
        << woken;
    std::string bound =
        summary_of({"# 0 lab sleep=on slice=5 tick-steps=4", "# 0 start 0 init.c", "# 0 start 1 ravov.c",
                    "# 0 start 2 test1.c", "# 0 start 3 test2.c", "# 999980 switch 3 5 slice 0:0 1:5 2:5 3:5",
                    "# 999990 sleep 3 1000100", "# 999990 switch 1 5 sleep 0:0 1:5 2:5", "# 1000000 tick 1 4"});
    EXPECT_NE(bound.find("#  ended: 0 of 2 that can end; not ended: pid 2 test1 (runnable since tick "
                         "0), pid 3 test2 (asleep since tick 999990); the run stopped at tick 1000000, the bound of a "
                         "traced run\n"),
              std::string::npos)
        << bound;
}

// is chosen at tick 4 where the first chose test1. Each process's
// response, turnaround and wait under each run and the difference (the
// second's less the first's), "-" where a figure is not known; the
// averages over the two that ended, (4 + 5) / 2 = 4.5 against
// (6 + 4) / 2 = 5; the first choice that differs with both switch lines.
// A run set beside itself differs nowhere.
TEST(compare, sets_two_runs_side_by_side_and_finds_the_first_other_choice)
{
    const std::string starts = "# 0 start 0 init.c\n# 0 start 1 ravov.c\n# 0 start 2 test1.c\n# 0 start 3 test2.c\n"
                               "# 2 switch 1 20 slice 0:0 1:20 2:20 3:20\n";
    const std::string first = starts + "# 4 switch 2 20 slice 0:0 1:0 2:20 3:20\n"
                                       "# 5 exit 2\n"
                                       "# 5 switch 3 20 exit 0:0 1:0 3:20\n"
                                       "# 9 exit 3\n";
    const std::string second = "# 0 lab sleep=off slice=20 tick-steps=4 choose=first\n" + starts +
                               "# 4 switch 3 20 slice 0:0 1:0 2:20 3:20\n"
                               "# 6 exit 3\n"
                               "# 6 switch 2 20 exit 0:0 1:0 2:20\n"
                               "# 7 exit 2\n";
    EXPECT_EQ(compare_text(first, second), "#  run 1: as designed\n"
                                           "#  run 2: sleep=off slice=20 tick-steps=4 choose=first\n"
                                           "#                response turnaround       wait\n"
                                           "#  pid program   1 2 diff 1   2 diff 1   2 diff\n"
                                           "#    0 init      0 0    0 -   -    - -   -    -\n"
                                           "#    1 ravov     2 2    0 -   -    - -   -    -\n"
                                           "#    2 test1     4 6   +2 5   7   +2 5   7   +2\n"
                                           "#    3 test2     5 4   -1 9   6   -3 9   6   -3\n"
                                           "#      average 4.5 5 +0.5 7 6.5 -0.5 7 6.5 -0.5\n"
                                           "#  averages over the processes that ended: 2 in run 1, 2 in run 2\n"
                                           "#  first choice that differs: choice 2 of each run, at tick 4\n"
                                           "#  1: # 4 switch 2 20 slice 0:0 1:0 2:20 3:20\n"
                                           "#  2: # 4 switch 3 20 slice 0:0 1:0 2:20 3:20\n");
    std::string alike = compare_text(second, second);
    EXPECT_NE(alike.find("#    3 test2   4 4    0   6   6    0   6   6    0\n"), std::string::npos) << alike;
    EXPECT_EQ(alike.substr(alike.rfind("#  ")), "#  the two runs choose alike at every choice\n");
}

// The policy's side by side, on the runs above: no tick line, so no
// share; the shell waits 0 to 2 and from 4 to each run's end (9, 7); test1
// waits 0 to 4 in the first and 0 to 6 in the second, test2 0 to 5 and 0
// to 4. Their waits (turnaround less ticks) differ, 5 and 7, 9 and 6, and
// both first part at choice 2: the first run takes test1 there, passing
// over test2, and the second takes test2, passing over test1.
TEST(compare, the_policies_side_by_side_and_where_a_wait_parted)
{
    const std::string starts = "# 0 start 0 init.c\n# 0 start 1 ravov.c\n# 0 start 2 test1.c\n# 0 start 3 test2.c\n"
                               "# 2 switch 1 20 slice 0:0 1:20 2:20 3:20\n";
    const std::string first = starts + "# 4 switch 2 20 slice 0:0 1:0 2:20 3:20\n# 5 exit 2\n"
                                       "# 5 switch 3 20 exit 0:0 1:0 3:20\n# 9 exit 3\n";
    const std::string second = "# 0 lab sleep=off slice=20 tick-steps=4 choose=first\n" + starts +
                               "# 4 switch 3 20 slice 0:0 1:0 2:20 3:20\n# 6 exit 3\n"
                               "# 6 switch 2 20 exit 0:0 1:0 2:20\n# 7 exit 2\n";
    std::string text = compare_policy_text(first, second);
    std::vector<words> lines = summary_lines(text);
    ASSERT_GE(lines.size(), 6U) << text;
    EXPECT_EQ(lines[0], (words{"ticks", "slept", "lines", "longest-wait", "share"}));
    EXPECT_EQ(lines[3],
              (words{"1", "ravov", "0", "0", "0", "0", "0", "0", "0", "0", "0", "5", "3", "-2", "-", "-", "-"}));
    EXPECT_EQ(lines[4],
              (words{"2", "test1", "0", "0", "0", "0", "0", "0", "0", "0", "0", "4", "6", "+2", "-", "-", "-"}));
    EXPECT_EQ(lines[5],
              (words{"3", "test2", "0", "0", "0", "0", "0", "0", "0", "0", "0", "5", "4", "-1", "-", "-", "-"}));
    EXPECT_EQ(text.substr(text.find("#  run 1 ")),
              "#  run 1 ended: every process that can end, 2 of 2\n"
              "#  run 1 longest wait: 5 ticks, pid 1 ravov, from tick 4 to the run's end at 9, waiting still\n"
              "#  run 1 starving: none waited runnable more than 160 ticks, twice the slice for each process\n"
              "#  run 2 ended: every process that can end, 2 of 2\n"
              "#  run 2 longest wait: 6 ticks, pid 2 test1, from tick 0 to 6\n"
              "#  run 2 starving: none waited runnable more than 160 ticks, twice the slice for each process\n"
              "#  pid 2 test1 waited 5 ticks in run 1 and 7 in run 2; first passed over in run 2 and not in run 1 at "
              "choice 2 of each run, at tick 4\n"
              "#  1: # 4 switch 2 20 slice 0:0 1:0 2:20 3:20\n"
              "#  2: # 4 switch 3 20 slice 0:0 1:0 2:20 3:20\n"
              "#  pid 3 test2 waited 9 ticks in run 1 and 6 in run 2; first passed over in run 1 and not in run 2 at "
              "choice 2 of each run, at tick 4\n"
              "#  1: # 4 switch 2 20 slice 0:0 1:0 2:20 3:20\n"
              "#  2: # 4 switch 3 20 slice 0:0 1:0 2:20 3:20\n");
}
