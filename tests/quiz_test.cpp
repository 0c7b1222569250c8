// The quiz: its generator, one problem worked out by hand, a question that
// only a run with sleeping records asks, the taken line, the marking of
// answers, the inputs vuriz-trace refuses, and the quiz's own directory.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kernel/vuriz_exec.h"
#include "programs/vuriz_host.h"
#include "support.h"
#include "trace/quiz.h"
#include "trace/quiz_random.h"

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

// Seed 3 with one command: test2 at tick 9. Every figure from the rules:
// init holds 0-20; the shell's first poll, at 20, takes the command, and
// pid 4 goes to the end of the queue with 20 ticks, after test1 (40-60)
// and test2 (60-80): it first runs at 80 and sets the shared counter back
// to 0, so test2's lines 0 to 38 come twice (39 lines). Then rounds of 80
// ticks, each after a recharge: shell, test1, pid 3, pid 4 (100-180,
// 180-260, so tick 223 is pid 3's, chosen when test1's slice ran out at
// 220). In 260-340 pid 3 prints 199 at 300 and ends there, pid 4 prints
// 200 and ends before the next tick (the tick of its exit point is the
// shell's); test1, one slice behind, prints 159-198 in 320-340 and 199 at
// 360, where it ends. Waits, turnaround less ticks: 360 - 100, 300 - 60,
// and for pid 4, asked for at 9, (300 - 9) - 60, so (260 + 240 + 231) / 3
// = 243.67.
TEST(quiz, seed_three_with_one_command_worked_out_by_hand)
{
    scoped_work_dir dir;
    child_result r = run_program(dir.path, {VURIZ_TRACE_BINARY, "--quiz", "3", "--jobs", "1", "--answers"});
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.substr(0, r.out.find("\nAnswers")),
              "VURIZ quiz: vuriz-trace --quiz 3 --jobs 1\n"
              "\n"
              "The workload: the system's start-up (init, the shell ravov, test1, test2), no CMD, and these\n"
              "commands given to the shell, each taken by its first poll at or after its tick:\n"
              "  tick 9: test2\n"
              "Lab settings: none (20 ticks a slice, a tick when the step count passes 4)\n"
              "Replay it: vuriz-trace --at 9:test2 --summary --no-polls\n"
              "\n"
              "Questions (response, turnaround and wait as vuriz-trace --summary gives them, from the tick\n"
              "a command is given, or a start-up process's start: turnaround = wait + ticks + slept; who\n"
              "holds the processor: its pid and why the scheduler ran, slice, exit, recharge or sleep):\n"
              "1. What is the turnaround time of test1 (pid 2)?\n"
              "2. Which process holds the processor when tick 223 is charged, and why was it chosen?\n"
              "3. What is the average wait of the processes that end?\n"
              "4. How many of test2's numbered lines are printed more than once?\n"
              "5. At which tick does test2 (pid 4) first run?\n"
              "6. At which tick does the shell take the command test2 given at tick 9?\n");
    // Each answer's proof: the lines of the run that show it.
    for (const char* proof :
         {"    # 220 switch 3 20 slice 0:0 1:0 2:0 3:20 4:20 made it current;\n"
          "    # 223 tick 3 17 charged it\n",
          "    the counters printed more than once: 0 to 38\n", "    # 80 switch 4 20 slice 0:0 1:0 2:0 3:0 4:20\n"}) {
        EXPECT_NE(r.out.find(proof), std::string::npos) << proof;
    }
    EXPECT_EQ(from_line(r.out, "# answer key"), "# answer key of vuriz-trace --quiz 3 --jobs 1\n"
                                                "1: 360\n2: 3 slice\n3: 243.67\n4: 39\n5: 80\n6: 20\n");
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
    std::vector<question> over = questions_of_kind(question_kind::passed_over, quiz_workload{}, sleeping);
    ASSERT_EQ(over.size(), 2U);
    EXPECT_EQ(over[0].text, "At tick 130 the scheduler runs (slice) and chooses pid 1. Which runnable process "
                            "with ticks left does it pass over?");
    EXPECT_EQ(over[0].answer, "2");
    EXPECT_EQ(over[1].answer, "2");
    EXPECT_EQ(over[1].reason, "# 150 switch 3 38 sleep 0:0 2:9 3:38");
    std::vector<question> first = questions_of_kind(question_kind::round_robin, quiz_workload{}, sleeping);
    ASSERT_EQ(first.size(), 3U);
    EXPECT_EQ(first[0].text, "At tick 101 the scheduler runs (slice) and chooses pid 3. Which process would round "
                             "robin (--choose first) have chosen there?");
    EXPECT_EQ(first[0].answer, "1");
    EXPECT_EQ(first[0].reason, "# 101 switch 3 29 slice 0:0 1:20 2:9 3:29: the first runnable record with ticks left");
    EXPECT_EQ(first[1].answer, "2");  // at 150
    EXPECT_EQ(first[2].answer, "1");  // at 160
    const std::string designed = start + "# 60 switch 3 20 slice 0:0 1:0 3:20\n";
    EXPECT_TRUE(questions_of_kind(question_kind::passed_over, quiz_workload{}, designed).empty());
    EXPECT_TRUE(questions_of_kind(question_kind::round_robin, quiz_workload{}, designed).empty());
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
        std::vector<question> asked = questions_of_kind(question_kind::taken, w, run);
        ASSERT_EQ(asked.size(), 2U) << run;
        EXPECT_EQ(asked[0].text, "At which tick does the shell take the command test1 given at tick 150?");
        EXPECT_EQ(asked[0].answer, "150");
        EXPECT_EQ(asked[1].text, "At which tick does the shell take the command tset1 given at tick 155?");
        EXPECT_EQ(asked[1].answer, "157") << run;
        EXPECT_EQ(asked[1].reason, proof);
    }
}

// Each answer is marked right (numbers within half a hundredth, words in
// any case), wrong or missing; the count follows.
TEST(quiz, marks_answers_right_wrong_and_missing)
{
    std::vector<question> questions(5);
    const char* key[] = {"263.33", "3 slice", "140", "40", "7"};
    for (std::size_t i = 0; i < questions.size(); i++) {
        questions[i].answer = key[i];
    }
    answer_file given;
    given.answers = {{1, " 263.333"}, {2, "3  Slice "}, {3, "141"}, {5, "7"}};
    bool all_right = true;
    EXPECT_EQ(mark_answers(questions, given, all_right), "1: right\n2: right\n3: wrong\n4: missing\n5: right\n"
                                                         "3 of 5 right\n");
    EXPECT_FALSE(all_right);
    given.answers = {{1, "263.33"}, {2, "3 slice"}, {3, "140"}, {4, "40"}, {5, "7"}};
    mark_answers(questions, given, all_right);
    EXPECT_TRUE(all_right);
}

// --check through vuriz-trace: the key that --answers prints is all right
// (status 0); one wrong and one missing answer give status 1 and never the
// right answer. Seed 5 with one command is the default run with a misspelt
// test1.c at 248: tick 276 is the shell's (260-280, after the recharge at
// 260), each test program waits 340 - 100 = 240, ends at 340, prints 200.
TEST(quiz, check_marks_a_file_and_sets_the_status)
{
    scoped_work_dir dir;
    child_result answers = run_program(dir.path, {VURIZ_TRACE_BINARY, "--quiz", "5", "--jobs", "1", "--answers"});
    write_file("key.txt", from_line(answers.out, "# answer key"));
    child_result right =
        run_program(dir.path, {VURIZ_TRACE_BINARY, "--quiz", "5", "--jobs", "1", "--check", "key.txt"});
    EXPECT_EQ(right.exit_code, 0);
    EXPECT_EQ(right.out, "1: right\n2: right\n3: right\n4: right\n5: right\n6: right\n6 of 6 right\n");
    write_file("mine.txt", "# my answers\n\n1: 1 recharge\n2: 240\n3: 341\n4: 240\n5: 340\n");
    child_result mine =
        run_program(dir.path, {VURIZ_TRACE_BINARY, "--quiz", "5", "--jobs", "1", "--check", "mine.txt"});
    EXPECT_EQ(mine.exit_code, 1);
    EXPECT_EQ(mine.out, "1: right\n2: right\n3: wrong\n4: right\n5: right\n6: missing\n4 of 6 right\n");
}

// What vuriz-trace refuses with status 2 and nothing on standard output: a
// seed that is not a number, --jobs out of bounds, a file of answers that
// cannot be read or holds a line that is no answer (the error names it).
TEST(quiz, refuses_bad_inputs_with_status_two)
{
    scoped_work_dir dir;
    write_file("bad.txt", "1: 140\n# fine so far\n2 140\n");
    write_file("twice.txt", "1: 140\n1: 141\n");
    write_file("empty_value.txt", "1:   \n");
    write_file("long.txt", "1: " + std::string(2000, '4') + "\n");
    write_file("nul.txt", std::string("1: 140\n2: 14") + '\0' + "0\n");
    const std::vector<std::string> refused[] = {
        {"--quiz", "seven"},
        {"--quiz", "-1"},
        {"--quiz", "18446744073709551616"},
        {"--quiz", ""},
        {"--quiz", "1", "--jobs", "0"},
        {"--quiz", "1", "--jobs", "9"},
        {"--answers"},
        {"--jobs", "3"},
        {"--quiz", "1", "--at", "5:test1"},
        {"--quiz", "1", "--check", "no-such-file"},
    };
    for (const std::vector<std::string>& args : refused) {
        std::vector<std::string> argv = {VURIZ_TRACE_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        child_result r = run_program(dir.path, argv);
        EXPECT_EQ(r.exit_code, 2) << args.back();
        EXPECT_EQ(r.out, "") << args.back();
    }
    const std::pair<const char*, const char*> bad_files[] = {
        {"bad.txt", "bad.txt:3: not an answer of the form N: value"},
        {"twice.txt", "twice.txt:2: a second answer to question 1"},
        {"empty_value.txt", "empty_value.txt:1: not an answer of the form N: value"},
        {"long.txt", "long.txt:1: line too long"},
        {"nul.txt", "nul.txt:2: a NUL byte, which no answer holds"},
    };
    for (const auto& [name, error] : bad_files) {
        file_ptr file(std::fopen((dir.path + "/" + name).c_str(), "r"));
        ASSERT_TRUE(file);
        EXPECT_EQ(read_answers(file.get(), name).error, error);
        child_result r = run_program(dir.path, {VURIZ_TRACE_BINARY, "--quiz", "1", "--check", name});
        EXPECT_EQ(r.exit_code, 2) << name;
        EXPECT_EQ(r.out, "") << name;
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
    int misspelt = 0;
    for (std::uint64_t seed = 0; seed < 400; seed++) {
        for (const quiz_command& c : make_workload(seed, most_jobs, {}).commands) {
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
