// The lab: a sleep request that sleeps, another slice, another tick. The
// kernel's sleeping rules on records set up by hand, then whole lab runs
// through vuriz-trace, whose figures are worked out from the rules by hand,
// and the settings' errors.
#include <algorithm>
#include <array>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/vuriz_timer.h"
#include "programs/devuzidevu.h"
#include "tests/support.h"

namespace {

// Starts the four processes with sleeping on, their trace left out, and
// sets the counters of init, the shell, test1 and test2; the trace of what
// follows goes to standard output.
void start_sleeping_system(const std::array<int, 4>& counters)
{
    lab.sleep = true;
    trace_out = nullptr;
    start_up();
    for (int pid = 0; pid < 4; pid++) {
        task_with_pid(pid).counter = counters[static_cast<std::size_t>(pid)];
    }
    trace_out = stdout;
}

// Charges n ticks to whichever process is current.
void charge_ticks(int n)
{
    for (int i = 0; i < n; i++) {
        do_timer();
    }
}

// Prints the state, counter and wake tick of a record, for the parent to compare.
void print_record(int pid)
{
    const task_struct& p = task_with_pid(pid);
    std::printf("pid %d state %d counter %d\n", pid, p.state, p.counter);
}

}  // namespace

// test1 sleeps 10 ticks with 13 left: the scheduler passes it over for
// test2 (9, more than the shell's 5); the tick that charges its tenth tick
// wakes it, after that tick's line, with its 13 kept, and test2 goes on;
// when test2 has used up its slice, test1's 13 beats the shell's 5, which
// comes first in the queue.
TEST_F(system_test, sleeper_is_passed_over_woken_at_its_tick_and_then_preferred)
{
    child_result r = run_in_child(
        [] {
            start_sleeping_system({0, 5, 13, 15});
            ticks_charged = 100;
            current = &task_with_pid(2);
            sys_sleep(10);
            print_record(2);
            charge_ticks(9);
            print_record(2);
            charge_ticks(1);
            print_record(2);
            charge_ticks(5);
        },
        false);
    std::string ticks_of_test2;
    for (int t = 101; t <= 109; t++) {
        ticks_of_test2 += "# " + std::to_string(t) + " tick 3 " + std::to_string(115 - t) + "\n";
    }
    EXPECT_EQ(r.out, "# 100 sleep 2 110\n"
                     "# 100 switch 3 15 sleep 0:0 1:5 3:15\n"
                     "pid 2 state 1 counter 13\n" +
                         ticks_of_test2 +
                         "pid 2 state 1 counter 13\n"
                         "# 110 tick 3 5\n"
                         "# 110 wake 2\n"
                         "pid 2 state 0 counter 13\n"
                         "# 111 tick 3 4\n# 112 tick 3 3\n# 113 tick 3 2\n# 114 tick 3 1\n# 115 tick 3 0\n"
                         "# 115 switch 2 13 slice 0:0 1:5 2:13 3:0\n");
}

// A recharge gives every record but init the slice of the run, a sleeping
// one too, which sleeps on and so is not chosen.
TEST_F(system_test, recharge_gives_sleepers_the_slice)
{
    child_result r = run_in_child(
        [] {
            lab.slice = 7;
            start_sleeping_system({0, 0, 3, 1});
            task_with_pid(2).state = task_asleep;
            task_with_pid(2).wake_tick = 50;
            current = &task_with_pid(3);
            do_timer();
            print_record(2);
        },
        false);
    EXPECT_EQ(r.out, "# 1 tick 3 0\n"
                     "# 1 recharge\n"
                     "# 1 switch 1 7 recharge 0:0 1:7 3:7\n"
                     "pid 2 state 1 counter 7\n");
}

// Under --recharge half a recharge gives every record but init half its
// ticks left, rounded down, and the slice: test1, asleep with 13, gets
// 6 + 20 = 26, the shell and test2 at 0 get 20; init keeps its 0.
TEST_F(system_test, recharge_half_keeps_half_the_ticks_left)
{
    child_result r = run_in_child(
        [] {
            lab.recharge = recharge_half;
            start_sleeping_system({0, 0, 13, 1});
            task_with_pid(2).state = task_asleep;
            task_with_pid(2).wake_tick = 50;
            current = &task_with_pid(3);
            do_timer();
            print_record(0);
            print_record(2);
        },
        false);
    EXPECT_EQ(r.out, "# 1 tick 3 0\n"
                     "# 1 recharge\n"
                     "# 1 switch 1 20 recharge 0:0 1:20 3:20\n"
                     "pid 0 state 0 counter 0\n"
                     "pid 2 state 1 counter 26\n");
}

// The choice by each rule, on one queue: the shell with 5, test1 with 13,
// test2 using up its slice. The most ticks left takes test1; --choose
// first the shell, the first in queue order with any ticks left. With
// every runnable record at 0 both recharge and take the shell.
TEST_F(system_test, each_rule_of_choice_on_one_queue)
{
    struct rule_case {
        std::int32_t choose;
        std::array<int, 4> counters;
        const char* trace;
    };
    const rule_case cases[] = {
        {choose_most, {0, 5, 13, 1}, "# 1 tick 3 0\n# 1 switch 2 13 slice 0:0 1:5 2:13 3:0\n"},
        {choose_first, {0, 5, 13, 1}, "# 1 tick 3 0\n# 1 switch 1 5 slice 0:0 1:5 2:13 3:0\n"},
        {choose_first, {0, 0, 0, 1}, "# 1 tick 3 0\n# 1 recharge\n# 1 switch 1 20 recharge 0:0 1:20 2:20 3:20\n"},
    };
    for (const rule_case& c : cases) {
        child_result r = run_in_child(
            [&c] {
                lab.choose = c.choose;
                start_sleeping_system(c.counters);
                current = &task_with_pid(3);
                do_timer();
            },
            false);
        EXPECT_EQ(r.out, c.trace) << "choose " << c.choose << ", shell at " << c.counters[1];
    }
}

// With every record but init asleep, init idles: chosen with its 0 and no
// recharge, and every tick of its idle loop runs the scheduler again, until
// the tick that wakes the shell. A recharge here would loop for ever.
TEST_F(system_test, init_idles_while_every_other_record_sleeps)
{
    child_result r = run_in_child(
        [] {
            start_sleeping_system({0, 4, 6, 20});
            for (int pid : {1, 2}) {
                task_with_pid(pid).state = task_asleep;
            }
            task_with_pid(1).wake_tick = 2;
            task_with_pid(2).wake_tick = 50;
            current = &task_with_pid(3);
            sys_sleep(100);
            charge_ticks(2);
            print_record(2);
        },
        false, 5);
    ASSERT_EQ(r.signal, 0) << "the scheduler did not return";
    EXPECT_EQ(r.out, "# 0 sleep 3 100\n"
                     "# 0 switch 0 0 sleep 0:0\n"
                     "# 1 tick 0 0\n"
                     "# 1 switch 0 0 slice 0:0\n"
                     "# 2 tick 0 0\n"
                     "# 2 wake 1\n"
                     "# 2 switch 1 4 slice 0:0 1:4\n"
                     "pid 2 state 1 counter 6\n");
}

// A run given a bound of ticks stops at the tick that reaches it, after
// that tick's line, with status 1: the shell, with 20 ticks left, is
// charged ticks 1 to 3 and never reaches a fourth. Without a bound (vuriz,
// as designed) nothing stops it.
TEST_F(system_test, a_run_stops_at_its_tick_bound)
{
    for (std::int64_t bound : {std::int64_t{3}, std::int64_t{0}}) {
        child_result r = run_in_child(
            [bound] {
                start_sleeping_system({0, 20, 20, 20});
                tick_bound = bound;
                current = &task_with_pid(1);
                charge_ticks(4);
                std::printf("after 4 ticks\n");
                std::fflush(stdout);
                std::_Exit(0);
            },
            false);
        EXPECT_EQ(r.exit_code, bound == 0 ? 0 : 1) << "bound " << bound;
        EXPECT_EQ(r.out, bound == 0 ? "# 1 tick 1 19\n# 2 tick 1 18\n# 3 tick 1 17\n# 4 tick 1 16\nafter 4 ticks\n"
                                    : "# 1 tick 1 19\n# 2 tick 1 18\n# 3 tick 1 17\n")
            << "bound " << bound;
    }
}

namespace {

// A run of vuriz-trace with these arguments in a fresh directory with no CMD.
child_result trace_run(std::vector<std::string> args)
{
    scoped_work_dir dir;
    args.insert(args.begin(), VURIZ_TRACE_BINARY);
    return run_program(dir.path, args);
}

// The trace lines of a run, as written, but for its tick lines.
std::vector<std::string> events_but_ticks(const std::string& out)
{
    std::vector<std::string> kept;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::optional<trace_line> t = parse_trace_line(line);
        if (t && t->event != "tick") {
            kept.push_back(line);
        }
    }
    return kept;
}

// The cells of the summary row whose program is program, by the header's
// column names.
std::map<std::string, std::string> summary_row(const std::string& out, const std::string& program)
{
    std::vector<std::string> header;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream cells(line);
        std::vector<std::string> words{std::istream_iterator<std::string>(cells), {}};
        if (words.size() < 3 || words[0] != "#") {
            continue;
        }
        if (words[1] == "pid") {
            header = words;
        } else if (!header.empty() && words.size() == header.size() && words[2] == program) {
            std::map<std::string, std::string> row;
            for (std::size_t i = 1; i < words.size(); i++) {
                row[header[i]] = words[i];
            }
            return row;
        }
    }
    ADD_FAILURE() << "no summary row for " << program;
    return {};
}

}  // namespace

// The README's "The rule at work": the default workload under --sleep, its
// choices up to tick 102 worked out from the rules: test1 prints a line and
// sleeps at once, test2 takes the processor with the reason sleep, is
// charged one tick and sleeps too, and, no runnable record having ticks
// left, the recharge gives the shell the processor again at tick 41.
// test1 wakes at 50, 71 and 91, test2 at 91, each exactly 10 or 50 ticks
// after it fell asleep; when the shell has used up its slice the sleeper
// that came back with ticks left is chosen over it.
TEST_F(system_test, sleep_run_follows_the_rules_the_readme_shows)
{
    child_result r = trace_run({"--sleep", "--no-polls"});
    EXPECT_EQ(r.exit_code, 0);
    std::vector<std::string> events = events_but_ticks(r.out);
    const std::vector<std::string> first = {
        "# 0 lab sleep=on slice=20 tick-steps=4",
        "# 0 start 0 init.c",
        "# 0 start 1 ravov.c",
        "# 0 start 2 test1.c",
        "# 0 start 3 test2.c",
        "# 20 switch 1 20 slice 0:0 1:20 2:20 3:20",
        "# 40 switch 2 20 slice 0:0 1:0 2:20 3:20",
        "# 40 sleep 2 50",
        "# 40 switch 3 20 sleep 0:0 1:0 3:20",
        "# 41 sleep 3 91",
        "# 41 recharge",
        "# 41 switch 1 20 recharge 0:0 1:20",
        "# 50 wake 2",
        "# 61 switch 2 20 slice 0:0 1:0 2:20",
        "# 61 sleep 2 71",
        "# 61 recharge",
        "# 61 switch 1 20 recharge 0:0 1:20",
        "# 71 wake 2",
        "# 81 switch 2 20 slice 0:0 1:0 2:20",
        "# 81 sleep 2 91",
        "# 81 recharge",
        "# 81 switch 1 20 recharge 0:0 1:20",
        "# 91 wake 2",
        "# 91 wake 3",
        "# 101 switch 2 20 slice 0:0 1:0 2:20 3:20",
        "# 101 sleep 2 111",
        "# 101 switch 3 20 sleep 0:0 1:0 3:20",
        "# 102 sleep 3 152",
        "# 102 recharge",
        "# 102 switch 1 20 recharge 0:0 1:20",
    };
    ASSERT_GE(events.size(), first.size());
    EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + static_cast<long>(first.size())), first);

    // The README's excerpt, as `grep -v ' tick '` leaves the output: the
    // printed lines among the trace lines.
    std::string excerpt;
    std::istringstream lines(r.out);
    for (std::string line; excerpt.size() < 600 && std::getline(lines, line);) {
        if (line.find(" tick ") == std::string::npos) {
            excerpt += line + "\n";
        }
    }
    EXPECT_EQ(excerpt.substr(0, excerpt.find("# 61 sleep")),
              "# 0 lab sleep=on slice=20 tick-steps=4\n"
              "# 0 start 0 init.c\n# 0 start 1 ravov.c\n# 0 start 2 test1.c\n# 0 start 3 test2.c\n"
              "# 20 switch 1 20 slice 0:0 1:20 2:20 3:20\n"
              "# 40 switch 2 20 slice 0:0 1:0 2:20 3:20\n"
              "This is 1111111 0\n"
              "# 40 sleep 2 50\n"
              "# 40 switch 3 20 sleep 0:0 1:0 3:20\n"
              ">>>>>> 2222 0\n"
              "# 41 sleep 3 91\n"
              "# 41 recharge\n"
              "# 41 switch 1 20 recharge 0:0 1:20\n"
              "# 50 wake 2\n"
              "# 61 switch 2 20 slice 0:0 1:0 2:20\n"
              "This is 1111111 1\n");

    // Every line of each test program, in its order, and the banner last.
    split_output s = split_trace(r.out);
    std::string test1_printed;
    std::string test2_printed;
    std::istringstream printed(s.printed);
    for (std::string line; std::getline(printed, line);) {
        (line.rfind("This", 0) == 0 ? test1_printed : line.rfind(">>>", 0) == 0 ? test2_printed : line) += line + "\n";
    }
    EXPECT_EQ(test1_printed, test1_lines(0, 199));
    EXPECT_EQ(test2_printed, test2_lines(0, 199));
    EXPECT_TRUE(s.printed.size() >= banner.size() && s.printed.substr(s.printed.size() - banner.size()) == banner);

    // Every tick charged once, in order; every sleep ends in its wake line
    // at its WAKE, and no choice lists a sleeper: test1 sleeps 200 times
    // 10 ticks, test2 200 times 50.
    std::map<int, long long> asleep_since;  // of those asleep now
    std::map<int, long long> slept;
    std::map<int, int> sleeps;
    long long ticks = 0;
    for (const trace_line& t : s.trace) {
        if (t.event == "tick") {
            EXPECT_EQ(t.time, ++ticks);
        } else if (t.event == "sleep") {
            EXPECT_EQ(t.wake - t.time, t.pid == 2 ? 10 : 50) << t.time;
            asleep_since[t.pid] = t.time;
            sleeps[t.pid]++;
        } else if (t.event == "wake") {
            ASSERT_EQ(asleep_since.count(t.pid), 1U) << t.time;
            slept[t.pid] += t.time - asleep_since[t.pid];
            asleep_since.erase(t.pid);
        } else if (t.event == "switch") {
            for (const auto& entry : t.queue) {
                EXPECT_EQ(asleep_since.count(entry.first), 0U) << t.time << ": a sleeper in the choice";
            }
        }
    }
    EXPECT_EQ(sleeps, (std::map<int, int>{{2, 200}, {3, 200}}));
    EXPECT_EQ(slept, (std::map<int, long long>{{2, 2000}, {3, 10000}}));
}

// The README's "The rule at work", its comparison of response times: the default workload at 20
// and at 5 ticks a slice. At 5, init holds the processor 5 ticks, the shell
// 5, so test1 first runs at 10 and test2 at 15 (at 20: 40 and 60). Each
// test program prints 2 lines a tick, 9 in its first slice and 10 in every
// later one, so its line 199 comes in its 21st slice, before a tick: 20
// slices of 5 ticks each for both, 21 of the shell's, 5 of init's, and the
// run ends at tick 5 + 20 * 15 + 5 = 310 (at 20: 340).
TEST_F(system_test, shorter_slice_shortens_response_as_the_readme_shows)
{
    struct figures {
        const char* slice;
        const char* test1_response;
        const char* test2_response;
        const char* end;
        const char* average;
    };
    for (const figures& f :
         {figures{"20", "40", "60", "340", "response 50 "}, figures{"5", "10", "15", "310", "response 12.5 "}}) {
        SCOPED_TRACE(f.slice);
        child_result r = trace_run({"--slice", f.slice, "--summary", "--no-polls"});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(summary_row(r.out, "test1")["response"], f.test1_response);
        EXPECT_EQ(summary_row(r.out, "test2")["response"], f.test2_response);
        EXPECT_EQ(summary_row(r.out, "test1")["end"], f.end);
        EXPECT_EQ(summary_row(r.out, "test2")["end"], f.end);
        EXPECT_NE(r.out.find(f.average), std::string::npos);
    }
    child_result five = trace_run({"--slice", "5", "--no-polls"});
    std::vector<std::string> events = events_but_ticks(five.out);
    const std::vector<std::string> first = {"# 0 lab sleep=off slice=5 tick-steps=4",
                                            "# 0 start 0 init.c",
                                            "# 0 start 1 ravov.c",
                                            "# 0 start 2 test1.c",
                                            "# 0 start 3 test2.c",
                                            "# 5 switch 1 5 slice 0:0 1:5 2:5 3:5",
                                            "# 10 switch 2 5 slice 0:0 1:0 2:5 3:5",
                                            "# 15 switch 3 5 slice 0:0 1:0 2:0 3:5",
                                            "# 20 recharge",
                                            "# 20 switch 1 5 recharge 0:0 1:5 2:5 3:5"};
    ASSERT_GE(events.size(), first.size());
    EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + static_cast<long>(first.size())), first);
}

// A tick when the step count passes 1: the shell, entered at its loop's
// step point, polls once before its first tick and twice before each
// other, 1 + 2 * 19 = 39 polls in its first slice (99 as designed).
TEST_F(system_test, tick_steps_set_the_steps_of_a_tick)
{
    child_result r = trace_run({"--tick-steps", "1"});
    EXPECT_EQ(r.out.rfind("# 0 lab sleep=off slice=20 tick-steps=1\n# 0 start 0 init.c\n", 0), 0U);
    std::vector<slice> slices = slices_of(r.out);
    ASSERT_GE(slices.size(), 2U);
    EXPECT_EQ(slices[1].pid, 1);
    EXPECT_EQ(slices[1].polls, 39);
    EXPECT_EQ(slices[1].ticks, 20);
}

// Settings given at their designed values make no lab run: the stream is
// that of a run with no setting, byte for byte.
TEST_F(system_test, designed_settings_given_make_no_lab_run)
{
    child_result plain = trace_run({});
    child_result given = trace_run({"--slice", "20", "--tick-steps", "4", "--recharge", "reset", "--choose", "most"});
    EXPECT_EQ(given.exit_code, 0);
    EXPECT_EQ(given.out, plain.out);
    EXPECT_EQ(plain.out.find(" lab "), std::string::npos);
}

// A setting out of bounds, not a number or not one of its words, with no
// value or given twice, and --compare without the second run's settings
// or with other options after it: one line of error, then the usage, on
// standard error; nothing on standard output, status 2, and nothing runs
// (CMD is left unread).
TEST_F(system_test, lab_settings_errors)
{
    struct bad {
        const char* args;
        const char* error;
    };
    const bad cases[] = {
        {"--slice 0", "--slice wants a number from 1 to 1000, not '0'"},
        {"--slice 1001", "--slice wants a number from 1 to 1000, not '1001'"},
        {"--slice 99999999999", "--slice wants a number from 1 to 1000, not '99999999999'"},
        {"--slice -5", "--slice wants a number from 1 to 1000, not '-5'"},
        {"--slice 5x", "--slice wants a number from 1 to 1000, not '5x'"},
        {"--slice ''", "--slice wants a number from 1 to 1000, not ''"},
        {"--slice 5 --slice 5", "--slice given twice"},
        {"--sleep --slice", "--slice wants a value"},
        {"--tick-steps 0", "--tick-steps wants a number from 1 to 1000, not '0'"},
        {"--tick-steps ten", "--tick-steps wants a number from 1 to 1000, not 'ten'"},
        {"--tick-steps 2 --summary --tick-steps 3", "--tick-steps given twice"},
        {"--tick-steps", "--tick-steps wants a value"},
        {"--recharge halves", "--recharge wants reset or half, not 'halves'"},
        {"--recharge HALF", "--recharge wants reset or half, not 'HALF'"},
        {"--recharge ''", "--recharge wants reset or half, not ''"},
        {"--choose first --choose first", "--choose given twice"},
        {"--recharge", "--recharge wants a value"},
        {"--compare", "--compare wants the second run's lab settings after it"},
        {"--choose first --compare --choose most --choose first", "--choose given twice after --compare"},
        {"--compare --choose first --at 5:test1",
         "after --compare come only lab settings, the second run's changes: not '--at'"},
        {"--compare --choose first --compare", "after --compare come only lab settings, the second run's changes: "
                                               "not '--compare'"},
        {"--summary --compare --choose first",
         "--compare prints no run: no --quiz, --svg, --html, --summary or --no-polls"},
        {"--at 5:test1 --at 7:ravov --compare --choose first",
         "--compare runs each run to its banner, which a second ravov never lets come: not '--at 7:ravov'"},
    };
    scoped_work_dir dir;
    child_result help = run_program(dir.path, {VURIZ_TRACE_BINARY, "--help"});
    write_file("CMD", "COMMAND test1\n");
    for (const bad& c : cases) {
        std::string cmd = std::string("'") + VURIZ_TRACE_BINARY + "' " + c.args + " >out 2>err; echo $? >status";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        EXPECT_EQ(read_file("status"), "2\n") << c.args;
        EXPECT_EQ(read_file("out"), "") << c.args;
        EXPECT_EQ(read_file("err"), std::string("vuriz-trace: ") + c.error + "\n" + help.out) << c.args;
    }
    EXPECT_EQ(read_file("CMD"), "COMMAND test1\n");
}

namespace {

// The elements of an SVG document that begin with start, whole.
std::vector<std::string> elements(const std::string& svg, const std::string& start, const std::string& end)
{
    std::vector<std::string> found;
    for (std::size_t at = svg.find(start); at != std::string::npos; at = svg.find(start, at + 1)) {
        found.push_back(svg.substr(at, svg.find(end, at) + end.size() - at));
    }
    return found;
}

}  // namespace

// The picture of a lab run names its settings in the title and draws each
// sleep as a band of its lane, from the tick it fell asleep to the tick it
// woke: test1's first from 40 to 50, test2's from 41 to 91 (4 px a tick,
// the bars beginning at 140 px); its recharges say the slice of the run.
// Settings combine with --at, --summary and --no-polls.
TEST_F(system_test, lab_picture_names_the_settings_and_draws_sleep)
{
    scoped_work_dir dir;
    child_result r = run_program(dir.path, {VURIZ_TRACE_BINARY, "--sleep", "--svg", "run.svg", "--no-polls",
                                            "--summary", "--at", "1000000:test1"});
    EXPECT_EQ(r.exit_code, 0);
    std::string svg = read_file("run.svg");
    EXPECT_NE(svg.find("ticks (lab run: sleep on, slice 20, tick-steps 4)</text>"), std::string::npos);
    std::vector<std::string> bands = elements(svg, "<g class=\"sleep\">", "</g>");
    ASSERT_EQ(bands.size(), 400U);
    EXPECT_EQ(bands[0], "<g class=\"sleep\"><title>test1 (pid 2): sleeps from tick 40, wakes at tick 50</title>"
                        "<rect x=\"300.0\" y=\"217.0\" width=\"40.0\" height=\"16.0\" fill=\"#bbdefb\" "
                        "stroke=\"#64b5f6\" stroke-width=\"0.5\"/></g>");
    EXPECT_NE(bands[1].find("test2 (pid 3): sleeps from tick 41, wakes at tick 91</title><rect x=\"304.0\" y=\"279.0\" "
                            "width=\"200.0\""),
              std::string::npos)
        << bands[1];
    EXPECT_NE(svg.find("Blue band: the process sleeps"), std::string::npos);
    EXPECT_NE(r.out.find("#  pid program"), std::string::npos);

    child_result five = run_program(dir.path, {VURIZ_TRACE_BINARY, "--slice", "5", "--svg", "five.svg"});
    std::string five_svg = read_file("five.svg");
    EXPECT_NE(five_svg.find("ticks (lab run: sleep off, slice 5, tick-steps 4)</text>"), std::string::npos);
    EXPECT_NE(five_svg.find("Recharge at tick 20: every process but init has 5 ticks again"), std::string::npos);
    EXPECT_EQ(five_svg.find("has 20 ticks again"), std::string::npos);
    EXPECT_EQ(five_svg.find("Blue band"), std::string::npos);  // nothing slept
}

// The schedule driver takes the lab settings at poll 0, before the
// start-up, and refuses them later or out of bounds, as vuriz-trace does.
TEST_F(system_test, schedule_driver_sets_the_lab_before_the_start_up)
{
    scoped_work_dir dir;
    write_file("lab", "0 set sleep on\n0 set slice 5\n0 set tick-steps 2\n");
    child_result r = run_program(dir.path, {VURIZ_SCHEDULE_DRIVER, dir.path + "/lab"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.rfind("# 0 lab sleep=on slice=5 tick-steps=2\n# 0 start 0 init.c\n", 0), 0U);
    EXPECT_NE(r.out.find("# 10 switch 2 5 slice 0:0 1:0 2:5 3:5\n"), std::string::npos);  // init 5 ticks, the shell 5
    write_file("lab", "0 set recharge half\n0 set choose first\n");
    EXPECT_EQ(run_program(dir.path, {VURIZ_SCHEDULE_DRIVER, dir.path + "/lab"})
                  .out.rfind("# 0 lab sleep=off slice=20 tick-steps=4 recharge=half choose=first\n", 0),
              0U);
    for (const char* bad : {"1 set slice 5\n", "0 set slice 0\n", "0 set tick-steps 1001\n", "0 set sleep maybe\n",
                            "0 set speed 3\n", "0 set choose sideways\n", "0 set recharge 1\n"}) {
        write_file("lab", bad);
        child_result refused = run_program(dir.path, {VURIZ_SCHEDULE_DRIVER, dir.path + "/lab"});
        EXPECT_EQ(refused.exit_code, 2) << bad;
        EXPECT_EQ(refused.out, "") << bad;
    }
}

namespace {

// A value of row's setting other than its design, within its bounds, as
// the lab line writes it: on for a switch, the designed number plus one
// (or less one at the top), the next word of a choice.
std::string other_value(const setting_row& row)
{
    lab_settings other;
    if (row.flag != nullptr) {
        other.*row.flag = true;
    } else {
        std::int32_t n = other.*row.number;
        other.*row.number = n < row.most ? n + 1 : n - 1;
    }
    return setting_text(row, other);
}

// The options that give row's setting that value: "--sleep", or "--slice" "21".
std::vector<std::string> options_of(const setting_row& row, const std::string& value)
{
    std::vector<std::string> words = {std::string("--") + row.name};
    if (row.number != nullptr) {
        words.push_back(value);
    }
    return words;
}

// The line of text that begins with start, without its line end; "" when none does.
std::string line_from(const std::string& text, const std::string& start)
{
    std::string lined = "\n" + text;
    std::size_t at = lined.find("\n" + start);
    return at == std::string::npos ? "" : lined.substr(at + 1, lined.find('\n', at + 1) - at - 1);
}

}  // namespace

// Every setting of the table, given alone and all at once: the lab line
// names it with its value, and so do the summary's settings line, the
// quiz's own line and its replay line; a setting not given and not
// named_always is named nowhere. Iterates over the table, so that a new
// row is covered as soon as it is added.
TEST_F(system_test, every_setting_given_is_named_by_the_lab_line_the_summary_and_the_quiz)
{
    std::vector<std::vector<std::size_t>> runs;
    std::vector<std::size_t> all;
    for (std::size_t i = 0; i < setting_count; i++) {
        runs.push_back({i});
        all.push_back(i);
    }
    runs.push_back(all);
    for (const std::vector<std::size_t>& given : runs) {
        std::vector<std::string> options;
        std::vector<std::string> named;  // "slice=21"
        std::string words;               // " --slice 21"
        for (std::size_t i : given) {
            const setting_row& row = setting_rows[i];
            std::string value = other_value(row);
            for (const std::string& w : options_of(row, value)) {
                options.push_back(w);
                words += " " + w;
            }
            named.push_back(std::string(row.name) + "=" + value);
        }
        std::vector<std::string> run_args = options;
        run_args.insert(run_args.end(), {"--summary", "--no-polls"});
        child_result r = trace_run(run_args);
        ASSERT_EQ(r.exit_code, 0) << words;
        std::string lab_line = r.out.substr(0, r.out.find('\n'));
        std::string settings_line = line_from(r.out, "#  lab run: ");
        ASSERT_EQ(lab_line.rfind("# 0 lab ", 0), 0U) << words;
        EXPECT_EQ(settings_line, "#  lab run: " + lab_line.substr(8)) << words;
        for (const std::string& n : named) {
            EXPECT_NE((" " + lab_line + " ").find(" " + n + " "), std::string::npos) << n << " in " << lab_line;
        }
        for (std::size_t i = 0; i < setting_count; i++) {
            const setting_row& row = setting_rows[i];
            bool in_line = (" " + lab_line).find(std::string(" ") + row.name + "=") != std::string::npos;
            bool is_given = std::find(given.begin(), given.end(), i) != given.end();
            EXPECT_EQ(in_line, row.named_always || is_given) << row.name << " in " << lab_line;
        }

        scoped_work_dir dir;
        std::vector<std::string> quiz = {VURIZ_TRACE_BINARY, "--quiz", "1"};
        quiz.insert(quiz.end(), options.begin(), options.end());
        quiz.emplace_back("--answers");  // the replay line comes with the answers only
        child_result q = run_program(dir.path, quiz);
        ASSERT_EQ(q.exit_code, 0) << words;
        EXPECT_EQ(line_from(q.out, "VURIZ quiz: "), "VURIZ quiz: vuriz-trace --quiz 1" + words);
        EXPECT_EQ(line_from(q.out, "Replay it: ").rfind("Replay it: vuriz-trace" + words + " --at ", 0), 0U)
            << line_from(q.out, "Replay it: ");
    }
}

// The settings that change the scheduler's rules are named wherever a lab
// run's settings are, in the order of the settings' table whatever the
// order given: the lab line, the summary, the picture's title and its
// recharges, the page's data, and the quiz's own line, its replay line and
// its key's first line.
TEST_F(system_test, every_tool_names_the_rules_of_a_lab_run)
{
    scoped_work_dir dir;
    child_result r = run_program(dir.path, {VURIZ_TRACE_BINARY, "--choose", "first", "--sleep", "--recharge", "half",
                                            "--svg", "run.svg", "--html", "run.html", "--summary", "--no-polls"});
    EXPECT_EQ(r.exit_code, 0);
    const std::string words = "sleep=on slice=20 tick-steps=4 recharge=half choose=first";
    EXPECT_EQ(r.out.rfind("# 0 lab " + words + "\n# 0 start 0 init.c\n", 0), 0U);
    EXPECT_NE(r.out.find("\n#  lab run: " + words + "\n#  pid program"), std::string::npos);
    EXPECT_NE(read_file("run.svg").find("ticks (lab run: sleep on, slice 20, tick-steps 4, recharge half, choose "
                                        "first)</text>"),
              std::string::npos);
    EXPECT_NE(read_file("run.svg").find("every process but init has half its ticks left and 20 ticks more</title>"),
              std::string::npos);
    EXPECT_EQ(read_file("run.svg").find("ticks again"), std::string::npos);
    EXPECT_NE(read_file("run.html").find("\"lab\":\"" + words + "\""), std::string::npos);

    child_result quiz = run_program(
        dir.path, {VURIZ_TRACE_BINARY, "--quiz", "3", "--choose", "first", "--recharge", "half", "--answers"});
    EXPECT_EQ(quiz.exit_code, 0);
    const std::string typed = "--choose first --recharge half";  // the quiz line as the teacher typed it
    const std::string given = "--recharge half --choose first";  // the settings in the order of their table
    EXPECT_EQ(quiz.out.rfind("VURIZ quiz: vuriz-trace --quiz 3 " + typed + "\n", 0), 0U);
    EXPECT_NE(quiz.out.find("\nLab settings: " + given + "\n"), std::string::npos);
    EXPECT_NE(quiz.out.find("\nReplay it: vuriz-trace " + given + " --at "), std::string::npos);
    EXPECT_NE(quiz.out.find("\n# answer key of vuriz-trace --quiz 3 " + typed + "\n"), std::string::npos);
}
