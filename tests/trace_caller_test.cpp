// vuriz-trace and vuriz under odd callers and careless arguments: a caller
// that ignores SIGCHLD or blocks the stop signals, a stop signal after the
// system has ended, a reader that goes away, a non-blocking standard
// output, and command lines that name the command file or forget a value.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support.h"
#include "trace/command_line/options.h"

namespace {

// A program started by a caller that first sets up the signal state
// prepare makes, leading a process group of its own, its standard output
// on a pipe (or on out, when given).
spawned spawn_prepared(const std::string& dir, const std::vector<std::string>& argv,
                       const std::function<void()>& prepare, int out = -1)
{
    int fds[2] = {-1, -1};
    if (out < 0 && pipe(fds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        prepare();
        dup2(out >= 0 ? out : fds[1], STDOUT_FILENO);
        if (out < 0) {
            close(fds[0]);
            close(fds[1]);
        }
        std::vector<char*> args;
        args.reserve(argv.size() + 1);
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        if (chdir(dir.c_str()) == 0) {
            execv(args[0], args.data());
        }
        _exit(127);
    }
    setpgid(pid, pid);
    if (out < 0) {
        close(fds[1]);
    }
    return {pid, fds[0]};
}

// Reads what fd has to give within 10 ms, in large reads; returns
// whether it may have more (it has not ended).
bool drain(int fd, std::string& out)
{
    struct pollfd ready = {fd, POLLIN, 0};
    if (poll(&ready, 1, 10) <= 0) {
        return true;
    }
    char buf[1 << 16];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
        out.append(buf, static_cast<std::size_t>(n));
    }
    return n > 0;
}

// Waits up to 10 s for a spawned program to end, reading its output
// meanwhile; one still running then is killed with its group, and the
// test fails.
child_result finish_within_10_s(spawned& s)
{
    child_result r;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool open_out = s.out >= 0;
    int status = 0;
    while (waitpid(s.pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "still running 10 s later";
            kill(-s.pid, SIGKILL);
            waitpid(s.pid, &status, 0);
            break;
        }
        if (open_out) {
            open_out = drain(s.out, r.out);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    while (open_out && drain(s.out, r.out)) {
    }
    if (s.out >= 0) {
        close(s.out);
    }
    kill(-s.pid, SIGKILL);  // a system left behind by a fault must not outlive the test
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    s = {};
    return r;
}

// The caller's signal state, made just before vuriz-trace starts.
struct odd_caller {
    const char* name;
    std::function<void()> prepare;
};

const odd_caller callers[] = {
    {"plain", [] {}},
    {"sigchld_ignored", [] { std::signal(SIGCHLD, SIG_IGN); }},
    {"stop_signals_blocked",
     [] {
         sigset_t stops;
         sigemptyset(&stops);
         for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
             sigaddset(&stops, sig);
         }
         sigprocmask(SIG_BLOCK, &stops, nullptr);
     }},
};

// The caller's part that sends standard error to the file path.
std::function<void()> errors_to(const std::string& path)
{
    return [path] {
        int err = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, STDERR_FILENO);
        close(err);
    };
}

// A finished run of a program in dir, with what it wrote on standard
// error (kept in the file "err" of dir).
struct run_with_err {
    child_result r;
    std::string err;
};

run_with_err run_keeping_err(const std::string& dir, const std::vector<std::string>& argv)
{
    std::string err_path = dir + "/err";
    spawned s = spawn_prepared(dir, argv, errors_to(err_path));
    run_with_err out;
    out.r = finish_within_10_s(s);
    out.err = read_file(err_path);
    return out;
}

// The number of slice bars in a picture.
std::size_t bars_in(const std::string& svg)
{
    std::size_t bars = 0;
    for (std::size_t at = 0; (at = svg.find("<rect class=\"slice\"", at)) != std::string::npos; at++) {
        bars++;
    }
    return bars;
}

// What vuriz-trace names for an option shortened to prefix: every option
// of its table whose name begins with it, in the table's order, as
// "--sleep or --slice"; "" when fewer than two do, which no case here means.
std::string options_named_by(std::string_view prefix)
{
    std::vector<std::string> found;
    for (std::string_view name : option_names()) {
        if (name.starts_with(prefix)) {
            found.push_back("--" + std::string(name));
        }
    }
    std::string list;
    for (std::size_t i = 0; found.size() >= 2 && i < found.size(); i++) {
        list += (i == 0 ? "" : i + 1 == found.size() ? " or " : ", ") + found[i];
    }
    return list;
}

}  // namespace

// Whatever the caller did to SIGCHLD and the stop signals, a stop signal
// sent to vuriz-trace while its system waits ends the system by it, and
// vuriz-trace draws the run, its mark naming the signal, then ends by it.
TEST_F(system_test, trace_tool_under_an_odd_caller_ends_by_each_stop_signal)
{
    const std::pair<int, const char*> stops[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
    for (const odd_caller& caller : callers) {
        for (auto [sig, name] : stops) {
            scoped_work_dir dir;
            write_file("CMD", "COMMAND ravov\n");
            spawned s = spawn_prepared(dir.path, {VURIZ_TRACE_BINARY, "--svg", "run.svg"}, caller.prepare);
            std::string out = read_through(s.out, ">>>>>> 2222 199");
            ASSERT_NE(out.find(">>>>>> 2222 199\n"), std::string::npos) << caller.name;
            kill(s.pid, sig);
            child_result r = finish_within_10_s(s);
            EXPECT_EQ(r.signal, sig) << caller.name << " " << name;
            std::string svg = read_file("run.svg");
            EXPECT_NE(svg.find(std::string("stopped by ") + name), std::string::npos) << caller.name << " " << name;
            EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n") << caller.name << " " << name;
        }
    }
}

// A stop signal that comes once the system has ended, while the picture
// is still being written (to a FIFO read slowly), is passed to no process:
// vuriz-trace completes the picture, then ends by that signal.
TEST_F(system_test, trace_tool_stopped_after_its_system_ended_completes_the_picture_then_ends_by_the_signal)
{
    scoped_work_dir dir;
    ASSERT_EQ(mkfifo("run.svg", 0600), 0);
    int picture = open("run.svg", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(picture, 0);
    ASSERT_GT(fcntl(picture, F_SETPIPE_SZ, 4096), 0);  // far less than the picture
    spawned s = spawn_prepared(dir.path, {VURIZ_TRACE_BINARY, "--svg", "run.svg"}, [] {});
    std::string out = read_through(s.out, " NO USER PROCESSES, VURIZ terminated ");
    ASSERT_NE(out.find("VURIZ terminated"), std::string::npos);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the system ends; the picture fills the FIFO
    kill(s.pid, SIGTERM);
    std::string svg;
    fcntl(picture, F_SETFL, 0);
    char buf[4096];
    for (ssize_t n = 0; (n = read(picture, buf, sizeof buf)) > 0;) {
        svg.append(buf, static_cast<std::size_t>(n));
    }
    close(picture);
    child_result r = finish_within_10_s(s);
    EXPECT_EQ(r.signal, SIGTERM);
    ASSERT_GT(svg.size(), 4096U);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
    EXPECT_EQ(svg.find("stopped by SIG"), std::string::npos) << "the system itself ended by its banner";
}

// A standard output that another program made non-blocking, on a pipe
// that holds less than the run, is waited for: every byte arrives and the
// run ends as usual.
TEST_F(system_test, a_non_blocking_standard_output_loses_nothing)
{
    for (const char* program : {VURIZ_BINARY, VURIZ_TRACE_BINARY}) {
        scoped_work_dir dir;
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_GT(fcntl(fds[0], F_SETPIPE_SZ, 4096), 0);
        ASSERT_EQ(fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);  // the description the program writes through
        spawned s = spawn_prepared(
            dir.path, {program}, [] {}, fds[1]);
        close(fds[1]);
        s.out = fds[0];
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the pipe fills before anything is read
        child_result r = finish_within_10_s(s);
        EXPECT_EQ(r.exit_code, 0) << program;
        EXPECT_EQ(split_trace(r.out).printed, default_transcript()) << program;
    }
}

// A reader that goes away ends vuriz-trace by SIGPIPE, and the picture of
// what ran until then is still written whole, marked by that signal.
TEST_F(system_test, trace_tool_whose_reader_goes_away_still_draws_the_run)
{
    scoped_work_dir dir;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    spawned s = spawn_prepared(
        dir.path, {VURIZ_TRACE_BINARY, "--svg", "run.svg"}, [] {}, fds[1]);
    close(fds[1]);
    child_result r = finish_within_10_s(s);
    EXPECT_EQ(r.signal, SIGPIPE);
    std::string svg = read_file("run.svg");
    ASSERT_GT(svg.size(), 7U);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
    EXPECT_NE(svg.find("stopped by SIGPIPE"), std::string::npos);
}

// With SIGPIPE ignored by the caller, a reader that went away is a write
// error: said on standard error, status 1, the picture still written.
TEST_F(system_test, trace_tool_with_sigpipe_ignored_takes_a_gone_reader_for_a_write_error)
{
    scoped_work_dir dir;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    auto ignoring = [to_err = errors_to(dir.path + "/err")] {
        to_err();
        std::signal(SIGPIPE, SIG_IGN);
    };
    spawned s = spawn_prepared(dir.path, {VURIZ_TRACE_BINARY, "--svg", "run.svg"}, ignoring, fds[1]);
    close(fds[1]);
    child_result r = finish_within_10_s(s);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(read_file("err"),
              "vuriz-trace: cannot write standard output: " + std::string(std::strerror(EPIPE)) + "\n");
    std::string svg = read_file("run.svg");
    ASSERT_GT(svg.size(), 7U);
    EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

// Careless arguments are refused with one line and the usage on standard
// error, status 2, nothing run and no file made: a value that is an option
// of the command line, a picture named as the command file however spelt
// (a name or, where it exists, the same file), a tick past a signed 64-bit
// count, white space anywhere in a program name, an operand after --.
TEST_F(system_test, trace_tool_refuses_careless_arguments)
{
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--svg", "--summary"}, "--svg wants a value, not the option '--summary'"},
        {{"--svg", "--no-polls=x"}, "--svg wants a value, not the option '--no-polls=x'"},
        {{"--at", "--svg"}, "--at wants a value, not the option '--svg'"},
        {{"--svg", "--"}, "--svg wants a value, not the option '--'"},
        {{"--svg", "CMD"}, "--svg CMD names the command file"},
        {{"--svg", "./CMD"}, "--svg ./CMD names the command file"},
        {{"--svg", "sub/../CMD"}, "--svg sub/../CMD names the command file"},
        {{"--svg", "link"}, "--svg link names the command file"},
        {{"--svg=hard"}, "--svg hard names the command file"},
        {{"--at", "9223372036854775808:test1"}, "--at wants TICK:PROGRAM, not '9223372036854775808:test1'"},
        {{"--at", "00000000000000000009223372036854775808:test1"},
         "--at wants TICK:PROGRAM, not '00000000000000000009223372036854775808:test1'"},
        {{"--at", "-5:test1"}, "--at wants TICK:PROGRAM, not '-5:test1'"},
        {{"--at", "150: test1"}, "--at wants TICK:PROGRAM, not '150: test1'"},
        {{"--at", "150:te\tst1"}, "--at wants TICK:PROGRAM, not '150:te\tst1'"},
        {{"--at", "150:test1\n"}, "--at wants TICK:PROGRAM, not '150:test1\n'"},
        {{"--at", "150:test1\r"}, "--at wants TICK:PROGRAM, not '150:test1\r'"},
        {{"--at", "150:\vtest1"}, "--at wants TICK:PROGRAM, not '150:\vtest1'"},
        {{"--at", "150:test1\f"}, "--at wants TICK:PROGRAM, not '150:test1\f'"},
        {{"--at", "150 :test1"}, "--at wants TICK:PROGRAM, not '150 :test1'"},
        {{"--summary", "--", "x"}, "unknown argument 'x'"},
        {{"--summary=yes"}, "unknown argument '--summary=yes'"},
        {{"--sl", "5"}, "ambiguous argument '--sl': " + options_named_by("sl")},
        {{"--s"}, "ambiguous argument '--s': " + options_named_by("s")},
        {{"--sl=5"}, "ambiguous argument '--sl=5': " + options_named_by("sl")},
        {{"--summary", "--a", "1:test1"}, "ambiguous argument '--a': " + options_named_by("a")},
        {{"--sx"}, "unknown argument '--sx'"},
        {{"--at"}, "--at wants a value"},
    };
    for (const char* prefix : {"sl", "s", "a"}) {
        EXPECT_NE(options_named_by(prefix), "") << prefix << " names one option or none: the cases want another";
    }
    const std::string usage = run_program(".", {VURIZ_TRACE_BINARY, "--help"}).out;
    for (const auto& [args, why] : cases) {
        scoped_work_dir dir;
        write_file("CMD", "COMMAND test1\n");
        ASSERT_EQ(symlink("CMD", "link"), 0);
        ASSERT_EQ(link("CMD", "hard"), 0);
        ASSERT_EQ(mkdir("sub", 0700), 0);
        std::vector<std::string> argv = {VURIZ_TRACE_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        run_with_err run = run_keeping_err(dir.path, argv);
        EXPECT_EQ(run.r.exit_code, 2) << why;
        EXPECT_EQ(run.r.out, "") << why;
        EXPECT_EQ(run.err, std::string("vuriz-trace: ").append(why).append("\n").append(usage)) << why;
        EXPECT_EQ(read_file("CMD"), "COMMAND test1\n") << why;
        EXPECT_EQ(std::system("ls | grep -qv '^CMD$\\|^link$\\|^hard$\\|^sub$\\|^err$'"), 256)
            << why << ": a file made";
    }
}

// A picture or page that would be the command file where no CMD exists
// yet (a link leading nowhere, to where CMD would be made, however the
// link spells it), and a picture and a page that are one file, existing
// or not, however spelt: refused with status 2, nothing run, no file made
// and none changed.
TEST_F(system_test, trace_tool_refuses_a_picture_that_would_be_cmd_or_the_other_picture)
{
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--svg", "dangling"}, "--svg dangling names the command file"},
        {{"--html", "dangling"}, "--html dangling names the command file"},
        {{"--svg", "chain"}, "--svg chain names the command file"},
        {{"--html", "sub/up"}, "--html sub/up names the command file"},
        {{"--svg", "absolute"}, "--svg absolute names the command file"},
        {{"--svg", "CMD"}, "--svg CMD names the command file"},
        {{"--svg", "f", "--html", "f"}, "--svg f and --html f name one file"},
        {{"--svg", "f", "--html", "./sub/../f"}, "--svg f and --html ./sub/../f name one file"},
        {{"--svg", "old", "--html", "old"}, "--svg old and --html old name one file"},
        {{"--svg", "to_old", "--html", "old"}, "--svg to_old and --html old name one file"},
        {{"--svg", "old", "--html", "hard_old"}, "--svg old and --html hard_old name one file"},
        {{"--svg", "to_f", "--html", "f"}, "--svg to_f and --html f name one file"},
    };
    const std::string usage = run_program(".", {VURIZ_TRACE_BINARY, "--help"}).out;
    for (const auto& [args, why] : cases) {
        scoped_work_dir dir;
        write_file("old", "an old picture\n");
        ASSERT_EQ(symlink("CMD", "dangling"), 0);
        ASSERT_EQ(symlink("dangling", "chain"), 0);
        ASSERT_EQ(symlink((dir.path + "/CMD").c_str(), "absolute"), 0);
        ASSERT_EQ(mkdir("sub", 0700), 0);
        ASSERT_EQ(symlink("../CMD", "sub/up"), 0);
        ASSERT_EQ(symlink("old", "to_old"), 0);
        ASSERT_EQ(symlink("f", "to_f"), 0);
        ASSERT_EQ(link("old", "hard_old"), 0);
        std::vector<std::string> argv = {VURIZ_TRACE_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        run_with_err run = run_keeping_err(dir.path, argv);
        EXPECT_EQ(run.r.exit_code, 2) << why;
        EXPECT_EQ(run.r.out, "") << why;
        EXPECT_EQ(run.err, std::string("vuriz-trace: ").append(why).append("\n").append(usage)) << why;
        EXPECT_FALSE(file_exists("CMD")) << why;
        EXPECT_FALSE(file_exists("f")) << why;
        EXPECT_EQ(read_file("old"), "an old picture\n") << why;
    }
}

// The usual forms: --svg=FILE, -- ending the options, a tick with leading
// zeros or as large as a signed 64-bit count. A command the run ends
// without taking is said on standard error, one line each, and the run
// ends with its own status: at 340 the shell's sixth slice has ended and
// test1 and test2 end in the slices that follow without a poll.
TEST_F(system_test, trace_tool_takes_the_usual_forms_and_says_what_it_never_took)
{
    struct accepted {
        std::vector<std::string> args;
        std::string err;
    };
    const std::string never = "vuriz-trace: the run ended at tick 340 without taking --at ";
    const accepted cases[] = {
        {{"--svg=run.svg", "--"}, ""},
        {{"--at", "340:test1", "--at", "500:test1"}, never + "340:test1\n" + never + "500:test1\n"},
        {{"--at", "9223372036854775807:test1"}, never + "9223372036854775807:test1\n"},
        {{"--at=00000000000000000000000000340:test1"}, never + "340:test1\n"},
    };
    for (const accepted& c : cases) {
        scoped_work_dir dir;
        std::vector<std::string> argv = {VURIZ_TRACE_BINARY};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        run_with_err run = run_keeping_err(dir.path, argv);
        EXPECT_EQ(run.r.exit_code, 0) << c.args[0];
        EXPECT_EQ(split_trace(run.r.out).printed, default_transcript()) << c.args[0];
        EXPECT_EQ(run.err, c.err) << c.args[0];
        if (c.args[0] == "--svg=run.svg") {
            // init's slice, then six each for the shell and the test programs
            // (their sixth, at 340, prints line 199 with no tick)
            EXPECT_EQ(bars_in(read_file("run.svg")), 1U + 6 + 6 + 6);
        }
    }
}

// A system down to init and two shells, with a command still to come at a
// tick far off, polls on until that tick and says so on standard error
// once; after the command it waits for CMD, with nothing more to say.
TEST_F(system_test, trace_tool_says_once_that_a_command_is_still_to_come)
{
    scoped_work_dir dir;
    write_file("CMD", "COMMAND ravov\n");
    std::string err_path = dir.path + "/err";
    spawned s =
        spawn_prepared(dir.path, {VURIZ_TRACE_BINARY, "--no-polls", "--at", "20000:test1"}, errors_to(err_path));
    std::string out = read_through(s.out, "This is 1111111 199");
    ASSERT_NE(out.find("This is 1111111 199\n"), std::string::npos);
    kill(s.pid, SIGTERM);
    child_result r = finish_within_10_s(s);
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_EQ(read_file(err_path),
              "vuriz-trace: only waiting processes are left; a command is still to come at tick 20000\n");
}

// A slice that prints lines besides its counter lines (the shell's first
// slice, 20-40, taking misspelt commands set for tick 21, two lines each)
// shows the first three in its tooltip, then the count of the rest.
TEST_F(system_test, trace_tool_tooltip_keeps_three_lines_and_counts_the_rest)
{
    const std::string a = "; \u201cCommand is a\u201d; \u201cruntime err: a file not found\u201d";
    const std::string b = "; \u201cCommand is b\u201d";
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--at", "21:a"}, a},
        {{"--at", "21:a", "--at", "21:b"}, a + b + "; and 1 more line"},
        {{"--at", "21:a", "--at", "21:b", "--at", "21:c"}, a + b + "; and 3 more lines"},
    };
    for (const auto& [at, notes] : cases) {
        scoped_work_dir dir;
        std::vector<std::string> argv = {VURIZ_TRACE_BINARY, "--svg", "run.svg"};
        argv.insert(argv.end(), at.begin(), at.end());
        ASSERT_EQ(run_program(dir.path, argv).exit_code, 0);
        std::string svg = read_file("run.svg");
        const std::string first_slice = "<title>ravov (pid 1): 20 ticks";
        std::size_t title = svg.find(first_slice);
        ASSERT_NE(title, std::string::npos) << notes;
        std::string text = svg.substr(title, svg.find("</title>", title) - title);
        std::size_t quoted = text.find("; \u201c");
        ASSERT_NE(quoted, std::string::npos) << text;
        EXPECT_EQ(text.substr(quoted), notes);
    }
}

// A picture that cannot be written to its end is an error, status 2, said
// on standard error; the run's output is still passed through whole.
TEST_F(system_test, trace_tool_picture_on_a_full_device_is_an_error)
{
    scoped_work_dir dir;
    run_with_err run = run_keeping_err(dir.path, {VURIZ_TRACE_BINARY, "--svg", "/dev/full"});
    EXPECT_EQ(run.r.exit_code, 2);
    EXPECT_EQ(run.err, "vuriz-trace: cannot write /dev/full: " + std::string(std::strerror(ENOSPC)) + "\n");
    EXPECT_EQ(split_trace(run.r.out).printed, default_transcript());
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__has_feature)
#define VURIZ_TEST_ADDRESS_LIMIT 1
#elif defined(__has_feature)
#if !__has_feature(address_sanitizer)
#define VURIZ_TEST_ADDRESS_LIMIT 1
#endif
#endif

#ifdef VURIZ_TEST_ADDRESS_LIMIT
#include <sys/resource.h>

namespace {

// The caller's part that sends standard error to the file err_path and
// then limits the address space to kb KiB.
std::function<void()> errors_to_under_limit(const std::string& err_path, rlim_t kb)
{
    return [kb, to_err = errors_to(err_path)] {
        to_err();
        struct rlimit limit = {kb * 1024, kb * 1024};
        setrlimit(RLIMIT_AS, &limit);
    };
}

// Whether vuriz-trace --version runs in dir under the caller's part
// prepare: a limit below that is too little to load the program at all.
bool loads_under(const std::string& dir, const std::function<void()>& prepare)
{
    spawned version = spawn_prepared(dir, {VURIZ_TRACE_BINARY, "--version"}, prepare);
    return finish_within_10_s(version).exit_code == 0;
}

}  // namespace

// Under every limit of its address space, vuriz-trace either runs as
// usual or fails with a message and status 1 or 2; where memory runs out
// while it keeps the run for the summary, it says so, passes every line of
// the run through all the same and ends with status 1, leaving the old
// picture as it was and making no page. Some limit in the range reaches
// that case.
TEST_F(system_test, trace_tool_out_of_memory_says_so_and_passes_every_line)
{
    std::vector<std::string> argv = {VURIZ_TRACE_BINARY, "--summary", "--svg", "run.svg", "--html", "run.html"};
    for (int i = 1; i <= 300; i++) {
        argv.insert(argv.end(), {"--at", std::to_string(i * 3) + ":test1"});
    }
    scoped_work_dir dir;
    run_with_err full = run_keeping_err(dir.path, argv);
    ASSERT_EQ(full.r.exit_code, 0);
    const std::string printed = full.r.out.substr(0, full.r.out.find("\n#  pid") + 1);
    bool kept_running = false;
    for (rlim_t kb = 1024; kb <= 12288; kb += 256) {
        std::string err_path = dir.path + "/err";
        std::function<void()> limited = errors_to_under_limit(err_path, kb);
        if (!loads_under(dir.path, limited)) {
            continue;
        }
        write_file("run.svg", "an old picture\n");
        unlink("run.html");
        spawned s = spawn_prepared(dir.path, argv, limited);
        child_result r = finish_within_10_s(s);
        std::string err = read_file(err_path);
        if (r.exit_code == 0) {
            EXPECT_EQ(r.out, full.r.out) << kb << " KiB";
            continue;
        }
        if (r.signal == SIGABRT && err == "terminate called without an active exception\n") {
            continue;  // too little for the C++ runtime to make even the exception that says so
        }
        ASSERT_TRUE(r.exit_code == 1 || r.exit_code == 2) << kb << " KiB: " << r.signal << " " << err;
        EXPECT_EQ(err.rfind("vuriz-trace: ", 0), 0U) << kb << " KiB: " << err;
        if (err ==
            "vuriz-trace: out of memory: no summary or picture is written; every line read is passed through\n") {
            kept_running = true;
            EXPECT_EQ(r.exit_code, 1) << kb << " KiB";
            EXPECT_EQ(r.out, printed) << kb << " KiB";
            EXPECT_EQ(read_file("run.svg"), "an old picture\n") << kb << " KiB";
            EXPECT_FALSE(file_exists("run.html")) << kb << " KiB";
        }
    }
    EXPECT_TRUE(kept_running) << "no limit ran out of memory while the run was kept";
}

// Under a limit of its address space too small for the C library's own
// start-up, vuriz-trace ends before its first line runs, with nothing
// printed: by SIGSEGV (linked statically) or the loader's status 127. It
// never fails at a limit above one it starts at; a static build of the
// default type starts within the README's figure, about 2,860 KiB (g++) to
// 2,950 KiB (clang), or the next step of 64 KiB.
TEST_F(system_test, trace_tool_starts_or_ends_before_its_first_line_under_a_tight_address_limit)
{
    scoped_work_dir dir;
    rlim_t least_started = 0;
    rlim_t most_failed = 0;
    for (rlim_t kb = 1024; kb <= 8192; kb += 64) {
        spawned s = spawn_prepared(dir.path, {VURIZ_TRACE_BINARY, "--version"}, [kb] {
            struct rlimit limit = {kb * 1024, kb * 1024};
            setrlimit(RLIMIT_AS, &limit);
        });
        child_result r = finish_within_10_s(s);
        if (r.exit_code == 0) {
            EXPECT_EQ(r.out, "vuriz-trace " VURIZ_VERSION "\n") << kb << " KiB";
            least_started = least_started == 0 ? kb : least_started;
            continue;
        }
        most_failed = kb;
        EXPECT_EQ(r.out, "") << kb << " KiB";
        EXPECT_TRUE(r.signal == SIGSEGV || r.exit_code == 127) << kb << " KiB: " << r.signal << " " << r.exit_code;
    }
    ASSERT_NE(least_started, 0U) << "never started";
    EXPECT_LT(most_failed, least_started) << "failed above a limit it started at";
#ifdef VURIZ_TRACE_STATIC
    EXPECT_LE(least_started, 3072U);  // 2,950 KiB rounded up to the test's steps of 64, and one step more
#endif
}

// Under every limit of its address space a quiz either makes its problem
// as usual or fails with a message and status 1 or 2, never by a signal,
// and leaves no directory in TMPDIR; some limit in the range runs out of
// memory with the run made, which is said as such.
TEST_F(system_test, quiz_out_of_memory_says_so_and_leaves_no_directory)
{
    scoped_work_dir dir;
    ASSERT_EQ(mkdir("tmp", 0700), 0);
    const std::string tmp = dir.path + "/tmp";
    const std::vector<std::string> argv = {VURIZ_TRACE_BINARY, "--quiz", "7", "--jobs", "8", "--answers"};
    std::vector<std::string> with_tmp = {"/usr/bin/env", "TMPDIR=" + tmp};
    with_tmp.insert(with_tmp.end(), argv.begin(), argv.end());
    run_with_err full = run_keeping_err(dir.path, with_tmp);
    ASSERT_EQ(full.r.exit_code, 0);
    bool said_out_of_memory = false;
    for (rlim_t kb = 1024; kb <= 12288; kb += 128) {
        std::string err_path = dir.path + "/err";
        // TMPDIR set in the child itself: under the limit, env would be the
        // program that runs out of memory.
        std::function<void()> limited = [tmp, in_limit = errors_to_under_limit(err_path, kb)] {
            setenv("TMPDIR", tmp.c_str(), 1);
            in_limit();
        };
        if (!loads_under(dir.path, limited)) {
            continue;
        }
        spawned s = spawn_prepared(dir.path, argv, limited);
        child_result r = finish_within_10_s(s);
        std::string err = read_file(err_path);
        EXPECT_EQ(rmdir("tmp"), 0) << kb << " KiB: the quiz's directory was left";
        ASSERT_EQ(mkdir("tmp", 0700), 0);
        if (r.exit_code == 0) {
            EXPECT_EQ(r.out, full.r.out) << kb << " KiB";
            continue;
        }
        if (r.signal == SIGABRT && err == "terminate called without an active exception\n") {
            continue;  // too little for the C++ runtime to make even the exception that says so
        }
        ASSERT_TRUE(r.exit_code == 1 || r.exit_code == 2) << kb << " KiB: " << r.signal << " " << err;
        EXPECT_EQ(err.rfind("vuriz-trace: ", 0), 0U) << kb << " KiB: " << err;
        said_out_of_memory = said_out_of_memory || err == "vuriz-trace: out of memory: no quiz is made\n";
    }
    EXPECT_TRUE(said_out_of_memory) << "no limit ran out of memory in the quiz itself";
}
#endif

// The example of status 141: a run that prints far more than a pipe holds
// (two shells polling on, a command still to come at 100000) under a
// reader that leaves after one line ends by SIGPIPE every time.
TEST_F(system_test, trace_tool_example_of_status_141)
{
    scoped_work_dir dir;
    std::string line = std::string("echo COMMAND ravov > CMD; { '") + VURIZ_TRACE_BINARY +
                       "' --at 100000:test1 2>/dev/null; echo $? >status; } | head -1 >/dev/null";
    ASSERT_EQ(std::system(line.c_str()), 0);
    EXPECT_EQ(read_file("status"), "141\n");
}
