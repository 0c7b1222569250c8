// Command lines as console programs have them (vuriz and vuriz-send), and
// commands sent with vuriz-send: none lost, none replaced, all in order.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "programs/program_rows.h"
#include "tests/support.h"

namespace {

// One command line and how the program must answer it.
struct command_line_case {
    const char* name;
    std::string program;
    std::string arguments;  // as the shell reads them
    int status;
    std::string out;        // all of standard output
    std::string err_start;  // how standard error begins ("" for nothing at all)
};

const std::string vuriz_usage = "usage: vuriz [--help | --version]\n";
const std::string send_usage = "usage: vuriz-send NAME...\n";

std::vector<command_line_case> command_line_cases()
{
    const std::string vuriz = VURIZ_BINARY;
    const std::string send = VURIZ_SEND;
    return {
        {"vuriz_version", vuriz, "--version", 0, "vuriz " VURIZ_VERSION "\n", ""},
        {"vuriz_unknown_option", vuriz, "--hlep", 2, "", "vuriz: unknown argument: --hlep\n" + vuriz_usage},
        {"vuriz_short_option", vuriz, "-h", 2, "", "vuriz: unknown argument: -h\n" + vuriz_usage},
        {"vuriz_word", vuriz, "test1", 2, "", "vuriz: unknown argument: test1\n" + vuriz_usage},
        {"vuriz_empty_argument", vuriz, "''", 2, "", "vuriz: unknown argument: \n" + vuriz_usage},
        {"vuriz_help_and_more", vuriz, "--help x", 2, "", "vuriz: unexpected argument: x\n" + vuriz_usage},
        {"vuriz_operand_after_options_end", vuriz, "-- test1", 2, "",
         "vuriz: unexpected argument: test1\n" + vuriz_usage},
        {"vuriz_grouped_short_options", vuriz, "-hv", 2, "", "vuriz: unknown argument: -hv\n" + vuriz_usage},
        {"vuriz_value_to_help", vuriz, "--help=x", 2, "", "vuriz: unknown argument: --help=x\n" + vuriz_usage},
        {"send_version", send, "--version", 0, "vuriz-send " VURIZ_VERSION "\n", ""},
        {"send_nothing_to_send", send, "", 2, "", "vuriz-send: no program named\n" + send_usage},
        {"send_unknown_option", send, "-x test1", 2, "", "vuriz-send: unknown option: -x\n" + send_usage},
        {"send_two_words", send, "test1 'test2 x'", 2, "", "vuriz-send: not one word: 'test2 x'\n" + send_usage},
        {"send_empty_name", send, "''", 2, "", "vuriz-send: not one word: ''\n" + send_usage},
        {"send_tab", send, "\"$(printf 'a\\tb')\"", 2, "", "vuriz-send: not one word: 'a\tb'\n" + send_usage},
        {"send_vertical_tab", send, "\"$(printf 'a\\vb')\"", 2, "", "vuriz-send: not one word: 'a\vb'\n" + send_usage},
        {"send_carriage_return", send, "\"$(printf 'a\\rb')\"", 2, "",
         "vuriz-send: not one word: 'a\rb'\n" + send_usage},
        {"send_form_feed", send, "\"$(printf 'a\\fb')\"", 2, "", "vuriz-send: not one word: 'a\fb'\n" + send_usage},
        {"send_newline", send, "\"$(printf 'a\\nb')\"", 2, "", "vuriz-send: not one word: 'a\nb'\n" + send_usage},
        {"send_later_help", send, "test1 --help", 2, "", "vuriz-send: unexpected argument: test1\n" + send_usage},
        {"send_later_unknown_option", send, "test1 -x", 2, "", "vuriz-send: unknown option: -x\n" + send_usage},
    };
}

void PrintTo(const command_line_case& c, std::ostream* os) { *os << c.name; }

class command_line : public system_test, public ::testing::WithParamInterface<command_line_case> {};

// Runs the program in a directory holding a command, so that a run or a
// send that should not happen shows as output or as a changed CMD.
TEST_P(command_line, answers_without_running_anything)
{
    const command_line_case& c = GetParam();
    scoped_work_dir dir;
    write_file("CMD", "COMMAND test1\n");
    // A program that would send waits for ever on the CMD there: timeout ends it.
    std::string cmd = "timeout 10 '" + c.program + "' " + c.arguments + " >out 2>err; echo $? >status";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(read_file("status"), std::to_string(c.status) + "\n");
    EXPECT_EQ(read_file("out"), c.out);
    std::string err = read_file("err");
    EXPECT_EQ(err.substr(0, c.err_start.size()), c.err_start);
    EXPECT_EQ(err.empty(), c.err_start.empty()) << err;
    EXPECT_EQ(read_file("CMD"), "COMMAND test1\n");
    EXPECT_EQ(std::system("ls | grep -qv '^CMD$\\|^out$\\|^err$\\|^status$'"), 256) << "a file was left behind";
}

INSTANTIATE_TEST_SUITE_P(programs, command_line, ::testing::ValuesIn(command_line_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// --help tells what the program does, where the man page is, the exit
// statuses and, for vuriz, where commands are read from.
TEST(command_line_help, says_what_where_and_how_it_ends)
{
    scoped_work_dir dir;
    for (const std::string program : {VURIZ_BINARY, VURIZ_SEND}) {
        std::string cmd = "'" + program + "' --help >out 2>err; echo $? >status";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        EXPECT_EQ(read_file("status"), "0\n") << program;
        EXPECT_EQ(read_file("err"), "") << program;
        std::string out = read_file("out");
        EXPECT_EQ(out.rfind("usage: vuriz", 0), 0U) << out;
        for (const char* part : {"CMD", "Exit status: 0", "2 for a wrong argument", "Manual: man vuriz"}) {
            EXPECT_NE(out.find(part), std::string::npos) << program << " lacks " << part;
        }
    }
}

// --help names every built-in program, as the program table has them, in
// its order: vuriz the programs it runs, vuriz-send the names it can send.
TEST(command_line_help, names_the_programs_of_the_table)
{
    scoped_work_dir dir;
    const std::pair<std::string, std::string> programs[] = {
        {VURIZ_BINARY, "Runs the VURIZ simulated kernel: " + program_names(" and ", "the shell ") + ".\n"},
        {VURIZ_SEND, "for each NAME in order (" + program_names(" or ") + ")."},
    };
    for (const auto& [program, names] : programs) {
        std::string cmd = "'" + program + "' --help >out 2>err";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        std::string out = read_file("out");
        std::replace(out.begin(), out.end(), '\n', ' ');  // vuriz-send wraps the list with its sentence
        std::string want = names;
        std::replace(want.begin(), want.end(), '\n', ' ');
        EXPECT_NE(out.find(want), std::string::npos) << program << " does not name the programs as " << names;
    }
}

// Reads from fd onto got until done(got) holds, the other end closes, or
// timeout_ms passes; returns whether done(got) holds.
bool read_until(int fd, std::string& got, const std::function<bool(const std::string&)>& done, int timeout_ms)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done(got)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        struct pollfd p = {fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char buffer[65536];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return done(got);
        }
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

// The processes whose start the whole trace lines of text show.
int starts_traced(const std::string& text)
{
    int count = 0;
    std::size_t begin = 0;
    for (std::size_t end = 0; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) {
        std::optional<trace_line> t = parse_trace_line(std::string_view(text).substr(begin, end - begin));
        count += t && t->event == "start" ? 1 : 0;
    }
    return count;
}

// Fifty commands, test1 and test2 in turn, sent back to back by a script
// into a waiting system that writes to a pipe read as fast as it fills: the
// shell takes every one, in order, and each starts its program.
TEST_F(system_test, fifty_commands_sent_back_to_back_are_all_taken_in_order)
{
    constexpr int commands = 50;
    constexpr int start_up_processes = 5;  // init, the shell, test1, test2 and the second shell
    scoped_work_dir dir;
    write_file("CMD", "COMMAND ravov\n");
    spawned system = spawn_program(dir.path, {VURIZ_TRACE_BINARY});
    std::string out;
    ASSERT_TRUE(read_until(
        system.out, out, [](const std::string& o) { return o.find(test2_lines(199, 199)) != std::string::npos; },
        20000))
        << "the system never came to wait";

    std::string script = "for i in $(seq " + std::to_string(commands / 2) + "); do '" VURIZ_SEND "' test1 && '" +
                         VURIZ_SEND + "' test2 || exit 1; done";
    spawned sender = spawn_program(dir.path, {"/bin/sh", "-c", script});
    bool all_started = read_until(
        system.out, out, [](const std::string& o) { return starts_traced(o) == start_up_processes + commands; }, 60000);
    child_end sent = wait_for_end(sender.pid);
    close(sender.out);
    child_result rest = stop_spawned(system, SIGTERM);
    out += rest.out;

    EXPECT_TRUE(all_started) << "programs started: " << starts_traced(out) - start_up_processes;
    EXPECT_EQ(sent.exit_code, 0);
    std::vector<std::string> taken;
    std::vector<std::string> started;
    for (const trace_line& e : split_trace(out).trace) {
        if (e.event == "start") {
            started.push_back(e.file);
        }
    }
    for (std::size_t at = out.find("Command is "); at != std::string::npos; at = out.find("Command is ", at + 1)) {
        taken.push_back(out.substr(at + 11, out.find('\n', at) - at - 11));
    }
    std::vector<std::string> expected_taken = {"ravov"};
    std::vector<std::string> expected_started = {"init.c", "ravov.c", "test1.c", "test2.c", "ravov.c"};
    for (int i = 0; i < commands; i++) {
        expected_taken.emplace_back(i % 2 == 0 ? "test1" : "test2");
        expected_started.emplace_back(i % 2 == 0 ? "test1.c" : "test2.c");
    }
    EXPECT_EQ(taken, expected_taken);
    EXPECT_EQ(started, expected_started);
    EXPECT_EQ(out.find("runtime err"), std::string::npos);
    EXPECT_EQ(std::system("ls | grep -q ."), 256) << "a file was left behind";
}

// A command not yet taken stays as it is: the sender waits while CMD is
// there, and puts its own in place once the shell has taken it.
TEST_F(system_test, a_command_not_yet_taken_is_never_replaced)
{
    scoped_work_dir dir;
    write_file("CMD", "COMMAND test1\n");
    spawned sender = spawn_program(dir.path, {VURIZ_SEND, "test2"});
    // However long the sender runs, a finished send would show here.
    for (int i = 0; i < 20; i++) {
        usleep(10000);
        ASSERT_EQ(read_file("CMD"), "COMMAND test1\n");
    }
    ASSERT_EQ(unlink("CMD"), 0);  // as the shell does when it takes a command
    child_end sent = wait_for_end(sender.pid);
    close(sender.out);
    EXPECT_EQ(sent.exit_code, 0);
    EXPECT_EQ(read_file("CMD"), "COMMAND test2\n");
    EXPECT_EQ(std::system("ls | grep -qv '^CMD$'"), 256) << "the sender left a file behind";
}

// Names after a "--" are names, however they look; a "--" after names ends
// the options and is not sent.
TEST(command_line_names, a_double_dash_ends_the_options_wherever_it_stands)
{
    const struct {
        const char* arguments;
        const char* sent;
    } cases[] = {{"test2 --", "COMMAND test2\n"}, {"-- --help", "COMMAND --help\n"}};
    for (const auto& c : cases) {
        scoped_work_dir dir;
        std::string cmd = std::string("timeout 10 '" VURIZ_SEND "' ") + c.arguments + " 2>err; echo $? >status";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        EXPECT_EQ(read_file("status"), "0\n") << c.arguments;
        EXPECT_EQ(read_file("CMD"), c.sent) << c.arguments;
        EXPECT_EQ(read_file("err"), "") << c.arguments;
    }
}

// The "Command is NAME" lines of a run's output, in order.
std::vector<std::string> commands_taken(const std::string& out)
{
    std::vector<std::string> taken;
    for (std::size_t at = out.find("Command is "); at != std::string::npos; at = out.find("Command is ", at + 1)) {
        taken.push_back(out.substr(at + 11, out.find('\n', at) - at - 11));
    }
    return taken;
}

// Ten senders of forty names each, all at once, into one waiting system:
// every sender ends with status 0, and the shell takes every command
// exactly once, each sender's in the order it named them.
TEST_F(system_test, many_senders_at_once_lose_no_command_and_keep_their_order)
{
    constexpr int senders = 10;
    constexpr int names_each = 40;
    scoped_work_dir dir;
    write_file("CMD", "COMMAND ravov\n");
    spawned system = spawn_binary(dir.path);
    ASSERT_EQ(read_lines(system.out, 401, 20000), transcript_with_a_second_shell());

    std::vector<spawned> running;
    for (int s = 0; s < senders; s++) {
        std::vector<std::string> argv = {VURIZ_SEND};
        for (int n = 0; n < names_each; n++) {
            argv.push_back("s" + std::to_string(s) + "n" + std::to_string(n));
        }
        running.push_back(spawn_program(dir.path, argv));
    }
    std::vector<int> statuses;
    for (spawned& sender : running) {
        statuses.push_back(wait_for_end(sender.pid).exit_code);
        close(sender.out);
    }
    std::string out;
    read_until(
        system.out, out,
        [](const std::string& o) { return commands_taken(o).size() >= std::size_t{senders} * names_each; }, 20000);
    out += stop_spawned(system, SIGTERM).out;

    EXPECT_EQ(statuses, std::vector<int>(senders, 0));
    std::vector<std::vector<std::string>> by_sender(senders);
    for (const std::string& name : commands_taken(out)) {
        by_sender.at(static_cast<std::size_t>(std::stoi(name.substr(1)))).push_back(name);
    }
    for (int s = 0; s < senders; s++) {
        std::vector<std::string> expected;
        expected.reserve(names_each);
        for (int n = 0; n < names_each; n++) {
            expected.push_back("s" + std::to_string(s) + "n" + std::to_string(n));
        }
        EXPECT_EQ(by_sender[static_cast<std::size_t>(s)], expected) << "sender " << s;
    }
    EXPECT_EQ(std::system("ls | grep -qv '^CMD$'"), 256) << "a sender left a file behind";
}

// A CMD that no poll takes because it is not a regular file is an error,
// said at once, with status 1; nothing is put inside it or left beside it.
TEST(command_file_not_regular, is_reported_and_nothing_is_left_behind)
{
    const struct {
        const char* name;
        const char* make;  // shell commands that make CMD
    } cases[] = {{"directory", "mkdir CMD"}, {"link_to_directory", "mkdir d && ln -s d CMD"}, {"fifo", "mkfifo CMD"}};
    for (const auto& c : cases) {
        scoped_work_dir dir;
        ASSERT_EQ(std::system(c.make), 0) << c.name;
        ASSERT_EQ(std::system("timeout 10 '" VURIZ_SEND "' test1 2>err; echo $? >status"), 0);
        EXPECT_EQ(read_file("status"), "1\n") << c.name;
        EXPECT_EQ(read_file("err"), "vuriz-send: cannot put the command test1 in place: CMD is not a regular file\n")
            << c.name;
        EXPECT_EQ(std::system("ls -A | grep -qv '^CMD$\\|^d$\\|^err$\\|^status$'"), 256) << c.name;
        EXPECT_EQ(std::system("ls -A CMD/ 2>/dev/null | grep -q ."), 256) << c.name << ": a file was put in CMD";
    }
}

// How long after the start (or the removal of the CMD waited on) try i of
// the race below sends its signal. A fresh sender links within a few
// milliseconds of its start (a slow one, as under a sanitizer, within a
// dozen), a woken one within microseconds of the removal: half the fresh
// tries look closely at the first three milliseconds.
useconds_t race_delay_us(int i, bool waits_first)
{
    const int spread_us = waits_first ? 300 : i % 4 == 0 ? 3000 : 12000;
    return static_cast<useconds_t>((i * 379) % spread_us);
}

// A stop signal that races the link: whatever the moment, the status says
// truly whether the command was put in place. 143 (or death by SIGTERM,
// before the sender could catch it) leaves no CMD; 0 leaves the command
// there. Half the tries race a fresh send, half a sender woken by the
// removal of the CMD it waited on.
TEST(send_and_stop_signal, the_status_says_truly_whether_the_command_is_in_place)
{
    constexpr int tries = 300;
    int in_place = 0;
    int not_sent = 0;
    for (int i = 0; i < tries; i++) {
        scoped_work_dir dir;
        const bool waits_first = i % 2 == 1;
        if (waits_first) {
            write_file("CMD", "COMMAND test2\n");
        }
        spawned sender = spawn_program(dir.path, {"/bin/sh", "-c", "exec '" VURIZ_SEND "' test1 2>/dev/null"});
        if (waits_first) {
            usleep(20000);
            ASSERT_EQ(unlink("CMD"), 0);
        }
        usleep(race_delay_us(i, waits_first));
        kill(sender.pid, SIGTERM);
        child_end end = wait_for_end(sender.pid);
        close(sender.out);
        if (end.exit_code == 0) {
            in_place++;
            EXPECT_EQ(read_file("CMD"), "COMMAND test1\n") << "try " << i;
        } else {
            not_sent++;
            EXPECT_TRUE(end.exit_code == 143 || end.signal == SIGTERM) << "try " << i << ": " << end.exit_code;
            EXPECT_FALSE(file_exists("CMD"))
                << "try " << i << ": status " << end.exit_code << " with " << read_file("CMD");
        }
        EXPECT_EQ(std::system("ls | grep -qv '^CMD$'"), 256) << "try " << i << ": a file was left behind";
    }
    std::printf("sent %d, stopped before the link %d\n", in_place, not_sent);
}

// A sender stopped while it waits to send its second name: it ends with
// the status of the signal, says that one of three commands was sent, and
// leaves the first command in place and no file of its own.
TEST(send_and_stop_signal, a_sender_stopped_in_a_wait_says_what_it_sent)
{
    const struct {
        int sig;
        int status;
        const char* name;
    } cases[] = {{SIGINT, 130, "SIGINT"}, {SIGTERM, 143, "SIGTERM"}, {SIGHUP, 129, "SIGHUP"}};
    for (const auto& c : cases) {
        scoped_work_dir dir;
        spawned sender = spawn_program(dir.path, {"/bin/sh", "-c", "exec '" VURIZ_SEND "' a b c 2>err"});
        for (int i = 0; i < 500 && !file_exists("CMD"); i++) {
            usleep(10000);
        }
        usleep(100000);
        kill(sender.pid, c.sig);
        child_end end = wait_for_end(sender.pid);
        close(sender.out);
        EXPECT_EQ(end.exit_code, c.status) << c.name;
        EXPECT_EQ(read_file("err"), std::string("vuriz-send: stopped by ") + c.name + ": 1 of 3 commands sent\n");
        EXPECT_EQ(read_file("CMD"), "COMMAND a\n") << c.name;
        EXPECT_EQ(std::system("ls | grep -qv '^CMD$\\|^err$'"), 256) << c.name << ": a file was left behind";
    }
}

// A CMD that is a dangling link is a command file not yet taken, as far as
// the sender knows: it waits, says so once after a second, and sends once
// the link is removed.
TEST(send_and_wait, a_dangling_link_is_waited_on_and_the_wait_said_once)
{
    scoped_work_dir dir;
    ASSERT_EQ(symlink("nowhere", "CMD"), 0);
    spawned sender = spawn_program(dir.path, {"/bin/sh", "-c", "exec '" VURIZ_SEND "' test2 2>err"});
    const std::string said = "vuriz-send: waiting for the command in CMD to be taken, to send test2\n";
    usleep(500000);
    EXPECT_EQ(read_file("err"), "") << "said before a second of waiting";
    usleep(1000000);
    EXPECT_EQ(read_file("err"), said);
    usleep(1500000);
    EXPECT_EQ(read_file("err"), said) << "said more than once";
    ASSERT_EQ(unlink("CMD"), 0);
    child_end end = wait_for_end(sender.pid);
    close(sender.out);
    EXPECT_EQ(end.exit_code, 0);
    EXPECT_EQ(read_file("CMD"), "COMMAND test2\n");
}

}  // namespace

namespace {

// Runs the sender with the shell's limit set first (and no descriptor
// above 2 left open), in the working directory; returns what it said on
// standard error and then "status N", through a pipe, which no limit of
// the sender's stops.
std::string send_under_limit(const std::string& limit, const std::string& names)
{
    const std::string line =
        "{ (exec 3>&- && ulimit " + limit + " && exec '" VURIZ_SEND "' " + names + "); echo status $?; } 2>&1 | cat";
    return run_program(".", {"/bin/sh", "-c", line}).out;
}

}  // namespace

// A host that limits the sender: no file may grow (ulimit -f 0), or only
// one descriptor is free beside the standard ones (ulimit -n 4) while the
// first of two names waits. The sender says the limit's error and ends
// with 1, or sends both; it never dies of the limit, and leaves no file.
TEST(send_under_limits, a_limit_is_said_or_lived_with_and_nothing_is_left)
{
    {
        scoped_work_dir dir;
        EXPECT_EQ(send_under_limit("-f 0", "test1"),
                  "vuriz-send: cannot put the command test1 in place: File too large\nstatus 1\n");
        EXPECT_EQ(std::system("ls | grep -q ."), 256) << "a file was left behind";
    }
    {
        scoped_work_dir dir;
        write_file("CMD", "COMMAND test2\n");
        spawned s =
            spawn_program(dir.path, {"/bin/sh", "-c", "exec 3>&- 2>err && ulimit -n 4 && exec '" VURIZ_SEND "' a b"});
        const std::string taken[] = {"COMMAND test2\n", "COMMAND a\n", "COMMAND b\n"};
        for (const std::string& command : taken) {
            for (int i = 0; i < 500 && read_file("CMD") != command; i++) {
                usleep(10000);
            }
            EXPECT_EQ(read_file("CMD"), command) << read_file("err");
            usleep(50000);  // the sender, waiting, has set up what it waits with
            ASSERT_EQ(unlink("CMD"), 0);
        }
        child_end end = wait_for_end(s.pid);
        close(s.out);
        EXPECT_EQ(end.exit_code, 0) << read_file("err");
        EXPECT_EQ(std::system("ls | grep -qv '^err$'"), 256) << "a file was left behind";
    }
}

// A sender killed by SIGKILL leaves its own file (and its command, once
// linked); the next sender in the directory removes the file of a sender
// that is gone, never one whose sender lives (its lock held), and sends no
// command twice.
TEST(send_and_sigkill, the_next_sender_removes_the_file_of_a_sender_gone)
{
    scoped_work_dir dir;
    write_file("CMD", "COMMAND test2\n");
    spawned killed = spawn_program(dir.path, {"/bin/sh", "-c", "exec '" VURIZ_SEND "' test1 2>/dev/null"});
    for (int i = 0; i < 500 && std::system("ls | grep -q '^CMD.send.'") != 0; i++) {
        usleep(10000);
    }
    usleep(50000);
    kill(killed.pid, SIGKILL);
    wait_for_end(killed.pid);
    close(killed.out);
    ASSERT_EQ(std::system("ls | grep -q '^CMD.send.'"), 0) << "a SIGKILL left no file: nothing to test";
    write_file("CMD.send.living", "COMMAND test1\n");
    int living = open("CMD.send.living", O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(living, LOCK_EX), 0);
    write_file("CMD.send.a_made", "");  // just made by a live sender, which has not locked it yet
    ASSERT_EQ(unlink("CMD"), 0);
    child_result r = run_program(dir.path, {VURIZ_SEND, "test2"});
    close(living);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(read_file("CMD"), "COMMAND test2\n");
    EXPECT_EQ(std::system("ls | sort | tr '\\n' ' ' >../listing"), 0);
    EXPECT_EQ(read_file("../listing"), "CMD CMD.send.a_made CMD.send.living ");
}
