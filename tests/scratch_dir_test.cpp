// The scratch directories: the guardian outlives its maker, however the
// maker ends, and removes the directory.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/scratch_dir.h"
#include "tests/support.h"

namespace {

// A way in which the maker of a scratch directory ends.
struct maker_end_case {
    const char* name;
    int signal;     // sent to the maker, or 0: it exits by itself
    bool to_group;  // sent to the maker's whole process group, its guardian included
};

void PrintTo(const maker_end_case& c, std::ostream* os) { *os << c.name; }

// Starts a maker in a process group of its own that makes a scratch
// directory, writes its path and a newline on the pipe `said`, then exits
// at once (exits) or waits for a signal. Returns its pid.
pid_t start_maker(int said, bool exits)
{
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        alarm(30);
        struct rlimit no_core = {0, 0};  // a maker ended by SIGQUIT leaves no core file behind
        setrlimit(RLIMIT_CORE, &no_core);
        std::string path = make_scratch_dir("vuriz-guarded") + "\n";
        if (write(said, path.data(), path.size()) != static_cast<ssize_t>(path.size()) || exits) {
            _exit(0);
        }
        for (;;) {
            pause();
        }
    }
    setpgid(pid, pid);
    return pid;
}

// Whether path is gone within timeout.
bool gone_within(const std::string& path, std::chrono::milliseconds timeout)
{
    auto end = std::chrono::steady_clock::now() + timeout;
    while (file_exists(path)) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class maker_end : public ::testing::TestWithParam<maker_end_case> {};

}  // namespace

// Each signal comes right after the directory is made, so that it also
// finds a guardian that has only just started; 100 makers a case.
TEST_P(maker_end, leaves_the_guardian_to_remove_the_directory)
{
    const maker_end_case& c = GetParam();
    for (int i = 0; i < 100 && !HasFailure(); i++) {
        SCOPED_TRACE(i);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t maker = start_maker(fds[1], c.signal == 0);
        close(fds[1]);
        std::string path = read_lines(fds[0], 1, 10000);
        close(fds[0]);
        if (c.signal != 0) {
            kill(c.to_group ? -maker : maker, c.signal);
        }
        child_end e = wait_for_end(maker);
        EXPECT_EQ(e.signal, c.signal);
        ASSERT_TRUE(path.size() > 1 && path.back() == '\n') << "no directory made: " << path;
        path.pop_back();
        EXPECT_TRUE(gone_within(path, std::chrono::seconds(10))) << path << " is left";
    }
}

INSTANTIATE_TEST_SUITE_P(scratch_dir, maker_end,
                         ::testing::Values(maker_end_case{"exit", 0, false},
                                           maker_end_case{"sigkill_to_the_maker", SIGKILL, false},
                                           maker_end_case{"sigalrm_to_the_maker", SIGALRM, false},
                                           maker_end_case{"sigint_to_the_group", SIGINT, true},
                                           maker_end_case{"sigterm_to_the_group", SIGTERM, true},
                                           maker_end_case{"sighup_to_the_group", SIGHUP, true},
                                           maker_end_case{"sigquit_to_the_group", SIGQUIT, true}),
                         [](const auto& info) { return std::string(info.param.name); });
