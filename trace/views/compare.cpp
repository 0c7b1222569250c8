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
using compare_row = std::vector<std::string>;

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
    compare_row row(2 + 3 * compared.size());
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
    compare_row row(2 + 3 * compared.size());
    row[1] = "average";
    for (std::size_t i = 0; i < compared.size(); i++) {
        row[2 + 3 * i] = a.ended > 0 ? decimal_text(a.value[i]) : "-";
        row[3 + 3 * i] = b.ended > 0 ? decimal_text(b.value[i]) : "-";
        row[4 + 3 * i] = a.ended > 0 && b.ended > 0 ? signed_text(b.value[i] - a.value[i]) : "-";
    }
    return row;
}

// The table's lines: a line naming each figure (names) over its three
// columns, the columns' names, then the rows; each column as wide as its
// widest cell, the program's to the left, the others to the right.
// Requires: every row has 2 + 3 * names.size() cells.
std::vector<std::string> table_lines(const std::vector<compare_row>& rows, const std::vector<std::string_view>& names)
{
    const std::size_t columns = 2 + 3 * names.size();
    compare_row heads = {"pid", "program"};
    for (std::size_t i = 0; i < names.size(); i++) {
        heads.insert(heads.end(), {"1", "2", "diff"});
    }
    std::vector<std::size_t> width(columns);
    for (std::size_t c = 0; c < columns; c++) {
        width[c] = heads[c].size();
    }
    for (const compare_row& r : rows) {
        for (std::size_t c = 0; c < columns; c++) {
            width[c] = std::max(width[c], r[c].size());
        }
    }
    for (std::size_t i = 0; i < names.size(); i++) {  // a figure's name fits over its columns
        std::size_t span = width[2 + 3 * i] + width[3 + 3 * i] + width[4 + 3 * i] + 2;
        std::size_t name = names[i].size();
        width[4 + 3 * i] += name > span ? name - span : 0;
    }
    std::string title(3 + width[0] + width[1] + 1, ' ');  // "#  ", then over the pid and the program
    title[0] = '#';
    for (std::size_t i = 0; i < names.size(); i++) {
        std::size_t span = width[2 + 3 * i] + width[3 + 3 * i] + width[4 + 3 * i] + 2;
        title.append(1 + span - names[i].size(), ' ').append(names[i]);  // right under its columns' right edge
    }
    std::vector<std::string> lines = {title};
    auto lay_out = [&width, columns](const compare_row& r) {
        std::string line = "# ";
        for (std::size_t c = 0; c < columns; c++) {
            std::size_t pad = width[c] - r[c].size();
            line += ' ';
            line += c == 1 ? r[c] + std::string(pad, ' ') : std::string(pad, ' ') + r[c];
        }
        return line;
    };
    lines.push_back(lay_out(heads));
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

// The figures of the policy's table, after the pid and the program: an
// array, so that nothing is allocated before main (where a tight address
// limit could deny it).
constexpr std::array<std::string_view, 5> policy_figures = {"ticks", "slept", "lines", "longest-wait", "share"};

// The policy's figures of process pid in one run, as cells, "-" for one it
// is not in and for init's longest wait; the share in percent, without %.
std::vector<std::optional<double>> policy_cells(int pid, const run_model& m, const run_policy& r)
{
    auto p = m.processes.find(pid);
    if (p == m.processes.end()) {
        return std::vector<std::optional<double>>(policy_figures.size());
    }
    const policy_process& f =
        *std::find_if(r.processes.begin(), r.processes.end(), [pid](const policy_process& q) { return q.pid == pid; });
    long long slept = p->second.slept + (p->second.asleep_since ? m.last_time - *p->second.asleep_since : 0);
    return {static_cast<double>(p->second.ticks), static_cast<double>(slept), static_cast<double>(p->second.lines),
            pid == 0 ? std::nullopt : std::optional<double>(static_cast<double>(f.longest)), f.share};
}

// The policy's row of a process in both runs.
// Requires: pid is a process of one run at least.
compare_row policy_row(int pid, const run_model& a, const run_policy& pa, const run_model& b, const run_policy& pb)
{
    const run_process& named = a.processes.contains(pid) ? a.processes.at(pid) : b.processes.at(pid);
    compare_row row = {std::to_string(pid), named.program};
    std::vector<std::optional<double>> x = policy_cells(pid, a, pa);
    std::vector<std::optional<double>> y = policy_cells(pid, b, pb);
    for (std::size_t i = 0; i < policy_figures.size(); i++) {
        row.push_back(x[i] ? decimal_text(*x[i]) : "-");
        row.push_back(y[i] ? decimal_text(*y[i]) : "-");
        row.push_back(x[i] && y[i] ? signed_text(*y[i] - *x[i]) : "-");
    }
    return row;
}

// Whether choice index of m passed pid over: pid was runnable in its queue
// and another was chosen.
bool passes_over(const run_model& m, std::size_t index, int pid)
{
    const run_choice& c = m.choices[index];
    return c.pid != pid && std::any_of(c.queue.begin(), c.queue.end(), [pid](const auto& q) { return q.first == pid; });
}

// The lines of each process whose wait differs between the runs: the
// first choice, by its place in each run, that passed it over in one run
// and not in the other, with both switch lines.
std::string passed_over_lines(std::string_view one, const run_model& a, std::string_view two, const run_model& b)
{
    std::string text;
    for (const auto& [pid, p] : a.processes) {
        auto q = b.processes.find(pid);
        if (q == b.processes.end()) {
            continue;
        }
        std::optional<long long> x = figures_of(p).wait;
        std::optional<long long> y = figures_of(q->second).wait;
        if (!x || !y || *x == *y) {
            continue;
        }
        text += "#  pid " + std::to_string(pid) + " " + p.program + " waited " + std::to_string(*x) +
                " ticks in run 1 and " + std::to_string(*y) + " in run 2";
        std::size_t n = std::min(a.choices.size(), b.choices.size());
        std::size_t i = 0;
        while (i < n && passes_over(a, i, pid) == passes_over(b, i, pid)) {
            i++;
        }
        if (i == n) {
            text += "; the choices both runs made passed it over alike\n";
            continue;
        }
        int over = passes_over(a, i, pid) ? 1 : 2;
        std::string tick = std::to_string(a.choices[i].time);
        std::string other = std::to_string(b.choices[i].time);
        text += "; first passed over in run " + std::to_string(over) + " and not in run " + std::to_string(3 - over) +
                " at choice " + std::to_string(i + 1) + " of each run, at tick " + tick +
                (other != tick ? " in run 1 and " + other + " in run 2" : "") +
                "\n#  1: " + std::string(line_at(one, a.choices[i].line)) +
                "\n#  2: " + std::string(line_at(two, b.choices[i].line)) + "\n";
    }
    return text;
}

// Lines of one run's policy as the comparison gives them: each "#  " line
// of text with "run N " after it.
std::string of_run(const std::string& text, int n)
{
    std::string out;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        out += "#  run " + std::to_string(n) + " " + text.substr(start + 3, end + 1 - start - 3);
        start = end + 1;
    }
    return out;
}

}  // namespace

std::string compare_policy_text(std::string_view first_run, std::string_view second_run)
{
    const run_keep keep = {.choices = true, .ticks = false, .lines = false, .printed = false};
    run_model a = model_of(first_run, keep);
    run_model b = model_of(second_run, keep);
    run_policy pa = policy_of(a);
    run_policy pb = policy_of(b);
    std::set<int> pids;
    for (const run_model* m : {&a, &b}) {
        for (const auto& [pid, p] : m->processes) {
            pids.insert(pid);
        }
    }
    std::vector<compare_row> rows;
    rows.reserve(pids.size());
    for (int pid : pids) {
        rows.push_back(policy_row(pid, a, pa, b, pb));
    }
    std::string text;
    for (const std::string& line :
         table_lines(rows, std::vector<std::string_view>(policy_figures.begin(), policy_figures.end()))) {
        text += line + "\n";
    }
    return text + of_run(run_policy_lines(pa), 1) + of_run(run_policy_lines(pb), 2) +
           passed_over_lines(first_run, a, second_run, b);
}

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
    for (const std::string& line : table_lines(rows, {compared.begin(), compared.end()})) {
        text += line + "\n";
    }
    text += "#  averages over the processes that ended: " + std::to_string(mean_a.ended) + " in run 1, " +
            std::to_string(mean_b.ended) + " in run 2\n";
    return text + difference_lines(first_run, a, second_run, b);
}
