#include "trace/summary.h"

#include <cstdio>

namespace {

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

// One row of the table, its cells right-aligned under the header's words.
std::string row(const std::string (&cells)[10])
{
    char text[256];
    std::snprintf(text, sizeof text, "#  %3s %-7s %5s %5s %5s %5s %5s %8s %10s %5s\n", cells[0].c_str(),
                  cells[1].c_str(), cells[2].c_str(), cells[3].c_str(), cells[4].c_str(), cells[5].c_str(),
                  cells[6].c_str(), cells[7].c_str(), cells[8].c_str(), cells[9].c_str());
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
    if (t->event == "start") {
        process_summary& p = processes[t->pid];
        p.pid = t->pid;
        p.program = program_of(t->file);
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
    } else if (t->event == "exit") {
        processes[t->pid].end = t->time;
        running = -1;
    }
}

std::string summary_table(const summary_builder& run)
{
    std::string table =
        row({"pid", "program", "start", "first", "end", "ticks", "lines", "response", "turnaround", "wait"});
    long long ended = 0;
    long long response_sum = 0;
    long long turnaround_sum = 0;
    long long wait_sum = 0;
    for (const auto& [pid, p] : run.processes) {
        std::optional<long long> response = minus(p.first, p.start);
        std::optional<long long> turnaround = minus(p.end, p.start);
        std::optional<long long> wait = minus(turnaround, p.ticks);
        table += row({std::to_string(pid), p.program, cell(p.start), cell(p.first), cell(p.end), cell(p.ticks),
                      cell(p.lines), cell(response), cell(turnaround), cell(wait)});
        if (turnaround) {
            ended++;
            response_sum += response.value_or(0);
            turnaround_sum += *turnaround;
            wait_sum += *wait;
        }
    }
    if (ended == 0) {
        return table + "#  average of 0 ended: response - turnaround - wait -\n";
    }
    return table + "#  average of " + std::to_string(ended) + " ended: response " + average(response_sum, ended) +
           " turnaround " + average(turnaround_sum, ended) + " wait " + average(wait_sum, ended) + "\n";
}
