// Every output of vuriz-trace that cannot be written is said: each mode,
// to a full device and to a pipe whose reader is gone (SIGPIPE ignored, as
// a caller may leave it), says "cannot write standard output" on standard
// error and ends with status 1.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "tests/support.h"

namespace {

using unwritable_modes = system_test;

// A way for standard output to fail.
enum class failing_output { full_device, closed_pipe };

// Runs the shell's command line in the working directory with standard
// output failing that way and standard error into the file err; returns
// its wait status.
int run_failing(const std::string& line, failing_output way)
{
    int fds[2] = {-1, -1};
    if (way == failing_output::closed_pipe && pipe(fds) != 0) {
        return -1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        int out = way == failing_output::full_device ? open("/dev/full", O_WRONLY) : fds[1];
        if (way == failing_output::closed_pipe) {
            close(fds[0]);  // no reader, before anything is written
            std::signal(SIGPIPE, SIG_IGN);
        }
        int err = open("err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
            _exit(125);
        }
        execl("/bin/sh", "sh", "-c", ("exec " + line).c_str(), static_cast<char*>(nullptr));
        _exit(126);
    }
    if (way == failing_output::closed_pipe) {
        close(fds[0]);
        close(fds[1]);
    }
    return wait_for_end(pid).exit_code;
}

struct mode_row {
    const char* name;
    std::string arguments;  // vuriz-trace's, as the shell reads them
};

}  // namespace

TEST_F(unwritable_modes, every_mode_says_it_cannot_write_and_ends_with_status_1)
{
    const std::string trace = std::string("'") + VURIZ_TRACE_BINARY + "'";
    const mode_row modes[] = {
        {"plain trace", ""},
        {"--no-polls", "--no-polls --at 0:test1"},
        {"--summary", "--summary"},
        {"--svg", "--svg run.svg"},
        {"--html", "--html run.html"},
        {"--quiz", "--quiz 7"},
        {"--quiz --answers", "--quiz 7 --answers"},
        {"--check", "--quiz 7 --check class/key"},
        {"--mark", "--mark class"},
        {"--compare", "--at 0:test1 --compare --slice 10"},
        {"--help", "--help"},
        {"--version", "--version"},
    };
    for (failing_output way : {failing_output::full_device, failing_output::closed_pipe}) {
        for (const mode_row& m : modes) {
            SCOPED_TRACE(std::string(m.name) +
                         (way == failing_output::full_device ? " to /dev/full" : " to a closed pipe"));
            scoped_work_dir dir;
            ASSERT_EQ(
                std::system(("mkdir class && " + trace + " --quiz 7 --answers | sed -n '/^# answer key/,$p' >class/key")
                                .c_str()),
                0);
            EXPECT_EQ(run_failing(trace + " " + m.arguments, way), 1);
            EXPECT_EQ(read_file("err").find("vuriz-trace: cannot write standard output: "), 0U) << read_file("err");
        }
    }
}

// A comparison whose runs go on for long (sleeping records under a tick
// of 1000 steps and a slice of 1000 ticks, which waits for most of a
// hundred seconds) says on standard error that it still runs, and where,
// at least every ten seconds; it is stopped here after thirteen.
TEST_F(unwritable_modes, a_long_comparison_says_that_it_still_runs)
{
    scoped_work_dir dir;
    const std::string line = std::string("timeout 13 '") + VURIZ_TRACE_BINARY +
                             "' --compare --slice 1000 --tick-steps 1000 --sleep >out 2>err </dev/null; true";
    ASSERT_EQ(std::system(line.c_str()), 0);
    const std::string err = read_file("err");
    EXPECT_EQ(err.rfind("vuriz-trace: the comparison's run of its workload still runs, at tick ", 0), 0U) << err;
}
