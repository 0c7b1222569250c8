// The system's dealings with the host when it runs in a web page, compiled
// to WebAssembly: the same interface as the POSIX host (vuriz_host.h), over
// the few WASI calls a page can serve. Standard output is the page's
// buffer (the module's descriptor 1, which the page keeps); there are no
// signals (a tick limit stops a run instead), no directory to lock and no
// inotify. The command file is contents the page holds: the page serves
// a working directory with "CMD" in it when a run is given one at its
// start, which the poll looks at, reads and deletes through WASI calls as
// it does a file; otherwise every poll finds none and reads a command set
// for its tick instead (timed_command.h).
//
// A wait cannot be slept through in a page: once only waiting processes
// are left and no command is still to come, nothing more can happen, so
// the second poll of the wait ends the run, as stopped, with
// waiting_status. The stream up to there is the one the POSIX host gives
// before its first sleep.
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernel/vuriz_exec.h"
#include "kernel/vuriz_sched.h"
#include "programs/browser_host.h"
#include "programs/vuriz_host.h"

void flush_output()
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "vuriz: cannot write standard output: %s\n", std::strerror(errno));
        std::_Exit(EXIT_FAILURE);
    }
}

void halt(int status)
{
    flush_output();
    std::exit(status);
}

// A page holds one system: there is no directory to share.
void claim_working_directory() {}

// A page sends no signals.
void note_stop_signals() {}

namespace {

// The tick at which the run is stopped, the step points it may pass, and
// the milliseconds after its start at which it is stopped, each -1 for
// none; the step points passed, and the clock at the start. Written only
// by stop_run_at, stop_run_after_steps, stop_run_after_ms and
// stop_if_signalled.
std::int64_t limit_tick = -1;
std::int64_t limit_steps = -1;
std::int64_t limit_ms = -1;
std::int64_t steps_passed = 0;
long long started_ms = 0;

// Step points passed between two looks at the clock: a look costs a call
// of the page, and the page's clock is read a few hundred times a second.
constexpr std::int64_t steps_between_clock_looks = 4096;

}  // namespace

void stop_run_at(std::int64_t tick) { limit_tick = tick; }

void stop_run_after_steps(std::int64_t steps) { limit_steps = steps; }

void stop_run_after_ms(std::int64_t ms)
{
    limit_ms = ms;
    started_ms = monotonic_ms();
}

// A page sends no signals; what stops a run instead is a bound of its
// work: its ticks, its steps or its time.
void stop_if_signalled()
{
    steps_passed++;
    if (limit_tick >= 0 && ticks_charged >= limit_tick) {
        std::fprintf(stderr, "vuriz-lab: the run is stopped at its limit of %lld ticks\n",
                     static_cast<long long>(limit_tick));
        halt(limit_status);
    }
    if (limit_steps >= 0 && steps_passed > limit_steps) {
        std::fprintf(stderr, "vuriz-lab: the run is stopped at its limit of %lld steps, at tick %lld\n",
                     static_cast<long long>(limit_steps), static_cast<long long>(ticks_charged));
        halt(step_limit_status);
    }
    if (limit_ms >= 0 && steps_passed % steps_between_clock_looks == 0 && monotonic_ms() - started_ms >= limit_ms) {
        std::fprintf(stderr, "vuriz-lab: the run is stopped at its limit of %lld ms, at tick %lld\n",
                     static_cast<long long>(limit_ms), static_cast<long long>(ticks_charged));
        halt(time_limit_status);
    }
}

long long monotonic_ms()
{
    struct timespec t = {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

namespace {

// Whether the previous poll found only waiting processes. Touched only by
// the functions of this unit.
bool waiting = false;

}  // namespace

// No watch is ever set up, so no change is ever seen: nothing but the
// poll itself changes the page's "CMD" while the system runs.
std::uint64_t command_file_changes() { return 0; }

// There is no watch to give back.
bool give_back_watch() { return false; }

void wait_for_command_file()
{
    if (!waiting) {
        flush_output();
        waiting = true;
        return;
    }
    std::fprintf(stderr, "vuriz-lab: only waiting processes are left and no command is to come: the run stops here\n");
    halt(waiting_status);
}

void stop_waiting() { waiting = false; }

void reset_host() { waiting = false; }
