// The system's dealings with the host: standard output and the end of the
// program, the stop signals, and the wait on the command file's directory.
#include "programs/vuriz_host.h"

#include <poll.h>
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "kernel/vuriz_exec.h"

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
    for (int sig : stop_signals) {
        struct sigaction old = {};
        sigaction(sig, &sa, &old);
        if (old.sa_handler == SIG_IGN) {
            sigaction(sig, &old, nullptr);
        }
    }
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
constexpr int wait_bound_ms = 1000;  // the longest wait, for changes the watch cannot see
constexpr long sleep_between_polls_ns = 20'000'000;
constexpr std::uint32_t watched_events = IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB;

// The wait's state, kept from one poll to the next.
struct wait_state {
    bool waiting = false;  // the previous poll found only waiting processes
    int watch_fd = -1;     // the inotify watch while waiting, or -1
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

// Starts the wait: hands everything printed so far to the reader and sets
// up the watch, before the poll that follows looks at "CMD".
// Requires: not waiting.
void start_waiting()
{
    flush_output();
    wait.watch_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (wait.watch_fd >= 0 && inotify_add_watch(wait.watch_fd, ".", watched_events) < 0) {
        close(wait.watch_fd);
        wait.watch_fd = -1;
    }
    wait.waiting = true;
}

// The monotonic clock's time in milliseconds.
long long monotonic_ms()
{
    struct timespec t = {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

// Sleeps until an event names "CMD", events were lost, wait_bound_ms have
// passed since the call (whatever else changed in the directory
// meanwhile), or a signal arrives, so that the next step point can act on it.
// Requires: waiting, so that the watch was set up before the previous poll looked.
void sleep_on_watch()
{
    if (wait.watch_fd < 0) {
        struct timespec pause = {0, sleep_between_polls_ns};
        nanosleep(&pause, nullptr);
        return;
    }
    const long long deadline = monotonic_ms() + wait_bound_ms;
    struct pollfd ready = {wait.watch_fd, POLLIN, 0};
    for (long long left = wait_bound_ms; left > 0; left = deadline - monotonic_ms()) {
        if (poll(&ready, 1, static_cast<int>(left)) <= 0 || command_file_changed()) {
            return;
        }
    }
}

}  // namespace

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
}

void reset_host()
{
    stop_waiting();
    stop_signal = 0;
}
