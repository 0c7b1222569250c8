// Reading a traced run's lines: the kernel's "# " lines among the printed
// ones, each parsed into its event. trace/run_model.h builds the run's
// model from them; the tests read single lines with it too.
#pragma once

#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/vuriz_settings.h"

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
    std::string event;   // start, switch, tick, recharge, poll, exit, taken, lab, sleep, wake, counter or dispatch
    int pid = -1;        // the process it concerns; -1 for recharge, taken and lab
    int value = 0;       // ticks left, for switch and tick; the counter's value, for counter
    std::string file;    // the program's file name, for start
    std::string why;     // why the scheduler ran, for switch: slice, exit, sleep or recharge
    std::vector<std::pair<int, int>> queue;  // for switch: runnable pid and counter, in queue order; for
                                             // dispatch: every record's, sleepers included
    int point = 0;                           // for dispatch: the resume point the process goes on at
    int steps = 0;                           // for dispatch: stepctr then
    long long at = 0;                        // for taken: the tick asked with --at
    std::string words;                       // for taken: the command's word as given; for counter: the
                                             // variable; for lab: the settings as written
    long long wake = 0;                      // for sleep: the tick at which it becomes runnable
    lab_settings settings;                   // for lab
};

// Parses one line of a traced run, without its line end. Returns nothing
// for a printed line, and for a "# " line that is no event of the kernel.
std::optional<trace_line> parse_trace_line(std::string_view line);

// The command name of a program's file name: "test1.c" gives "test1".
std::string program_of(const std::string& file);

// The number a printed line ends with, if its last word is one.
std::optional<int> trailing_number(std::string_view line);
