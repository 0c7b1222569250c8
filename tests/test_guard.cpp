// vuriz_test_guard: runs one test so that nothing it starts outlives it and
// nothing it writes fills the disk. Every CTest test runs under it.
//
// Usage: vuriz_test_guard COMMAND [ARGUMENT...]
//
// The test runs with TMPDIR set to a scratch directory of the guard's own,
// and with an environment entry VURIZ_TEST_GUARD_<end of its name>=<its
// path>, the test's mark, which every process the test starts inherits,
// whatever process group or session it takes (a guard run inside a test
// adds a mark of its own). No file in it may hold file_cap bytes on disk,
// nor all of them scratch_caps caps: the guard fails the test at once,
// naming the cap, when either is reached; and no file anywhere may grow
// past size_limit_caps caps (RLIMIT_FSIZE: its writer gets SIGXFSZ). When the test ends
// (an exit, a crash, a signal to the guard, which it passes on, or the
// guard's own end, even by SIGKILL as CTest gives at a timeout), every
// process that carries the mark or descends from the guard is killed and
// the scratch directory removed: by the guard, or by its watcher, a
// process that outlives it for that alone.
// Exits with the test's status (128 + the signal that ended it), or 1 when
// a cap was reached.
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The most one file of a test may hold on disk: ten times the largest file
// any passing test writes (a command file of 100 MB of blanks). The test
// of the guard gives a smaller one in VURIZ_TEST_FILE_CAP; a larger is not
// taken.
constexpr rlim_t default_file_cap = rlim_t{1} << 30;
rlim_t file_cap = default_file_cap;

// The size no file may pass (RLIMIT_FSIZE), in caps of a file: a sparse
// file of a gigabyte, which holds next to nothing on disk, is a test's too.
constexpr rlim_t size_limit_caps = 4;

// The most the scratch directory of a test may hold at once, in caps of a file.
constexpr std::uintmax_t scratch_caps = 2;

// How often the guard looks at the test, its signals and its files.
constexpr auto look_interval = std::chrono::milliseconds(100);

// How long a test given a stop signal has to end on its own before the
// guard ends it.
constexpr auto grace = std::chrono::seconds(2);

// The start of the name of the environment entry that marks the test's processes.
constexpr const char* mark_prefix = "VURIZ_TEST_GUARD_";

// Signals that stop a test: passed on to it, then the test is ended.
constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The stop signal the guard was given, or 0.
volatile std::sig_atomic_t stop_given = 0;

// Records a stop signal for the guard's loop.
// Requires: installed as a signal handler.
extern "C" void note_stop(int sig) { stop_given = sig; }

// The cap of a file: default_file_cap, or a smaller one from the environment.
// Requires: nothing.
rlim_t chosen_file_cap()
{
    const char* given = std::getenv("VURIZ_TEST_FILE_CAP");
    if (given == nullptr) {
        return default_file_cap;
    }
    char* end = nullptr;
    unsigned long long cap = std::strtoull(given, &end, 10);
    return *given != '\0' && *end == '\0' && cap > 0 && cap < default_file_cap ? cap : default_file_cap;
}

// The directory under which the scratch directory is made.
std::string temporary_root()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

// The whole of a file of /proc, or what could be read of it: "" for a
// process gone. Read by read(2), not a stream, whose buffer throws when a
// read fails (ESRCH once the process has ended between open and read).
// Requires: nothing.
std::string read_proc_file(const std::string& path)
{
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return text;
    }
    char buffer[4096];
    for (ssize_t n = read(fd, buffer, sizeof buffer); n > 0; n = read(fd, buffer, sizeof buffer)) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

// Whether process pid carries the mark entry, exactly.
// Requires: entry is "<name>=<value>".
bool carries_mark(const std::string& pid, const std::string& entry)
{
    std::string env = read_proc_file("/proc/" + pid + "/environ");
    std::string wanted = entry + '\0';
    return env.starts_with(wanted) || env.find('\0' + wanted) != std::string::npos;
}

// The state and the parent of process pid, from /proc/<pid>/stat: 'Z'
// for a zombie, '?' and 0 for a process that is gone.
// Requires: nothing.
std::pair<char, pid_t> state_and_parent(pid_t pid)
{
    std::string stat = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t name_end = stat.rfind(')');
    char state = '?';
    long parent = 0;
    if (name_end == std::string::npos || std::sscanf(stat.c_str() + name_end + 1, " %c %ld", &state, &parent) != 2) {
        return {'?', 0};
    }
    return {state, static_cast<pid_t>(parent)};
}

// Whether process pid descends from ancestor: a process the test started
// with an environment of its own, which the mark does not reach.
// Requires: nothing.
bool descends_from(pid_t pid, pid_t ancestor)
{
    for (int depth = 0; depth < 256 && pid > 1; depth++) {
        pid = state_and_parent(pid).second;
        if (pid == ancestor) {
            return true;
        }
    }
    return false;
}

// Whether process pid is one of the test's, alive: it carries the mark or
// descends from this process.
// Requires: entry as for carries_mark.
bool is_the_tests(pid_t pid, const std::string& entry)
{
    return state_and_parent(pid).first != 'Z' &&
           (carries_mark(std::to_string(pid), entry) || descends_from(pid, getpid()));
}

// Kills process pid if it is still one of the test's. The check is made
// once a pidfd holds the process, so that a pid that another process has
// taken since it was listed is never killed.
// Requires: entry as for carries_mark.
void kill_if_the_tests(pid_t pid, const std::string& entry)
{
    const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        return;
    }
    if (is_the_tests(pid, entry)) {
        syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
    }
    close(fd);
}

// The pids of the live processes of the test (is_the_tests), but for spared.
// Requires: entry as for carries_mark.
std::vector<pid_t> marked_processes(const std::string& entry, const std::vector<pid_t>& spared)
{
    std::vector<pid_t> found;
    for (const auto& e : fs::directory_iterator("/proc", fs::directory_options::skip_permission_denied)) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const auto pid = static_cast<pid_t>(std::stol(name));
        bool spare = false;
        for (pid_t s : spared) {
            spare = spare || s == pid;
        }
        if (!spare && is_the_tests(pid, entry)) {
            found.push_back(pid);
        }
    }
    return found;
}

// Kills every process of the test (marked_processes), but for spared, until none
// is left (a process may start another while it is being killed), reaping
// those that are this process's children. Gives up after some seconds.
// Requires: entry as for carries_mark.
void end_marked_processes(const std::string& entry, const std::vector<pid_t>& spared)
{
    for (int round = 0; round < 500; round++) {
        std::vector<pid_t> left = marked_processes(entry, spared);
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        if (left.empty()) {
            return;
        }
        for (pid_t pid : left) {
            kill_if_the_tests(pid, entry);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Removes dir and everything in it, folders its owner may not write too.
// Requires: nothing.
void remove_tree(const fs::path& dir)
{
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    fs::remove_all(dir, ignored);
}

// Ends what the test left and removes its scratch directory.
// Requires: entry as for carries_mark.
void clean_up(const std::string& entry, const std::string& scratch, const std::vector<pid_t>& spared)
{
    end_marked_processes(entry, spared);
    remove_tree(scratch);
}

// What is over a cap in the scratch directory, counted in the bytes its
// files hold on disk: "" when nothing is.
// Requires: nothing.
std::string over_a_cap(const std::string& scratch)
{
    std::error_code ignored;
    std::uintmax_t total = 0;
    for (auto it = fs::recursive_directory_iterator(scratch, fs::directory_options::skip_permission_denied, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        if (!it->is_regular_file(ignored) || it->is_symlink(ignored)) {
            continue;
        }
        struct stat st = {};
        if (stat(it->path().c_str(), &st) != 0) {
            continue;
        }
        const auto size = static_cast<std::uintmax_t>(st.st_blocks) * 512;  // what it holds on disk
        if (size >= static_cast<std::uintmax_t>(file_cap)) {
            return it->path().string() + " reached the cap of " + std::to_string(file_cap) +
                   " bytes that one file of a test may hold";
        }
        total += size;
    }
    if (total > scratch_caps * file_cap) {
        return "the test's files passed the cap of " + std::to_string(scratch_caps * file_cap) + " bytes in all";
    }
    return "";
}

// In the watcher: waits until the guard has ended (the write end of the
// pipe on fd closes), then cleans up after the test and exits.
// Requires: the stop signals are ignored.
[[noreturn]] void watch(int fd, const std::string& entry, const std::string& scratch)
{
    char byte = 0;
    while (read(fd, &byte, 1) < 0 && errno == EINTR) {
    }
    clean_up(entry, scratch, {getpid()});
    _exit(0);
}

// Starts the watcher: a grandchild in a session of its own, which no kill
// of the guard's process tree or group reaches. Returns whether it started.
// Requires: entry as for carries_mark; this process is no subreaper yet
// (the watcher must not stay in its tree).
bool start_watcher(const std::string& entry, const std::string& scratch)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        if (pid_t watcher = fork(); watcher != 0) {
            _exit(watcher > 0 ? 0 : 1);  // the watcher, its child, is left to init
        }
        for (int sig : stop_signals) {
            std::signal(sig, SIG_IGN);
        }
        close(fds[1]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        watch(fds[0], entry, scratch);
    }
    close(fds[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        close(fds[1]);
        return false;
    }
    return true;  // fds[1] stays open for the life of the guard
}

// Starts the test: argv run with the mark, TMPDIR and the file cap.
// Returns its pid, or -1.
// Requires: argv ends in a null pointer.
pid_t start_test(char** argv, const std::string& mark_name, const std::string& scratch)
{
    pid_t pid = fork();
    if (pid == 0) {
        rlimit cap = {size_limit_caps * file_cap, size_limit_caps * file_cap};
        setrlimit(RLIMIT_FSIZE, &cap);
        setenv("TMPDIR", scratch.c_str(), 1);
        setenv(mark_name.c_str(), scratch.c_str(), 1);
        for (int sig : stop_signals) {
            std::signal(sig, SIG_DFL);
        }
        execvp(argv[0], argv);
        std::fprintf(stderr, "vuriz_test_guard: cannot run %s\n", argv[0]);
        _exit(127);
    }
    return pid;
}

// Reaps every child that has ended: the test, and the orphans of its
// processes, which come to the guard. Returns the test's wait status once
// it has ended.
// Requires: test is a child of this process, not yet reaped.
std::optional<int> reap_children(pid_t test)
{
    std::optional<int> ended;
    int status = 0;
    for (pid_t pid = waitpid(-1, &status, WNOHANG); pid > 0; pid = waitpid(-1, &status, WNOHANG)) {
        if (pid == test) {
            ended = status;
        }
    }
    return ended;
}

// The status the guard exits with for a test that ended with wait status.
// Requires: status is from waitpid.
int exit_status(int status)
{
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) {
        std::fprintf(stderr, "vuriz_test_guard: the test wrote a file past the limit of %llu bytes\n",
                     static_cast<unsigned long long>(size_limit_caps) * static_cast<unsigned long long>(file_cap));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: vuriz_test_guard COMMAND [ARGUMENT...]\n");
        return 2;
    }
    file_cap = chosen_file_cap();
    std::string scratch = temporary_root() + "/vuriz-guarded-XXXXXX";
    if (mkdtemp(scratch.data()) == nullptr) {
        std::perror("vuriz_test_guard: cannot make a scratch directory");
        return 1;
    }
    const std::string mark_name = mark_prefix + scratch.substr(scratch.size() - 6);
    const std::string entry = mark_name + "=" + scratch;
    if (!start_watcher(entry, scratch)) {
        std::perror("vuriz_test_guard: cannot start its watcher");
        remove_tree(scratch);
        return 1;
    }
    prctl(PR_SET_CHILD_SUBREAPER, 1);  // orphans of the test stay the guard's to reap
    for (int sig : stop_signals) {
        std::signal(sig, note_stop);
    }
    const pid_t test = start_test(argv + 1, mark_name, scratch);
    const std::vector<pid_t> spared = {getpid()};
    if (test < 0) {
        std::perror("vuriz_test_guard: cannot start the test");
        clean_up(entry, scratch, spared);
        return 1;
    }
    auto stopped_at = std::chrono::steady_clock::time_point::max();
    int result = -1;
    while (result < 0) {
        std::optional<int> status = reap_children(test);
        // A file at the cap fails the test, whether its writer's end ended
        // the test already or not.
        if (std::string over = over_a_cap(scratch); !over.empty()) {
            std::fprintf(stderr, "vuriz_test_guard: %s: the test is stopped\n", over.c_str());
            result = 1;
        } else if (status) {
            result = exit_status(*status);
        } else if (stop_given != 0 && stopped_at == std::chrono::steady_clock::time_point::max()) {
            kill(test, stop_given);
            stopped_at = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - stopped_at > grace) {
            result = 128 + stop_given;
        } else {
            std::this_thread::sleep_for(look_interval);
        }
    }
    clean_up(entry, scratch, spared);
    return result;
}
