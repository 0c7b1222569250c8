// The check of a rule handed in: its file read, its properties worked out
// from runs written by hand, and vuriz-trace --rule-check and --rule-mark
// on the named rules.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support.h"
#include "trace/tracing/rule_check.h"

namespace {

// Runs written by hand, slice 2. A rule that ends and waits little: in
// each workload the shell waits 0 to 2 and test1 0 to 4 (at most 2 * 2,
// one slice of each other process), and test1 ends. In the sleeping one
// test1 sleeps at 3 and wakes at 5, and runs again at 6: 1 tick from its
// wake; as designed it wakes at 4, 2 ticks before its run.
const std::string ends_well = "# 0 lab sleep=off slice=2 tick-steps=4 choose=first\n# 0 start 0 init.c\n"
                              "# 0 start 1 ravov.c\n# 0 start 2 test1.c\n# 2 switch 1 2 slice 0:0 1:2 2:2\n"
                              "# 4 switch 2 2 slice 0:0 1:0 2:2\n# 5 exit 2\n";
std::string sleeping(int wake)
{
    return "# 0 lab sleep=on slice=2 tick-steps=4\n# 0 start 0 init.c\n# 0 start 1 ravov.c\n# 0 start 2 test1.c\n"
           "# 2 switch 2 2 slice 0:0 1:2 2:2\n# 3 sleep 2 " +
           std::to_string(wake) + "\n# 3 switch 1 2 sleep 0:0 1:2\n# " + std::to_string(wake) +
           " wake 2\n# 6 switch 2 2 slice 0:0 1:0 2:2\n# 7 exit 2\n";
}
// A rule that starves the shell in the commands workload: test1 chosen at
// every tick of a slice of 1 from 1 to its end at 8, the shell runnable
// from 0 and never chosen: 8 ticks, more than 2 * 1 * 3 = 6 and than one
// slice of each other process, 2.
std::string starving()
{
    std::string run = "# 0 lab sleep=off slice=1 tick-steps=4 recharge=half\n# 0 start 0 init.c\n"
                      "# 0 start 1 ravov.c\n# 0 start 2 test1.c\n# 1 switch 2 1 slice 0:0 1:1 2:1\n";
    for (int t = 2; t <= 8; t++) {
        run += "# " + std::to_string(t) + " switch 2 0 slice 0:0 1:1 2:0\n";
    }
    return run + "# 8 exit 2\n";
}

// The runs above by workload and rule: as designed, the good rule
// (--choose first) and the starving one (--recharge half).
std::optional<std::string> written_run(const check_workload& w, const lab_settings& s)
{
    bool designed = s.choose == choose_most && s.recharge == recharge_reset;
    if (std::string(w.name) == "sleeping") {
        return sleeping(designed ? 4 : 5);
    }
    return s.recharge == recharge_half && std::string(w.name) == "commands" ? starving() : ends_well;
}

}  // namespace

TEST(rule_check, properties_follow_from_the_runs)
{
    lab_settings good;
    good.choose = choose_first;
    rule_result r = check_rule(good, written_run);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.properties.size(), 4U);
    for (const property_result& p : r.properties) {
        EXPECT_TRUE(p.met) << p.name << ": " << p.why;
    }
    EXPECT_EQ(r.properties[3].why, "1 ticks from a wake to the next run on average, 2 as designed");
    EXPECT_EQ(r.workloads[2], "workload sleeping: ended 1 of 1 that can end, longest wait 3 ticks (pid 1 ravov), "
                              "starving 0, from a wake to the next run 1 ticks on average");

    lab_settings bad;
    bad.recharge = recharge_half;
    r = check_rule(bad, written_run);
    ASSERT_EQ(r.error, "");
    EXPECT_TRUE(r.properties[0].met) << r.properties[0].why;
    EXPECT_FALSE(r.properties[1].met);
    EXPECT_EQ(r.properties[1].why, "workload commands, pid 1 ravov waited runnable 8 ticks, more than 6");
    EXPECT_FALSE(r.properties[2].met);
    EXPECT_EQ(r.properties[2].why,
              "workload commands, pid 1 ravov waited 8 ticks, more than 2, one slice of every other process");
    EXPECT_TRUE(r.properties[3].met) << "its sleeping run is the good one's";

    lab_settings designed;
    r = check_rule(designed, written_run);
    EXPECT_FALSE(r.properties[3].met) << "the design does not favour sleepers over itself";
}

// A rule file is lab options, one a line, with blanks and comments; a line
// that is no lab setting is refused with its place, as is a file too long
// or an entry that is no regular file.
TEST(rule_check, rule_files_are_lab_options_one_a_line)
{
    scoped_work_dir dir;
    write_file("mine.txt", "# round robin, halves kept\n\n  --choose first  \r\n--recharge half\n--sleep\n");
    rule_file r = read_rule_file("mine.txt");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.words, "--choose first --recharge half --sleep");
    EXPECT_EQ(r.settings.choose, choose_first);
    EXPECT_EQ(r.settings.recharge, recharge_half);
    EXPECT_TRUE(r.settings.sleep);
    EXPECT_EQ(read_rule_file("none.txt").error, "none.txt: No such file or directory");
    for (const auto& [text, error] : std::vector<std::pair<std::string, std::string>>{
             {"--choose\n", "bad.txt:1: --choose takes no value ''"},
             {"\n--choose fast\n", "bad.txt:2: --choose takes no value 'fast'"},
             {"--sleep on\n", "bad.txt:1: --sleep takes no value"},
             {"--summary\n", "bad.txt:1: no lab setting '--summary'"},
             {"choose first\n", "bad.txt:1: no lab setting 'choose'"},
             {std::string(most_rule_file_bytes + 1, '#'), "bad.txt: more than 4096 bytes: no rule file"},
         }) {
        write_file("bad.txt", text);
        EXPECT_EQ(read_rule_file("bad.txt").error, error) << text.substr(0, 20);
    }
    write_file("own.txt", "--weight 'waited > 30 ? 100 : counter'\n--refill \"slice + slept % 7\"\n");
    rule_file own = read_rule_file("own.txt");  // a rule of one's own: its expressions, quoted as on a shell
    EXPECT_EQ(own.error, "");
    EXPECT_EQ(own.settings.weight, "waited > 30 ? 100 : counter");
    EXPECT_EQ(own.settings.refill, "slice + slept % 7");
    EXPECT_EQ(own.words, "--weight 'waited > 30 ? 100 : counter' --refill 'slice + slept % 7'");
    for (const auto& [text, error] : std::vector<std::pair<std::string, std::string>>{
             {"--weight counter +\n",
              "bad.txt:1: --weight 'counter +': at character 10: a number, a figure, min, max or '(' expected, found "
              "the end"},
             {"--sleep\n--refill 'nosuch'\n", "bad.txt:2: --refill 'nosuch': at character 1: "},
         }) {
        write_file("bad.txt", text);
        EXPECT_TRUE(read_rule_file("bad.txt").error.starts_with(error)) << read_rule_file("bad.txt").error;
    }
    mkfifo("fifo.txt", 0644);  // never waited on
    EXPECT_EQ(read_rule_file("fifo.txt").error, "fifo.txt: not a regular file: no rule file");
    write_file("empty.txt", "");
    EXPECT_EQ(read_rule_file("empty.txt").words, "as designed");
}

// vuriz-trace --rule-check on the design: it ends, starves none and keeps
// every wait within a slice of each other process in the fixed workloads
// (in the start-up the longest is test2's 60 = 3 * 20), but favours no
// sleeper over itself: status 1. --rule-mark marks a folder into CSV, a
// name or a note that a spreadsheet would take as a formula ("=", "-"
// first) behind an apostrophe,
// a file that is no rule noted; status 2 for that file.
TEST(rule_check, the_check_and_the_marks_of_a_class)
{
    scoped_work_dir dir;
    write_file("design.txt", "");
    child_result one = run_program(dir.path, {VURIZ_TRACE_BINARY, "--rule-check", "design.txt"});
    EXPECT_EQ(one.exit_code, 1);
    EXPECT_NE(one.out.find("workload start-up: ended 2 of 2 that can end, longest wait 60 ticks (pid 3 test2), "
                           "starving 0\n"),
              std::string::npos)
        << one.out;
    EXPECT_NE(one.out.find("ends: met\nno-starving: met\nbounded-wait: met\nfavours-sleepers: not met: "),
              std::string::npos)
        << one.out;
    mkdir("class", 0755);
    write_file("class/=ann.txt", "--choose first\n");
    write_file("class/bob.txt", "--choose fast\n");
    child_result marks = run_program(dir.path, {VURIZ_TRACE_BINARY, "--rule-mark", "class"});
    EXPECT_EQ(marks.exit_code, 2);
    EXPECT_EQ(marks.out, "student,ends,no-starving,bounded-wait,favours-sleepers,note\n"
                         "'=ann,met,met,met,not met,'--choose first\n"
                         "bob,,,,,class/bob.txt:1: --choose takes no value 'fast'\n");
    child_result both = run_program(dir.path, {VURIZ_TRACE_BINARY, "--rule-check", "design.txt", "--sleep"});
    EXPECT_EQ(both.exit_code, 2);
}
