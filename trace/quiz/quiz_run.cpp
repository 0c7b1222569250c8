// Running a quiz: its workload's run in a child process, in a directory of
// its own that every catchable signal removes, and the problem, answers,
// page or marks printed from it. Apart from the making of problems
// (quiz.cpp), which needs no process of its own.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "programs/vuriz_host.h"
#include "trace/quiz/quiz.h"
#include "trace/quiz/quiz_marking.h"
#include "trace/quiz/quiz_page.h"

namespace {

// The most of a quiz's run that is read: far more than any workload of
// most_jobs commands prints under any lab setting, its run having no poll
// lines (the test of the settings' corners measures them); a longer run
// is a failure, said as such.
constexpr std::size_t longest_run = std::size_t{64} << 20U;

// How long a run goes on with nothing said: then, and as often again, a
// line on standard error says that it still runs, and where it is.
constexpr int progress_every_ms = 10'000;

// The tick of the last trace line of run ("# TICK ..."), or "0" for none.
std::string last_tick(const std::string& run)
{
    std::size_t at = run.rfind("\n# ");
    std::size_t from = at == std::string::npos ? (run.starts_with("# ") ? 2 : std::string::npos) : at + 3;
    if (from == std::string::npos) {
        return "0";
    }
    std::size_t end = run.find_first_not_of("0123456789", from);
    std::string tick = run.substr(from, (end == std::string::npos ? run.size() : end) - from);
    return tick.empty() ? "0" : tick;
}

// Reads fd to its end into run, saying on standard error, as whose run,
// every progress_every_ms that the run goes on and its tick. Returns false
// when it cannot be read, or past longest_run (too_long then set). Its
// buffer is on the heap, where running out of memory is said: a stack
// grown by it under a tight limit of the address space would end
// vuriz-trace by SIGSEGV instead.
// Requires: fd is open for reading.
bool read_all(int fd, std::string& run, bool& too_long, const char* whose)
{
    std::vector<char> buf(std::size_t{1} << 16U);
    auto said = std::chrono::steady_clock::now();
    for (;;) {
        struct pollfd readable = {fd, POLLIN, 0};
        constexpr int look_ms = 1000;  // the clock is looked at this often while nothing comes
        int ready = poll(&readable, 1, look_ms);
        if (std::chrono::steady_clock::now() - said >= std::chrono::milliseconds(progress_every_ms)) {
            std::fprintf(stderr, "vuriz-trace: %s run of its workload still runs, at tick %s\n", whose,
                         last_tick(run).c_str());
            said = std::chrono::steady_clock::now();
        }
        if (ready <= 0 && (ready == 0 || errno == EINTR)) {
            continue;
        }
        ssize_t n = read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n == 0;
        }
        run.append(buf.data(), static_cast<std::size_t>(n));
        if (run.size() > longest_run) {
            too_long = true;
            return false;
        }
    }
}

// Runs the system through run_system in a child whose working directory is
// dir, and returns all it printed; nothing, with a message on standard
// error naming the run as whose's, when it cannot run or does not end with status 0.
// Requires: dir is an empty directory of this quiz's.
std::optional<std::string> run_in(const std::string& dir, const std::function<void(int out)>& run_system,
                                  const char* whose)
{
    int fds[2];
    if (pipe(fds) != 0) {
        std::fprintf(stderr, "vuriz-trace: cannot make a pipe: %s\n", std::strerror(errno));
        return std::nullopt;
    }
    std::signal(SIGCHLD, SIG_DFL);  // ignored by the caller, the run's end could not be waited for
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (chdir(dir.c_str()) != 0 || quiet < 0 || dup2(quiet, STDERR_FILENO) < 0) {
            _exit(EXIT_FAILURE);
        }
        close(quiet);  // the run's own remarks (a command never taken) are no part of the problem
        run_system(fds[1]);
    }
    close(fds[1]);
    std::string run;
    bool too_long = false;
    bool whole = pid > 0 && read_all(fds[0], run, too_long, whose);
    close(fds[0]);
    int status = 0;
    if (pid > 0) {
        if (!whole) {
            kill(pid, SIGKILL);
        }
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (too_long) {
        std::fprintf(stderr, "vuriz-trace: the quiz's run of its workload printed more than %zu MiB\n",
                     longest_run >> 20U);
        return std::nullopt;
    }
    if (!whole || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "vuriz-trace: %s run of its workload failed\n", whose);
        return std::nullopt;
    }
    return run;
}

// The signals that end vuriz-trace and that a handler can catch: each
// removes the quiz's directory first, then ends vuriz-trace as it would
// have. SIGKILL and SIGSTOP cannot be caught, nor a fault of the program
// itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL) be handled safely.
constexpr int ending_signals[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
                                  SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,  SIGSYS,  SIGTRAP, SIGABRT};
constexpr std::size_t ending_signal_count = sizeof ending_signals / sizeof ending_signals[0];

// The path of the quiz's directory while it exists, for the handler: ""
// when there is none. Written only by make_quiz_directory and
// ~quiz_directory.
char quiz_directory_path[PATH_MAX] = "";

// The dispositions the signals had before the quiz's handler took them.
void (*handlers_before[ending_signal_count])(int) = {};

// Removes the quiz's directory, then ends vuriz-trace by sig: its default
// action takes place once the handler returns.
extern "C" void remove_quiz_directory_and_end(int sig)
{
    int saved = errno;
    if (quiz_directory_path[0] != '\0') {
        rmdir(quiz_directory_path);
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    errno = saved;
}

// Whether the handler holds the ending signals. Written only by
// guard_quiz_directory and give_back_signals.
bool signals_guarded = false;

// Routes every ending signal to the handler, but for one the caller
// ignores, which stays ignored.
void guard_quiz_directory()
{
    for (std::size_t i = 0; i < ending_signal_count; i++) {
        handlers_before[i] = std::signal(ending_signals[i], remove_quiz_directory_and_end);
        if (handlers_before[i] == SIG_IGN) {
            std::signal(ending_signals[i], SIG_IGN);
        }
    }
    signals_guarded = true;
}

// Gives the ending signals back the dispositions they had before
// guard_quiz_directory, as the run's process does before the system starts.
void give_back_signals()
{
    if (!signals_guarded) {
        return;
    }
    for (std::size_t i = 0; i < ending_signal_count; i++) {
        std::signal(ending_signals[i], handlers_before[i]);
    }
    signals_guarded = false;
}

// The owner of the quiz's own empty directory, in which its run goes on:
// removes it, and gives the signals back, when dropped.
struct quiz_directory {
    bool made = false;

    quiz_directory() = default;
    quiz_directory(const quiz_directory&) = delete;
    quiz_directory& operator=(const quiz_directory&) = delete;
    ~quiz_directory()
    {
        if (made) {
            rmdir(quiz_directory_path);
            quiz_directory_path[0] = '\0';
        }
        give_back_signals();
    }
};

// Makes the quiz's directory under $TMPDIR (or /tmp), with the handler set
// first, so that no signal finds it made and unguarded; returns false,
// errno saying why, when it cannot be made.
bool make_quiz_directory(quiz_directory& dir)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vuriz-quiz-XXXXXX";
    if (path.size() >= sizeof quiz_directory_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    guard_quiz_directory();
    std::memcpy(quiz_directory_path, path.c_str(), path.size() + 1);
    dir.made = mkdtemp(quiz_directory_path) != nullptr;
    if (!dir.made) {
        quiz_directory_path[0] = '\0';
    }
    return dir.made;
}

// Prints text on standard output; returns false, with a message on
// standard error, when it cannot be written.
bool print_quiz_text(const std::string& text)
{
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "vuriz-trace: cannot write standard output: %s\n", std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> run_workload(const std::function<void(int out)>& run_system, const char* whose)
{
    quiz_directory dir;
    if (!make_quiz_directory(dir)) {
        std::fprintf(stderr, "vuriz-trace: cannot make %s directory: %s\n", whose, std::strerror(errno));
        return std::nullopt;
    }
    return run_in(
        quiz_directory_path,
        [&run_system](int out) {
            give_back_signals();
            run_system(out);
        },
        whose);
}

std::optional<quiz_problem> make_problem(std::uint64_t seed, const quiz_choice& choice,
                                         const std::function<void(int out, const quiz_workload&)>& run_system)
{
    quiz_problem p;
    p.workload = make_workload(seed, choice);
    std::optional<std::string> run = run_workload([&](int out) { run_system(out, p.workload); });
    if (!run) {
        return std::nullopt;
    }
    p.questions = make_questions(p.workload, *run);
    p.pids = command_pids(p.workload, *run);
    return p;
}

namespace {

// Marks the file of request against problem and prints the marks; the
// file's trouble on standard error. Returns run_quiz's status.
// Requires: request.check_file is set; problem is its quiz's.
int check_file(const quiz_request& request, const quiz_problem& problem)
{
    bool from_stdin = std::string_view(request.check_file) == "-";
    const std::string shown = from_stdin ? "standard input" : escaped_text(request.check_file);
    const char* name = shown.c_str();
    file_ptr opened(from_stdin ? nullptr : std::fopen(request.check_file, "r"));
    if (!from_stdin && !opened) {
        std::fprintf(stderr, "vuriz-trace: cannot read %s: %s\n", name, std::strerror(errno));
        return 2;
    }
    answer_file given = read_answers(from_stdin ? stdin : opened.get(), name);
    opened.reset();
    std::string line = quiz_line(problem.workload);
    if (given.error.empty() && !given.quiz.empty() && !names_same_quiz(given.quiz, line)) {
        given.error = std::string(name) + " holds the answers of " + escaped_text(given.quiz) + ", not of " + line;
    }
    if (!given.error.empty()) {
        std::fprintf(stderr, "vuriz-trace: %s\n", given.error.c_str());
        return 2;
    }
    marks m = mark_file(problem.questions, given, name);
    for (const std::string& e : m.errors) {
        std::fprintf(stderr, "vuriz-trace: %s\n", e.c_str());
    }
    if (!print_quiz_text(marks_text(problem.questions, m))) {
        return 1;
    }
    if (!m.errors.empty()) {
        return 2;
    }
    return m.right == static_cast<int>(problem.questions.size()) ? 0 : 1;
}

// Makes the problem of request and prints it, its answers, its page or
// the marks, as run_quiz does; memory running out throws std::bad_alloc.
int make_quiz(const quiz_request& request, const std::function<void(int out, const quiz_workload&)>& run_system)
{
    if (request.mark_folder != nullptr) {
        return mark_class(request.mark_folder, request.choice,
                          [&](std::uint64_t seed) { return make_problem(seed, request.choice, run_system); });
    }
    std::optional<quiz_problem> problem = make_problem(request.seed, request.choice, run_system);
    if (!problem) {
        return 2;
    }
    if (request.check_file != nullptr) {
        return check_file(request, *problem);
    }
    if (request.html_file != nullptr) {
        return write_quiz_page(request.html_file, *problem, request.answers) ? 0 : 2;
    }
    return print_quiz_text(quiz_text(problem->workload, problem->pids, problem->questions, request.answers)) ? 0 : 1;
}

}  // namespace

int run_quiz(const quiz_request& request, const std::function<void(int out, const quiz_workload&)>& run_system)
{
    try {
        return make_quiz(request, run_system);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "vuriz-trace: out of memory: no quiz is made\n");
        return EXIT_FAILURE;
    }
}
