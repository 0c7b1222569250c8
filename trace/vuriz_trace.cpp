// vuriz-trace: runs the vuriz system in a child process with the kernel
// trace on its standard output, passes every byte of that output through
// as it arrives, and with --svg FILE draws the timeline of the run once it
// has ended, and with --html FILE the page of the run; --summary ends the
// output with a table of every process,
// --at TICK:PROGRAM gives the shell a command at a set tick, --no-polls
// leaves the poll lines out; --sleep, --slice N and --tick-steps N change
// the simulated machine for the run (a lab run); --quiz SEED makes a
// problem of a run instead (trace/quiz.h). Ends as the system ended: the
// same status, or the same signal.
#include <getopt.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/vuriz_sched.h"
#include "programs/devuzidevu.h"
#include "programs/timed_command.h"
#include "programs/vuriz_host.h"
#include "trace/page.h"
#include "trace/quiz.h"
#include "trace/summary.h"
#include "trace/timeline.h"

namespace {

// Exit status of vuriz-trace's own failures: a wrong argument, or no
// child, pipe or picture file to be had.
constexpr int usage_status = 2;

// The usage: the answer to --help, and what follows the error of a wrong argument.
constexpr const char* usage_text =
    "usage: vuriz-trace [--svg FILE] [--html FILE] [--summary] [--at TICK:PROGRAM]... [--no-polls]\n"
    "                   [--sleep] [--slice N] [--tick-steps N]\n"
    "       vuriz-trace --quiz SEED [--jobs N] [--answers | --check FILE] [--sleep] [--slice N] [--tick-steps N]\n"
    "       vuriz-trace --help | --version\n"
    "Runs the VURIZ system, as vuriz does, with its kernel trace: \"# \" lines,\n"
    "each with the tick at which its event happened, among the printed lines.\n"
    "Commands are read from the file CMD in the working directory.\n"
    "  --svg FILE         write the timeline of the run to FILE as SVG\n"
    "  --html FILE        write a page to FILE that steps through the run\n"
    "  --summary          end with a table of every process and the averages\n"
    "  --at TICK:PROGRAM  give the shell COMMAND PROGRAM at its first poll at or\n"
    "                     after TICK that finds no CMD (repeatable)\n"
    "  --no-polls         leave out the poll lines of the trace\n"
    "Lab settings, which change the simulated machine for this run:\n"
    "  --sleep            a sleep request puts its process to sleep\n"
    "  --slice N          N ticks a slice (1 to 1000; 20 as designed)\n"
    "  --tick-steps N     a tick when the step count passes N (1 to 1000; 4)\n"
    "Homework:\n"
    "  --quiz SEED        print a problem made from a run of the workload of SEED\n"
    "  --jobs N           the number of commands of that workload: 1 to 8, 3 if not given\n"
    "  --answers          print the problem's answers, with their reasons, and the key\n"
    "  --check FILE       mark the answers of FILE (N: value a line): 0 all right\n"
    "Exit status: the system's (0 after its banner), 1 if the output cannot be\n"
    "written, 2 for a wrong argument; ended by a signal, the same signal.\n"
    "See vuriz-trace(1).\n";

// A command given on the command line with --at.
struct timed_argument {
    std::int64_t tick;
    std::string program;
};

// What the command line asks for.
struct options {
    const char* svg_name = nullptr;          // --svg FILE
    const char* html_name = nullptr;         // --html FILE
    bool summary = false;                    // --summary
    bool no_polls = false;                   // --no-polls
    std::vector<timed_argument> at;          // --at TICK:PROGRAM, in the order given
    bool sleep = false;                      // --sleep
    std::optional<std::int32_t> slice;       // --slice N
    std::optional<std::int32_t> tick_steps;  // --tick-steps N
    bool quiz = false;                       // --quiz SEED
    bool jobs_given = false;                 // --jobs N
    quiz_request quiz_asked;                 // --quiz SEED, --jobs N, --answers, --check FILE; the lab settings
};

// Reads the TICK:PROGRAM of --at: TICK a decimal count that fits a signed
// 64-bit tick, leading zeros allowed; PROGRAM one word. Returns false when
// it is not of that form.
bool parse_timed_argument(std::string_view text, timed_argument& out)
{
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || !parse_decimal(text.substr(0, colon), out.tick)) {
        return false;
    }
    std::string_view program = text.substr(colon + 1);
    if (program.empty() || program.find_first_of(" \t\n\v\f\r") != std::string_view::npos) {
        return false;
    }
    out.program = std::string(program);
    return true;
}

// Says what is wrong with the command line, then the usage, on standard
// error, and ends with the usage status; nothing runs.
[[noreturn]] void refuse(const std::string& why)
{
    std::fprintf(stderr, "vuriz-trace: %s\n%s", why.c_str(), usage_text);
    std::exit(usage_status);
}

// Reads the N of a lab setting: a decimal count from least_setting to
// most_setting; anything else ends vuriz-trace with a one-line error.
std::int32_t parse_setting(std::string_view option, const char* text)
{
    std::int32_t n = 0;
    if (!parse_decimal(text, n) || n < least_setting || n > most_setting) {
        refuse(std::string(option) + " wants a number from " + std::to_string(least_setting) + " to " +
               std::to_string(most_setting) + ", not '" + text + "'");
    }
    return n;
}

// Reads the N of --slice N: the ticks of a slice.
std::int32_t parse_slice(const char* text) { return parse_setting("--slice", text); }

// Reads the N of --tick-steps N: the steps a tick waits for.
std::int32_t parse_tick_steps(const char* text) { return parse_setting("--tick-steps", text); }

// Reads the SEED of --quiz; a seed that is not a number ends vuriz-trace.
std::uint64_t parse_quiz_seed(const char* text)
{
    std::optional<std::uint64_t> seed = parse_seed(text);
    if (!seed) {
        refuse(std::string("--quiz wants a number from 0 to 18446744073709551615, not '") + text + "'");
    }
    return *seed;
}

// Reads the N of --jobs; a wrong one ends vuriz-trace.
int parse_quiz_jobs(const char* text)
{
    std::optional<int> jobs = parse_jobs(text);
    if (!jobs) {
        refuse("--jobs wants a number from 1 to " + std::to_string(most_jobs) + ", not '" + text + "'");
    }
    return *jobs;
}

// The lab settings of the command line, as options that give them again,
// for a quiz's workload and its replay line.
std::vector<std::string> lab_words_of(const options& o)
{
    std::vector<std::string> words;
    if (o.sleep) {
        words.emplace_back("--sleep");
    }
    if (o.slice) {
        words.insert(words.end(), {"--slice", std::to_string(*o.slice)});
    }
    if (o.tick_steps) {
        words.insert(words.end(), {"--tick-steps", std::to_string(*o.tick_steps)});
    }
    return words;
}

// Refuses the options that a quiz cannot take with it, or lacks.
// Requires: o holds every option of the command line.
void check_quiz_options(const options& o)
{
    const quiz_request& q = o.quiz_asked;
    bool quiz_only = q.answers || q.check_file != nullptr || o.jobs_given;
    if (!o.quiz && quiz_only) {
        refuse("--jobs, --answers and --check go with --quiz");
    }
    if (o.quiz && (o.svg_name != nullptr || o.html_name != nullptr || o.summary || o.no_polls || !o.at.empty())) {
        refuse("--quiz makes its own workload and prints no run: no --svg, --html, --summary, --no-polls or --at");
    }
    if (q.answers && q.check_file != nullptr) {
        refuse("--answers and --check: one at a time");
    }
}

// Prints text on standard output and ends with status 0 (--help, --version),
// or 1 when it cannot be written.
[[noreturn]] void print_and_end(const char* text)
{
    std::fputs(text, stdout);
    std::exit(std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE);
}

// The options of the command line, each with a value or none; the
// switch in parse_options hands each to its function below.
enum option_id : int {
    opt_svg = 1,
    opt_html,
    opt_summary,
    opt_at,
    opt_no_polls,
    opt_sleep,
    opt_slice,
    opt_tick_steps,
    opt_quiz,
    opt_jobs,
    opt_answers,
    opt_check,
    opt_help,
    opt_version
};
constexpr struct option long_options[] = {
    {"svg", required_argument, nullptr, opt_svg},
    {"html", required_argument, nullptr, opt_html},
    {"summary", no_argument, nullptr, opt_summary},
    {"at", required_argument, nullptr, opt_at},
    {"no-polls", no_argument, nullptr, opt_no_polls},
    {"sleep", no_argument, nullptr, opt_sleep},
    {"slice", required_argument, nullptr, opt_slice},
    {"tick-steps", required_argument, nullptr, opt_tick_steps},
    {"quiz", required_argument, nullptr, opt_quiz},
    {"jobs", required_argument, nullptr, opt_jobs},
    {"answers", no_argument, nullptr, opt_answers},
    {"check", required_argument, nullptr, opt_check},
    {"help", no_argument, nullptr, opt_help},
    {"version", no_argument, nullptr, opt_version},
    {nullptr, 0, nullptr, 0},
};

// Whether an option's value reads as an option of the command line
// ("--svg --summary"): more likely a forgotten value than a file name.
bool names_an_option(std::string_view value)
{
    if (value == "--") {
        return true;
    }
    if (value.substr(0, 2) != "--") {
        return false;
    }
    std::string_view name = value.substr(2);
    name = name.substr(0, name.find('='));
    return std::ranges::any_of(
        long_options, [name](const struct option& known) { return known.name != nullptr && name == known.name; });
}

// Refuses the value of the option named when it reads as an option.
void refuse_option_as_value(const char* option_name, const char* value)
{
    if (names_an_option(value)) {
        refuse(std::string("--") + option_name + " wants a value, not the option '" + value + "'");
    }
}

// --svg FILE or --html FILE: given once, a file name that is no option.
void take_file(const char*& name, const char* option_name, const char* value)
{
    if (name != nullptr) {
        refuse(std::string("--") + option_name + " given twice");
    }
    refuse_option_as_value(option_name, value);
    name = value;
}

// --at TICK:PROGRAM: one more command, in the order given.
void take_at(options& o, const char* value)
{
    refuse_option_as_value("at", value);
    timed_argument a;
    if (!parse_timed_argument(value, a)) {
        refuse(std::string("--at wants TICK:PROGRAM, not '") + value + "'");
    }
    o.at.push_back(std::move(a));
}

// --slice N or --tick-steps N: given once, its value read by parse.
void take_setting(std::optional<std::int32_t>& setting, const char* option_name, const char* value,
                  std::int32_t (*parse)(const char*))
{
    if (setting) {
        refuse(std::string("--") + option_name + " given twice");
    }
    refuse_option_as_value(option_name, value);
    setting = parse(value);
}

// --quiz SEED: given once.
void take_quiz_seed(options& o, const char* value)
{
    if (o.quiz) {
        refuse("--quiz given twice");
    }
    refuse_option_as_value("quiz", value);
    o.quiz = true;
    o.quiz_asked.seed = parse_quiz_seed(value);
}

// Refuses the argument getopt_long could not take: an unknown option, one
// without its value, or a value given to an option that takes none.
[[noreturn]] void refuse_argument(int got, const char* argument)
{
    std::string_view name(argument);
    name = name.substr(0, name.find('='));
    if (got == ':' && name.size() > 2) {
        refuse(std::string(name) + " wants a value");
    }
    refuse("unknown argument '" + std::string(argument) + "'");
}

// Reads the command line; a wrong argument ends vuriz-trace there.
options parse_options(int argc, char** argv)
{
    options o;
    opterr = 0;  // every error is said by refuse, with the usage; "+": operands end the options
    for (;;) {
        int at = optind;  // the argument getopt_long reads next
        int id = getopt_long(argc, argv, "+:", long_options, nullptr);
        if (id == -1) {
            break;
        }
        switch (id) {
        case opt_svg: take_file(o.svg_name, "svg", optarg); break;
        case opt_html: take_file(o.html_name, "html", optarg); break;
        case opt_summary: o.summary = true; break;
        case opt_at: take_at(o, optarg); break;
        case opt_no_polls: o.no_polls = true; break;
        case opt_sleep: o.sleep = true; break;
        case opt_slice: take_setting(o.slice, "slice", optarg, parse_slice); break;
        case opt_tick_steps: take_setting(o.tick_steps, "tick-steps", optarg, parse_tick_steps); break;
        case opt_quiz: take_quiz_seed(o, optarg); break;
        case opt_jobs:
            o.quiz_asked.jobs = parse_quiz_jobs(optarg);
            o.jobs_given = true;
            break;
        case opt_answers: o.quiz_asked.answers = true; break;
        case opt_check:
            refuse_option_as_value("check", optarg);
            o.quiz_asked.check_file = optarg;
            break;
        case opt_help: print_and_end(usage_text);
        case opt_version: print_and_end("vuriz-trace " VURIZ_VERSION "\n");
        default: refuse_argument(id, argv[std::min(at, argc - 1)]);
        }
    }
    if (optind < argc) {
        refuse("unknown argument '" + std::string(argv[optind]) + "'");
    }
    o.quiz_asked.lab_words = lab_words_of(o);
    check_quiz_options(o);
    return o;
}

// The system's process, once forked; the stop handler passes signals to it.
volatile std::sig_atomic_t system_pid = 0;

// The last stop signal that reached vuriz-trace, or 0.
volatile std::sig_atomic_t stop_signal = 0;

// Notes a stop signal and passes it on to the system, which writes what it
// printed and ends by it; vuriz-trace goes on reading until then.
extern "C" void pass_on_stop_signal(int sig)
{
    int saved = errno;
    stop_signal = sig;
    if (system_pid > 0) {
        kill(static_cast<pid_t>(system_pid), sig);
    }
    errno = saved;
}

// Says on standard error that memory ran out, and what is lost by it.
void say_out_of_memory(const char* what) { std::fprintf(stderr, "vuriz-trace: out of memory: %s\n", what); }

// Runs the system in the child, its standard output on out, the trace on,
// with the commands of --at set and the poll lines as asked.
[[noreturn]] void run_system(int out, const options& o)
{
    release_stop_signals(pass_on_stop_signal);  // the system sees them as vuriz would
    prctl(PR_SET_PDEATHSIG, SIGTERM);           // vuriz-trace killed outright: a waiting system must not live on alone
    if (out != STDOUT_FILENO) {
        dup2(out, STDOUT_FILENO);
        close(out);
    }
    trace_out = stdout;
    trace_polls = !o.no_polls;
    trace_counters = o.html_name != nullptr;  // the page shows the loop counters
    lab.sleep = o.sleep;
    lab.slice = o.slice.value_or(slice_ticks);
    lab.tick_steps = o.tick_steps.value_or(steps_per_tick);
    try {
        for (const timed_argument& a : o.at) {
            set_timed_command(a.tick, a.program);
        }
    } catch (const std::bad_alloc&) {
        say_out_of_memory("the commands of --at cannot be kept; nothing runs");
        std::_Exit(EXIT_FAILURE);
    }
    std::atexit(say_commands_not_taken);  // the run ended by its banner, or could not start
    vuriz_main();
}

// Writes all of bytes to standard output, waiting for room as a blocking
// write would. Returns false when it cannot be written, errno saying why.
bool pass_through(std::string_view bytes) { return write_waiting(STDOUT_FILENO, bytes) == bytes.size(); }

// The most of one line that is kept for the run's reader: far more than
// any line the system prints; a longer one is cut there.
constexpr std::size_t longest_line = 4096;

// Appends bytes to line as far as longest_line allows.
void append_bounded(std::string& line, std::string_view bytes)
{
    line.append(bytes.substr(0, longest_line - std::min(longest_line, line.size())));
}

// What vuriz-trace keeps of the run for what it writes once it has ended:
// only what was asked for, so that without --svg, --html and --summary
// nothing grows with the run.
struct run_readers {
    bool for_picture = false;
    bool for_summary = false;
    bool for_page = false;  // the page has the summary too
    run_reader reader;      // the run's model, for all three

    // Whether anything of the run is kept.
    bool any() const { return for_picture || for_summary || for_page; }

    // Takes one line of the run, without its line end.
    void add_line(std::string_view line) { reader.add_line(line); }
};

// Hands every whole line of bytes to run, keeping an unfinished last line
// in partial until its end arrives.
void take_lines(std::string_view bytes, std::string& partial, run_readers& run)
{
    std::size_t end = 0;
    while ((end = bytes.find('\n')) != std::string_view::npos) {
        append_bounded(partial, bytes.substr(0, end));
        run.add_line(partial);
        partial.clear();
        bytes.remove_prefix(end + 1);
    }
    append_bounded(partial, bytes);
}

// The name of a stop signal, for the mark at the end of the picture.
std::string signal_name(int sig)
{
    switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGPIPE: return "SIGPIPE";
    case SIGKILL: return "SIGKILL";
    default: return "signal " + std::to_string(sig);
    }
}

// Ends vuriz-trace by sig, as a process that does not catch it.
[[noreturn]] void end_by_signal(int sig)
{
    std::signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(sig);
    std::_Exit(128 + sig);
}

// How the run ended, as vuriz-trace sees it once the system is reaped.
struct run_end {
    int status = 0;              // the system's, from waitpid
    bool output_failed = false;  // standard output could not be written
    bool reader_gone = false;    // ... because its reader went away, which ends vuriz-trace by SIGPIPE
    bool out_of_memory = false;  // what was kept of the run was given up
};

// The signal that stopped the run, for the picture's mark, or 0.
int stopping_signal(const run_end& e)
{
    if (e.reader_gone) {
        return SIGPIPE;
    }
    return WIFSIGNALED(e.status) ? WTERMSIG(e.status) : 0;
}

// Ends vuriz-trace as the system ended: by its signal, or with its status;
// by SIGPIPE when the reader went away; with status 1 when the output
// could not be written or memory ran out; by a stop signal that came too
// late to reach the system.
[[noreturn]] void end_as(const run_end& e)
{
    if (e.reader_gone) {
        end_by_signal(SIGPIPE);
    }
    if (e.output_failed || e.out_of_memory) {
        std::exit(EXIT_FAILURE);
    }
    if (WIFSIGNALED(e.status)) {
        end_by_signal(WTERMSIG(e.status));
    }
    if (stop_signal != 0) {
        end_by_signal(stop_signal);
    }
    std::exit(WIFEXITED(e.status) ? WEXITSTATUS(e.status) : EXIT_FAILURE);
}

// Writes the picture of the run, stopped by the signal stopped_by or by
// none (0), to svg and closes it: the timeline, or with page the page.
// Returns false, with a message on standard error, when it cannot be written.
bool write_picture(file_ptr svg, const char* name, const run_readers& run, int stopped_by, bool page)
{
    bool written = false;
    try {
        std::string mark = stopped_by != 0 ? signal_name(stopped_by) : "";
        written =
            page ? write_page(svg.get(), run.reader.model, mark) : write_timeline(svg.get(), run.reader.model, mark);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
    }
    written = std::fclose(svg.release()) == 0 && written;
    if (!written) {
        std::fprintf(stderr, "vuriz-trace: cannot write %s: %s\n", name, std::strerror(errno));
    }
    return written;
}

// Whether path names the command file: the same file as "CMD" where both
// exist, else the name CMD in the working directory, however spelt.
bool names_command_file(const char* path)
{
    struct stat picture = {};
    struct stat command = {};
    if (stat(path, &picture) == 0 && stat("CMD", &command) == 0) {
        return picture.st_dev == command.st_dev && picture.st_ino == command.st_ino;
    }
    std::string_view p(path);
    std::size_t slash = p.rfind('/');
    if (p.substr(slash == std::string_view::npos ? 0 : slash + 1) != "CMD") {
        return false;
    }
    std::string dir = slash == std::string_view::npos ? "." : slash == 0 ? "/" : std::string(p.substr(0, slash));
    struct stat folder = {};
    struct stat here = {};
    return stat(dir.c_str(), &folder) == 0 && stat(".", &here) == 0 && folder.st_dev == here.st_dev &&
           folder.st_ino == here.st_ino;
}

// Makes a write to a reader that went away fail with EPIPE instead of
// ending vuriz-trace at once, so that the picture is still written.
// Returns whether such a reader should end vuriz-trace by SIGPIPE: not
// when the caller had SIGPIPE ignored, where it is a write error.
bool catch_broken_pipe() { return std::signal(SIGPIPE, SIG_IGN) != SIG_IGN; }

// Waits for the system to end, then reaps it. A stop signal is no longer
// passed on from the moment it has ended: its pid may be another's once reaped.
int reap_system(pid_t pid)
{
    siginfo_t ended = {};
    while (waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    system_pid = 0;  // a signal passed on before this line reached the ended, unreaped system
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Gives up what is kept of the run when memory has run out, saying so
// once: the run goes on, every line still passed through, and
// vuriz-trace then ends with status 1, without a summary or a picture.
void give_up_keeping(run_readers& run, std::string& partial, run_end& e)
{
    if (!e.out_of_memory) {
        say_out_of_memory("no summary or picture is written; every line read is passed through");
    }
    run = run_readers{};
    partial = std::string();
    e.out_of_memory = true;
}

// Hands the bytes read to what is kept of the run, as long as memory lasts.
void keep_lines(std::string_view bytes, std::string& partial, run_readers& run, run_end& e)
{
    try {
        take_lines(bytes, partial, run);
    } catch (const std::bad_alloc&) {
        give_up_keeping(run, partial, e);
    }
}

// Passes the bytes read through to standard output; when it cannot be
// written, stops the system, keeping its run for the picture.
void pass_on(std::string_view bytes, bool pipe_ends_run, pid_t pid, run_end& e)
{
    if (e.output_failed || pass_through(bytes)) {
        return;
    }
    e.output_failed = true;
    e.reader_gone = errno == EPIPE && pipe_ends_run;
    if (!e.reader_gone) {
        std::fprintf(stderr, "vuriz-trace: cannot write standard output: %s\n", std::strerror(errno));
    }
    kill(pid, SIGTERM);  // nobody can see what it prints: stop it, but keep its run for the picture
}

// Ends the output with the summary, when asked for and it can be written.
void write_summary(run_readers& run, std::string& partial, run_end& e)
{
    if (!run.for_summary || e.output_failed) {
        return;
    }
    try {
        if (!pass_through(summary_table(run.reader.model))) {
            std::fprintf(stderr, "vuriz-trace: cannot write standard output: %s\n", std::strerror(errno));
            e.output_failed = true;
        }
    } catch (const std::bad_alloc&) {
        give_up_keeping(run, partial, e);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    keep_standard_streams_open("vuriz-trace");
    const options o = parse_options(argc, argv);
    if (o.quiz) {
        return run_quiz(o.quiz_asked, [&o](int out, const quiz_workload& w) {
            options run = o;  // the lab settings as given; the workload's commands, every trace line
            for (const quiz_command& c : w.commands) {
                run.at.push_back({c.tick, c.word});
            }
            run_system(out, run);
        });
    }
    claim_working_directory();  // before the picture is opened: a directory another system holds writes none
    const char* svg_name = o.svg_name;
    for (const char* name : {svg_name, o.html_name}) {
        if (name != nullptr && names_command_file(name)) {
            refuse(std::string(name == svg_name ? "--svg " : "--html ") + name + " names the command file");
        }
    }
    file_ptr svg(svg_name != nullptr ? std::fopen(svg_name, "w") : nullptr);
    if (svg_name != nullptr && !svg) {
        std::fprintf(stderr, "vuriz-trace: cannot write %s: %s\n", svg_name, std::strerror(errno));
        return usage_status;
    }
    file_ptr html(o.html_name != nullptr ? std::fopen(o.html_name, "w") : nullptr);
    if (o.html_name != nullptr && !html) {
        std::fprintf(stderr, "vuriz-trace: cannot write %s: %s\n", o.html_name, std::strerror(errno));
        return usage_status;
    }

    int fds[2];
    if (pipe(fds) != 0) {
        std::fprintf(stderr, "vuriz-trace: cannot make a pipe: %s\n", std::strerror(errno));
        return usage_status;
    }
    std::signal(SIGCHLD, SIG_DFL);  // ignored by the caller, the system's end could not be waited for
    catch_stop_signals(pass_on_stop_signal);
    pid_t pid = fork();
    if (pid < 0) {
        std::fprintf(stderr, "vuriz-trace: cannot start the system: %s\n", std::strerror(errno));
        return usage_status;
    }
    if (pid == 0) {
        close(fds[0]);
        svg.reset();  // the system never returns to drop them
        html.reset();
        run_system(fds[1], o);
    }
    close(fds[1]);
    const bool pipe_ends_run = catch_broken_pipe();
    system_pid = pid;
    if (stop_signal != 0) {  // arrived before there was a system to pass it to
        kill(pid, stop_signal);
    }

    run_readers run;
    run.for_picture = svg != nullptr;
    run.for_summary = o.summary;
    run.for_page = html != nullptr;
    run.reader.keep = {
        .choices = run.for_picture || run.for_page, .ticks = run.for_page, .lines = run.for_page, .printed = false};
    run_end e;
    std::string partial;
    char buf[1 << 16];
    for (;;) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        std::string_view bytes(buf, static_cast<std::size_t>(n));
        pass_on(bytes, pipe_ends_run, pid, e);
        if (run.any()) {
            keep_lines(bytes, partial, run, e);
        }
    }
    close(fds[0]);
    if (!partial.empty()) {
        keep_lines("\n", partial, run, e);
    }
    e.status = reap_system(pid);
    write_summary(run, partial, e);
    if (svg && !e.out_of_memory && !write_picture(std::move(svg), svg_name, run, stopping_signal(e), false)) {
        return usage_status;
    }
    if (html && !e.out_of_memory && !write_picture(std::move(html), o.html_name, run, stopping_signal(e), true)) {
        return usage_status;
    }
    end_as(e);
}
