// The built-in programs: the program table, the dispatcher that runs every
// process's code, the programs' variables and the entry point.
//
// A process is a place in the code of its program, its resume point (0 to
// 14), kept in its record's addr. Program code runs in steps between step
// points; a step point that finds more than 4 steps counted is a timer tick.
#pragma once

#include <cstdint>

#include "../kernel/vuriz_sched.h"

// The program table: file name, command name and entry resume point per row.
inline constexpr std::int32_t kivfileno = 3;  // index of the last row
inline constexpr const char* filename[4] = {"init.c", "ravov.c", "test1.c", "test2.c"};
inline constexpr const char* execfilename[4] = {"init", "ravov", "test1", "test2"};
inline constexpr std::int32_t start_addr[20] = {0, 2, 4, 10};

// Steps counted in a row before a step point ticks.
inline constexpr std::int32_t steps_per_tick = 4;

// Lines each test program prints before it ends.
inline constexpr std::int32_t test_lines = 200;

// Dispatcher state: touched only by the points of the dispatcher.
extern std::int32_t stepctr;  // steps counted since the last tick
extern task_struct* prev;     // current when a tick, sleep point or dispatch last ran

// Program variables, one per program, shared by all its processes.
extern std::int32_t USER2_i;  // test1's loop counter
extern std::int32_t USER3_i;  // test2's loop counter

// Creates init, then the shell and the two test programs (pids 0 to 3).
// Requires: the kernel's globals are in their start state. Exits 1 if any cannot start.
void start_up();

// Runs program code for ever, starting by passing step point 0 into init.
// Requires: start_up has run. Never returns: the system ends inside sys_exit.
[[noreturn]] void run_dispatcher();

// The whole system: start_up, then run_dispatcher.
// Requires: called once, from main.
[[noreturn]] void vuriz_main();
