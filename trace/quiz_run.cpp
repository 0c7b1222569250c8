// Running a quiz: its workload's run in a child process, in a directory of
// its own, and the problem, answers or marks printed from it. Apart from
// the making of problems (quiz.cpp), which needs no process of its own.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "programs/vuriz_host.h"
#include "trace/quiz.h"

namespace {

// The most of a quiz's run that is read: far more than any workload of
// most_jobs commands prints; a longer run is a failure.
constexpr std::size_t longest_run = std::size_t{64} << 20U;

// Reads fd to its end into run. Returns false when it cannot be read, or
// past longest_run. Requires: fd is open for reading.
bool read_all(int fd, std::string& run)
{
    char buf[1 << 16];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n == 0;
        }
        run.append(buf, static_cast<std::size_t>(n));
        if (run.size() > longest_run) {
            return false;
        }
    }
}

// Runs the system through run_system in a child whose working directory is
// dir, and returns all it printed; nothing, with a message on standard
// error, when it cannot run or does not end with status 0.
// Requires: dir is an empty directory of this quiz's.
std::optional<std::string> run_in(const std::string& dir, const std::function<void(int out)>& run_system)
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
    bool whole = pid > 0 && read_all(fds[0], run);
    close(fds[0]);
    int status = 0;
    if (pid > 0) {
        if (!whole) {
            kill(pid, SIGKILL);
        }
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (!whole || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "vuriz-trace: the quiz's run of its workload failed\n");
        return std::nullopt;
    }
    return run;
}

}  // namespace

std::optional<std::string> run_workload(const std::function<void(int out)>& run_system)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vuriz-quiz-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) {
        std::fprintf(stderr, "vuriz-trace: cannot make the quiz's directory: %s\n", std::strerror(errno));
        return std::nullopt;
    }
    std::optional<std::string> run = run_in(dir, run_system);
    rmdir(dir.c_str());
    return run;
}

int run_quiz(const quiz_request& request, const std::function<void(int out, const quiz_workload&)>& run_system)
{
    quiz_workload workload = make_workload(request.seed, request.jobs, request.lab_words);
    std::optional<std::string> run = run_workload([&](int out) { run_system(out, workload); });
    if (!run) {
        return 2;
    }
    std::vector<question> questions = make_questions(workload, *run);
    if (request.check_file == nullptr) {
        std::fputs(quiz_text(workload, questions, request.answers).c_str(), stdout);
        return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
    }
    file_ptr file(std::fopen(request.check_file, "r"));
    if (!file) {
        std::fprintf(stderr, "vuriz-trace: cannot read %s: %s\n", request.check_file, std::strerror(errno));
        return 2;
    }
    answer_file given = read_answers(file.get(), request.check_file);
    file.reset();
    if (!given.error.empty()) {
        std::fprintf(stderr, "vuriz-trace: %s\n", given.error.c_str());
        return 2;
    }
    bool all_right = false;
    std::fputs(mark_answers(questions, given, all_right).c_str(), stdout);
    return all_right ? 0 : 1;
}
