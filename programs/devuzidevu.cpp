// The dispatcher and the bodies of the four built-in programs.
#include "devuzidevu.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "../kernel/vuriz_exec.h"
#include "../kernel/vuriz_timer.h"
#include "vuriz_command.h"

std::int32_t stepctr = 0;
task_struct* prev = nullptr;
std::int32_t USER2_i = 0;
std::int32_t USER3_i = 0;

// Ends the program with status 1 unless count processes are live: the
// system cannot run without every process of the start-up.
// Requires: the start that should make the count has been tried.
static void require_processes(std::int32_t count)
{
    if (process_no != count) {
        halt(EXIT_FAILURE);
    }
}

void start_up()
{
    _sys_exec(start_addr[0], filename[0]);
    require_processes(1);
    sys_exec("ravov.c");
    require_processes(2);
    sys_exec("test1.c");
    require_processes(3);
    sys_exec("test2.c");
    require_processes(4);
}

// A stop signal (SIGINT or SIGTERM) that has arrived, or 0. Written only by
// the handler; acted on at the next step point, where no output is half made.
static volatile std::sig_atomic_t stop_signal = 0;

extern "C" void note_stop_signal(int sig) { stop_signal = sig; }

// Routes SIGINT and SIGTERM to note_stop_signal, unless they are ignored
// (as for a command started in the background).
// Requires: nothing.
static void catch_stop_signals()
{
    constexpr int stop_signals[] = {SIGINT, SIGTERM};
    struct sigaction sa = {};
    sa.sa_handler = note_stop_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : stop_signals) {
        struct sigaction old = {};
        sigaction(sig, &sa, &old);
        if (old.sa_handler == SIG_IGN) {
            sigaction(sig, &old, nullptr);
        }
    }
}

// Ends the program as the stop signal that arrived would, once everything
// printed so far has reached standard output's reader.
// Requires: nothing; returns only when no stop signal has arrived.
static void stop_if_signalled()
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

// Whether the step just counted makes a timer tick.
// Requires: nothing.
static bool tick_falls() { return stepctr > steps_per_tick; }

// Passes the step point tagged n: counts a step; at a tick saves n as
// current's resume point and charges the tick. Returns where to go on:
// n, or the saved resume point of a process that became current.
// Requires: current is a live record.
static std::int32_t step_point(std::int32_t n)
{
    stop_if_signalled();
    stepctr += 1;
    if (tick_falls()) {
        stepctr = 0;
        prev = current;
        current->addr = n;
        do_timer();
    }
    if (current != prev) {
        prev = current;
        return current->addr;
    }
    return n;
}

// Passes the sleep point tagged n with a request of t ticks: counts a step
// but never ticks, so no switch happens here. Returns n.
// Requires: current is a live record.
static std::int32_t sleep_point(std::int32_t n, std::int32_t t)
{
    current->addr = n;
    prev = current;
    sys_sleep(t);
    stepctr += 1;
    return n;
}

// Passes the exit point after sys_exit has chosen a new current: counts a
// step, charges a tick to the new current if one falls, and returns the
// resume point it saved when it last lost the processor.
// Requires: sys_exit has returned.
static std::int32_t exit_point()
{
    stepctr += 1;
    if (tick_falls()) {
        stepctr = 0;
        prev = current;
        do_timer();
    }
    prev = current;
    return current->addr;
}

// test1's loop test: ends the process after its last line, else goes on to print.
// Requires: current is a test1 process.
static std::int32_t test1_loop_test()
{
    if (USER2_i > test_lines - 1) {
        sys_exit();
        return exit_point();
    }
    return step_point(7);
}

// test2's loop test: ends the process after its last line, else goes on to print.
// Requires: current is a test2 process.
static std::int32_t test2_loop_test()
{
    if (USER3_i > test_lines - 1) {
        sys_exit();
        return exit_point();
    }
    return step_point(12);
}

void run_dispatcher()
{
    std::int32_t point = step_point(0);
    for (;;) {
        switch (point) {
        // init
        case 0: point = step_point(1); break;
        case 1:
            idle();
            point = 0;
            break;
        // kivsh, the shell
        case 2: point = step_point(3); break;
        case 3:
            check_command();
            point = 2;
            break;
        // test1
        case 4: point = step_point(5); break;
        case 5: point = step_point(6); break;
        case 6:
            USER2_i = 0;
            point = test1_loop_test();
            break;
        case 7:
            std::printf("This is 1111111 %d\n", USER2_i);
            point = step_point(8);
            break;
        case 8: point = sleep_point(9, 10); break;
        case 9:
            USER2_i += 1;
            point = test1_loop_test();
            break;
        // test2
        case 10: point = step_point(11); break;
        case 11:
            USER3_i = 0;
            point = test2_loop_test();
            break;
        case 12:
            std::printf(">>>>>> 2222 %d\n", USER3_i);
            point = step_point(13);
            break;
        case 13: point = sleep_point(14, 50); break;
        case 14:
            USER3_i += 1;
            point = test2_loop_test();
            break;
        default: kernel_panic("dispatch: resume point out of range");
        }
    }
}

void vuriz_main()
{
    catch_stop_signals();
    start_up();
    run_dispatcher();
}
