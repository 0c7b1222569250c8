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
