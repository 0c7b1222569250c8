// vuriz-trace: runs the vuriz system in a child process with the kernel
// trace on its standard output, passes every byte of that output through
// as it arrives, and with --svg FILE draws the timeline of the run once it
// has ended, and with --html FILE the page of the run; --summary ends the output with a table of every process,
// --at TICK:PROGRAM gives the shell a command at a set tick, --no-polls
// leaves the poll lines out. Ends as the system ended: the same status,
// or the same signal.
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/vuriz_sched.h"
#include "programs/devuzidevu.h"
#include "programs/timed_command.h"
#include "programs/vuriz_host.h"
#include "trace/page.h"
#include "trace/summary.h"
#include "trace/timeline.h"

namespace {

// Exit status of vuriz-trace's own failures: a wrong argument, or no
// child, pipe or picture file to be had.
constexpr int usage_status = 2;

// The usage: the answer to --help, and what follows the error of a wrong argument.
constexpr const char* usage_text =
    "usage: vuriz-trace [--svg FILE] [--html FILE] [--summary] [--at TICK:PROGRAM]... [--no-polls]\n"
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
    const char* svg_name = nullptr;   // --svg FILE
    const char* html_name = nullptr;  // --html FILE
    bool summary = false;             // --summary
    bool no_polls = false;            // --no-polls
    std::vector<timed_argument> at;   // --at TICK:PROGRAM, in the order given
};

// Reads the TICK:PROGRAM of --at: TICK in decimal digits, PROGRAM one word.
// Returns false when it is not of that form.
bool parse_timed_argument(std::string_view text, timed_argument& out)
{
    std::size_t colon = text.find(':');
    if (colon == 0 || colon == std::string_view::npos || colon > 18 || colon + 1 == text.size()) {
        return false;  // 18 digits at most: a tick that fits a signed 64-bit count
    }
    std::string_view digits = text.substr(0, colon);
    std::string_view program = text.substr(colon + 1);
    if (digits.find_first_not_of("0123456789") != std::string_view::npos ||
        program.find_first_of(" \t\n\v\f\r") != std::string_view::npos) {
        return false;
    }
    out.tick = 0;
    for (char d : digits) {
        out.tick = out.tick * 10 + (d - '0');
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

// Prints text on standard output and ends with status 0 (--help, --version),
// or 1 when it cannot be written.
[[noreturn]] void print_and_end(const char* text)
{
    std::fputs(text, stdout);
    std::exit(std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE);
}

// Reads the command line; a wrong argument ends vuriz-trace there.
options parse_options(int argc, char** argv)
{
    options o;
    for (int i = 1; i < argc; i++) {
        std::string_view arg = argv[i];
        bool has_value = i + 1 < argc;
        if (arg == "--help") {
            print_and_end(usage_text);
        } else if (arg == "--version") {
            print_and_end("vuriz-trace " VURIZ_VERSION "\n");
        } else if (arg == "--summary") {
            o.summary = true;
        } else if (arg == "--no-polls") {
            o.no_polls = true;
        } else if (arg == "--svg" && has_value && o.svg_name == nullptr) {
            o.svg_name = argv[++i];
        } else if (arg == "--html" && has_value && o.html_name == nullptr) {
            o.html_name = argv[++i];
        } else if (arg == "--at" && has_value) {
            timed_argument a;
            if (!parse_timed_argument(argv[++i], a)) {
                refuse(std::string("--at wants TICK:PROGRAM, not '") + argv[i] + "'");
            }
            o.at.push_back(a);
        } else if (arg == "--svg" || arg == "--html" || arg == "--at") {
            refuse(std::string(arg) + (has_value ? " given twice" : " wants a value"));
        } else {
            refuse("unknown argument '" + std::string(arg) + "'");
        }
    }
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
    for (const timed_argument& a : o.at) {
        set_timed_command(a.tick, a.program);
    }
    vuriz_main();
}

// Writes all of bytes to standard output. Returns false when it cannot be
// written; a reader that went away ends vuriz-trace by SIGPIPE instead.
bool pass_through(std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The most of one line that is kept for the run's reader: far more than
// any line the system prints; a longer one is cut there.
constexpr std::size_t longest_line = 4096;

// Appends bytes to line as far as longest_line allows.
void append_bounded(std::string& line, std::string_view bytes)
{
    line.append(bytes.substr(0, longest_line - std::min(longest_line, line.size())));
}

// What vuriz-trace keeps of the run for what it writes once it has ended:
// only what was asked for, so that without --svg and --summary nothing
// grows with the run.
struct run_readers {
    bool for_picture = false;
    bool for_summary = false;
    bool for_page = false;    // the page has the summary too
    slice_builder slices;     // for the picture
    summary_builder summary;  // for the table
    page_builder page;        // for the page

    // Takes one line of the run, without its line end.
    void add_line(std::string_view line)
    {
        std::optional<trace_line> event = parse_trace_line(line);  // once, for both
        if (for_picture) {
            slices.add_parsed_line(line, event);
        }
        if (for_summary || for_page) {
            summary.add_parsed_line(event);
        }
        if (for_page) {
            page.add_parsed_line(line, event);
        }
    }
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
    case SIGKILL: return "SIGKILL";
    default: return "signal " + std::to_string(sig);
    }
}

// Ends vuriz-trace as the system ended: by its signal, or with its status,
// or with status 1 when the output could not be written.
[[noreturn]] void end_as(int status, bool output_failed)
{
    if (output_failed) {
        std::exit(EXIT_FAILURE);
    }
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        std::signal(sig, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, sig);
        sigprocmask(SIG_UNBLOCK, &only, nullptr);
        std::raise(sig);
        std::_Exit(128 + sig);
    }
    std::exit(WIFEXITED(status) ? WEXITSTATUS(status) : EXIT_FAILURE);
}

// Writes the picture of the run, which ended with status, to svg and
// closes it: the timeline, or with page the page. Returns false, with a message on standard error, when it
// cannot be written.
bool write_picture(file_ptr svg, const char* name, const run_readers& run, int status, bool page)
{
    std::string stopped_by = WIFSIGNALED(status) ? signal_name(WTERMSIG(status)) : "";
    bool written = page ? write_page(svg.get(), run.page, summary_table(run.summary), stopped_by)
                        : write_timeline(svg.get(), run.slices, stopped_by);
    written = std::fclose(svg.release()) == 0 && written;
    if (!written) {
        std::fprintf(stderr, "vuriz-trace: cannot write %s: %s\n", name, std::strerror(errno));
    }
    return written;
}

}  // namespace

int main(int argc, char** argv)
{
    keep_standard_streams_open("vuriz-trace");
    const options o = parse_options(argc, argv);
    const char* svg_name = o.svg_name;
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
    system_pid = pid;
    if (stop_signal != 0) {  // arrived before there was a system to pass it to
        kill(pid, stop_signal);
    }

    run_readers run;
    run.for_picture = svg != nullptr;
    run.for_summary = o.summary;
    run.for_page = html != nullptr;
    std::string partial;
    bool output_failed = false;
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
        if (!output_failed && !pass_through(bytes)) {
            std::fprintf(stderr, "vuriz-trace: cannot write standard output: %s\n", std::strerror(errno));
            output_failed = true;
            kill(pid, SIGTERM);  // nobody can see what it prints: stop it, but keep its run for the picture
        }
        if (run.for_picture || run.for_summary || run.for_page) {
            take_lines(bytes, partial, run);
        }
    }
    close(fds[0]);
    if (!partial.empty()) {
        run.add_line(partial);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (o.summary && !output_failed && !pass_through(summary_table(run.summary))) {
        std::fprintf(stderr, "vuriz-trace: cannot write standard output: %s\n", std::strerror(errno));
        output_failed = true;
    }
    if (svg && !write_picture(std::move(svg), svg_name, run, status, false)) {
        return usage_status;
    }
    if (html && !write_picture(std::move(html), o.html_name, run, status, true)) {
        return usage_status;
    }
    end_as(status, output_failed);
}
