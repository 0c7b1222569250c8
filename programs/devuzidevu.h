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

// A resume point as the pages name it: its name in the code, and what its
// program does there, for a reader who has not the code before them.
struct resume_point_row {
    const char* name;  // "test1_print", as the enum and the dispatcher's case name it
    const char* does;  // "prints the counter, then a step point"
};

// Every resume point's row, by its number.
inline constexpr resume_point_row resume_point_rows[] = {
    {"init_loop", "init's loop: a step point"},
    {"init_idle", "init idles, then back to its loop"},
    {"kivsh_loop", "the shell's loop: a step point"},
    {"kivsh_poll", "the shell looks for a command, then back to its loop"},
    {"test1_entry", "test1's entry: a step point"},
    {"test1_start", "a step point"},
    {"test1_reset", "sets the counter USER2_i to 0, then the loop test"},
    {"test1_print", "prints the counter, then a step point"},
    {"test1_sleep", "the sleep request, a counted step"},
    {"test1_next", "adds 1 to the counter, then the loop test"},
    {"test2_entry", "test2's entry: a step point"},
    {"test2_reset", "sets the counter USER3_i to 0, then the loop test"},
    {"test2_print", "prints the counter, then a step point"},
    {"test2_sleep", "the sleep request, a counted step"},
    {"test2_next", "adds 1 to the counter, then the loop test"},
};
static_assert(sizeof resume_point_rows / sizeof resume_point_rows[0] == test2_next + 1,
              "every resume point has its row, in the order of their numbers");

// The program table's rows: one per built-in program. The table itself,
// declared in kernel/vuriz_exec.h, and whether each program only waits for
// commands are defined beside the bodies.
inline constexpr std::size_t program_rows = 4;
extern const bool waits_only[program_rows];  // init and the shell: nothing happens until "CMD" changes

// Lines each test program prints before it ends.
inline constexpr std::int32_t test_lines = 200;

// Ticks each test program asks to sleep after each line it prints.
inline constexpr std::int32_t test1_sleep_ticks = 10;
inline constexpr std::int32_t test2_sleep_ticks = 50;

// Steps a test program counts each time round its loop: its print's step
// point, its sleep point (counted, never a tick) and its loop test's.
inline constexpr std::int32_t steps_a_line = 3;

// Dispatcher state: touched only by the points of the dispatcher.
extern std::int32_t stepctr;  // steps counted since the last tick
extern task_struct* prev;     // current when a tick, sleep point or dispatch last ran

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
