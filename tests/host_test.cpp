// The run and its host: a stop signal while standard output is blocked, a
// reader that goes away, and the bounded wait of a system that only waits
// for commands. Each runs the binary through a real pipe.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "programs/devuzidevu.h"
#include "tests/support.h"

namespace {

using host = system_test;
using namespace std::chrono_literals;

// A vuriz executable in the background: standard output on a pipe,
// standard error kept in an unnamed file.
struct host_run {
    pid_t pid = -1;
    int out = -1;  // read end of its standard output
    int err = -1;  // the file its standard error goes to
};

// How a host_run ended.
struct host_end : child_end {
    std::string err;  // what it wrote to standard error
};

// Starts the vuriz executable in dir; it inherits ignored_signal (if not 0)
// as ignored, as from a shell that ignores it, and with descriptors (if not
// 0) it may have no more than that many descriptors open, as under ulimit -n.
host_run start_run(const std::string& dir, int ignored_signal = 0, rlim_t descriptors = 0)
{
    host_run r;
    char tmpl[] = "/tmp/vuriz-err-XXXXXX";
    r.err = mkstemp(tmpl);
    std::remove(tmpl);
    int fds[2];
    if (r.err < 0 || pipe(fds) != 0) {
        ADD_FAILURE() << "no pipe or file for the run";
        return r;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    r.pid = fork();
    if (r.pid == 0) {
        dup2(fds[1], 1);
        dup2(r.err, 2);
        close(fds[0]);
        close(fds[1]);
        if (ignored_signal != 0) {
            signal(ignored_signal, SIG_IGN);
        }
        if (descriptors != 0) {
            for (int fd = 3; fd < 1024; fd++) {
                close(fd);
            }
            struct rlimit limit = {descriptors, descriptors};
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        alarm(60);
        if (chdir(dir.c_str()) != 0) {
            _exit(98);
        }
        execl(VURIZ_BINARY, "vuriz", static_cast<char*>(nullptr));
        _exit(97);
    }
    close(fds[1]);
    r.out = fds[0];
    return r;
}

// Waits for the run to end; closes its descriptors.
host_end wait_run(host_run& r)
{
    host_end e{wait_for_end(r.pid), {}};
    lseek(r.err, 0, SEEK_SET);
    char buf[4096];
    for (ssize_t n = 0; (n = read(r.err, buf, sizeof buf)) > 0;) {
        e.err.append(buf, static_cast<std::size_t>(n));
    }
    close(r.err);
    if (r.out >= 0) {
        close(r.out);
    }
    r = {};
    return e;
}

// Whether done() holds within timeout, asking every millisecond.
bool holds_within(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

bool command_taken() { return !file_exists("CMD"); }

// Writes "COMMAND program" to CMD.new and renames it to CMD; returns whether
// the run took it (deleted CMD) within timeout.
bool give_command(const std::string& program, std::chrono::milliseconds timeout)
{
    write_file("CMD.new", "COMMAND " + program + "\n");
    if (rename("CMD.new", "CMD") != 0) {
        ADD_FAILURE() << "rename failed";
        return false;
    }
    return holds_within(command_taken, timeout);
}

// The first word of a file of /proc/pid.
std::string proc_word(pid_t pid, const char* file)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/" + file);
    std::string word;
    f >> word;
    return word;
}

// Whether the process sleeps in a write to a full pipe: its wait channel
// says so, or, where wait channels are hidden, it sleeps in write(2).
bool blocked_in_pipe_write(pid_t pid)
{
    if (proc_word(pid, "wchan").find("pipe_write") != std::string::npos) {
        return true;
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string fields((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::size_t after_name = fields.rfind(") ");
    bool sleeping = after_name != std::string::npos && fields.compare(after_name + 2, 1, "S") == 0;
    return sleeping && proc_word(pid, "syscall") == std::to_string(SYS_write);
}

// Whether sig has been sent to the process and not yet taken by it.
bool signal_pending(pid_t pid, int sig)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) {
            unsigned long long mask = std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
            if ((mask >> (sig - 1) & 1U) != 0) {
                return true;
            }
        }
    }
    return false;
}

// The number of bytes that wait in the pipe whose read end is fd.
std::size_t unread_bytes(int fd)
{
    int n = 0;
    return ioctl(fd, FIONREAD, &n) == 0 && n > 0 ? static_cast<std::size_t>(n) : 0;
}

// The counter of a line ">>>>>> 2222 N", or -1 for any other line.
int test2_counter(const std::string& line)
{
    const std::string prefix = ">>>>>> 2222 ";
    if (line.rfind(prefix, 0) != 0 || line.size() == prefix.size() || line.size() > prefix.size() + 3) {
        return -1;
    }
    std::string digits = line.substr(prefix.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos || (digits[0] == '0' && digits.size() > 1)) {
        return -1;
    }
    return std::stoi(digits);
}

// Checks what the test2 processes started by commands printed after the
// start-up's transcript: whole lines, each a command echo or a test2 line,
// and counters that only a new process (which sets the shared counter back
// to 0) or the live processes' steps (one each between two lines) explain.
// Returns the number of command echoes.
int check_test2_lines(const std::string& printed)
{
    EXPECT_TRUE(printed.empty() || printed.back() == '\n') << "a line was cut";
    std::istringstream in(printed);
    std::string line;
    int started = 0;     // test2 processes started by a command so far
    int previous = 199;  // the start-up's test2 printed 199 last
    int set_back = 0;    // lines whose counter is below the previous one
    for (int n = 402; std::getline(in, line); n++) {
        if (line == "Command is test2") {
            started++;
            continue;
        }
        int counter = test2_counter(line);
        EXPECT_GE(counter, 0) << "line " << n << " is no line of the system: " << line;
        EXPECT_LE(counter, previous + started) << "line " << n << ": counter skips ahead";
        set_back += counter < previous ? 1 : 0;
        EXPECT_LE(set_back, started) << "line " << n << ": counter set back with no process started";
        previous = counter;
    }
    return started;
}

}  // namespace

// A stop signal that arrives while the run sleeps in a write to a full pipe
// turns into no error: once the reader reads, the run writes everything it
// printed and then ends by the signal.
class stop_while_blocked : public system_test, public ::testing::WithParamInterface<int> {};

TEST_P(stop_while_blocked, writes_everything_printed_then_dies_by_the_signal)
{
    scoped_work_dir dir;
    int sig = GetParam();
    write_file("CMD", "COMMAND ravov\n");
    host_run r = start_run(dir.path);
    std::string start = transcript_with_a_second_shell();
    ASSERT_TRUE(holds_within([&r, &start] { return unread_bytes(r.out) == start.size(); }, 20s))
        << "the run did not print its start and wait";
    int given = 0;
    bool last_taken = true;
    while (given < 40 && last_taken) {
        last_taken = give_command("test2", 2s);
        given++;
    }
    ASSERT_TRUE(holds_within([&r] { return blocked_in_pipe_write(r.pid); }, 10s))
        << "the run never blocked in a write; wchan " << proc_word(r.pid, "wchan");

    // Only once the run has taken the signal may the reader read: a reader
    // that reads first lets the write finish before the signal comes in.
    kill(r.pid, sig);
    ASSERT_TRUE(holds_within([&r, sig] { return !signal_pending(r.pid, sig); }, 10s));
    std::string out = read_lines(r.out, INT_MAX, 20000);
    host_end e = wait_run(r);
    EXPECT_EQ(e.signal, sig);
    EXPECT_EQ(e.err, "");

    // Every command whose file went away was echoed, and no other.
    int taken = command_taken() ? given : given - 1;
    ASSERT_GT(out.size(), start.size());
    ASSERT_EQ(out.substr(0, start.size()), start);
    EXPECT_EQ(check_test2_lines(out.substr(start.size())), taken);
}

INSTANTIATE_TEST_SUITE_P(host, stop_while_blocked, ::testing::Values(SIGINT, SIGTERM, SIGHUP));

// A reader that goes away: with SIGPIPE as the program is usually given it,
// the next write ends the run by SIGPIPE, silently; an inherited "ignored"
// SIGPIPE is left alone, and the failed write is then an error.
struct reader_gone_case {
    const char* name;
    bool ignore_sigpipe;
    int signal;
    int exit_code;
    const char* err_start;
};

class reader_gone : public system_test, public ::testing::WithParamInterface<reader_gone_case> {};

TEST_P(reader_gone, ends_the_run)
{
    scoped_work_dir dir;
    const reader_gone_case& c = GetParam();
    write_file("CMD", "COMMAND ravov\n");
    host_run r = start_run(dir.path, c.ignore_sigpipe ? SIGPIPE : 0);
    ASSERT_EQ(read_lines(r.out, 1, 10000), "Command is ravov\n");
    ASSERT_TRUE(holds_within(command_taken, 10s));
    close(r.out);
    r.out = -1;
    give_command("test1", 2s);  // makes the run write, if the lines it had printed did not
    host_end e = wait_run(r);
    EXPECT_EQ(e.signal, c.signal);
    EXPECT_EQ(e.exit_code, c.exit_code);
    if (c.err_start[0] == '\0') {
        EXPECT_EQ(e.err, "");
    } else {
        EXPECT_EQ(e.err.rfind(c.err_start, 0), 0U) << e.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    host, reader_gone,
    ::testing::Values(reader_gone_case{"sigpipe_as_given", false, SIGPIPE, -1, ""},
                      reader_gone_case{"sigpipe_ignored", true, 0, 1, "vuriz: cannot write standard output"}),
    [](const ::testing::TestParamInfo<reader_gone_case>& info) { return std::string(info.param.name); });
// A stop signal that the run inherits as ignored (a command started in the
// background) stays ignored: the system goes on and takes the next command.
class inherited_ignored_stop_signal : public system_test, public ::testing::WithParamInterface<int> {};

TEST_P(inherited_ignored_stop_signal, leaves_the_run_going)
{
    scoped_work_dir dir;
    write_file("CMD", "COMMAND ravov\n");
    host_run r = start_run(dir.path, GetParam());
    ASSERT_EQ(read_lines(r.out, 401, 20000), transcript_with_a_second_shell());
    ASSERT_EQ(kill(r.pid, GetParam()), 0);
    ASSERT_TRUE(give_command("test1", 10s));
    EXPECT_EQ(read_lines(r.out, 201, 20000), "Command is test1\n" + test1_lines(0, 199));
    kill(r.pid, SIGKILL);
    EXPECT_EQ(wait_run(r).signal, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(host, inherited_ignored_stop_signal, ::testing::Values(SIGINT, SIGTERM, SIGHUP));

// A CMD that is a symbolic link makes no event naming CMD when its target
// is rewritten: the waiting system still takes the command within its wait
// bound (1 s; 4 s allowed here for a loaded host), in a quiet directory and
// in one where another file changes every 100 ms.
class symlinked_command_file : public system_test, public ::testing::WithParamInterface<bool> {};

TEST_P(symlinked_command_file, a_rewritten_target_is_taken_within_the_wait_bound)
{
    const bool busy = GetParam();
    scoped_work_dir dir;
    write_file("CMD", "COMMAND ravov\n");
    spawned s = spawn_binary(dir.path);
    ASSERT_EQ(read_lines(s.out, 401, 20000), transcript_with_a_second_shell());
    write_file("target", "");
    ASSERT_EQ(symlink("target", "CMD"), 0);
    int changes = 0;
    auto change_other_file = [&changes, busy] {
        if (busy) {
            write_file("other", std::to_string(changes++));
        }
    };
    for (int i = 0; i < 15; i++) {  // the system waits among these changes
        change_other_file();
        std::this_thread::sleep_for(100ms);
    }

    write_file("target", "COMMAND test1\n");
    auto end = std::chrono::steady_clock::now() + 4s;
    std::string line;
    while ((line.empty() || line.back() != '\n') && std::chrono::steady_clock::now() < end) {
        change_other_file();
        line += read_lines(s.out, 1, 100);
    }
    EXPECT_EQ(line, "Command is test1\n");
    EXPECT_FALSE(file_exists("CMD"));
    stop_spawned(s, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(host, symlinked_command_file, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "busy" : "quiet"); });

// While another file of the directory changes every 10 ms for 2 s, a
// waiting system polls about once a second, as its wait bound says: its
// wait neither ends at each unrelated change (200 polls) nor spins.
TEST_F(host, a_waiting_system_sleeps_through_changes_of_other_files)
{
    scoped_work_dir dir;
    write_file("CMD", "COMMAND ravov\n");
    child_result r = trace_after_line(dir.path, {}, test2_lines(199, 199), [] {
        for (int i = 0; i < 200; i++) {
            write_file("other", std::to_string(i));
            std::this_thread::sleep_for(10ms);
        }
    });
    EXPECT_EQ(r.signal, SIGTERM);
    int polls = poll_lines(r.out);
    EXPECT_GE(polls, 2);
    EXPECT_LE(polls, 20);
}

namespace {

// Whether the process holds an inotify descriptor.
bool holds_a_watch(pid_t pid)
{
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code gone;
    for (const auto& fd : std::filesystem::directory_iterator(fds, gone)) {
        if (std::filesystem::read_symlink(fd.path(), gone) == "anon_inode:inotify") {
            return true;
        }
    }
    return false;
}

}  // namespace

// With no descriptor to spare but the one the wait's watch holds, a waiting
// system still takes commands: the poll takes the watch's descriptor back.
// The wait sets up a watch again, a second later, even when the command
// starts nothing and so the wait goes on (3 s allowed here). Under ulimit
// -n 5 the lock on the directory holds the fifth descriptor; under ulimit
// -n 4 the lock would leave none for CMD, so the system says that it runs
// unguarded and goes without it.
TEST_F(host, a_waiting_system_with_one_descriptor_to_spare_takes_commands)
{
    const struct {
        rlim_t descriptors;
        std::string err;
    } cases[] = {
        {5, ""},
        {4, "vuriz: cannot lock the working directory, so another system there would go unnoticed: no descriptor would "
            "be left for CMD (ulimit -n)\n"},
    };
    for (const auto& c : cases) {
        scoped_work_dir dir;
        write_file("CMD", "COMMAND ravov\n");
        host_run r = start_run(dir.path, 0, c.descriptors);
        ASSERT_EQ(read_lines(r.out, 401, 20000), transcript_with_a_second_shell()) << c.descriptors;
        for (int i = 0; i < 2; i++) {  // the second after a new wait has set up its watch again
            ASSERT_TRUE(give_command("test1", 3s)) << "command " << i << " not taken";
            EXPECT_EQ(read_lines(r.out, 201, 20000), "Command is test1\n" + test1_lines(0, 199));
        }
        ASSERT_TRUE(holds_within([&r] { return holds_a_watch(r.pid); }, 3s)) << c.descriptors;
        ASSERT_TRUE(give_command(unknown_program, 3s));
        EXPECT_EQ(read_lines(r.out, 2, 20000), unknown_program_lines);
        EXPECT_TRUE(holds_within([&r] { return holds_a_watch(r.pid); }, 3s)) << "no new watch after a misspelt command";
        kill(r.pid, SIGTERM);
        host_end e = wait_run(r);
        EXPECT_EQ(e.signal, SIGTERM);
        EXPECT_EQ(e.err, c.err);
    }
}

// Where no watch can be had, a waiting system pauses 20 ms before each
// poll: about 50 polls in the second after the wait begins (its first
// pause), neither a spin nor a stall (10 to 250 allowed).
TEST_F(host, a_waiting_system_without_a_watch_pauses_between_polls)
{
    scoped_work_dir dir;
    write_file("CMD", "COMMAND ravov\n");
    child_result r = run_in_child(
        [] {
            fault::fail_inotify = true;
            const long pauses_before = fault::poll_calls;
            auto polls = std::make_shared<long>(-1);  // polls since the first pause, once it has come
            auto since = std::make_shared<std::chrono::steady_clock::time_point>();
            fault::on_stat = [pauses_before, polls, since](const char*) {
                if (fault::poll_calls == pauses_before) {
                    return;
                }
                auto now = std::chrono::steady_clock::now();
                if (++*polls == 0) {
                    *since = now;
                } else if (now - *since >= 1s) {
                    std::printf("%ld\n", *polls);
                    std::fflush(stdout);
                    _exit(0);
                }
            };
            vuriz_main();
        },
        false, 10);
    ASSERT_EQ(r.exit_code, 0);
    const std::string start = transcript_with_a_second_shell();
    ASSERT_EQ(r.out.substr(0, start.size()), start);
    long polls = std::stol(r.out.substr(start.size()));
    EXPECT_GE(polls, 10);
    EXPECT_LE(polls, 250);
}

// A program whose standard output or error is closed: nothing it opens
// takes the place of the closed stream. A closed standard output is said
// at once and ends the program with status 1, before CMD is looked at or a
// picture made; with standard error closed, the messages are lost and the
// picture is whole.
struct closed_stream_case {
    const char* name;
    std::string program;
    std::string redirections;  // as the shell reads them, after "--svg run.svg" for vuriz-trace
    std::string err;           // what standard error (when open) holds
    const char* picture;       // how run.svg begins, or null: there is none
};

void PrintTo(const closed_stream_case& c, std::ostream* os) { *os << c.name; }

class closed_stream : public system_test, public ::testing::WithParamInterface<closed_stream_case> {};

TEST_P(closed_stream, is_no_place_for_a_file)
{
    const closed_stream_case& c = GetParam();
    scoped_work_dir dir;
    write_file("CMD", "COMMAND test1\n");
    bool traced = c.program == VURIZ_TRACE_BINARY;
    std::string cmd = "'" + c.program + "'" + (traced ? " --svg run.svg " : " ") + c.redirections + "; echo $? >status";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(read_file("status"), "1\n");
    EXPECT_EQ(read_file("err"), c.err);
    if (c.picture == nullptr) {
        EXPECT_FALSE(file_exists("run.svg"));
        EXPECT_EQ(read_file("CMD"), "COMMAND test1\n");
    } else {
        std::string picture = read_file("run.svg");
        EXPECT_EQ(picture.rfind(c.picture, 0), 0U) << picture.substr(0, 200);
        EXPECT_EQ(picture.find("vuriz"), std::string::npos);
        EXPECT_TRUE(picture.ends_with("</svg>\n"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    host, closed_stream,
    ::testing::Values(closed_stream_case{"vuriz_output", VURIZ_BINARY, ">&- 2>err",
                                         "vuriz: cannot write standard output: Bad file descriptor\n", nullptr},
                      closed_stream_case{"trace_output", VURIZ_TRACE_BINARY, ">&- 2>err",
                                         "vuriz-trace: cannot write standard output: Bad file descriptor\n", nullptr},
                      closed_stream_case{"trace_error", VURIZ_TRACE_BINARY, ">/dev/full 2>&-", "", "<svg "}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// Whether the process sleeps in ppoll(2).
bool sleeps_in_ppoll(pid_t pid) { return proc_word(pid, "syscall") == std::to_string(SYS_ppoll); }

// The whole system in a forked child, its standard output on a pipe, from
// "CMD" as the directory holds it; its wait on the watch has no deadline,
// so a wait that nothing ends lasts until the alarm ends the child.
spawned start_system_without_wait_deadline(unsigned alarm_s)
{
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        alarm(alarm_s);
        reset_system();
        fault::clear();
        fault::wait_has_no_deadline = true;
        vuriz_main();
    }
    close(fds[1]);
    return {pid, fds[0]};
}

// A way of putting a command in place, as the pages show them.
struct placing_case {
    const char* name;
    std::function<void()> before_wait;  // sets the directory up before the system sleeps
    std::function<void()> place;        // puts "COMMAND test1" in CMD
};

void PrintTo(const placing_case& c, std::ostream* os) { *os << c.name; }

class command_placed : public system_test, public ::testing::WithParamInterface<placing_case> {};

}  // namespace

// Each way of putting a command in place ends a wait that has no deadline:
// the watch sees every event that the way makes.
TEST_P(command_placed, ends_a_wait_without_deadline)
{
    const placing_case& c = GetParam();
    scoped_work_dir dir;
    write_file("CMD", "COMMAND ravov\n");
    spawned s = start_system_without_wait_deadline(30);
    ASSERT_EQ(read_lines(s.out, 401, 20000), transcript_with_a_second_shell());
    c.before_wait();
    std::this_thread::sleep_for(50ms);  // the poll that the set-up wakes is over
    ASSERT_TRUE(holds_within([&s] { return sleeps_in_ppoll(s.pid); }, 10s));
    c.place();
    EXPECT_EQ(read_lines(s.out, 201, 10000), "Command is test1\n" + test1_lines(0, 199));
    EXPECT_FALSE(file_exists("CMD"));
    EXPECT_EQ(stop_spawned(s, SIGKILL).signal, SIGKILL);
}

INSTANTIATE_TEST_SUITE_P(
    host, command_placed,
    ::testing::Values(placing_case{"rename", [] { write_file("CMD.new", "COMMAND test1\n"); },
                                   [] { EXPECT_EQ(rename("CMD.new", "CMD"), 0); }},
                      placing_case{"hard_link", [] { write_file("CMD.new", "COMMAND test1\n"); },
                                   [] { EXPECT_EQ(link("CMD.new", "CMD"), 0); }},
                      placing_case{"write_and_close", [] {}, [] { write_file("CMD", "COMMAND test1\n"); }},
                      placing_case{"write_and_close_over_an_empty_file", [] { write_file("CMD", ""); },
                                   [] { write_file("CMD", "COMMAND test1\n"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// 200 stop signals, each at a random moment of a wait with no deadline
// while another file of the directory changes all the time: each ends the
// run by that signal, with every line printed. A signal that slipped past
// the wait would leave the run to its alarm.
TEST_F(host, a_stop_signal_at_any_moment_of_a_wait_in_a_busy_directory_ends_it)
{
    scoped_work_dir dir;
    std::fflush(stdout);
    pid_t changer = fork();
    if (changer == 0) {
        alarm(120);
        for (int n = 0;; n++) {
            write_file("other", std::to_string(n));
        }
    }
    std::mt19937 random(17);
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    for (int i = 0; i < 200 && !HasFailure(); i++) {
        write_file("CMD", "COMMAND ravov\n");
        spawned s = start_system_without_wait_deadline(10);
        std::string out = read_lines(s.out, 401, 20000);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        int sig = signals[i % 3];
        child_result r = stop_spawned(s, sig);
        EXPECT_EQ(r.signal, sig) << "signal " << i;
        EXPECT_EQ(out + r.out, transcript_with_a_second_shell()) << "signal " << i;
    }
    kill(changer, SIGKILL);
    wait_for_end(changer);
}

// A stop signal that lands after the last step point looked for one and
// before the wait blocks the stop signals ends the wait at once, though
// the wait has no deadline: it finds the signal noted and does not sleep.
TEST_F(host, a_stop_signal_just_before_the_wait_blocks_the_signals_ends_it)
{
    scoped_work_dir dir;
    write_file("CMD", "COMMAND ravov\n");
    child_result r = run_in_child(
        [] {
            fault::wait_has_no_deadline = true;
            fault::on_signal_block = [] {
                fault::on_signal_block = nullptr;
                raise(SIGTERM);
            };
            vuriz_main();
        },
        false, 10);
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_EQ(r.out, transcript_with_a_second_shell());
}
