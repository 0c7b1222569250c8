// Reading a traced run: the kernel's "# " lines among the printed ones, and
// the run cut into slices, one for each choice of the scheduler. Shared by
// the tests and vuriz-trace's timeline.
#pragma once

#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/vuriz_settings.h"

// The settings of a run, as its lab line names them; a run with no such
// line has the designed ones.
struct run_settings {
    bool sleep = false;
    int slice = slice_ticks;
    int tick_steps = steps_per_tick;
};

// Reads text as a decimal count into n: digits only, no sign, leading
// zeros allowed. Returns false when it is not that, or does not fit n.
template <typename number> bool parse_decimal(std::string_view text, number& n)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    return error == std::errc() && end == text.data() + text.size();
}

// One trace line of the kernel, parsed.
struct trace_line {
    long long time = 0;  // ticks charged when it happened
    std::string event;   // start, switch, tick, recharge, poll, exit, taken, lab, sleep, wake or counter
    int pid = -1;        // the process it concerns; -1 for recharge, taken and lab
    int value = 0;       // ticks left, for switch and tick; the counter's value, for counter
    std::string file;    // the program's file name, for start
    std::string why;     // why the scheduler ran, for switch: slice, exit, sleep or recharge
    std::vector<std::pair<int, int>> queue;  // for switch: runnable pid and counter, in queue order
    long long at = 0;                        // for taken: the tick asked with --at
    std::string words;                       // for taken: the command's word as given; for counter: the
                                             // variable; for lab: the settings as written
    long long wake = 0;                      // for sleep: the tick at which it becomes runnable
    run_settings settings;                   // for lab
};

// Parses one line of a traced run, without its line end. Returns nothing
// for a printed line, and for a "# " line that is no event of the kernel.
std::optional<trace_line> parse_trace_line(std::string_view line);

// The command name of a program's file name: "test1.c" gives "test1".
std::string program_of(const std::string& file);

// Lines a slice keeps of what it printed besides its counter lines, such
// as "Command is test2", for its tooltip, and the bytes kept of each: any
// line the system prints whole, a 499-byte word included. The lines past
// these are only counted.
inline constexpr int kept_notes = 3;
inline constexpr std::size_t kept_note_bytes = 540;

// The run from one switch to the next: one process holding the processor.
// It keeps counts and the few lines its tooltip shows, never the bytes it
// printed, so that a run's reader grows with its slices, not its output.
struct slice {
    int pid = -1;
    bool after_recharge = false;         // the scheduler recharged just before choosing it
    bool exited = false;                 // the process ended in this slice
    int ticks = 0;                       // ticks charged in it
    int polls = 0;                       // polls of the command file in it
    int lines = 0;                       // lines printed in it
    bool counted = false;                // it printed a line ending in a number: first_value and last_value hold
    int first_value = 0;                 // the number the first such line ends with
    int last_value = 0;                  // the number the last such line ends with
    std::vector<std::string> notes;      // its first kept_notes other non-blank lines, each cut to kept_note_bytes
    int more_notes = 0;                  // other non-blank lines past those
    std::vector<std::string> after_end;  // lines printed after its process ended, with no process current (the banner)
};

// A time a process slept, from the tick it fell asleep to the tick it woke,
// or, while it sleeps still, to the run's last tick.
struct sleep_span {
    int pid = -1;
    long long from = 0;
    std::optional<long long> until;  // the tick of its wake line
};

// One process of the run, in the order they started.
struct process_start {
    int pid = -1;
    std::string file;    // the program's file name, as "test1.c"
    long long tick = 0;  // ticks charged in the run before it started
};

// Cuts a traced run into slices as its lines arrive. The first slice is
// that of the first process started (init), which holds the processor
// before the first switch. Only slice_builder touches its fields while
// lines arrive; readers look at them once the run has ended.
struct slice_builder {
    std::vector<slice> slices;
    std::vector<process_start> started;  // in the order they started
    std::vector<sleep_span> sleeps;      // in the order they began
    std::optional<run_settings> lab;     // the settings of a lab run, from its lab line
    bool recharge_pending = false;       // a recharge not yet followed by its switch
    bool none_current = false;           // a process has ended and no switch has followed yet
    long long ticks = 0;                 // ticks charged so far

    // Takes one line of the run, without its line end.
    void add_line(std::string_view line);

    // The same, for a line already parsed: event is parse_trace_line(line).
    void add_parsed_line(std::string_view line, const std::optional<trace_line>& event);

    // Ends the sleep that pid began last, if it still sleeps, at tick.
    void end_sleep(int pid, long long tick);
};

// The number a printed line ends with, if its last word is one.
std::optional<int> trailing_number(std::string_view line);

// The slices of a whole traced run.
std::vector<slice> slices_of(std::string_view run);
