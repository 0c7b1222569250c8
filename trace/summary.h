// The summary of a traced run: one row per process ever started, in pid
// order, with its times and what was charged to it, and the averages of
// the processes that ended. Read from the run's lines as they arrive.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "trace/trace_reader.h"

// What the trace says of one process. Times are ticks charged so far.
struct process_summary {
    int pid = -1;
    std::string program;             // command name, such as "test1"
    long long start = 0;             // its record was made
    std::optional<long long> first;  // it first became current
    std::optional<long long> end;    // it ended
    long long ticks = 0;             // ticks charged to it
    long long lines = 0;             // lines printed while it was current
};

// Gathers the summary from the lines of a run, in order.
struct summary_builder {
    std::map<int, process_summary> processes;  // by pid
    int running = -1;  // pid of the current process, whose lines these are; -1 from an exit to the next switch

    // Takes one line of the run, without its line end.
    void add_line(std::string_view line);

    // The same, for a line already parsed: event is parse_trace_line(line).
    void add_parsed_line(const std::optional<trace_line>& event);
};

// The table of the summary, as lines that begin "#  " (a number sign and two
// spaces, where a trace line has its tick), each with its line end:
//   #  pid program start first end ticks lines response turnaround wait
// then one row per process and a line of averages over those that ended.
// A time not yet reached is "-", and so is a figure computed from one.
std::string summary_table(const summary_builder& run);
