#include "trace/views/summary.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace {

// The columns of the table, in order; the program's is the one left-aligned.
constexpr std::size_t columns = summary_column_count;
using cells = summary_row;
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

// An average of sum over count as the table writes it.
// Requires: count > 0.
std::string average(long long sum, long long count)
{
    return decimal_text(static_cast<double>(sum) / static_cast<double>(count));
}

// The row of one process; a sleep not yet woken from counts up to the
// run's last tick.
cells row_of(const run_process& p, const figures& f, long long last_time)
{
    long long slept = p.slept + (p.asleep_since ? last_time - *p.asleep_since : 0);
    return {std::to_string(p.pid), p.program,   cell(p.asked), cell(p.start),    cell(p.first),      cell(p.end),
            cell(p.ticks),         cell(slept), cell(p.lines), cell(f.response), cell(f.turnaround), cell(f.wait)};
}

}  // namespace

std::string decimal_text(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string s = text;
    while (s.back() == '0') {
        s.pop_back();
    }
    if (s.back() == '.') {
        s.pop_back();
    }
    return s == "-0" ? "0" : s;
}

figures figures_of(const run_process& p)
{
    long long arrival = p.asked.value_or(p.start);
    std::optional<long long> turnaround = minus(p.end, arrival);
    std::optional<long long> wait = minus(turnaround, p.ticks + p.slept);
    return {minus(p.first, arrival), turnaround, wait};
}

std::vector<std::string> aligned_lines(const summary_cells& table)
{
    std::vector<const cells*> rows = {&table.header};
    for (const auto& [pid, row] : table.rows) {
        rows.push_back(&row);
    }
    std::array<std::size_t, columns> width{};
    for (const cells* r : rows) {
        for (std::size_t c = 0; c < columns; c++) {
            width[c] = std::max(width[c], (*r)[c].size());
        }
    }
    std::vector<std::string> lines;
    for (const cells* r : rows) {
        std::string line = "# ";
        for (std::size_t c = 0; c < columns; c++) {
            std::size_t pad = width[c] - (*r)[c].size();
            line += ' ';
            if (c == program_column) {  // the names to the left, the figures to the right
                line.append((*r)[c]).append(pad, ' ');
            } else {
                line.append(pad, ' ').append((*r)[c]);
            }
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

summary_cells summary_cells_of(const run_model& run)
{
    summary_cells table;
    table.header = header;
    table.settings = run.lab_line ? settings_words(run.settings, " ", "=") : "";
    long long ended = 0;
    long long response_sum = 0;
    long long turnaround_sum = 0;
    long long wait_sum = 0;
    for (const auto& [pid, p] : run.processes) {
        figures f = figures_of(p);
        table.rows.emplace_back(pid, row_of(p, f, run.last_time));
        if (f.turnaround) {
            ended++;
            response_sum += f.response.value_or(0);
            turnaround_sum += *f.turnaround;
            wait_sum += *f.wait;
        }
    }
    if (ended == 0) {
        table.average = "average of 0 ended: response - turnaround - wait -";
        table.average_wait = std::string(1, '-');  // built, not assigned from a literal: no false -Wrestrict
        return table;
    }
    table.average_wait = average(wait_sum, ended);
    table.average = "average of " + std::to_string(ended) + " ended: response " + average(response_sum, ended) +
                    " turnaround " + average(turnaround_sum, ended) + " wait " + table.average_wait;
    return table;
}

namespace {

// A process as the policy's lines name it: "pid 2 test1".
std::string process_name(const policy_process& p) { return "pid " + std::to_string(p.pid) + " " + p.program; }

// A count of ticks: "1 tick", "40 ticks".
std::string ticks_text(long long n) { return std::to_string(n) + (n == 1 ? " tick" : " ticks"); }

// A share as the lines write it, "44.12%", or "-" when no tick was charged.
std::string percent_text(const std::optional<double>& share) { return share ? decimal_text(*share) + "%" : "-"; }

// The line that says whether every process that can end did, and where
// each that did not stood when the run stopped.
std::string ended_line(const run_policy& r)
{
    if (r.can_end == 0) {
        return "#  ended: no process that can end was started\n";
    }
    if (r.ended == r.can_end) {
        return "#  ended: every process that can end, " + std::to_string(r.ended) + " of " + std::to_string(r.can_end) +
               "\n";
    }
    std::string line =
        "#  ended: " + std::to_string(r.ended) + " of " + std::to_string(r.can_end) + " that can end; not ended:";
    std::string sep = " ";
    for (const policy_process& p : r.processes) {
        if (p.can_end && !p.ended) {
            line += sep + process_name(p) + " (" + p.stood +
                    (p.stood == "running" ? "" : " since tick " + std::to_string(p.stood_since)) + ")";
            sep = ", ";
        }
    }
    return line + "; the run stopped at tick " + std::to_string(r.last_time) +
           (r.at_bound ? ", the bound of a traced run" : "") + "\n";
}

// When p's longest wait was: "from tick 40 to 80", or to the run's end.
std::string wait_span(const policy_process& p, long long last_time)
{
    return "from tick " + std::to_string(p.from) +
           (p.to ? " to " + std::to_string(*p.to)
                 : " to the run's end at " + std::to_string(last_time) + ", waiting still");
}

}  // namespace

std::string policy_lines(const run_policy& r)
{
    std::string text;
    for (const policy_process& p : r.processes) {
        text += "#  policy: " + process_name(p) + " got " + percent_text(p.share) + " of the ticks; " +
                (p.pid == 0      ? std::string("it idles: it runs only when no other can")
                 : p.longest > 0 ? "its longest wait " + ticks_text(p.longest) + ", " + wait_span(p, r.last_time)
                                 : std::string("it never waited")) +
                "\n";
    }
    return text + run_policy_lines(r);
}

std::string run_policy_lines(const run_policy& r)
{
    std::string text = ended_line(r);
    if (r.longest) {
        const policy_process& p = r.processes[*r.longest];
        text += "#  longest wait: " + ticks_text(p.longest) + ", " + process_name(p) + ", " +
                wait_span(p, r.last_time) + "\n";
    }
    const std::string bound = ticks_text(r.starving_above) + ", twice the slice for each process";
    if (r.starving.empty()) {
        return text + "#  starving: none waited runnable more than " + bound + "\n";
    }
    for (std::size_t i : r.starving) {
        const policy_process& p = r.processes[i];
        text += "#  starving: " + process_name(p) + " waited runnable " + ticks_text(p.longest) + ", " +
                wait_span(p, r.last_time) + ": more than " + bound + "\n";
    }
    return text;
}

std::string summary_table(const run_model& run)
{
    summary_cells table = summary_cells_of(run);
    std::string text = table.settings.empty() ? "" : "#  lab run: " + table.settings + "\n";
    for (const std::string& line : aligned_lines(table)) {
        text += line + "\n";
    }
    return text + "#  " + table.average + "\n" + policy_lines(policy_of(run));
}
