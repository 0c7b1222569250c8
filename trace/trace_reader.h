// Reading a traced run: the kernel's "# " lines among the printed ones, and
// the run cut into slices, one for each choice of the scheduler. Shared by
// the tests and vuriz-trace's timeline.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One trace line of the kernel, parsed.
struct trace_line {
    long long time = 0;                      // ticks charged when it happened
    std::string event;                       // start, switch, tick, recharge, poll or exit
    int pid = -1;                            // the process it concerns; -1 for recharge
    int value = 0;                           // ticks left, for switch and tick
    std::string file;                        // the program's file name, for start
    std::string why;                         // why the scheduler ran, for switch: slice, exit or recharge
    std::vector<std::pair<int, int>> queue;  // for switch: runnable pid and counter, in queue order
};

// Parses one line of a traced run, without its line end. Returns nothing
// for a printed line, and for a "# " line that is no event of the kernel.
std::optional<trace_line> parse_trace_line(std::string_view line);

// The run from one switch to the next: one process holding the processor.
struct slice {
    int pid = -1;
    std::string file;             // the program it runs
    bool after_recharge = false;  // the scheduler recharged just before choosing it
    bool exited = false;          // the process ended in this slice
    int ticks = 0;                // ticks charged in it
    int polls = 0;                // polls of the command file in it
    int lines = 0;                // lines printed in it
    std::string printed;          // what it printed, line ends included
};

// Cuts a traced run into slices as its lines arrive. The first slice is
// that of the first process started (init), which holds the processor
// before the first switch.
struct slice_builder {
    std::vector<slice> slices;
    std::map<int, std::string> files;  // program of each pid, from the start lines
    std::vector<int> started;          // pids in the order they started
    bool recharge_pending = false;     // a recharge not yet followed by its switch

    // Takes one line of the run, without its line end.
    void add_line(std::string_view line);
};

// The slices of a whole traced run.
std::vector<slice> slices_of(std::string_view run);
