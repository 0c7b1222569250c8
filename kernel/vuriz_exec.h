// Starting and ending processes, and the program table they start from.
#pragma once

#include <cstddef>
#include <cstdint>

struct task_struct;

// The program table: one row per built-in program, in three parallel
// columns. The kernel only reads it, rows 0 to kivfileno; the programs
// define it, with its number of rows, and fill the columns from the rows
// of their programs (each column names the program's array).
inline constexpr std::size_t start_addr_slots = 20;         // start_addr's size
extern const std::int32_t kivfileno;                        // index of the last row
extern const char* const (&filename)[];                     // file name, such as "test1.c"
extern const char* const (&execfilename)[];                 // command name, such as "test1"
extern const std::int32_t (&start_addr)[start_addr_slots];  // entry resume point

// Returns a new heap record with prev_task null, or null when the heap is
// exhausted. The caller sets every other field.
task_struct* alloc_task_struct();

// Releases a record made by alloc_task_struct. The system itself never calls it.
// Requires: p came from alloc_task_struct and is on no list.
void free_task_struct(task_struct* p);

// Starts a process of the program file at resume point startaddr, at the end
// of both lists; the first start of "init.c" sets up init_task and current.
// Requires: file is a program table file name. On failure prints a "runtime err: " line and changes nothing.
void _sys_exec(std::int32_t startaddr, const char* file);

// Starts a process of the program whose file name is _name, at its entry;
// an unknown name prints "runtime err: %s file not found" and starts nothing.
void sys_exec(const char* _name);

// Ends the running process. Returns once the scheduler has chosen another;
// when only init and the shell are left, prints the banner and exits 0.
// Requires: current is a live record other than init_task.
void sys_exit();

// Ends the whole program with the given status once all output is written
// (status 1 if it cannot be). The host side of the programs defines it.
[[noreturn]] void halt(int status);
