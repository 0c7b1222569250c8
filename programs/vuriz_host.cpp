// The system's dealings with the host: standard output and the end of the
// program, the stop signals, and the wait on the command file's directory.
#include "programs/vuriz_host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "kernel/vuriz_exec.h"
#include "programs/signal_set.h"

void flush_output()
{
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "vuriz: cannot write standard output: %s\n", std::strerror(errno));
        std::_Exit(EXIT_FAILURE);
    }
    if (std::ferror(stdout) != 0) {  // an earlier write, made when the buffer filled, failed
        std::fprintf(stderr, "vuriz: cannot write standard output\n");
        std::_Exit(EXIT_FAILURE);
    }
}

std::size_t write_waiting(int fd, std::string_view bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EAGAIN) {
            struct pollfd room = {fd, POLLOUT, 0};
            poll(&room, 1, -1);  // non-blocking: wait as a blocking write would
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    return written;
}

namespace {

// The write of the standard output stream that write_waiting makes; a
// failure after some bytes is left to the next call, which then fails.
extern "C" ssize_t write_standard_output(void* /*cookie*/, const char* data, std::size_t size)
{
    std::size_t written = write_waiting(STDOUT_FILENO, std::string_view(data, size));
    return written > 0 || size == 0 ? static_cast<ssize_t>(written) : -1;
}

// The program's name for its messages on standard error, as main gives it.
// Written only by keep_standard_streams_open.
const char* program_name = "vuriz";

// The descriptor that holds the lock on the working directory, or -1.
// Written only by claim_working_directory.
int directory_lock_fd = -1;

// Opens the working directory, close-on-exec, on a descriptor above 2;
// returns it, or -1.
int open_working_directory()
{
    int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 && fd <= STDERR_FILENO) {
        int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        close(fd);
        fd = moved;
    }
    return fd;
}

// Says on standard error that the working directory cannot be locked, and why.
void say_directory_unguarded(const char* why)
{
    std::fprintf(stderr, "%s: cannot lock the working directory, so another system there would go unnoticed: %s\n",
                 program_name, why);
}

// Whether one more descriptor can be opened while fd is held.
// Requires: fd is open.
bool descriptor_left_beside(int fd)
{
    int probe = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (probe < 0) {
        return false;
    }
    close(probe);
    return true;
}

}  // namespace

void wait_when_output_is_full()
{
    static char buffer[BUFSIZ];  // the stream's for the rest of the program
    cookie_io_functions_t io = {nullptr, write_standard_output, nullptr, nullptr};
    std::FILE* waiting = fopencookie(nullptr, "w", io);
    if (waiting == nullptr) {
        return;
    }
    struct stat out = {};  // buffered as the C library buffers its own standard output
    std::size_t size = sizeof buffer;
    if (fstat(STDOUT_FILENO, &out) == 0 && out.st_blksize > 0) {
        size = std::min(size, static_cast<std::size_t>(out.st_blksize));
    }
    setvbuf(waiting, buffer, isatty(STDOUT_FILENO) != 0 ? _IOLBF : _IOFBF, size);
    stdout = waiting;  // NOLINT: the C library lets a program give stdout a stream of its own
}

void claim_working_directory()
{
    if (directory_lock_fd >= 0) {
        return;  // claimed already, by vuriz-trace before it started this system
    }
    int fd = open_working_directory();
    if (fd < 0) {
        say_directory_unguarded(std::strerror(errno));
        return;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int why = errno;
        close(fd);
        if (why == EWOULDBLOCK) {
            std::fprintf(stderr, "%s: another VURIZ system already runs in this directory\n", program_name);
            std::_Exit(EXIT_FAILURE);
        }
        say_directory_unguarded(std::strerror(why));
        return;
    }
    if (!descriptor_left_beside(fd)) {
        close(fd);  // the poll needs it more: without one, CMD could never be opened
        say_directory_unguarded("no descriptor would be left for CMD (ulimit -n)");
        return;
    }
    directory_lock_fd = fd;
}

void keep_standard_streams_open(const char* program)
{
    program_name = program;
    bool output_was_closed = false;
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; fd++) {
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            output_was_closed = output_was_closed || fd == STDOUT_FILENO;
            // Read-only: a write to a stream that was closed still fails.
            open("/dev/null", O_RDONLY);  // takes fd, the lowest free descriptor
        }
    }
    if (output_was_closed) {
        std::fprintf(stderr, "%s: cannot write standard output: %s\n", program, std::strerror(EBADF));
        std::_Exit(EXIT_FAILURE);
    }
}

void halt(int status)
{
    flush_output();
    std::exit(status);
}

namespace {

// A stop signal (SIGINT or SIGTERM) that has arrived, or 0. Written only by
// the handler; acted on at the next step point, where no output is half made.
volatile std::sig_atomic_t stop_signal = 0;

// The system's handler of the stop signals: notes the signal.
extern "C" void note_stop_signal(int sig) { stop_signal = sig; }

}  // namespace

void catch_stop_signals(void (*handler)(int))
{
    struct sigaction sa = {};
    sa.sa_handler = handler;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigset_t caught;
    sigemptyset(&caught);
    for (int sig : stop_signals) {
        struct sigaction old = {};
        sigaction(sig, &sa, &old);
        if (old.sa_handler == SIG_IGN) {
            sigaction(sig, &old, nullptr);
        } else {
            sigaddset(&caught, sig);
        }
    }
    sigprocmask(SIG_UNBLOCK, &caught, nullptr);  // blocked by the caller, they could never stop the run
}

void release_stop_signals(void (*handler)(int))
{
    for (int sig : stop_signals) {
        struct sigaction old = {};
        sigaction(sig, nullptr, &old);
        if (old.sa_handler == handler) {
            std::signal(sig, SIG_DFL);
        }
    }
}

void note_stop_signals() { catch_stop_signals(note_stop_signal); }

void stop_if_signalled()
{
    int sig = stop_signal;
    if (sig == 0) {
        return;
    }
    flush_output();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    std::_Exit(128 + sig);
}

namespace {

constexpr const char* command_file = "CMD";
constexpr long pause_ms = 20;                // a wait without a watch
constexpr int pauses_before_new_watch = 50;  // a watch given back is tried again after 1 s of pauses
constexpr std::uint32_t watched_events = IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB;

// The wait's state, kept from one poll to the next. Touched only by the
// functions of this unit.
struct wait_state {
    bool waiting = false;       // the previous poll found only waiting processes
    int watch_fd = -1;          // the inotify watch while waiting, or -1
    int pauses_left = 0;        // pauses before a given-back watch is set up again
    std::uint64_t changes = 0;  // events that named "CMD" or said events were lost, ever
};
wait_state wait;

// Reads every pending event of the watch; returns whether one concerns
// "CMD" or says that events were lost.
// Requires: wait.watch_fd is an open, non-blocking inotify descriptor.
bool command_file_changed()
{
    alignas(inotify_event) char events[4096];
    bool changed = false;
    for (;;) {
        ssize_t n = read(wait.watch_fd, events, sizeof events);
        if (n <= 0) {
            wait.changes += changed ? 1 : 0;
            return changed;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(events + at);
            changed =
                changed || (e->mask & IN_Q_OVERFLOW) != 0 || (e->len > 0 && std::string_view(e->name) == command_file);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
}

// Sets up the watch of the working directory, if one can be had; a wait
// without one pauses instead.
// Requires: no watch is held.
void set_up_watch()
{
    wait.watch_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (wait.watch_fd >= 0 && inotify_add_watch(wait.watch_fd, ".", watched_events) < 0) {
        close(wait.watch_fd);
        wait.watch_fd = -1;
    }
    wait.changes += 1;  // what happened before the watch was set up went unseen
}

// Starts the wait: hands everything printed so far to the reader and sets
// up the watch, before the poll that follows looks at "CMD".
// Requires: not waiting.
void start_waiting()
{
    flush_output();
    set_up_watch();
    wait.waiting = true;
}

// Sleeps on ready (or, with no descriptor, only sleeps) for up to ms
// milliseconds with the stop signals let through, as mask says. Returns
// whether the sleep ended by time alone or by an event of ready.
// Requires: the stop signals are blocked, so that none lands outside the sleep.
bool sleep_with_signals_let_through(struct pollfd* ready, long long ms, const sigset_t& mask)
{
    struct timespec timeout = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000};
    return ppoll(ready, ready != nullptr ? 1 : 0, &timeout, &mask) >= 0;
}

// Sleeps until an event names "CMD", events were lost, wait_bound_ms have
// passed since the call (whatever else changed in the directory
// meanwhile), or a stop signal arrives, so that the next step point can act on it.
// Requires: waiting, so that the watch was set up before the previous poll
// looked; the stop signals are blocked and none has been noted.
void sleep_until_command_file_changes(const sigset_t& mask)
{
    if (wait.watch_fd < 0) {
        if (wait.pauses_left > 0 && --wait.pauses_left == 0) {
            set_up_watch();  // the poll that follows looks at "CMD" once it is set up
            return;
        }
        sleep_with_signals_let_through(nullptr, pause_ms, mask);
        return;
    }
    const long long deadline = monotonic_ms() + wait_bound_ms;
    struct pollfd ready = {wait.watch_fd, POLLIN, 0};
    for (long long left = wait_bound_ms; left > 0; left = deadline - monotonic_ms()) {
        if (!sleep_with_signals_let_through(&ready, left, mask) || (ready.revents & POLLIN) == 0 ||
            command_file_changed()) {
            return;
        }
    }
}

// Sleeps as sleep_until_command_file_changes does, with the stop signals
// blocked everywhere but inside the sleep itself: one that arrives between
// two sleeps waits for the next one, which then ends at once.
// Requires: waiting.
void sleep_on_watch()
{
    const sigset_t stops = signal_set_of(stop_signals);
    sigset_t mask;
    sigprocmask(SIG_BLOCK, &stops, &mask);
    if (stop_signal == 0) {
        sigset_t let_through = mask;
        for (int sig : stop_signals) {
            sigdelset(&let_through, sig);
        }
        sleep_until_command_file_changes(let_through);
    }
    sigprocmask(SIG_SETMASK, &mask, nullptr);
}

}  // namespace

long long monotonic_ms()
{
    struct timespec t = {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

std::uint64_t command_file_changes() { return wait.changes; }

bool give_back_watch()
{
    if (wait.watch_fd < 0) {
        return false;
    }
    close(wait.watch_fd);
    wait.watch_fd = -1;
    wait.pauses_left = pauses_before_new_watch;
    return true;
}

void wait_for_command_file()
{
    if (!wait.waiting) {
        start_waiting();
    } else {
        sleep_on_watch();
    }
}

void stop_waiting()
{
    if (wait.watch_fd >= 0) {
        close(wait.watch_fd);
        wait.watch_fd = -1;
    }
    wait.waiting = false;
    wait.pauses_left = 0;
}

void reset_host()
{
    stop_waiting();
    wait.changes = 0;
    stop_signal = 0;
}
