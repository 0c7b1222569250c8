// Two runs of one workload side by side.
#include "trace/views/compare.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "trace/model/run_model.h"
#include "trace/views/summary.h"

namespace {

// The figures the table sets side by side, by their summary column names.
constexpr std::array<const char*, 3> compared = {"response", "turnaround", "wait"};

// The cells of one row: pid, program, then 1, 2 and diff for each figure.
constexpr std::size_t compare_columns = 2 + 3 * compared.size();
static_assert(compare_columns == 11, "the columns' names below are spelt out for three figures");
using compare_row = std::array<std::string, compare_columns>;

// One figure of a process's figures, by its place in compared.
std::optional<long long> figure_of(const figures& f, std::size_t which)
{
    return which == 0 ? f.response : which == 1 ? f.turnaround : f.wait;
}

// A difference as the table writes it: "+20", "-20", "0".
std::string signed_text(double difference)
{
    std::string text = decimal_text(difference);
    return difference > 0 && text != "0" ? "+" + text : text;
}

// A figure that is known, or "-".
std::string cell(std::optional<long long> n) { return n ? std::to_string(*n) : "-"; }

// The averages of a run over the processes that ended in it: one per
// figure of compared, none when none ended; and how many ended.
struct run_averages {
    long long ended = 0;
    std::array<double, compared.size()> value{};
};

run_averages averages_of(const run_model& m)
{
    run_averages a;
    std::array<long long, compared.size()> sum{};
    for (const auto& [pid, p] : m.processes) {
        figures f = figures_of(p);
        if (!f.turnaround) {
            continue;
        }
        a.ended++;
        for (std::size_t i = 0; i < compared.size(); i++) {
            sum[i] += figure_of(f, i).value_or(0);
        }
    }
    for (std::size_t i = 0; i < compared.size(); i++) {
        a.value[i] = a.ended > 0 ? static_cast<double>(sum[i]) / static_cast<double>(a.ended) : 0;
    }
    return a;
}

// The row of a process in both runs: "-" for a figure of a run it is not in.
// Requires: pid is a process of one run at least.
compare_row row_of(int pid, const run_model& one, const run_model& two)
{
    auto in = [pid](const run_model& m) {
        auto p = m.processes.find(pid);
        return p == m.processes.end() ? std::optional<figures>() : figures_of(p->second);
    };
    std::optional<figures> a = in(one);
    std::optional<figures> b = in(two);
    const run_process& named = one.processes.contains(pid) ? one.processes.at(pid) : two.processes.at(pid);
    compare_row row;
    row[0] = std::to_string(pid);
    row[1] = named.program;
    for (std::size_t i = 0; i < compared.size(); i++) {
        std::optional<long long> x = a ? figure_of(*a, i) : std::nullopt;
        std::optional<long long> y = b ? figure_of(*b, i) : std::nullopt;
        row[2 + 3 * i] = cell(x);
        row[3 + 3 * i] = cell(y);
        row[4 + 3 * i] = x && y ? signed_text(static_cast<double>(*y - *x)) : "-";
    }
    return row;
}

// The row of the two runs' averages.
compare_row average_row(const run_averages& a, const run_averages& b)
{
    compare_row row;
    row[1] = "average";
    for (std::size_t i = 0; i < compared.size(); i++) {
        row[2 + 3 * i] = a.ended > 0 ? decimal_text(a.value[i]) : "-";
        row[3 + 3 * i] = b.ended > 0 ? decimal_text(b.value[i]) : "-";
        row[4 + 3 * i] = a.ended > 0 && b.ended > 0 ? signed_text(b.value[i] - a.value[i]) : "-";
    }
    return row;
}

// The table's lines: a line naming each figure over its three columns,
// the columns' names, then the rows; each column as wide as its widest
// cell, the program's to the left, the others to the right.
std::vector<std::string> table_lines(const std::vector<compare_row>& rows)
{
    const compare_row names = {"pid", "program", "1", "2", "diff", "1", "2", "diff", "1", "2", "diff"};
    std::array<std::size_t, compare_columns> width{};
    for (std::size_t c = 0; c < compare_columns; c++) {
        width[c] = names[c].size();
    }
    for (const compare_row& r : rows) {
        for (std::size_t c = 0; c < compare_columns; c++) {
            width[c] = std::max(width[c], r[c].size());
        }
    }
    for (std::size_t i = 0; i < compared.size(); i++) {  // a figure's name fits over its columns
        std::size_t span = width[2 + 3 * i] + width[3 + 3 * i] + width[4 + 3 * i] + 2;
        std::size_t name = std::string_view(compared[i]).size();
        width[4 + 3 * i] += name > span ? name - span : 0;
    }
    std::string title(3 + width[0] + width[1] + 1, ' ');  // "#  ", then over the pid and the program
    title[0] = '#';
    for (std::size_t i = 0; i < compared.size(); i++) {
        std::size_t span = width[2 + 3 * i] + width[3 + 3 * i] + width[4 + 3 * i] + 2;
        std::string_view name = compared[i];
        title.append(1 + span - name.size(), ' ').append(name);  // right under its columns' right edge
    }
    std::vector<std::string> lines = {title};
    auto lay_out = [&width](const compare_row& r) {
        std::string line = "# ";
        for (std::size_t c = 0; c < compare_columns; c++) {
            std::size_t pad = width[c] - r[c].size();
            line += ' ';
            line += c == 1 ? r[c] + std::string(pad, ' ') : std::string(pad, ' ') + r[c];
        }
        return line;
    };
    lines.push_back(lay_out(names));
    for (const compare_row& r : rows) {
        lines.push_back(lay_out(r));
    }
    return lines;
}

// The line of a run numbered index (from 0), without its line end.
// Requires: the run has such a line.
std::string_view line_at(std::string_view run, std::size_t index)
{
    for (std::size_t i = 0; i < index; i++) {
        run.remove_prefix(run.find('\n') + 1);
    }
    return run.substr(0, run.find('\n'));
}

// Where the two runs first choose differently, in their tick or the pid
// chosen: the index of that choice in each, or nothing when they choose
// alike throughout.
std::optional<std::size_t> first_difference(const run_model& a, const run_model& b)
{
    std::size_t n = std::min(a.choices.size(), b.choices.size());
    for (std::size_t i = 0; i < n; i++) {
        if (a.choices[i].time != b.choices[i].time || a.choices[i].pid != b.choices[i].pid) {
            return i;
        }
    }
    return a.choices.size() == b.choices.size() ? std::nullopt : std::optional<std::size_t>(n);
}

// A run's switch line of choice index, or what stands for it past its
// last choice.
std::string switch_line(std::string_view run, const run_model& m, std::size_t index)
{
    if (index >= m.choices.size()) {
        return "(no more choices: the run has ended)";
    }
    return std::string(line_at(run, m.choices[index].line));
}

// The lines that say where the runs first choose differently.
std::string difference_lines(std::string_view one, const run_model& a, std::string_view two, const run_model& b)
{
    std::optional<std::size_t> at = first_difference(a, b);
    if (!at) {
        return "#  the two runs choose alike at every choice\n";
    }
    std::string tick = *at < a.choices.size() ? std::to_string(a.choices[*at].time) : "-";
    std::string other = *at < b.choices.size() ? std::to_string(b.choices[*at].time) : "-";
    return "#  first choice that differs: choice " + std::to_string(*at + 1) + " of each run, at tick " + tick +
           (other != tick ? " in run 1 and " + other + " in run 2" : "") + "\n#  1: " + switch_line(one, a, *at) +
           "\n#  2: " + switch_line(two, b, *at) + "\n";
}

// A run's settings as the comparison names them.
std::string settings_of(const run_model& m)
{
    return m.lab_line ? settings_words(m.settings, " ", "=") : "as designed";
}

}  // namespace

std::string compare_text(std::string_view first_run, std::string_view second_run)
{
    const run_keep keep = {.choices = true, .ticks = false, .lines = false, .printed = false};
    run_model a = model_of(first_run, keep);
    run_model b = model_of(second_run, keep);
    std::set<int> pids;
    for (const run_model* m : {&a, &b}) {
        for (const auto& [pid, p] : m->processes) {
            pids.insert(pid);
        }
    }
    std::vector<compare_row> rows;
    rows.reserve(pids.size() + 1);
    for (int pid : pids) {
        rows.push_back(row_of(pid, a, b));
    }
    run_averages mean_a = averages_of(a);
    run_averages mean_b = averages_of(b);
    rows.push_back(average_row(mean_a, mean_b));
    std::string text = "#  run 1: " + settings_of(a) + "\n#  run 2: " + settings_of(b) + "\n";
    for (const std::string& line : table_lines(rows)) {
        text += line + "\n";
    }
    text += "#  averages over the processes that ended: " + std::to_string(mean_a.ended) + " in run 1, " +
            std::to_string(mean_b.ended) + " in run 2\n";
    return text + difference_lines(first_run, a, second_run, b);
}
