// The command file: every outcome of one poll, and of the poll after it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "programs/devuzidevu.h"
#include "programs/vuriz_command.h"
#include "tests/support.h"

using namespace std::string_literals;

namespace {

struct poll_case {
    const char* name;
    std::function<void()> setup;       // makes "CMD" (or not) in the empty work dir
    std::string out;                   // what the polls print
    bool left;                         // "CMD" still there afterwards
    std::vector<std::string> started;  // file names of the processes started
    int polls = 1;
    long long may_read = 256LL * 1024;  // bytes a poll may read: its two words, never the whole file
};

std::function<void()> cmd(const std::string& bytes)
{
    return [bytes] { write_file("CMD", bytes); };
}

const std::string fnf = " file not found\n";

std::vector<poll_case> failure_table()
{
    return {
        {"no_file", [] {}, "", false, {}},
        {"empty_file", cmd(""), "", true, {}},
        {"empty_file_that_cannot_be_opened",
         [] {
             write_file("CMD", "");
             fault::fail_open = true;
         },
         "",
         true,
         {}},
        {"cannot_be_opened",
         [] {
             write_file("CMD", "COMMAND test1\n");
             fault::fail_open = true;
         },
         "runtime err: CMD open error\nruntime err: CMD open error\n",
         true,
         {},
         2},
        {"lower_case_command", cmd("command test1\n"), "", true, {}, 2},
        {"only_white_space", cmd(" \t\n\n  \n"), "", true, {}, 2},
        {"command_with_a_letter_added", cmd("COMMANDS test1\n"), "", true, {}},
        {"command_only_as_word_two", cmd("test1 COMMAND\n"), "", true, {}},
        {"command_without_word_two", cmd("COMMAND\n"), "runtime err: CMD names no program\n", false, {}, 2},
        {"word_two_is_a_file_name",
         cmd("COMMAND test1.c\n"),
         "Command is test1.c\nruntime err: test1.c" + fnf,
         false,
         {}},
        {"word_two_in_capitals", cmd("COMMAND TEST1\n"), "Command is TEST1\nruntime err: TEST1" + fnf, false, {}},
        {"names_test1", cmd("COMMAND test1"), "Command is test1\n", false, {"test1.c"}, 2},
        {"names_test2", cmd("COMMAND test2\n"), "Command is test2\n", false, {"test2.c"}},
        {"names_ravov", cmd("COMMAND ravov\n"), "Command is ravov\n", false, {"ravov.c"}},
        {"names_init", cmd("COMMAND init\n"), "Command is init\nruntime err: init is already running\n", false, {}},
        {"words_after_word_two_are_ignored", cmd("COMMAND test1 test2\n"), "Command is test1\n", false, {"test1.c"}},
        {"words_on_two_lines_after_blanks", cmd("  \tCOMMAND\n\t  test1\n"), "Command is test1\n", false, {"test1.c"}},
        {"cannot_be_deleted_is_said_at_every_poll_and_starts_nothing",
         [] {
             write_file("CMD", "COMMAND test1\n");
             fault::fail_unlink = true;
         },
         "Command is test1\nruntime err: CMD could not be deleted: Operation not permitted\n"
         "Command is test1\nruntime err: CMD could not be deleted: Operation not permitted\n",
         true,
         {},
         2},
        {"command_alone_that_cannot_be_deleted",
         [] {
             write_file("CMD", "COMMAND\n");
             fault::fail_unlink = true;
         },
         "runtime err: CMD names no program\nruntime err: CMD could not be deleted: Operation not permitted\n"
         "runtime err: CMD names no program\nruntime err: CMD could not be deleted: Operation not permitted\n",
         true,
         {},
         2},
        {"unknown_program_that_cannot_be_deleted_is_not_looked_up",
         [] {
             write_file("CMD", "COMMAND test9\n");
             fault::fail_unlink = true;
         },
         "Command is test9\nruntime err: CMD could not be deleted: Operation not permitted\n",
         true,
         {}},
        {"removed_between_status_and_open",
         [] {
             write_file("CMD", "COMMAND test1\n");
             fault::after_stat = [](const char*) {
                 unlink("CMD");
                 fault::after_stat = nullptr;
             };
         },
         "runtime err: CMD open error\n",
         false,
         {},
         2},
        {"swapped_for_a_fifo_between_status_and_open",
         [] {
             write_file("CMD", "COMMAND test1\n");
             fault::after_stat = [](const char*) {
                 unlink("CMD");
                 mkfifo("CMD", 0644);
                 fault::after_stat = nullptr;
             };
         },
         "runtime err: CMD open error\n",
         true,
         {},
         2},
        {"opened_but_no_stream_can_be_made",
         [] {
             write_file("CMD", "COMMAND test1\n");
             fault::fail_fdopen = true;
         },
         "runtime err: CMD open error\nruntime err: CMD open error\n",
         true,
         {},
         2},
    };
}

void PrintTo(const poll_case& c, std::ostream* os) { *os << c.name; }

// Bytes this process has read from files so far.
long long bytes_read()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    return 0;
}

std::function<void()> link_to(const char* target)
{
    return [target] { EXPECT_EQ(symlink(target, "CMD"), 0); };
}

// "CMD" holding head, then zero bytes up to a gigabyte: a sparse file.
std::function<void()> sparse_gigabyte(const std::string& head)
{
    return [head] {
        write_file("CMD", head);
        EXPECT_EQ(truncate("CMD", 1LL << 30), 0);
    };
}

// A mebibyte of blanks and newlines, and what a poll may read to skip it.
std::string blanks_and_newlines_1m()
{
    std::string s(std::size_t{1} << 20, ' ');
    for (std::size_t i = 0; i < s.size(); i += 80) {
        s[i] = '\n';
    }
    return s;
}
const std::string blanks_1m = blanks_and_newlines_1m();
constexpr long long past_blanks_1m = (1LL << 20) + 256LL * 1024;

std::vector<poll_case> bad_input_table()
{
    std::vector<poll_case> cases = {
        {"empty_directory", [] { mkdir("CMD", 0755); }, "", true, {}},
        {"directory_with_a_command_inside",
         [] {
             mkdir("CMD", 0755);
             write_file("CMD/CMD", "COMMAND test1\n");
         },
         "",
         true,
         {}},
        {"fifo_without_writer", [] { mkfifo("CMD", 0644); }, "", true, {}, 2},
        {"dangling_symlink", link_to("nowhere"), "", true, {}},
        {"symlink_loop", link_to("CMD"), "", true, {}},
        {"symlink_to_dev_zero", link_to("/dev/zero"), "", true, {}},
        {"symlink_to_a_command",
         [] {
             write_file("real", "COMMAND test2\n");
             link_to("real")();
         },
         "Command is test2\n",
         false,
         {"test2.c"}},
        {"gigabyte_of_zeros_after_command", sparse_gigabyte("COMMAND"), "", true, {}},
        {"gigabyte_of_zeros_after_a_command",
         sparse_gigabyte("COMMAND test1 "),
         "Command is test1\n",
         false,
         {"test1.c"}},
        {"megabyte_of_blanks_before_command",
         cmd(blanks_1m + "COMMAND test1\n"),
         "Command is test1\n",
         false,
         {"test1.c"},
         1,
         past_blanks_1m},
        {"megabyte_of_blanks_between_the_words",
         cmd("COMMAND" + blanks_1m + "test1\n"),
         "Command is test1\n",
         false,
         {"test1.c"},
         1,
         past_blanks_1m},
        {"megabytes_of_blanks_before_and_between_the_words",
         cmd(blanks_1m + "COMMAND" + blanks_1m + "test1" + blanks_1m),
         "Command is test1\n",
         false,
         {"test1.c"},
         1,
         2 * past_blanks_1m},
        {"long_word_one", cmd(std::string(100000, 'C') + " test1\n"), "", true, {}},
        {"long_word_one_starting_with_command", cmd("COMMAND" + std::string(100000, 'S') + " test1\n"), "", true, {}},
        {"long_word_two",
         cmd("COMMAND test1" + std::string(100000, 'x') + "\n"),
         "Command is test1" + std::string(494, 'x') + "\nruntime err: test1" + std::string(494, 'x') + fnf,
         false,
         {}},
        {"binary_word_one", cmd("\x01\x02\xff COMMAND test1\n"), "", true, {}},
        {"binary_word_two",
         cmd("COMMAND \x80\xfftest1\n"),
         "Command is \x80\xfftest1\nruntime err: \x80\xfftest1" + fnf,
         false,
         {}},
        {"nul_inside_command", cmd("COMMAND\0X test1\n"s), "", true, {}},
        {"nul_right_after_command", cmd("COMMAND\0 test1\n"s), "", true, {}},
        {"nul_inside_program_name",
         cmd("COMMAND test1\0more\n"s),
         "Command is test1\0more\nruntime err: test1\0more"s + fnf,
         false,
         {}},
        {"nul_right_after_program_name",
         cmd("COMMAND test1\0"s),
         "Command is test1\0\nruntime err: test1\0"s + fnf,
         false,
         {}},
        {"crlf_line_ends", cmd("COMMAND\r\ntest1\r\n"), "Command is test1\n", false, {"test1.c"}},
        {"every_c_locale_space", cmd(" \t\n\v\f\rCOMMAND \t\n\v\f\rtest1\v"), "Command is test1\n", false, {"test1.c"}},
        {"no_break_space_is_not_white_space", cmd("COMMAND\xa0test1\n"), "", true, {}},
    };
    // Control bytes that C's isspace does not count as white space join
    // the words around them into one.
    const std::pair<char, const char*> controls[] = {{'\x1c', "control_1c_joins_the_words"},
                                                     {'\x1d', "control_1d_joins_the_words"},
                                                     {'\x1e', "control_1e_joins_the_words"},
                                                     {'\x1f', "control_1f_joins_the_words"},
                                                     {'\x7f', "delete_joins_the_words"}};
    for (const auto& [control, name] : controls) {
        cases.push_back({name, cmd("COMMAND" + std::string(1, control) + "test1\n"), "", true, {}});
    }
    // Words of 498 and 499 bytes are kept whole; longer ones are cut at 499.
    const std::pair<std::size_t, const char*> lengths[] = {
        {498, "word_two_of_498"}, {499, "word_two_of_499"}, {500, "word_two_of_500"}, {501, "word_two_of_501"}};
    for (const auto& [length, name] : lengths) {
        const std::string shown(std::min<std::size_t>(length, 499), 'w');
        std::string out = "Command is ";
        out.append(shown).append("\nruntime err: ").append(shown).append(fnf);
        cases.push_back({name, cmd("COMMAND " + std::string(length, 'w')), out, false, {}});
    }
    return cases;
}

class poll_table : public system_test, public ::testing::WithParamInterface<poll_case> {};

}  // namespace

// Runs the case's polls as the shell and checks output, file and starts.
TEST_P(poll_table, outcome)
{
    const poll_case& c = GetParam();
    scoped_work_dir dir;
    start_up();
    switch_to(&task_with_pid(1));
    c.setup();
    long long read_before = bytes_read();
    std::string out = capture_stdout([&c] {
        for (int i = 0; i < c.polls; i++) {
            check_command();
        }
    });
    // A poll reads the two words it needs and never the whole file.
    EXPECT_LT(bytes_read() - read_before, c.may_read * c.polls);
    fault::clear();
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(file_exists("CMD"), c.left);
    std::vector<std::string> started;
    for (int pid = 4; pid < maxpid; pid++) {
        started.emplace_back(task_with_pid(pid).file);
    }
    EXPECT_EQ(started, c.started);
    EXPECT_EQ(process_no, 4 + static_cast<int>(c.started.size()));
    EXPECT_EQ(current->pid, 1);
    if (!c.started.empty()) {
        EXPECT_EQ(task_with_pid(4).counter, 20);
        EXPECT_EQ(run_queue_pids().back(), maxpid - 1);
    }
}

INSTANTIATE_TEST_SUITE_P(command_file, poll_table, ::testing::ValuesIn(failure_table()),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(bad_command_file, poll_table, ::testing::ValuesIn(bad_input_table()),
                         [](const auto& info) { return std::string(info.param.name); });

using command_file = system_test;

// Thousands of polls of each kind of file leave no descriptor open: one
// ignored, one that opens but is no regular file, one of which no stream
// can be made, and one consumed at every poll.
TEST_F(command_file, no_poll_leaks_a_descriptor)
{
    struct kind {
        const char* name;
        std::function<void()> before_each;  // runs before each poll
    };
    const kind kinds[] = {
        {"ignored", [] {}},
        {"fifo_after_the_status_call",
         [] {
             unlink("CMD");
             write_file("CMD", "COMMAND test1\n");
             fault::after_stat = [](const char*) {
                 unlink("CMD");
                 mkfifo("CMD", 0644);
             };
         }},
        {"no_stream", [] { fault::fail_fdopen = true; }},
        {"consumed", [] { write_file("CMD", "COMMAND init\n"); }},
    };
    constexpr int polls = 2000;
    for (const kind& k : kinds) {
        SCOPED_TRACE(k.name);
        scoped_work_dir dir;
        reset_system();
        start_up();
        switch_to(&task_with_pid(1));
        write_file("CMD", k.name == std::string_view("ignored") ? "command test1\n" : "COMMAND test1\n");
        int before = open_descriptors();
        std::string out = capture_stdout([&k] {
            for (int i = 0; i < polls; i++) {
                k.before_each();
                check_command();
                fault::clear();
            }
        });
        EXPECT_EQ(open_descriptors(), before);
        EXPECT_EQ(process_no, 4);
        EXPECT_FALSE(out.empty() && k.name != std::string_view("ignored")) << "the polls did not reach the file";
    }
}

// No word read by an earlier poll stands in for a missing one.
TEST_F(command_file, a_missing_word_two_is_never_the_previous_command)
{
    scoped_work_dir dir;
    start_up();
    switch_to(&task_with_pid(1));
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

// A file left as it is is read once, however many polls find it: a poll
// that finds the same file with the same size and times answers as the
// last one did. The file is remembered only once its times have fallen
// behind the clock, so the test lets them before it polls; two reads are
// allowed.
TEST_F(command_file, an_unchanged_file_is_read_once_by_many_polls)
{
    scoped_work_dir dir;
    start_up();
    switch_to(&task_with_pid(1));
    write_file("CMD", blanks_1m + "COMMANX test1\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the file's times fall behind the clock
    long long before = bytes_read();
    std::string out = capture_stdout([] {
        for (int i = 0; i < 50; i++) {
            check_command();
        }
    });
    EXPECT_EQ(out, "");
    EXPECT_LT(bytes_read() - before, 2 * past_blanks_1m);
    EXPECT_TRUE(file_exists("CMD"));
}

// A poll that answers from memory still opens the file, and the memory
// answers for the file opened, not for the one the status call saw: one
// that goes away or turns into a FIFO after the status call is said as
// before, and a regular file of the same size put in its place then is
// read as itself.
TEST_F(command_file, a_remembered_file_replaced_after_the_status_call_is_judged_by_what_was_opened)
{
    struct replacement {
        const char* name;
        std::function<void()> replace;
        std::string out;  // what the poll that finds it prints
    };
    const replacement replacements[] = {
        {"vanished", [] { unlink("CMD"); }, "runtime err: CMD open error\n"},
        {"fifo",
         [] {
             unlink("CMD");
             mkfifo("CMD", 0644);
         },
         "runtime err: CMD open error\n"},
        {"regular_file",
         [] {
             write_file("CMD.new", "COMMAND test2\n");
             rename("CMD.new", "CMD");
         },
         "Command is test2\n"},
    };
    for (const replacement& r : replacements) {
        SCOPED_TRACE(r.name);
        scoped_work_dir dir;
        reset_system();
        start_up();
        switch_to(&task_with_pid(1));
        write_file("CMD", "COMMANX test1\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the file's times fall behind the clock
        std::string out = capture_stdout([&r] {
            check_command();
            check_command();  // answered from memory
            fault::after_stat = [&r](const char*) { r.replace(); };
            check_command();
            fault::after_stat = nullptr;
        });
        EXPECT_EQ(out, r.out);
    }
}

// A newer command renamed onto CMD while a poll reads the older one stays
// for the next poll: each of the two is carried out once.
TEST_F(command_file, a_newer_file_renamed_onto_the_one_being_read_is_left_for_the_next_poll)
{
    scoped_work_dir dir;
    start_up();
    switch_to(&task_with_pid(1));
    write_file("CMD", "COMMAND test1\n");
    fault::on_fdopen = [] {
        fault::on_fdopen = nullptr;
        write_file("CMD.new", "COMMAND test2\n");
        EXPECT_EQ(rename("CMD.new", "CMD"), 0);
    };
    std::string first = capture_stdout(check_command);
    EXPECT_EQ(first, "Command is test1\n");
    EXPECT_EQ(read_file("CMD"), "COMMAND test2\n");
    std::string second = capture_stdout(check_command);
    EXPECT_EQ(second, "Command is test2\n");
    EXPECT_FALSE(file_exists("CMD"));
    EXPECT_EQ(std::string(task_with_pid(4).file), "test1.c");
    EXPECT_EQ(std::string(task_with_pid(5).file), "test2.c");
}

// The poll takes the command it read out of CMD by renaming whatever CMD
// names to a name of its own, and only then looks at what it took. Files
// renamed onto CMD just before that rename, and just after it, each fall
// in the window on purpose: none is deleted unread, each command is
// carried out once and in the order given, and a file put in place after
// the take is never touched.
TEST_F(command_file, a_command_renamed_onto_cmd_around_the_take_is_never_deleted_unread)
{
    struct window_case {
        const char* name;
        std::vector<std::string> before_take;  // renamed onto CMD, in turn, just before the take
        std::vector<std::string> after_take;   // ... just after it
        std::string first_poll;                // what the poll that takes test1 prints
        std::string left;                      // CMD afterwards ("" for none)
    };
    const window_case cases[] = {
        {"none", {}, {}, "Command is test1\n", ""},
        {"a_newer_command_is_put_back", {"COMMAND test2\n"}, {}, "Command is test1\n", "COMMAND test2\n"},
        {"a_newer_file_that_is_no_command_is_put_back",
         {"command test2\n"},
         {},
         "Command is test1\n",
         "command test2\n"},
        {"an_empty_file_is_put_back", {""}, {}, "Command is test1\n", ""},
        {"one_put_in_place_after_the_take_is_not_touched",
         {},
         {"COMMAND test2\n"},
         "Command is test1\n",
         "COMMAND test2\n"},
        {"a_newer_command_that_cannot_go_back_is_carried_out_next",
         {"COMMAND test2\n"},
         {"COMMAND ravov\n"},
         "Command is test1\nCommand is test2\n",
         "COMMAND ravov\n"},
    };
    for (const window_case& c : cases) {
        SCOPED_TRACE(c.name);
        scoped_work_dir dir;
        reset_system();
        start_up();
        switch_to(&task_with_pid(1));
        write_file("CMD", "COMMAND test1\n");
        const bool empty_put_back = std::string_view(c.name) == "an_empty_file_is_put_back";
        auto place = [](const std::vector<std::string>& files) {
            for (const std::string& bytes : files) {
                write_file("CMD.new", bytes);
                EXPECT_EQ(rename("CMD.new", "CMD"), 0);
            }
        };
        int takes = 0;
        fault::on_rename = [&](const char* from) {
            if (std::string_view(from) == "CMD") {
                auto hook = std::move(fault::on_rename);  // the test's own renames go straight through
                place(c.before_take);
                takes++;
                fault::on_rename = std::move(hook);
            }
        };
        fault::after_rename = [&](const char* from) {
            if (std::string_view(from) == "CMD") {
                auto hook = std::move(fault::after_rename);
                place(c.after_take);
                fault::after_rename = std::move(hook);
            }
        };
        std::string first = capture_stdout(check_command);
        fault::on_rename = nullptr;
        fault::after_rename = nullptr;
        EXPECT_EQ(takes, 1);
        EXPECT_EQ(first, c.first_poll);
        for (const auto& entry : std::filesystem::directory_iterator(".")) {
            EXPECT_FALSE(entry.path().filename().string().starts_with("CMD.taken")) << entry.path();
        }
        if (c.left.empty() && !empty_put_back) {
            EXPECT_FALSE(file_exists("CMD"));
        } else {
            EXPECT_TRUE(file_exists("CMD"));
            EXPECT_EQ(read_file("CMD"), c.left);
        }
        EXPECT_EQ(std::string(task_with_pid(4).file), "test1.c");
    }
}

// A stop signal that arrives as a poll begins to skip megabytes of blanks
// ends the run inside the skip, before the command is read or said.
TEST_F(command_file, a_stop_signal_ends_a_long_skip_of_blanks)
{
    scoped_work_dir dir;
    write_file("CMD", std::string(std::size_t{64} << 20, ' ') + "COMMAND test1\n");
    child_result r = run_in_child(
        [] {
            fault::on_fdopen = [] { raise(SIGTERM); };
            vuriz_main();
        },
        false);
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_EQ(r.out.find("Command is"), std::string::npos) << r.out.substr(0, 200);
    EXPECT_TRUE(file_exists("CMD"));
}

namespace {

// The read offset of the descriptor by which process pid reads path, or
// -1 while it has none open.
long long read_offset(pid_t pid, const std::string& path)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    std::error_code gone;
    for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd", gone)) {
        if (std::filesystem::read_symlink(fd.path(), gone) == path) {
            std::ifstream info(proc + "/fdinfo/" + fd.path().filename().string());
            std::string field;
            long long offset = -1;
            info >> field >> offset;  // "pos: N" comes first
            return field == "pos:" ? offset : -1;
        }
    }
    return -1;
}

}  // namespace

// A stop signal sent while the run is inside a skip of 64 MiB of blanks,
// early on, ends it there: the command after the blanks is never read.
TEST_F(command_file, a_stop_signal_during_a_long_skip_of_blanks_ends_it_there)
{
    scoped_work_dir dir;
    constexpr long long blanks = 64LL << 20;
    write_file("CMD", std::string(static_cast<std::size_t>(blanks), ' ') + "COMMAND test1\n");
    spawned s = spawn_binary(dir.path);
    long long at = -1;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((at = read_offset(s.pid, dir.path + "/CMD")) <= 0 && std::chrono::steady_clock::now() < end) {
    }
    child_result r = stop_spawned(s, SIGTERM);
    ASSERT_GT(at, 0) << "the run never began to read CMD";
    ASSERT_LT(at, blanks / 2) << "the signal came too late in the skip to tell";
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_EQ(r.out.find("Command is"), std::string::npos) << r.out.substr(0, 200);
    EXPECT_TRUE(file_exists("CMD"));
}
