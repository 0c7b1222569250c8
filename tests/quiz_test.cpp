// The quiz: its generator, one problem worked out by hand, a question that
// only a run with sleeping records asks, the taken line, the marking of
// answers, the inputs vuriz-trace refuses, and the quiz's own directory.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/vuriz_exec.h"
#include "programs/vuriz_host.h"
#include "support.h"
#include "trace/quiz/quiz.h"
#include "trace/quiz/quiz_marking.h"
#include "trace/quiz/quiz_random.h"

namespace {

// The end of text from its first line that begins with start.
std::string from_line(const std::string& text, const std::string& start)
{
    std::size_t at = text.find("\n" + start);
    return at == std::string::npos ? "" : text.substr(at + 1);
}

}  // namespace

// The generator is splitmix64 to the bit: its published first outputs from
// seed 0, so that a seed means one problem with any compiler or library.
TEST(quiz, generator_is_splitmix64)
{
    quiz_random r{0};
    EXPECT_EQ(next_random(r), 0xE220A8397B1DCDAFULL);
    EXPECT_EQ(next_random(r), 0x6E789E6AA1B965F4ULL);
    EXPECT_EQ(next_random(r), 0x06C45D188009454FULL);
}

// Each part of a problem is drawn from a stream of its own: FNV-1a's
// published values name the parts, and a part's stream starts from the
// first number of the stream at the seed XOR that name.
TEST(quiz, parts_have_streams_of_their_own)
{
    EXPECT_EQ(name_number(""), 0xCBF29CE484222325ULL);
    EXPECT_EQ(name_number("a"), 0xAF63DC4C8601EC8CULL);
    EXPECT_EQ(name_number("foobar"), 0x85944171F73967E8ULL);
    quiz_random start{5 ^ name_number("kind wait")};
    EXPECT_EQ(part_stream(5, "kind wait").state, next_random(start));
    // A workload of one more command keeps the commands it had: each is a part.
    quiz_choice three;
    quiz_choice four;
    four.jobs = 4;
    for (std::uint64_t seed : {1ULL, 7ULL, 18446744073709551615ULL}) {
        std::vector<quiz_command> fewer = make_workload(seed, three).commands;
        std::vector<quiz_command> more = make_workload(seed, four).commands;
        for (const quiz_command& c : fewer) {
            EXPECT_TRUE(std::any_of(more.begin(), more.end(),
                                    [&c](const quiz_command& d) { return d.tick == c.tick && d.word == c.word; }))
                << seed << " tick " << c.tick;
        }
    }
}

// Seed 1997 with one command: test2 at tick 9 (its part "command 1"). Its
// kinds in the order of their streams' first numbers: holder, first-run,
// end, wait, lines, average-wait; each draws its question below the number
// of its candidates (340 ticks past init's first slice, one first run, the
// three test processes that end): tick 21 + 267, pid 4, pid 3, pid 4,
// pid 2. Every figure from the rules: init holds 0-20; the shell's first
// poll, at 20, takes the command, and pid 4 goes to the end of the queue
// with 20 ticks, after test1 (40-60) and test2 (60-80): it first runs at
// 80 and sets the shared counter back to 0, so test2's lines 0 to 38 come
// twice. Then rounds of 80 ticks, each after a recharge: shell, test1,
// pid 3, pid 4 (100-180, 180-260, 260-340): tick 288 is test1's, chosen
// when the shell's slice ran out at 280. pid 3 prints 199 at 300 and ends
// there. Waits, turnaround less ticks: 360 - 100 = 260 for test1,
// 300 - 60 = 240, and for pid 4, asked for at 9, (300 - 9) - 60 = 231:
// (260 + 240 + 231) / 3 = 243.67.
TEST(quiz, seed_1997_with_one_command_worked_out_by_hand)
{
    scoped_work_dir dir;
    child_result r = run_program(dir.path, {VURIZ_TRACE_BINARY, "--quiz", "1997", "--jobs", "1", "--answers"});
    ASSERT_EQ(r.exit_code, 0);
    std::string sheet = r.out.substr(0, r.out.find("\nReplay it"));
    EXPECT_EQ(sheet.substr(0, sheet.find("\nDefinitions")),
              "VURIZ quiz: vuriz-trace --quiz 1997 --jobs 1\n"
              "\n"
              "The workload: the system's start-up, init (pid 0), the shell ravov (pid 1), test1 (pid 2) and\n"
              "test2 (pid 3), all at tick 0; no CMD; and these commands given to the shell, each taken by its\n"
              "first poll at or after its tick. A command takes the next pid only when it names a program:\n"
              "  tick 9: test2, pid 4\n"
              "Lab settings: none (20 ticks a slice, a tick when the step count passes 4, no sleeping)\n"
              "Steps: a tick falls at the first step point at which more than 4 steps have been counted since the\n"
              "last tick. Each time round its loop a test program counts three steps: its print's step point, its\n"
              "sleep request (counted, never a tick) and its loop test's step point; so a slice of 20 ticks prints\n"
              "about 33 to 40 lines of a process that does not sleep.\n"
              "No process sleeps: a sleep request only counts its step.\n");
    EXPECT_EQ(from_line(sheet, "Questions:"),
              "Questions:\n"
              "1. Which process holds the processor when tick 288 is charged, and why was it chosen?\n"
              "2. At which tick does test2 (pid 4) first run?\n"
              "3. At which tick does test2 (pid 3) end?\n"
              "4. What is the wait time of test2 (pid 4)?\n"
              "5. How many lines does test1 (pid 2) print?\n"
              "6. What is the average wait of the processes that end?\n"
              "\n"
              "Answer in a file: first the line\n"
              "  quiz: vuriz-trace --quiz 1997 --jobs 1\n"
              "then one answer a line, its question's number, a colon and the value: a number of ticks or lines,\n"
              "a pid, or for who holds the processor its pid and the reason (PID WHY). Check it with\n"
              "  vuriz-trace --quiz 1997 --jobs 1 --check FILE\n");
    // What stands the sheet alone: the definitions it asks by, and no replay line giving the answers away.
    for (const char* part : {"Response is first run - asked", "wait is the ticks from\nasked (or start) to end",
                             "recharge when it first gave every runnable record a fresh slice"}) {
        EXPECT_NE(sheet.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(sheet.find("--at"), std::string::npos);
    EXPECT_NE(r.out.find("\nReplay it: vuriz-trace --at 9:test2 --summary --no-polls\n"), std::string::npos);
    EXPECT_NE(r.out.find("1. 2 slice\n    # 280 switch 2 20 slice 0:0 1:0 2:20 3:20 4:20 made it current;\n"
                         "    # 288 tick 2 12 charged it\n"),
              std::string::npos);
    EXPECT_EQ(from_line(r.out, "# answer key"), "# answer key of vuriz-trace --quiz 1997 --jobs 1\n"
                                                "1: 2 slice\n2: 80\n3: 300\n4: 231\n5: 200\n6: 243.67\n");
}

// The two questions on a choice of a sleeping run, over one fixture of
// switch lines under the recharge half: which runnable process with ticks
// left a choice passes over, asked only where exactly one such is passed
// over, with fewer than the one chosen (not the shell at 0, nor one with
// as many); and which process round robin would
// have chosen, asked wherever the first runnable record with ticks left
// is not the one chosen. A run in which nothing slept asks the first none.
TEST(quiz, choices_of_sleeping_runs_ask_what_was_passed_over_and_what_round_robin_takes)
{
    const std::string start = "# 0 start 0 init.c\n"
                              "# 0 start 1 ravov.c\n"
                              "# 0 start 2 test1.c\n"
                              "# 0 start 3 test2.c\n"
                              "# 20 switch 1 20 slice 0:0 1:20 2:20 3:20\n"
                              "# 40 switch 2 20 slice 0:0 1:0 2:20 3:20\n";
    const std::string sleeping = "# 0 lab sleep=on slice=20 tick-steps=4 recharge=half\n" + start +
                                 "# 40 sleep 2 50\n"
                                 "# 40 switch 3 20 sleep 0:0 1:0 3:20\n"  // the shell, at 0: neither
                                 "# 41 sleep 3 91\n"
                                 "# 41 recharge\n"
                                 "# 41 switch 1 20 recharge 0:0 1:20\n"
                                 "# 50 wake 2\n"
                                 "# 61 switch 2 29 slice 0:0 1:0 2:29\n"
                                 "# 91 wake 3\n"
                                 "# 101 switch 3 29 slice 0:0 1:20 2:9 3:29\n"  // two with ticks passed over
                                 "# 130 switch 1 20 slice 0:0 1:20 2:9\n"       // test1, 9 < 20: passed over
                                 "# 150 switch 3 38 sleep 0:0 2:9 3:38\n"       // test1 again: both
                                 "# 160 switch 2 20 slice 0:0 1:20 2:20\n";     // as many as the shell: neither
    std::vector<question> over = questions_of_kind("passed-over", quiz_workload{}, sleeping);
    ASSERT_EQ(over.size(), 2U);
    EXPECT_EQ(over[0].text, "At tick 130 the scheduler runs (slice) and chooses pid 1. Which runnable process "
                            "with ticks left does it pass over?");
    EXPECT_EQ(over[0].answer, "2");
    EXPECT_EQ(over[1].answer, "2");
    EXPECT_EQ(over[1].reason, "# 150 switch 3 38 sleep 0:0 2:9 3:38");
    std::vector<question> first = questions_of_kind("round-robin", quiz_workload{}, sleeping);
    ASSERT_EQ(first.size(), 3U);
    EXPECT_EQ(first[0].text, "At tick 101 the scheduler runs (slice) and chooses pid 3. Which process would round "
                             "robin (--choose first) have chosen there?");
    EXPECT_EQ(first[0].answer, "1");
    EXPECT_EQ(first[0].reason, "# 101 switch 3 29 slice 0:0 1:20 2:9 3:29: the first runnable record with ticks left");
    EXPECT_EQ(first[1].answer, "2");  // at 150
    EXPECT_EQ(first[2].answer, "1");  // at 160
    const std::string designed = start + "# 60 switch 3 20 slice 0:0 1:0 3:20\n";
    EXPECT_TRUE(questions_of_kind("passed-over", quiz_workload{}, designed).empty());
    EXPECT_TRUE(questions_of_kind("round-robin", quiz_workload{}, designed).empty());
}

// The tick at which the shell takes a command: that of the line it writes
// as it takes one ("# T taken ASKED WORD"), whose "Command is" is no second
// command; in a trace without such lines, that of the poll just before the
// "Command is". The k-th command taken is the k-th of the workload.
TEST(quiz, taken_reads_the_taken_line_or_else_the_poll_before_the_echo)
{
    quiz_workload w;
    w.commands = {{150, "test1"}, {155, "tset1"}};
    const std::string with_taken_lines = "# 150 poll 1\n"
                                         "# 150 taken 150 test1\n"
                                         "Command is test1\n"
                                         "# 150 start 4 test1.c\n"
                                         "# 157 poll 1\n"
                                         "# 157 taken 155 tset1\n"
                                         "Command is tset1\n"
                                         "runtime err: tset1 file not found\n";
    const std::string without = "# 150 poll 1\n"
                                "Command is test1\n"
                                "# 150 start 4 test1.c\n"
                                "# 157 poll 1\n"
                                "Command is tset1\n"
                                "runtime err: tset1 file not found\n";
    const std::pair<std::string, std::string> runs[] = {
        {with_taken_lines, "# 157 taken 155 tset1"},
        {without, "# 157 poll 1, then Command is tset1"},
    };
    for (const auto& [run, proof] : runs) {
        std::vector<question> asked = questions_of_kind("taken", w, run);
        ASSERT_EQ(asked.size(), 2U) << run;
        EXPECT_EQ(asked[0].text, "At which tick does the shell take the command test1 given at tick 150?");
        EXPECT_EQ(asked[0].answer, "150");
        EXPECT_EQ(asked[1].text, "At which tick does the shell take the command tset1 given at tick 155?");
        EXPECT_EQ(asked[1].answer, "157") << run;
        EXPECT_EQ(asked[1].reason, proof);
    }
}

// A CMD in the working directory never reaches the quiz's run: the same
// problem, and the file left as it was; the run's own directory, under
// TMPDIR, is gone afterwards.
TEST(quiz, runs_in_a_directory_of_its_own_and_removes_it)
{
    scoped_work_dir dir;
    ASSERT_EQ(mkdir("tmp", 0700), 0);
    const char* saved = std::getenv("TMPDIR");
    std::string saved_tmpdir = saved != nullptr ? saved : "";
    setenv("TMPDIR", (dir.path + "/tmp").c_str(), 1);
    child_result before = run_program(dir.path, {VURIZ_TRACE_BINARY, "--quiz", "7", "--answers"});
    write_file("CMD", "COMMAND test2\n");
    child_result after = run_program(dir.path, {VURIZ_TRACE_BINARY, "--quiz", "7", "--answers"});
    if (saved != nullptr) {
        setenv("TMPDIR", saved_tmpdir.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    EXPECT_EQ(after.exit_code, 0);
    EXPECT_EQ(after.out, before.out);
    EXPECT_EQ(read_file("CMD"), "COMMAND test2\n");
    EXPECT_EQ(rmdir("tmp"), 0) << "the quiz's directory was left in TMPDIR";
}

// A quiz ended by a signal it can catch, while its run goes on, removes
// its directory and ends by that signal. The signal is sent as soon as
// the directory appears (an inotify watch of TMPDIR says when); a try in
// which the quiz ended first is made again.
TEST(quiz, a_signal_during_the_run_leaves_no_directory)
{
    const int signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGALRM};
    for (int sig : signals) {
        scoped_work_dir dir;
        ASSERT_EQ(mkdir("tmp", 0700), 0);
        bool stopped_in_the_run = false;
        for (int attempt = 0; attempt < 50 && !stopped_in_the_run; attempt++) {
            int watch = inotify_init1(IN_CLOEXEC);
            ASSERT_GE(watch, 0);
            ASSERT_GE(inotify_add_watch(watch, "tmp", IN_CREATE), 0);
            const std::string line =
                "TMPDIR='" + dir.path + "/tmp' exec '" VURIZ_TRACE_BINARY "' --quiz 7 --jobs 8 --sleep";
            spawned quiz = spawn_program(dir.path, {"/bin/sh", "-c", line});
            struct pollfd made = {watch, POLLIN, 0};
            if (poll(&made, 1, 10000) == 1) {
                kill(quiz.pid, sig);
            }
            close(watch);
            child_end end = wait_for_end(quiz.pid);
            close(quiz.out);
            stopped_in_the_run = end.signal == sig;
            if (!stopped_in_the_run) {
                EXPECT_EQ(end.exit_code, 0) << strsignal(sig);
            }
            EXPECT_EQ(rmdir("tmp"), 0) << strsignal(sig) << ": the quiz's directory was left";
            ASSERT_EQ(mkdir("tmp", 0700), 0);
        }
        EXPECT_TRUE(stopped_in_the_run) << strsignal(sig) << " never reached the quiz during its run";
    }
}

// A workload's misspelt names are no program of the table: a program added
// under one of them would turn a misspelling into a run.
TEST(quiz, misspelt_names_are_no_program)
{
    quiz_choice many;
    many.jobs = most_jobs;
    int misspelt = 0;
    for (std::uint64_t seed = 0; seed < 400; seed++) {
        for (const quiz_command& c : make_workload(seed, many).commands) {
            if (c.word == "test1" || c.word == "test2") {
                continue;
            }
            misspelt++;
            for (std::int32_t i = 0; i <= kivfileno; i++) {
                EXPECT_NE(c.word, execfilename[i]) << "seed " << seed;
            }
        }
    }
    EXPECT_GT(misspelt, 100);  // every name of the list drawn many times
}

namespace {

// The run of a workload, as the quiz reads it: vuriz-trace given its lab
// settings and commands, no poll lines, in a directory of its own.
std::string run_of(const quiz_workload& w)
{
    std::vector<std::string> args = {VURIZ_TRACE_BINARY};
    args.insert(args.end(), w.choice.lab_in_force.begin(), w.choice.lab_in_force.end());
    for (const quiz_command& c : w.commands) {
        args.push_back("--at");
        args.push_back(std::to_string(c.tick) + ":" + c.word);
    }
    args.emplace_back("--no-polls");
    std::optional<std::string> run = run_workload([&args](int out) {
        dup2(out, STDOUT_FILENO);
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    });
    return run.value_or("");
}

// The questions' texts, in order.
std::vector<std::string> texts_of(const std::vector<question>& questions)
{
    std::vector<std::string> texts;
    texts.reserve(questions.size());
    for (const question& q : questions) {
        texts.push_back(q.text);
    }
    return texts;
}

// Every kind's name, from the usage's list.
std::vector<std::string> all_kinds()
{
    std::vector<std::string> names;
    std::istringstream in(kind_names());
    std::string name;
    while (std::getline(in, name, ',')) {
        names.push_back(name.substr(name.find_first_not_of(' ')));
    }
    return names;
}

}  // namespace

// A kind's presence moves no other kind's drawing: leave out a kind the
// problem did not ask, and every seed's problem stays what it was; name
// every kind asked by default, and it is the default problem. (One stream
// shuffling the kinds, as before, changes most problems when a kind is
// left out.)
TEST(quiz, a_kind_left_out_changes_no_other_question)
{
    const std::vector<std::string> names = all_kinds();
    ASSERT_EQ(names.size(), static_cast<std::size_t>(question_kind_count()));
    std::vector<std::string> by_default;
    for (const kind_entry& kind : question_kinds()) {
        if (kind.by_default) {
            by_default.emplace_back(kind.name);
        }
    }
    int compared = 0;
    for (std::uint64_t seed = 1; seed <= 12; seed++) {
        quiz_workload w = make_workload(seed, quiz_choice{});
        std::string run = run_of(w);
        std::vector<question> full = make_questions(w, run);
        ASSERT_EQ(full.size(), 6U) << seed;
        quiz_workload every = w;
        every.choice.kinds = by_default;
        EXPECT_EQ(texts_of(make_questions(every, run)), texts_of(full)) << seed;
        for (std::size_t k = 0; k < names.size(); k++) {
            const std::string& kind = names[k];
            if (!question_kinds()[k].by_default ||
                std::any_of(full.begin(), full.end(), [&kind](const question& q) { return q.kind == kind; })) {
                continue;
            }
            quiz_workload fewer = w;
            for (const std::string& name : by_default) {
                if (name != names[k]) {
                    fewer.choice.kinds.push_back(name);
                }
            }
            EXPECT_EQ(texts_of(make_questions(fewer, run)), texts_of(full)) << seed << " without " << names[k];
            compared++;
        }
    }
    EXPECT_GT(compared, 12);
}

// The same figure is never asked twice: seed 162 (the turnaround and the
// end of a process that started at tick 0 are one figure), seed 5 under
// --sleep, and the first seeds of each level.
TEST(quiz, no_figure_is_asked_twice)
{
    std::vector<quiz_workload> problems;
    quiz_choice sleeping;
    sleeping.lab_words = sleeping.lab_in_force = {"--sleep"};
    problems.push_back(make_workload(162, quiz_choice{}));
    problems.push_back(make_workload(5, sleeping));
    for (int level = least_level; level <= most_level; level++) {
        quiz_choice c;
        c.level = level;
        c.lab_in_force = level >= sleeping_level ? std::vector<std::string>{"--sleep"} : std::vector<std::string>{};
        for (std::uint64_t seed = 1; seed <= 15; seed++) {
            problems.push_back(make_workload(seed, c));
        }
    }
    for (const quiz_workload& w : problems) {
        std::vector<question> asked = make_questions(w, run_of(w));
        std::set<std::string> answers;
        for (const question& q : asked) {
            EXPECT_TRUE(answers.insert(q.answer).second) << quiz_line(w) << ": " << q.answer << " twice";
        }
    }
}

// The levels: 1, commands at start-up (ticks 0 to 20), never misspelt;
// 2, ticks to 300 and now and then a misspelt name; 3, that under --sleep.
// --questions and --kinds choose how many and which.
TEST(quiz, levels_kinds_and_how_many)
{
    int misspelt[2] = {0, 0};
    for (int level = 1; level <= 2; level++) {
        quiz_choice c;
        c.level = level;
        c.jobs = most_jobs;
        for (std::uint64_t seed = 0; seed < 200; seed++) {
            for (const quiz_command& cmd : make_workload(seed, c).commands) {
                EXPECT_LE(cmd.tick, level == 1 ? 20 : 300);
                misspelt[level - 1] += cmd.word != "test1" && cmd.word != "test2" ? 1 : 0;
            }
        }
    }
    EXPECT_EQ(misspelt[0], 0);
    EXPECT_GT(misspelt[1], 100);  // one in eight of 1,600
    scoped_work_dir dir;
    child_result three = run_program(dir.path, {VURIZ_TRACE_BINARY, "--quiz", "4", "--level", "3", "--answers"});
    EXPECT_EQ(three.exit_code, 0);
    EXPECT_TRUE(three.out.starts_with("VURIZ quiz: vuriz-trace --quiz 4 --level 3\n"));
    EXPECT_NE(three.out.find("\nLab settings: --sleep\n"), std::string::npos);
    EXPECT_NE(three.out.find("\nReplay it: vuriz-trace --sleep --at "), std::string::npos);
    child_result some = run_program(
        dir.path, {VURIZ_TRACE_BINARY, "--quiz", "4", "--kinds", "wait,end,holder", "--questions", "2", "--answers"});
    EXPECT_EQ(some.exit_code, 0);
    EXPECT_TRUE(some.out.starts_with("VURIZ quiz: vuriz-trace --quiz 4 --kinds wait,end,holder --questions 2\n"));
    std::string questions = from_line(some.out, "Questions:");
    questions = questions.substr(0, questions.find("\n\n"));
    std::size_t count = std::count(questions.begin(), questions.end(), '\n');
    EXPECT_EQ(count, 2U) << questions;
    for (const char* other : {"first run", "print", "response", "turnaround", "average", "printed", "take", "pass"}) {
        EXPECT_EQ(questions.find(other), std::string::npos) << other;
    }
}

// The student is told each command's pid, and that a misspelt one takes
// none: seed 8's commands are tesst2 at 3, test2 at 146 and test1 at 216
// (each its own stream), so the first real command is pid 4.
TEST(quiz, the_sheet_gives_each_command_its_pid)
{
    scoped_work_dir dir;
    child_result r = run_program(dir.path, {VURIZ_TRACE_BINARY, "--quiz", "8"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("its tick. A command takes the next pid only when it names a program:\n"
                         "  tick 3: tesst2, names no program: no pid\n"
                         "  tick 146: test2, pid 4\n"
                         "  tick 216: test1, pid 5\n"),
              std::string::npos)
        << r.out;
    // Commands the run never reaches: a tick of 1000 steps ends the run of
    // test1 and test2 long before tick 300.
    quiz_choice slow;
    slow.lab_words = slow.lab_in_force = {"--tick-steps", "1000"};
    quiz_workload w = make_workload(8, slow);
    std::vector<std::optional<int>> pids = command_pids(w, run_of(w));
    ASSERT_EQ(pids.size(), 3U);
    EXPECT_EQ(pids[0], std::nullopt);
    EXPECT_EQ(pids[1], std::nullopt);
    EXPECT_EQ(pids[2], std::nullopt);
    std::string sheet = quiz_text(w, pids, {}, false);
    EXPECT_NE(sheet.find("  tick 146: test2, never taken: the run ends first\n"), std::string::npos) << sheet;
}

// Every allowed setting makes a quiz: the quiz's run has no poll lines,
// which under a tick of 1000 steps and sleeping records were most of its
// output (seed 0's run prints 84 MB with them, past the 64 MiB read).
TEST(quiz, the_settings_corners_make_a_quiz)
{
    scoped_work_dir dir;
    const std::vector<std::string> corners[] = {
        {"--quiz", "0", "--tick-steps", "1000", "--sleep"},
        {"--quiz", "1", "--jobs", "8", "--sleep", "--slice", "1", "--tick-steps", "1"},
        {"--quiz", "1", "--jobs", "8", "--slice", "1000", "--tick-steps", "1"},
    };
    for (const std::vector<std::string>& args : corners) {
        std::vector<std::string> argv = {VURIZ_TRACE_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        child_result r = run_program(dir.path, argv, 120);
        EXPECT_EQ(r.exit_code, 0) << args[3];
        EXPECT_NE(r.out.find("\n1. "), std::string::npos) << args[3];
    }
}

namespace {

// A run as its trace lines give it, for checking what a student is told:
// each numbered line with the program and pid that printed it, each
// process's program, switch and exit lines, sleeps.
struct traced_run {
    struct numbered {
        std::size_t at;  // its index among the run's lines
        std::string program;
        int pid;
        int counter;
    };
    struct switched {
        std::size_t at;
        long long time;
        int pid;
        int counter;
        std::string why;
        bool after_recharge;
    };
    std::vector<std::string> lines;
    std::map<int, std::string> program;  // by pid
    std::vector<numbered> printed;
    std::vector<switched> switches;
    std::map<int, std::size_t> exit_at;                    // by pid
    std::map<long long, int> tick_pid;                     // the pid each tick is charged to
    std::vector<std::pair<int, long long>> sleeps;         // pid and sleep length
    std::vector<std::pair<long long, std::size_t>> taken;  // tick and line index
};

// Reads the trace lines of run. Requires: run is a traced run from its start.
traced_run traced(const std::string& run)
{
    traced_run r;
    std::istringstream in(run);
    std::string line;
    int current = 0;
    bool recharged = false;
    while (std::getline(in, line)) {
        std::size_t at = r.lines.size();
        r.lines.push_back(line);
        std::istringstream words(line);
        std::string hash;
        long long time = 0;
        std::string event;
        if (line.starts_with("# ") && words >> hash >> time >> event) {
            int pid = 0;
            words >> pid;
            if (event == "start") {
                std::string file;
                words >> file;
                r.program[pid] = file.substr(0, file.find('.'));
            } else if (event == "switch") {
                int counter = 0;
                std::string why;
                words >> counter >> why;
                r.switches.push_back({at, time, pid, counter, why, recharged});
                current = pid;
            } else if (event == "exit") {
                r.exit_at[pid] = at;
            } else if (event == "tick") {
                r.tick_pid[time] = pid;
            } else if (event == "sleep") {
                long long wake = 0;
                std::istringstream(line.substr(line.rfind(' '))) >> wake;
                r.sleeps.emplace_back(pid, wake - time);
            } else if (event == "taken") {
                r.taken.emplace_back(time, at);
            }
            recharged = event == "recharge";
            continue;
        }
        for (const auto& [program, prefix] :
             {std::pair<std::string, std::string>{"test1", "This is 1111111 "}, {"test2", ">>>>>> 2222 "}}) {
            if (line.starts_with(prefix)) {
                r.printed.push_back({at, program, current, std::stoi(line.substr(prefix.size()))});
            }
        }
    }
    return r;
}

// The pid a question names, "(pid N)", or -1.
int pid_named(const std::string& text)
{
    std::size_t at = text.find("(pid ");
    return at == std::string::npos ? -1 : std::stoi(text.substr(at + 5));
}

// The cells of the summary row a reason gives (its header line, then the
// row), by column name; empty when it gives none.
std::map<std::string, std::string> row_cells(const std::string& reason)
{
    std::istringstream in(reason);
    std::string intro;
    std::string header;
    std::string row;
    std::map<std::string, std::string> cells;
    if (!std::getline(in, intro) || !std::getline(in, header) || !std::getline(in, row)) {
        return cells;
    }
    std::istringstream h(header.substr(1));
    std::istringstream v(row.substr(1));
    std::string name;
    std::string value;
    while (h >> name && v >> value) {
        cells[name] = value;
    }
    return cells;
}

// A sentence a student may be told, and whether it holds of a run for a
// question: a phrase of the feedback, and the check of it against the
// run's own trace lines.
struct claim {
    const char* phrase;
    std::function<bool(const traced_run& r, const question& q)> holds;
};

// A figure of a summary row, as a number.
long long figure(const std::map<std::string, std::string>& cells, const std::string& name)
{
    auto at = cells.find(name);
    return at == cells.end() || at->second == "-" ? -1 : std::stoll(at->second);
}

// Every sentence of feedback and sheet that says something of the run, with its check.
const std::vector<claim>& claims()
{
    static const std::vector<claim> all = {
        {"200th line",  // the process printed 200 lines
         [](const traced_run& r, const question& q) {
             int pid = pid_named(q.text);
             return std::count_if(r.printed.begin(), r.printed.end(),
                                  [id = pid](const traced_run::numbered& n) { return n.pid == id; }) == 200;
         }},
        {"past 199",  // its program's last line before its exit line is 199 or more: the counter then passed it
         [](const traced_run& r, const question& q) {
             int pid = pid_named(q.text);
             int last = -1;
             for (const traced_run::numbered& n : r.printed) {
                 if (n.program == r.program.at(pid) && n.at < r.exit_at.at(pid)) {
                     last = n.counter;
                 }
             }
             return last >= 199;
         }},
        {"a new one sets it back to 0",  // each later process of the program is followed by a line 0
         [](const traced_run& r, const question& q) {
             std::string program = q.text.substr(q.text.find("of ") + 3, 5);
             bool first = true;
             for (const auto& [pid, p] : r.program) {
                 auto chosen = std::find_if(r.switches.begin(), r.switches.end(),
                                            [id = pid](const traced_run::switched& s) { return s.pid == id; });
                 if (p != program || chosen == r.switches.end()) {
                     continue;
                 }
                 bool zero = std::any_of(r.printed.begin(), r.printed.end(), [&](const traced_run::numbered& n) {
                     return n.program == program && n.at > chosen->at && n.counter == 0;
                 });
                 if (!first && !zero) {
                     return false;
                 }
                 first = false;
             }
             return true;
         }},
        {"from each switch line that chooses it to the next",  // the count of its lines is the answer
         [](const traced_run& r, const question& q) {
             int pid = pid_named(q.text);
             return std::to_string(std::count_if(r.printed.begin(), r.printed.end(),
                                                 [id = pid](const traced_run::numbered& n) { return n.pid == id; })) ==
                    q.answer;
         }},
        {"response is first run - asked",
         [](const traced_run& /*r*/, const question& q) {
             auto c = row_cells(q.reason);
             return figure(c, "response") == figure(c, "first") - figure(c, "asked");
         }},
        {"turnaround is end - asked (end - start at start-up)",
         [](const traced_run& /*r*/, const question& q) {
             auto c = row_cells(q.reason);
             long long from = figure(c, "asked") >= 0 ? figure(c, "asked") : figure(c, "start");
             return figure(c, "turnaround") == figure(c, "end") - from;
         }},
        {"wait is turnaround - ticks charged - ticks slept",
         [](const traced_run& /*r*/, const question& q) {
             auto c = row_cells(q.reason);
             long long slept = std::max(0LL, figure(c, "slept"));
             return figure(c, "wait") == figure(c, "turnaround") - figure(c, "ticks") - slept;
         }},
        {"shell's first poll at or after its tick, while the shell runs",
         [](const traced_run& r, const question& q) {
             long long given = std::stoll(q.text.substr(q.text.rfind("tick ") + 5));
             auto taken = std::find_if(r.taken.begin(), r.taken.end(),
                                       [&q](const auto& t) { return std::to_string(t.first) == q.answer; });
             if (taken == r.taken.end() || taken->first < given) {
                 return false;
             }
             int holder = 0;
             for (const traced_run::switched& s : r.switches) {
                 holder = s.at < taken->second ? s.pid : holder;
             }
             return holder == 1;
         }},
        {"recharge where a recharge line came first",
         [](const traced_run& r, const question& q) {
             long long tick = std::stoll(q.text.substr(q.text.find("tick ") + 5));
             const traced_run::switched* chose = nullptr;
             for (const traced_run::switched& s : r.switches) {
                 chose = s.time < tick || (s.time == tick && chose == nullptr) ? &s : chose;
             }
             std::istringstream answer(q.answer);
             int pid = -1;
             std::string why;
             answer >> pid >> why;
             return chose != nullptr && r.tick_pid.at(tick) == pid && chose->pid == pid && chose->why == why &&
                    (why == "recharge") == chose->after_recharge;
         }},
    };
    return all;
}

// The kinds whose feedback states the scheduler's choice rule: its words
// are the rule of the run's settings, checked where that rule is stated.
bool states_choice_rule(std::string_view kind)
{
    return kind == "first-run" || kind == "passed-over" || kind == "round-robin";
}

// The runs feedback is checked on: the seed 31 at level 3 (two
// test2 processes share a counter, and sleep), and each lab setting.
std::vector<quiz_workload> checked_runs()
{
    std::vector<quiz_workload> runs;
    auto add = [&runs](std::uint64_t seed, int level, int jobs, std::vector<std::string> lab) {
        quiz_choice c;
        c.level = level;
        c.jobs = jobs;
        c.lab_words = lab;
        if (level >= sleeping_level) {
            lab.insert(lab.begin(), "--sleep");
        }
        c.lab_in_force = lab;
        runs.push_back(make_workload(seed, c));
    };
    add(31, 3, 3, {});
    add(1997, 2, 1, {});
    add(8, 2, 3, {});
    add(5, 2, 3, {"--sleep"});
    add(2, 1, 8, {});
    add(3, 2, 4, {"--slice", "7"});
    add(4, 2, 3, {"--tick-steps", "2"});
    add(6, 3, 3, {"--recharge", "half"});
    add(7, 3, 3, {"--choose", "first"});
    return runs;
}

}  // namespace

// Every sentence of feedback a wrong answer gets is true of that run: a
// table of (kind of question, kind of wrong answer, run), each feedback
// line's claims checked against the run's own trace lines. The kinds whose
// feedback states the choice rule are checked where the rule is stated.
TEST(quiz, every_feedback_sentence_is_true_of_its_run)
{
    const char* wrong_forms[] = {"off by one", "no number"};
    int checked = 0;
    for (const quiz_workload& w : checked_runs()) {
        std::string run = run_of(w);
        traced_run r = traced(run);
        for (const kind_entry& entry : question_kinds()) {
            const std::string_view kind = entry.name;
            std::vector<question> all = questions_of_kind(kind, w, run);
            for (std::size_t i = 0; i < all.size(); i += std::max<std::size_t>(1, all.size() / 6)) {
                const question& q = all[i];
                for (const char* form : wrong_forms) {
                    answer_file given;
                    std::size_t digits = std::min(q.answer.find_first_not_of("0123456789"), q.answer.size());
                    std::string value =
                        std::string_view(form) == "off by one"
                            ? std::to_string(std::stoll(q.answer.substr(0, digits)) + 1) + q.answer.substr(digits)
                            : "none";
                    given.answers[1] = {value, 2};
                    std::string feedback = marks_text({q}, mark_file({q}, given, "answers.txt"));
                    ASSERT_TRUE(feedback.starts_with("1: wrong: ")) << feedback;
                    int made = 0;
                    for (const claim& c : claims()) {
                        if (feedback.find(c.phrase) != std::string::npos) {
                            made++;
                            EXPECT_TRUE(c.holds(r, q)) << quiz_line(w) << " " << form << ": " << q.text
                                                       << "\n  told: " << feedback << "  false: " << c.phrase;
                            checked++;
                        }
                    }
                    if (!states_choice_rule(kind) && kind != "average-wait") {
                        EXPECT_GT(made, 0) << "feedback with no claim checked: " << feedback;
                    }
                }
            }
        }
    }
    EXPECT_GT(checked, 200);
}

// The sheet states every rule and figure its questions need, and each is
// true of the run: how many lines a test process prints, how long each
// program sleeps and what a sleeper does, when a tick falls.
TEST(quiz, the_sheet_states_the_rules_and_figures_of_its_run)
{
    for (const quiz_workload& w : checked_runs()) {
        std::string run = run_of(w);
        traced_run r = traced(run);
        std::string sheet = quiz_text(w, command_pids(w, run), make_questions(w, run), false);
        std::string where = quiz_line(w);
        if (sheet.find("each print 200") != std::string::npos) {
            for (const auto& [pid, program] : r.program) {
                long long printed = std::count_if(r.printed.begin(), r.printed.end(),
                                                  [id = pid](const traced_run::numbered& n) { return n.pid == id; });
                EXPECT_TRUE(program != "test1" && program != "test2" ? true : printed == 200)
                    << where << ": pid " << pid << " printed " << printed << " lines, and the sheet says 200";
            }
        }
        const std::string falls = "a tick falls at the first step point at which more than ";
        std::size_t said = sheet.find(falls);
        ASSERT_NE(said, std::string::npos) << where << ": the sheet says not when a tick falls\n" << sheet;
        std::istringstream told(sheet.substr(said + falls.size()));
        long long steps = 0;
        told >> steps;
        std::string lab = (r.lines[0].starts_with("# 0 lab ") ? r.lines[0] : "tick-steps=4") + " ";
        EXPECT_NE(lab.find("tick-steps=" + std::to_string(steps) + " "), std::string::npos) << where << ": " << steps;
        // "so a slice of S ticks prints about LOW to HIGH lines of a process that does not sleep": every
        // whole slice of a test process after its first, that ends as a slice, is within one line of that.
        std::istringstream slice(sheet.substr(sheet.find("so a slice of ") + 14));
        long long ticks = 0;
        long long low = 0;
        long long high = 0;
        std::string word;
        slice >> ticks >> word >> word >> word >> low >> word >> high;
        EXPECT_EQ(low, ticks * (steps + 1) / 3) << where;
        for (std::size_t i = 0; i + 1 < r.switches.size(); i++) {
            const traced_run::switched& s = r.switches[i];
            bool later = std::any_of(r.switches.begin(), r.switches.begin() + static_cast<long>(i),
                                     [&s](const traced_run::switched& o) { return o.pid == s.pid; });
            if (!later || r.program.at(s.pid).substr(0, 4) != "test" || s.counter != ticks ||
                r.switches[i + 1].why != "slice" || !r.sleeps.empty()) {
                continue;
            }
            long long lines = std::count_if(r.printed.begin(), r.printed.end(), [&](const traced_run::numbered& n) {
                return n.at > s.at && n.at < r.switches[i + 1].at;
            });
            EXPECT_TRUE(lines >= low - 1 && lines <= high + 1) << where << ": " << r.lines[s.at] << ": " << lines;
        }
        if (r.sleeps.empty()) {
            EXPECT_EQ(sheet.find("asks to sleep"), std::string::npos) << where;
            continue;
        }
        for (const auto& [pid, length] : r.sleeps) {
            std::string stated = r.program.at(pid) + " asks to sleep " + std::to_string(length) + " ticks";
            EXPECT_NE(sheet.find(stated), std::string::npos) << where << ": " << stated << "\n" << sheet;
        }
        ASSERT_NE(sheet.find("prints at most one line each time it is chosen"), std::string::npos) << where;
        for (std::size_t i = 0; i < r.switches.size(); i++) {
            std::size_t end = i + 1 < r.switches.size() ? r.switches[i + 1].at : r.lines.size();
            long long lines = std::count_if(r.printed.begin(), r.printed.end(), [&](const traced_run::numbered& n) {
                return n.at > r.switches[i].at && n.at < end;
            });
            EXPECT_LE(lines, 1) << where << ": " << r.lines[r.switches[i].at];
        }
        for (const char* rule : {"is not runnable and is charged no tick", "keeping the ticks it had left"}) {
            EXPECT_NE(sheet.find(rule), std::string::npos) << where << ": " << rule;
        }
    }
}

// More questions ask more of the same problem, as vuriz-trace.1 says: the
// questions of --questions N are the first N of any larger number's.
TEST(quiz, more_questions_extend_the_same_problem)
{
    for (std::uint64_t seed : {1ULL, 31ULL, 1997ULL}) {
        quiz_choice all;
        all.questions = question_kind_count();
        quiz_workload w = make_workload(seed, all);
        std::string run = run_of(w);
        std::vector<std::string> most = texts_of(make_questions(w, run));
        for (int n = 1; n < question_kind_count(); n++) {
            quiz_workload fewer = w;
            fewer.choice.questions = n;
            std::vector<std::string> some = texts_of(make_questions(fewer, run));
            ASSERT_LE(some.size(), most.size());
            EXPECT_TRUE(std::equal(some.begin(), some.end(), most.begin())) << seed << " with " << n;
        }
    }
}
