// The summary of a traced run: one row per process ever started, in pid
// order, with its times and what was charged to it, and the averages of
// the processes that ended. A view of the run's model.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "trace/model/run_model.h"

// The columns of the table: pid program asked start first end ticks slept
// lines response turnaround wait.
inline constexpr std::size_t summary_column_count = 12;
using summary_row = std::array<std::string, summary_column_count>;

// The summary as cells, before it is laid out as text: what the page and
// the quiz take their figures from.
struct summary_cells {
    std::string settings;                           // a lab run's settings, "sleep=on slice=5 tick-steps=4"; "" if none
    summary_row header;                             // the column names
    std::vector<std::pair<int, summary_row>> rows;  // pid and its cells, in pid order
    std::string average;                            // "average of N ended: response R turnaround T wait W"
    std::string average_wait;                       // W: the average wait, or "-" when none ended
};

// The figures of one process. Response and turnaround count from its
// arrival: the tick its command was asked for, if it was, else its start.
// Wait is the ticks from its arrival to its end in which it neither ran nor
// slept, the ticks before the shell took its command included, so that
// turnaround = wait + ticks + slept on the row of every process that ended.
// Each is known once the times it counts between are.
struct figures {
    std::optional<long long> response;
    std::optional<long long> turnaround;
    std::optional<long long> wait;
};
figures figures_of(const run_process& p);

// A figure as a teacher writes it: up to two decimals, none trailing,
// "-" before a negative one ("-0.5"), "0" for a value that rounds to it.
std::string decimal_text(double value);

// The summary of a run as cells.
summary_cells summary_cells_of(const run_model& run);

// The header and the rows as the table lays them out, each "#  ...", each
// column as wide as its widest cell, without line ends.
std::vector<std::string> aligned_lines(const summary_cells& table);

// What a course asks of the run's policy, as lines that begin "#  " and a
// word, each with its line end: for every process in pid order its share
// of the ticks charged and its longest wait (runnable, between its start
// or a run and its next run, or up to the run's end), init's none, as it
// idles ("#  policy: pid 1 ravov got 35.29% of the ticks; its longest
// wait 40 ticks, from tick 40 to 80"); whether every process that can end
// did ("#  ended: ..."; those that did not, where they stood, and the tick
// the run stopped at); the longest wait of them all, init aside ("#
// longest wait: ..."); and each starving process, one that waited
// runnable more than twice the slice for each process, a line each
// ("#  starving: ..."), or that none did.
std::string policy_lines(const run_policy& r);

// The lines of policy_lines over the whole run: ended, longest wait and
// starving, without the process lines.
std::string run_policy_lines(const run_policy& r);

// The table of the summary, as lines that begin "#  " (a number sign and two
// spaces, where a trace line has its tick), each with its line end: in a
// lab run first "#  lab run: " and its settings, then the header
//   #  pid program asked start first end ticks slept lines response turnaround wait
// then one row per process and a line of averages over those that ended,
// and last the policy's lines (policy_lines).
// Each column is as wide as its widest cell. A time not yet reached is
// "-", and so is a figure computed from one.
std::string summary_table(const run_model& run);
