// The built-in programs: the program table, filled from their rows
// (programs/program_rows.h), the dispatcher that runs every process's code,
// and the entry point.
//
// A process is a place in the code of its program, its resume point, kept
// in its record's addr; the rows of programs/program_rows.h lay the points
// out. Program code runs in steps
// between step points; a step point that finds more steps counted than
// lab.tick_steps (4 as designed) is a timer tick.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/vuriz_exec.h"
#include "kernel/vuriz_sched.h"
#include "programs/program_rows.h"

// The columns of the program table declared in kernel/vuriz_exec.h, and
// whether each program only waits for commands, filled from the rows of
// program_table (programs/program_rows.h).
extern const bool (&waits_only)[program_rows];  // init and the shell: nothing happens until "CMD" changes

// Dispatcher state: touched only by the points of the dispatcher.
extern std::int32_t stepctr;  // steps counted since the last tick
extern task_struct* prev;     // current when a tick, sleep point or dispatch last ran

// Whether the trace has a line each time the dispatcher sets a counted
// printer's counter (USER2_i, USER3_i): "# TICK counter PID NAME VALUE". Only vuriz-trace --html sets it.
extern bool trace_counters;

// Whether the trace has a line each time the dispatcher continues a process
// that has just become current: "# TICK dispatch PID POINT STEPS" and then
// PID:COUNTER for every record on the run queue, sleepers included, so that
// the page shows where the process goes on, stepctr then, and the ticks
// left of each record. Only vuriz-trace --html sets it.
extern bool trace_dispatches;

// Puts the dispatcher's state and the programs' variables back to their start.
void reset_dispatcher();

// Names the settings of a lab run in the trace, then creates a process of
// each row of the program table that the start-up starts, in order: init,
// the shell and the two test programs (pids 0 to 3).
// Requires: the kernel's globals are in their start state. Exits 1 if any cannot start.
void start_up();

// Runs program code for ever, starting by passing step point 0 into init.
// Requires: start_up has run. Never returns: the system ends inside sys_exit.
[[noreturn]] void run_dispatcher();

// The whole system: claims the working directory, then start_up and run_dispatcher.
// Requires: called once, from main.
[[noreturn]] void vuriz_main();
