// The program table, the dispatcher and the bodies of the built-in
// programs, and the start-up.
#include "programs/devuzidevu.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kernel/vuriz_exec.h"
#include "kernel/vuriz_timer.h"
#include "programs/timed_command.h"
#include "programs/vuriz_command.h"
#include "programs/vuriz_host.h"

// The program table: file name, command name and entry resume point per
// row, and whether the program only waits for commands.
constexpr std::int32_t kivfileno = program_rows - 1;
const char* const filename[program_rows] = {"init.c", "ravov.c", "test1.c", "test2.c"};
const char* const execfilename[program_rows] = {"init", "ravov", "test1", "test2"};
const std::int32_t start_addr[start_addr_slots] = {init_loop, kivsh_loop, test1_entry, test2_entry};
const bool waits_only[program_rows] = {true, true, false, false};
static_assert(program_rows <= start_addr_slots, "every row has its entry in start_addr");

std::int32_t stepctr = 0;
task_struct* prev = nullptr;
std::int32_t USER2_i = 0;
std::int32_t USER3_i = 0;
bool trace_counters = false;
bool trace_dispatches = false;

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
    trace_lab_settings();
    _sys_exec(start_addr[0], filename[0]);
    require_processes(1);
    sys_exec("ravov.c");
    require_processes(2);
    sys_exec("test1.c");
    require_processes(3);
    sys_exec("test2.c");
    require_processes(4);
}

// Whether only waiting processes are left, worked out for the process_no
// and maxpid seen then: the answer changes only when a process starts
// (maxpid grows) or ends (process_no falls). Touched only by
// only_waiting_processes_left.
struct waiting_answer {
    std::int32_t seen_process_no = -1;
    std::int32_t seen_maxpid = -1;
    bool waits = false;
};
static waiting_answer last_answer;

void reset_dispatcher()
{
    stepctr = 0;
    prev = nullptr;
    USER2_i = 0;
    USER3_i = 0;
    trace_counters = false;
    trace_dispatches = false;
    last_answer = waiting_answer{};
}

// Whether a record runs a program that only waits for commands.
// Requires: p is a live record, started from a row of the program table.
static bool runs_waiting_program(const task_struct* p)
{
    for (std::int32_t i = 0; i <= kivfileno; i++) {
        if (std::string_view(p->file) == filename[i]) {
            return waits_only[i];
        }
    }
    return false;
}

// Whether every live process only waits for commands, so that nothing can
// happen until someone writes "CMD". Worked out again only when a process
// has started or ended since the last time.
// Requires: the run queue is intact.
static bool only_waiting_processes_left()
{
    if (process_no == last_answer.seen_process_no && maxpid == last_answer.seen_maxpid) {
        return last_answer.waits;
    }
    last_answer = {process_no, maxpid, true};
    for (const task_struct* p : run_queue_tasks()) {
        last_answer.waits = last_answer.waits && runs_waiting_program(p);
    }
    return last_answer.waits;
}

// Whether the step just counted makes a timer tick.
static bool tick_falls() { return stepctr > lab.tick_steps; }

// The resume point at which current goes on.
// Requires: current is a live record.
static resume_point current_point() { return static_cast<resume_point>(current->addr); }

// Writes the dispatch line of current, which is about to go on at its
// saved resume point, when dispatches are traced.
// Requires: current is a live record.
static void trace_dispatch()
{
    if (!trace_dispatches || trace_out == nullptr) {
        return;
    }
    std::string records;
    for (const task_struct* p : run_queue_tasks()) {
        records += " " + std::to_string(p->pid) + ":" + std::to_string(p->counter);
    }
    trace_event("dispatch %d %d %d%s", current->pid, current->addr, stepctr, records.c_str());
}

// Where the dispatcher goes on after a point tagged n: at n, or, when
// current is no longer prev, at the saved resume point of the new current.
// Requires: current is a live record.
static resume_point go_on_at(resume_point n)
{
    if (current != prev) {
        prev = current;
        trace_dispatch();
        return current_point();
    }
    return n;
}

// Passes the step point tagged n: counts a step; at a tick saves n as
// current's resume point and charges the tick. Returns where to go on:
// n, or the saved resume point of a process that became current.
// Requires: current is a live record.
static resume_point step_point(resume_point n)
{
    stop_if_signalled();
    stepctr += 1;
    if (tick_falls()) {
        stepctr = 0;
        prev = current;
        current->addr = n;
        do_timer();
    }
    return go_on_at(n);
}

// Passes the sleep point tagged n with a request of t ticks: counts a step
// but never ticks. Returns n, or, when the request put current to sleep,
// the saved resume point of the process the scheduler chose instead.
// Requires: current is a live record.
static resume_point sleep_point(resume_point n, std::int32_t t)
{
    current->addr = n;
    prev = current;
    sys_sleep(t);
    stepctr += 1;
    return go_on_at(n);
}

// Passes the exit point after sys_exit has chosen a new current: counts a
// step, charges a tick to the new current if one falls, and returns the
// resume point it saved when it last lost the processor.
// Requires: sys_exit has returned.
static resume_point exit_point()
{
    stepctr += 1;
    if (tick_falls()) {
        stepctr = 0;
        prev = current;
        do_timer();
    }
    prev = current;
    trace_dispatch();
    return current_point();
}

// Writes the counter line of a program variable that was just set, when
// counters are traced. Requires: current is the process that set it.
static void trace_counter(const char* name, std::int32_t value)
{
    if (trace_counters) {
        trace_event("counter %d %s %d", current->pid, name, value);
    }
}

// A counted loop's test on a program's shared counter: ends the process
// once counter has reached lines, else passes the step point into print.
// Requires: current runs the program whose counter and print point these are.
static resume_point loop_test(std::int32_t counter, std::int32_t lines, resume_point print)
{
    if (counter > lines - 1) {
        // sys_exit frees current's record, and the next start may be given
        // the same address: prev must not name it, or that new record would
        // pass for the process that ran before it and never be dispatched.
        prev = nullptr;
        sys_exit();
        return exit_point();
    }
    return step_point(print);
}

void run_dispatcher()
{
    resume_point point = step_point(init_loop);
    for (;;) {
        switch (point) {
        case init_loop: point = step_point(init_idle); break;
        case init_idle:
            idle();
            point = init_loop;
            break;

        case kivsh_loop: point = step_point(kivsh_poll); break;
        case kivsh_poll:
            if (!only_waiting_processes_left()) {
                stop_waiting();
            } else if (!timed_commands_left()) {
                wait_for_command_file();
            } else {
                stop_waiting();
                say_command_still_to_come();  // only ticks bring it: the system polls on meanwhile
            }
            check_command();
            point = kivsh_loop;
            break;

        case test1_entry: point = step_point(test1_start); break;
        case test1_start: point = step_point(test1_reset); break;
        case test1_reset:
            USER2_i = 0;
            trace_counter("USER2_i", USER2_i);
            point = loop_test(USER2_i, test_lines, test1_print);
            break;
        case test1_print:
            std::printf("This is 1111111 %d\n", USER2_i);
            point = step_point(test1_sleep);
            break;
        case test1_sleep: point = sleep_point(test1_next, 10); break;
        case test1_next:
            USER2_i += 1;
            trace_counter("USER2_i", USER2_i);
            point = loop_test(USER2_i, test_lines, test1_print);
            break;

        case test2_entry: point = step_point(test2_reset); break;
        case test2_reset:
            USER3_i = 0;
            trace_counter("USER3_i", USER3_i);
            point = loop_test(USER3_i, test_lines, test2_print);
            break;
        case test2_print:
            std::printf(">>>>>> 2222 %d\n", USER3_i);
            point = step_point(test2_sleep);
            break;
        case test2_sleep: point = sleep_point(test2_next, 50); break;
        case test2_next:
            USER3_i += 1;
            trace_counter("USER3_i", USER3_i);
            point = loop_test(USER3_i, test_lines, test2_print);
            break;

        default: kernel_panic("dispatch: resume point out of range");
        }
    }
}

void vuriz_main()
{
    claim_working_directory();
    note_stop_signals();
    start_up();
    run_dispatcher();
}
