#include "support/scratch_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace {

// The directory under which scratch directories are made.
std::string temporary_root()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

// In the guardian: waits until the write end of the pipe on standard input
// is closed in every process that held it, then removes dir and exits.
[[noreturn]] void guard(const std::string& dir)
{
    // Signals meant for the process being guarded (Ctrl-C, a kill of the
    // test) must not stop the one who cleans up after it.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        std::signal(sig, SIG_IGN);
    }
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
    pid_t pid = fork();
    if (pid == 0) {
        // Keep nothing of the guarded process open but the read end: a pipe
        // held here would never show its reader an end.
        int null = open("/dev/null", O_RDWR);
        dup2(fds[0], STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        close_range(3, ~0U, 0);
        guard(dir);
    }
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
