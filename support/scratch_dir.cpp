#include "support/scratch_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>

#include "programs/signal_set.h"

namespace {

// The directory under which scratch directories are made, as an absolute
// path: one made under a relative TMPDIR stays the same directory after
// its maker changes its working directory.
std::string temporary_root()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string root = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    if (root[0] != '/') {
        char here[PATH_MAX];
        root = std::string(getcwd(here, sizeof here) != nullptr ? here : ".") + "/" + root;
    }
    return root;
}

// Signals meant for the process being guarded (Ctrl-C, a kill of the test
// or of its whole process group) that must not stop the one who cleans up
// after it.
constexpr int guarded_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

// In the guardian: waits until the write end of the pipe on standard input
// is closed in every process that held it, then removes dir and exits.
// Requires: the guarded signals are ignored.
[[noreturn]] void guard(const std::string& dir)
{
    char byte = 0;
    while (read(STDIN_FILENO, &byte, 1) < 0 && errno == EINTR) {
    }
    // A test may have left a folder that even its owner may not write.
    execl("/bin/sh", "sh", "-c", "chmod -R u+rwx \"$0\" 2>/dev/null; rm -rf \"$0\"", dir.c_str(),
          static_cast<char*>(nullptr));
    _exit(1);
}

// Starts the guardian of dir. The write end of its pipe stays open in this
// process until it ends, and closes in every program it execs.
bool start_guardian(const std::string& dir)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    // Blocked across the fork, so that one sent to the process group just
    // after it cannot end the guardian before it ignores them: a guarded
    // signal that is pending when its action becomes SIG_IGN is dropped.
    const sigset_t guarded = signal_set_of(guarded_signals);
    sigset_t mask;
    sigprocmask(SIG_BLOCK, &guarded, &mask);
    pid_t pid = fork();
    if (pid == 0) {
        for (int sig : guarded_signals) {
            std::signal(sig, SIG_IGN);
        }
        sigprocmask(SIG_SETMASK, &mask, nullptr);
        // Keep nothing of the guarded process open but the read end: a pipe
        // held here would never show its reader an end.
        int null = open("/dev/null", O_RDWR);
        dup2(fds[0], STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        close_range(3, ~0U, 0);
        guard(dir);
    }
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    close(fds[0]);
    if (pid < 0) {
        close(fds[1]);
        return false;
    }
    return true;  // fds[1] is kept open on purpose, for the life of this process
}

}  // namespace

std::string make_scratch_dir(const char* prefix)
{
    std::string path = temporary_root() + "/" + prefix + "-XXXXXX";
    if (mkdtemp(path.data()) == nullptr) {
        return "";
    }
    if (!start_guardian(path)) {
        rmdir(path.c_str());
        return "";
    }
    return path;
}
