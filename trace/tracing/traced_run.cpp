// The runs vuriz-trace drives: the system forked with its trace on a
// pipe, the read loop that passes the bytes on and keeps what the views
// need, and how vuriz-trace ends once the system has ended.
#include "trace/tracing/traced_run.h"

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kernel/vuriz_figures.h"
#include "kernel/vuriz_sched.h"
#include "kernel/vuriz_settings.h"
#include "programs/devuzidevu.h"
#include "programs/timed_command.h"
#include "programs/vuriz_host.h"
#include "trace/quiz/quiz.h"
#include "trace/tracing/picture_file.h"
#include "trace/tracing/rule_check.h"
#include "trace/views/compare.h"
#include "trace/views/page.h"
#include "trace/views/summary.h"
#include "trace/views/timeline.h"

namespace {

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
    tick_bound = traced_tick_bound;
    trace_polls = !o.no_polls;
    trace_counters = o.html_name != nullptr;    // the page shows the loop counters,
    trace_dispatches = o.html_name != nullptr;  // and stepctr and every record's ticks left at each dispatch
    lab = o.settings;
    expr_syntax_fault fault;
    const char* which = nullptr;
    if (!compile_given_rules(fault, which)) {  // the command line compiled them already
        std::fprintf(stderr, "vuriz-trace: the %s cannot be compiled: %s\n", which, fault.what.c_str());
        std::_Exit(usage_status);
    }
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
    // For the page, its events, lines and counters, which the reader hands
    // on (reader.follower) instead of keeping them in the model.
    std::unique_ptr<page_follower> page;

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
// none (0), into picture, emptied first, and closes it: the timeline, or
// with page the page. Returns false, with a message on standard error,
// when it cannot be written; a file that the open made is then removed.
bool write_picture(picture_file& picture, const char* name, run_readers& run, int stopped_by, bool page)
{
    bool written = false;
    try {
        std::string mark = stopped_by != 0 ? signal_name(stopped_by) : "";
        written = start_picture(picture) && (page ? write_page(picture.file.get(), run.reader.model, mark, *run.page)
                                                  : write_timeline(picture.file.get(), run.reader.model, mark));
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
    }
    written = std::fclose(picture.file.release()) == 0 && written;
    if (!written) {
        std::fprintf(stderr, "vuriz-trace: cannot write %s: %s\n", name, std::strerror(errno));
        drop_picture(picture);
    }
    return written;
}

// Refuses a picture or page named as the command file, however spelt and
// whether either exists yet or not (a link that leads nowhere leads to
// where an open would make the file), and a picture and a page that are
// one file.
void refuse_pictures_in_the_way(const options& o)
{
    const file_place command = place_of("CMD");
    const std::pair<const char*, const char*> named[] = {{"--svg ", o.svg_name}, {"--html ", o.html_name}};
    for (const auto& [option, name] : named) {
        if (name != nullptr && same_place(place_of(name), command)) {
            refuse(std::string(option) + name + " names the command file");
        }
    }
    if (o.svg_name != nullptr && o.html_name != nullptr && same_place(place_of(o.svg_name), place_of(o.html_name))) {
        refuse(std::string("--svg ") + o.svg_name + " and --html " + o.html_name + " name one file");
    }
}

// Opens the file of a picture, when one is named, leaving what it holds
// until the picture is written; one that cannot be opened ends vuriz-trace
// with the usage status.
picture_file open_picture(const char* name)
{
    if (name == nullptr) {
        return {};
    }
    picture_file picture = open_picture_file(name);
    if (!picture.file) {
        std::fprintf(stderr, "vuriz-trace: cannot write %s: %s\n", name, std::strerror(errno));
        std::exit(usage_status);
    }
    return picture;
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

int run_homework(const options& o)
{
    refuse_pictures_in_the_way(o);  // a page of the sheet is no CMD, however its path is spelt
    quiz_request asked = o.quiz_asked;
    asked.html_file = o.html_name;
    return run_quiz(asked, [&o](int out, const quiz_workload& w) {
        options run = o;  // the lab settings in force; the workload's commands, no poll lines
        run.no_polls = true;
        run.html_name = nullptr;
        for (const quiz_command& c : w.commands) {
            run.at.push_back({c.tick, c.word});
        }
        run_system(out, run);
    });
}

int run_compare(const options& o)
{
    std::string runs[2];
    for (int i = 0; i < 2; i++) {
        options run = o;
        run.settings = i == 0 ? o.settings : o.second;
        run.no_polls = true;  // the polls decide nothing the comparison shows
        std::optional<std::string> printed =
            run_workload([&run](int out) { run_system(out, run); }, "the comparison's");
        if (!printed) {
            return usage_status;
        }
        runs[i] = std::move(*printed);
    }
    if (std::fputs(compare_text(runs[0], runs[1]).c_str(), stdout) < 0 ||
        std::fputs(compare_policy_text(runs[0], runs[1]).c_str(), stdout) < 0 || std::fflush(stdout) != 0 ||
        std::ferror(stdout) != 0) {
        std::fprintf(stderr, "vuriz-trace: cannot write standard output: %s\n", std::strerror(errno));
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

int run_rule_check(const options& o)
{
    workload_runner run = [](const check_workload& w, const lab_settings& s) {
        options one;
        one.settings = s;
        one.settings.sleep = s.sleep || w.sleep;
        one.no_polls = true;
        for (const auto& [tick, program] : w.at) {
            one.at.push_back({tick, program});
        }
        return run_workload([&one](int out) { run_system(out, one); }, "the rule check's");
    };
    if (o.rule_folder != nullptr) {
        return mark_rules(o.rule_folder, run);
    }
    rule_file rule = read_rule_file(o.rule_file);
    if (!rule.error.empty()) {
        std::fprintf(stderr, "vuriz-trace: %s\n", rule.error.c_str());
        return usage_status;
    }
    rule_result r = check_rule(rule.settings, run);
    if (!r.error.empty()) {
        std::fprintf(stderr, "vuriz-trace: %s\n", r.error.c_str());
        return usage_status;
    }
    std::fputs(rule_check_text(o.rule_file, rule, r).c_str(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        return EXIT_FAILURE;
    }
    return std::ranges::all_of(r.properties, [](const property_result& p) { return p.met; }) ? EXIT_SUCCESS
                                                                                             : EXIT_FAILURE;
}

int run_traced(const options& o)
{
    claim_working_directory();  // before the picture is opened: a directory another system holds writes none
    refuse_pictures_in_the_way(o);
    // The buffer the run is read through, on the heap: a stack grown by it
    // under a tight limit of the address space would end by SIGSEGV.
    constexpr std::size_t read_size = std::size_t{1} << 16U;
    std::unique_ptr<char[]> buf(new (std::nothrow) char[read_size]);
    if (!buf) {
        say_out_of_memory("nothing runs");
        return EXIT_FAILURE;
    }
    picture_file svg = open_picture(o.svg_name);
    picture_file html = open_picture(o.html_name);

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
        svg.file.reset();  // the system never returns to drop them
        html.file.reset();
        run_system(fds[1], o);
    }
    close(fds[1]);
    const bool pipe_ends_run = catch_broken_pipe();
    system_pid = pid;
    if (stop_signal != 0) {  // arrived before there was a system to pass it to
        kill(pid, stop_signal);
    }

    run_readers run;
    run.for_picture = svg.file != nullptr;
    run.for_summary = o.summary;
    run.for_page = html.file != nullptr;
    run.reader.keep = {.slices = run.for_picture, .choices = false, .ticks = false, .lines = false, .printed = false};
    if (run.for_page) {
        run.page = std::make_unique<page_follower>();
        run.reader.follower = run.page.get();
    }
    run_end e;
    std::string partial;
    for (;;) {
        ssize_t n = read(fds[0], buf.get(), read_size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        std::string_view bytes(buf.get(), static_cast<std::size_t>(n));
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
    if (e.out_of_memory) {
        drop_picture(svg);  // none written: the files are left as they were, or not made
        drop_picture(html);
    }
    if (svg.file && !write_picture(svg, o.svg_name, run, stopping_signal(e), false)) {
        drop_picture(html);
        return usage_status;
    }
    if (html.file && !write_picture(html, o.html_name, run, stopping_signal(e), true)) {
        return usage_status;
    }
    end_as(e);
}
