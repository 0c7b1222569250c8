// The command file: every outcome of one poll, and of the poll after it.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "programs/devuzidevu.h"
#include "programs/vuriz_command.h"
#include "support.h"

namespace {

struct poll_case {
    const char* name;
    std::function<void()> setup;    // makes "CMD" (or not) in the empty work dir
    std::string out;                // what the polls print
    bool left;                      // "CMD" still there afterwards
    std::vector<std::string> started;  // file names of the processes started
    int polls = 1;
};

std::function<void()> cmd(std::string bytes)
{
    return [bytes] { write_file("CMD", bytes); };
}

const std::string fnf = " file not found\n";

std::vector<poll_case> failure_table()
{
    return {
        {"no_file", [] {}, "", false, {}},
        {"empty_file", cmd(""), "", true, {}},
        {"cannot_be_opened", [] { write_file("CMD", "COMMAND test1\n"); fault::fail_open = true; },
         "runtime err: CMD open error\nruntime err: CMD open error\n", true, {}, 2},
        {"lower_case_command", cmd("command test1\n"), "", true, {}, 2},
        {"only_white_space", cmd(" \t\n\n  \n"), "", true, {}, 2},
        {"command_with_a_letter_added", cmd("COMMANDS test1\n"), "", true, {}},
        {"command_only_as_word_two", cmd("test1 COMMAND\n"), "", true, {}},
        {"command_without_word_two", cmd("COMMAND\n"), "runtime err: CMD names no program\n", false, {}, 2},
        {"word_two_is_a_file_name", cmd("COMMAND test1.c\n"), "Command is test1.c\nruntime err: test1.c" + fnf, false, {}},
        {"word_two_in_capitals", cmd("COMMAND TEST1\n"), "Command is TEST1\nruntime err: TEST1" + fnf, false, {}},
        {"names_test1", cmd("COMMAND test1"), "Command is test1\n", false, {"test1.c"}, 2},
        {"names_test2", cmd("COMMAND test2\n"), "Command is test2\n", false, {"test2.c"}},
        {"names_ravov", cmd("COMMAND ravov\n"), "Command is ravov\n", false, {"ravov.c"}},
        {"names_init", cmd("COMMAND init\n"), "Command is init\nruntime err: init is already running\n", false, {}},
        {"words_after_word_two_are_ignored", cmd("COMMAND test1 test2\n"), "Command is test1\n", false, {"test1.c"}},
        {"words_on_two_lines_after_blanks", cmd("  \tCOMMAND\n\t  test1\n"), "Command is test1\n", false, {"test1.c"}},
        {"cannot_be_deleted_runs_at_every_poll", [] { write_file("CMD", "COMMAND test1\n"); fault::fail_unlink = true; },
         "Command is test1\nCommand is test1\n", true, {"test1.c", "test1.c"}, 2},
        {"removed_between_status_and_open",
         [] {
             write_file("CMD", "COMMAND test1\n");
             fault::after_stat = [](const char*) {
                 unlink("CMD");
                 fault::after_stat = nullptr;
             };
         },
         "runtime err: CMD open error\n", false, {}, 2},
    };
}

void PrintTo(const poll_case& c, std::ostream* os) { *os << c.name; }

class poll_table : public system_test, public ::testing::WithParamInterface<poll_case> {};

}  // namespace

// Runs the case's polls as the shell and checks output, file and starts.
TEST_P(poll_table, outcome)
{
    const poll_case& c = GetParam();
    scoped_work_dir dir;
    start_up();
    switch_to(find_task(1));
    c.setup();
    std::string out = capture_stdout([&c] {
        for (int i = 0; i < c.polls; i++) {
            check_command();
        }
    });
    fault::clear();
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(file_exists("CMD"), c.left);
    std::vector<std::string> started;
    for (int pid = 4; pid < maxpid; pid++) {
        started.emplace_back(find_task(pid)->file);
    }
    EXPECT_EQ(started, c.started);
    EXPECT_EQ(process_no, 4 + static_cast<int>(c.started.size()));
    EXPECT_EQ(current->pid, 1);
    if (!c.started.empty()) {
        EXPECT_EQ(find_task(4)->counter, 20);
        EXPECT_EQ(run_queue_pids().back(), maxpid - 1);
    }
}

INSTANTIATE_TEST_SUITE_P(command_file, poll_table, ::testing::ValuesIn(failure_table()),
                         [](const auto& info) { return std::string(info.param.name); });

using command_file = system_test;

// No word read by an earlier poll stands in for a missing one.
TEST_F(command_file, a_missing_word_two_is_never_the_previous_command)
{
    scoped_work_dir dir;
    start_up();
    switch_to(find_task(1));
    std::string out = capture_stdout([] {
        write_file("CMD", "COMMAND test2\n");
        check_command();
        write_file("CMD", "   \n");
        check_command();
        write_file("CMD", "COMMAND");
        check_command();
        check_command();
    });
    EXPECT_EQ(out, "Command is test2\nruntime err: CMD names no program\n");
    EXPECT_FALSE(file_exists("CMD"));
    EXPECT_EQ(maxpid, 5);
}
