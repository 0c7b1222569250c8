// The runs vuriz-trace drives: the system in a child process with the
// kernel trace on its standard output, every byte passed through as it
// arrives and kept for the summary, the picture or the page once the run
// has ended; the quiz's and the marking's runs; and two runs side by side.
#pragma once

#include "trace/command_line/options.h"

// Runs the system as o asks, passing its output through, then writes the
// summary, the timeline and the page asked for, and ends vuriz-trace as
// the system ended: the same status, or the same signal. Returns, with
// the usage status, only when the run cannot start or a picture cannot
// be written.
// Requires: o was read by parse_options, and asks for no quiz, marking or comparison.
int run_traced(const options& o);

// Makes the problem of --quiz (with its answers, its marking or its page),
// or marks the folder of --mark, running each workload as o's lab settings
// say. Returns the exit status.
// Requires: o was read by parse_options, and asks for --quiz or --mark.
int run_homework(const options& o);

// Runs the workload of --at under the first run's settings and under the
// second's, each in an empty directory of its own and without poll lines,
// and prints the two side by side. Returns the exit status: 0, 1 when it
// cannot be written, 2 when a run fails.
// Requires: o.compare; o was read by parse_options.
int run_compare(const options& o);
