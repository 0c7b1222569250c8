// The page of a traced run: one self-contained HTML file with the run's
// timeline and, at every tick, what the kernel held then (the run queue as
// the last choice saw it, each process's state, the loop counters, the
// last lines printed). Gathered from the run's lines as they arrive; what
// it keeps grows with the run's slices and ticks, never with the bytes of
// a line.
#pragma once

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "trace/trace_reader.h"

// Printed lines the page keeps of one tick: the last ones printed in it.
// The others are only counted.
inline constexpr int page_lines_per_tick = 3;

// A process of the run, in the order they started.
struct page_process {
    int pid = -1;
    std::string program;  // command name, as "test1"
    long long start = 0;
    long long end = -1;  // the tick it ended, or -1
};

// One choice of the scheduler, as its switch line reported it; the first
// is init's, which holds the processor from its start.
struct page_switch {
    long long time = 0;
    int pid = -1;
    int counter = 0;        // ticks left to the chosen one
    std::string why;        // slice, exit, recharge, sleep; "start" for init's first
    bool recharge = false;  // the recharge line came just before
    std::vector<std::pair<int, int>> queue;
};

// A printed line kept: the tick, its process and its place in the run.
struct page_line {
    long long time = 0;
    int pid = -1;           // the running process; -1 when none was (the banner)
    long long ordinal = 0;  // 0 for the run's first non-blank line
    std::string text;       // cut to kept_note_bytes
};

// Gathers what the page shows from the lines of a run, in order. Only
// page_builder touches its fields while lines arrive; write_page reads
// them once the run has ended.
struct page_builder {
    std::string lab;          // the lab line's settings, or ""
    int slice = slice_ticks;  // the ticks of a fresh slice: the lab line's, or as designed
    std::vector<page_process> processes;
    std::map<int, std::size_t> process_index;  // by pid, into processes
    std::vector<page_switch> switches;
    long long now = 0;  // the tick of the last trace line: ticks charged so far
    std::vector<std::pair<long long, std::pair<int, long long>>> sleeps;         // tick, pid and the tick of its wake
    std::vector<std::pair<long long, int>> wakes;                                // tick, pid
    std::vector<std::pair<long long, std::pair<long long, std::string>>> marks;  // taken at, asked for, word
    std::vector<std::pair<long long, std::pair<std::string, int>>> counters;     // tick, variable and value
    std::vector<page_line> lines;
    long long printed = 0;          // non-blank lines printed so far
    int running = -1;               // pid of the current process; -1 from an exit to the next switch
    bool recharge_pending = false;  // a recharge not yet followed by its switch

    // Takes one line of the run, without its line end: event is parse_trace_line(line).
    // Requires: the lines come in the order the run wrote them.
    void add_parsed_line(std::string_view line, const std::optional<trace_line>& event);
};

// Writes the page of a run to out; summary is the run's summary_table,
// stopped_by the signal that ended the run ("SIGTERM") or "". Returns false
// when a write failed. Requires: out is open for writing; the run has ended.
bool write_page(std::FILE* out, const page_builder& run, std::string_view summary, std::string_view stopped_by);

// Bytes from outside as a JSON string that HTML can hold inside a script
// element: shown as the picture shows them (shown_text), with quotes,
// backslashes, <, > and & escaped, so that it is never markup or script.
std::string json_string(std::string_view bytes);
