#include "trace/summary.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace {

// The columns of the table, in order; the program's is the one left-aligned.
constexpr std::size_t columns = 12;
using cells = std::array<std::string, columns>;
const cells header = {"pid",   "program", "asked", "start",    "first",      "end",
                      "ticks", "slept",   "lines", "response", "turnaround", "wait"};
constexpr std::size_t program_column = 1;

// A figure of the table: the number, or "-" when it is not known.
std::string cell(std::optional<long long> n) { return n ? std::to_string(*n) : "-"; }

// Subtracts b from a, or gives nothing when either is not known.
std::optional<long long> minus(std::optional<long long> a, std::optional<long long> b)
{
    if (!a || !b) {
        return std::nullopt;
    }
    return *a - *b;
}

// An average as a teacher writes it: up to two decimals, none trailing.
std::string average(long long sum, long long count)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(sum) / static_cast<double>(count));
    std::string s = text;
    while (s.back() == '0') {
        s.pop_back();
    }
    if (s.back() == '.') {
        s.pop_back();
    }
    return s;
}

// The figures of one process. Response and turnaround count from the tick
// its command was asked for, if it was, else from its start; wait is the
// ticks it existed, was not asleep and did not run.
struct figures {
    std::optional<long long> response;
    std::optional<long long> turnaround;
    std::optional<long long> wait;
};

figures figures_of(const process_summary& p)
{
    long long from = p.asked.value_or(p.start);
    std::optional<long long> lived = minus(p.end, p.start);
    std::optional<long long> wait = lived ? std::optional<long long>(*lived - p.ticks - p.slept) : std::nullopt;
    return {minus(p.first, from), minus(p.end, from), wait};
}

// The row of one process; a sleep not yet woken from counts up to the
// run's last tick.
cells row_of(const process_summary& p, const figures& f, long long last_time)
{
    long long slept = p.slept + (p.asleep_since ? last_time - *p.asleep_since : 0);
    return {std::to_string(p.pid), p.program,   cell(p.asked), cell(p.start),    cell(p.first),      cell(p.end),
            cell(p.ticks),         cell(slept), cell(p.lines), cell(f.response), cell(f.turnaround), cell(f.wait)};
}

// The rows as lines, each column as wide as its widest cell, the figures
// right-aligned under the header's words.
std::string aligned(const std::vector<cells>& rows)
{
    std::array<std::size_t, columns> width{};
    for (const cells& r : rows) {
        for (std::size_t c = 0; c < columns; c++) {
            width[c] = std::max(width[c], r[c].size());
        }
    }
    std::string text;
    for (const cells& r : rows) {
        std::string line = "# ";
        for (std::size_t c = 0; c < columns; c++) {
            std::size_t pad = width[c] - r[c].size();
            line += ' ';
            if (c == program_column) {  // the names to the left, the figures to the right
                line.append(r[c]).append(pad, ' ');
            } else {
                line.append(pad, ' ').append(r[c]);
            }
        }
        text += line + "\n";
    }
    return text;
}

}  // namespace

void summary_builder::add_line(std::string_view line) { add_parsed_line(parse_trace_line(line)); }

void summary_builder::add_parsed_line(const std::optional<trace_line>& t)
{
    if (!t) {
        if (running >= 0) {
            processes[running].lines++;
        }
        return;
    }
    last_time = t->time;
    std::optional<long long> asked = asked_pending;
    asked_pending.reset();  // the start of a taken command follows its taken line at once, or never
    if (t->event == "lab") {
        lab_settings = t->words;
    } else if (t->event == "taken") {
        asked_pending = t->at;
    } else if (t->event == "start") {
        process_summary& p = processes[t->pid];
        p.pid = t->pid;
        p.program = program_of(t->file);
        p.asked = asked;
        p.start = t->time;
        if (processes.size() == 1) {  // init: current from its start, before any switch
            p.first = t->time;
            running = t->pid;
        }
    } else if (t->event == "switch") {
        process_summary& p = processes[t->pid];
        if (!p.first) {
            p.first = t->time;
        }
        running = t->pid;
    } else if (t->event == "tick") {
        processes[t->pid].ticks++;
    } else if (t->event == "sleep") {
        processes[t->pid].asleep_since = t->time;
    } else if (t->event == "wake") {
        process_summary& p = processes[t->pid];
        p.slept += t->time - p.asleep_since.value_or(t->time);
        p.asleep_since.reset();
    } else if (t->event == "exit") {
        processes[t->pid].end = t->time;
        running = -1;
    }
}

std::string summary_table(const summary_builder& run)
{
    std::vector<cells> rows = {header};
    long long ended = 0;
    long long response_sum = 0;
    long long turnaround_sum = 0;
    long long wait_sum = 0;
    for (const auto& [pid, p] : run.processes) {
        figures f = figures_of(p);
        rows.push_back(row_of(p, f, run.last_time));
        if (f.turnaround) {
            ended++;
            response_sum += f.response.value_or(0);
            turnaround_sum += *f.turnaround;
            wait_sum += *f.wait;
        }
    }
    std::string table = run.lab_settings.empty() ? "" : "#  lab run: " + run.lab_settings + "\n";
    table += aligned(rows);
    if (ended == 0) {
        return table + "#  average of 0 ended: response - turnaround - wait -\n";
    }
    return table + "#  average of " + std::to_string(ended) + " ended: response " + average(response_sum, ended) +
           " turnaround " + average(turnaround_sum, ended) + " wait " + average(wait_sum, ended) + "\n";
}
