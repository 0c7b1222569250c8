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
    std::string program;                    // command name, such as "test1"
    std::optional<long long> asked;         // the tick its command was given for with --at
    long long start = 0;                    // its record was made
    std::optional<long long> first;         // it first became current
    std::optional<long long> end;           // it ended
    long long ticks = 0;                    // ticks charged to it
    long long slept = 0;                    // ticks from each of its sleeps to its wake
    std::optional<long long> asleep_since;  // the tick of a sleep not yet woken from
    long long lines = 0;                    // lines printed while it was current
};

// Gathers the summary from the lines of a run, in order. Only add_line
// and add_parsed_line touch the fields while lines arrive.
struct summary_builder {
    std::map<int, process_summary> processes;  // by pid
    int running = -1;  // pid of the current process, whose lines these are; -1 from an exit to the next switch
    std::optional<long long> asked_pending;  // a command taken with --at, whose start line comes next
    std::string lab_settings;                // the settings of a lab run, as its first line gives them
    long long last_time = 0;                 // the tick of the latest trace line

    // Takes one line of the run, without its line end.
    void add_line(std::string_view line);

    // The same, for a line already parsed: event is parse_trace_line(line).
    void add_parsed_line(const std::optional<trace_line>& event);
};

// The table of the summary, as lines that begin "#  " (a number sign and two
// spaces, where a trace line has its tick), each with its line end: in a
// lab run first "#  lab run: " and its settings, then the header
//   #  pid program asked start first end ticks slept lines response turnaround wait
// then one row per process and a line of averages over those that ended.
// Each column is as wide as its widest cell. A time not yet reached is
// "-", and so is a figure computed from one.
std::string summary_table(const summary_builder& run);
