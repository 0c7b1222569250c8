// The shell's poll of the command file, and init's idle action.
//
// A command file is a regular file named "CMD" in the working directory
// whose first word is "COMMAND" and whose second word names a program of
// the program table; the poll deletes it and starts that program.
#pragma once

// One poll of "CMD": carries out the command it holds, if any. A file it
// read before and finds unchanged is answered from memory, not read again.
// Requires: called by the shell process, between two of its step points.
void check_command();

// Forgets what earlier polls learnt of "CMD".
void reset_command_poll();

// Init's action: nothing.
void idle();
