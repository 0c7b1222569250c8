// The summary table of vuriz-trace, on traces written by hand: what each
// column counts from which trace lines, and the table's layout.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/summary_reader.h"
#include "trace/summary.h"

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
// taken at 3 (its start); it waits tick 4 (the shell runs), runs tick 5,
// sleeps 5 to 8, runs tick 9 and ends there: response 4 - 1, turnaround
// 9 - 1, wait 6 lived - 2 run - 3 slept. A misspelt command taken at 10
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
                                  {"2", "test1", "1", "3", "4", "9", "2", "3", "2", "3", "8", "1"},
                                  {"3", "test2", "-", "11", "12", "-", "1", "7", "0", "1", "-", "-"}}));
    EXPECT_EQ(summary_averages(table),
              (words{"average", "of", "1", "ended:", "response", "3", "turnaround", "8", "wait", "1"}));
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
