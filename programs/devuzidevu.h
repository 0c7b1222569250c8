// The built-in programs: the program table, the dispatcher that runs every
// process's code, the programs' variables and the entry point.
//
// A process is a place in the code of its program, its resume point (one
// of resume_point), kept in its record's addr. Program code runs in steps
// between step points; a step point that finds more steps counted than
// lab.tick_steps (4 as designed) is a timer tick.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/vuriz_exec.h"
#include "kernel/vuriz_sched.h"

// The resume points, a place each in one program body. The program table's
// entries and the dispatcher's cases both use these names.
enum resume_point : std::int32_t {
    // init
    init_loop = 0,  // entry: step point 1
    init_idle = 1,  // idle(), then back to the loop
    // kivsh, the shell
    kivsh_loop = 2,  // entry: step point 3
    kivsh_poll = 3,  // check_command(), then back to the loop
    // test1
    test1_entry = 4,  // step point 5
    test1_start = 5,  // step point 6
    test1_reset = 6,  // USER2_i = 0, then the loop test
    test1_print = 7,  // print the counter, then step point 8
    test1_sleep = 8,  // sleep point 9
    test1_next = 9,   // USER2_i += 1, then the loop test
    // test2
    test2_entry = 10,  // step point 11
    test2_reset = 11,  // USER3_i = 0, then the loop test
    test2_print = 12,  // print the counter, then step point 13
    test2_sleep = 13,  // sleep point 14
    test2_next = 14,   // USER3_i += 1, then the loop test
};

// The program table's rows: one per built-in program. The table itself,
// declared in kernel/vuriz_exec.h, and whether each program only waits for
// commands are defined beside the bodies.
inline constexpr std::size_t program_rows = 4;
extern const bool waits_only[program_rows];  // init and the shell: nothing happens until "CMD" changes

// Lines each test program prints before it ends.
inline constexpr std::int32_t test_lines = 200;

// Dispatcher state: touched only by the points of the dispatcher.
extern std::int32_t stepctr;  // steps counted since the last tick
extern task_struct* prev;     // current when a tick, sleep point or dispatch last ran; null across an exit,
                              // whose record is freed

// Program variables, one per program, shared by all its processes.
extern std::int32_t USER2_i;  // test1's loop counter
extern std::int32_t USER3_i;  // test2's loop counter

// Whether the trace has a line each time the dispatcher sets USER2_i or
// USER3_i: "# TICK counter PID NAME VALUE". Only vuriz-trace --html sets it.
extern bool trace_counters;

// Whether the trace has a line each time the dispatcher continues a process
// that has just become current: "# TICK dispatch PID POINT STEPS" and then
// PID:COUNTER for every record on the run queue, sleepers included, so that
// the page shows where the process goes on, stepctr then, and the ticks
// left of each record. Only vuriz-trace --html sets it.
extern bool trace_dispatches;

// Puts the dispatcher's state and the programs' variables back to their start.
void reset_dispatcher();

// Names the settings of a lab run in the trace, then creates init, the
// shell and the two test programs (pids 0 to 3).
// Requires: the kernel's globals are in their start state. Exits 1 if any cannot start.
void start_up();

// Runs program code for ever, starting by passing step point 0 into init.
// Requires: start_up has run. Never returns: the system ends inside sys_exit.
[[noreturn]] void run_dispatcher();

// The whole system: claims the working directory, then start_up and run_dispatcher.
// Requires: called once, from main.
[[noreturn]] void vuriz_main();
