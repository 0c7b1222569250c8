// The program table, the dispatcher and the bodies of the built-in
// programs, and the start-up.
#include "programs/devuzidevu.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "kernel/vuriz_exec.h"
#include "kernel/vuriz_timer.h"
#include "programs/timed_command.h"
#include "programs/vuriz_command.h"
#include "programs/vuriz_host.h"

// The program table's columns, one element a row of program_table.
template <std::size_t... row> struct program_columns {
    static constexpr const char* file[] = {program_table[row].file...};
    static constexpr const char* name[] = {program_table[row].name...};
    static constexpr std::int32_t entry[start_addr_slots] = {program_table[row].entry...};
    static constexpr bool waits[] = {program_table[row].waits_only...};
};
static_assert(program_rows <= start_addr_slots, "every row has its entry in start_addr");

// The columns of rows 0 to count - 1.
template <std::size_t... row> constexpr program_columns<row...> columns_of(std::index_sequence<row...> /*rows*/)
{
    return {};
}
using table_columns = decltype(columns_of(std::make_index_sequence<program_rows>{}));

constexpr std::int32_t kivfileno = program_rows - 1;
const char* const (&filename)[] = table_columns::file;
const char* const (&execfilename)[] = table_columns::name;
const std::int32_t (&start_addr)[start_addr_slots] = table_columns::entry;
const bool (&waits_only)[program_rows] = table_columns::waits;

std::int32_t stepctr = 0;
task_struct* prev = nullptr;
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
    std::int32_t started = 1;
    for (std::int32_t i = 1; i <= kivfileno; i++) {
        if (program_table[i].start == at_start_up) {
            sys_exec(filename[i]);
            require_processes(++started);
        }
    }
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
    for (const program_row& row : program_table) {
        if (is_counted_printer(row)) {
            *row.printer.counter = 0;
        }
    }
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
        sys_exit();
        return exit_point();
    }
    return step_point(print);
}

// The row of each resume point: the program whose body holds it.
static constexpr auto row_of_point = [] {
    std::array<std::size_t, resume_points> rows{};
    for (std::size_t i = 0; i < program_rows; i++) {
        const std::int32_t end = program_table[i].entry + body_points(program_table[i]);
        for (std::int32_t point = program_table[i].entry; point < end; point++) {
            rows[static_cast<std::size_t>(point)] = i;
        }
    }
    return rows;
}();

// Runs a counted printer's body from resume point n to the next point it
// passes, and returns where the dispatcher goes on, as one case each of
// the dispatcher does: the body's code between two points, then the point.
// Requires: current is a live record; n is a resume point of a counted
// printer's body (else the kernel panics).
static resume_point run_counted_printer(resume_point n)
{
    if (n < 0 || n >= resume_points || !is_counted_printer(program_table[row_of_point[static_cast<std::size_t>(n)]])) {
        kernel_panic("dispatch: resume point out of range");
    }
    const program_row& row = program_table[row_of_point[static_cast<std::size_t>(n)]];
    const counted_printer& body = row.printer;
    if (n < counted_point(row, reset_place)) {  // an entry step
        return step_point(static_cast<resume_point>(n + 1));
    }
    switch (static_cast<counted_place>(n - counted_point(row, reset_place))) {
    case reset_place:
        *body.counter = 0;
        trace_counter(body.counter_name, *body.counter);
        return loop_test(*body.counter, body.lines, counted_point(row, print_place));
    case print_place: std::printf(body.format, *body.counter); return step_point(counted_point(row, sleep_place));
    case sleep_place: return sleep_point(counted_point(row, next_place), body.sleep_ticks);
    case next_place:
        *body.counter += 1;
        trace_counter(body.counter_name, *body.counter);
        return loop_test(*body.counter, body.lines, counted_point(row, print_place));
    }
    kernel_panic("dispatch: resume point out of range");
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

        default: point = run_counted_printer(point); break;  // test1, test2: their rows drive one body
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
