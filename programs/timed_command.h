// Commands given to the shell at set ticks instead of through "CMD", so
// that a workload replays exactly (vuriz-trace's --at). vuriz sets none.
//
// A command set for tick T is taken by the first poll at or after T that
// finds no "CMD" at all: the poll reads its text, "COMMAND" and the
// program's name, as it would read the file, with the same outcome.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

// Sets the command "COMMAND program" for tick; commands set for one tick
// are taken one a poll, in the order they were set.
// Requires: program is one word, with no white space in it.
void set_timed_command(std::int64_t tick, std::string_view program);

// Whether a command set is still to be taken; the system must not sleep
// waiting for "CMD" meanwhile, since its ticks bring the command.
bool timed_commands_left();

// The tick of the next command to be taken.
// Requires: timed_commands_left().
std::int64_t next_timed_tick();

// Opens the text of the first command due by now (ticks_charged) for
// reading, as "CMD" would be opened; null when none is due.
std::FILE* open_due_command();

// Writes the trace line "taken ASKED WORD" of the command that
// open_due_command opened. Requires: open_due_command returned it.
void trace_due_command();

// Takes the command that open_due_command opened, as the poll deletes a
// "CMD" it has read; returns true, as a deletion that succeeded.
// Requires: open_due_command returned it, and it is closed.
bool take_due_command();

// Says on standard error that a command is still to come, and at which
// tick, once for each command that the system comes to wait for.
// Requires: only waiting processes are left.
void say_command_still_to_come();

// Says on standard error each command set that was never taken.
// Requires: the run has ended.
void say_commands_not_taken();

// Forgets every command set.
void reset_timed_commands();
