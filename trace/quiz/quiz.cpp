// Homework from a seed: the workload, the questions read off its run and
// the problem's text. Its run in a child process is quiz_run.cpp's, the
// marking of answers quiz_marking.cpp's.
#include "trace/quiz/quiz.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>

#include "kernel/vuriz_exec.h"
#include "kernel/vuriz_settings.h"
#include "programs/devuzidevu.h"
#include "programs/program_rows.h"
#include "trace/model/run_model.h"
#include "trace/model/trace_reader.h"
#include "trace/quiz/quiz_random.h"
#include "trace/views/summary.h"

namespace {

// ---------------------------------------------------------------- the workload

// The latest tick at which a command is given, by level: at start-up, the
// shell's first poll; else inside the run of a workload, which ends past
// tick 340 as designed.
constexpr int latest_command_tick[] = {20, 300, 300};

// One command in this many is a misspelt name, from level 2 on.
constexpr int misspelt_one_in = 8;
constexpr int first_misspelt_level = 2;

// Names the shell does not know, as a student's typing gives them.
constexpr const char* misspelt_names[] = {"tset1", "tets2", "Test2", "test1.c", "tesst2"};
constexpr int misspelt_count = sizeof misspelt_names / sizeof misspelt_names[0];

// One command of a workload, drawn from its own stream: its tick, then its
// word, test1 or test2, now and then (from level 2) a misspelt name.
// Requires: r is the command's part_stream; level within its bounds.
quiz_command draw_command(quiz_random& r, int level)
{
    quiz_command c;
    c.tick = random_below(r, latest_command_tick[level - least_level] + 1);
    if (level >= first_misspelt_level && random_below(r, misspelt_one_in) == 0) {
        c.word = misspelt_names[random_below(r, misspelt_count)];
    } else {
        c.word = random_below(r, 2) == 0 ? "test1" : "test2";
    }
    return c;
}

// Whether a word names a program of the table, which a command of it starts.
bool names_program(const std::string& word)
{
    for (std::int32_t row = 0; row <= kivfileno; row++) {
        if (word == execfilename[row]) {
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- the run, read

// A switch line of the run.
struct switch_fact {
    long long time = 0;
    int pid = -1;
    int counter = 0;
    std::string why;
    std::vector<std::pair<int, int>> queue;
    std::string line;
};

// A tick line of the run, and the switch that made its process current
// (-1 for init's first slice, before any switch).
struct tick_fact {
    long long time = 0;
    int pid = -1;
    int made_current_by = -1;
    std::string line;
};

// A command the shell took: its tick and the lines that show it.
struct taken_fact {
    long long time = 0;
    std::string proof;
};

// What the questions are read from: the summary's cells, by its header's
// column names, and the facts of the run's model with the lines that prove
// them. Filled by read_run only.
struct run_facts {
    std::map<int, std::string> program;                         // by pid
    std::map<int, std::string> first_proof;                     // the line that first made it current
    std::map<int, std::string> exit_line;                       // by pid
    std::vector<switch_fact> switches;                          // in order
    std::vector<tick_fact> ticks;                               // in order
    std::vector<taken_fact> taken;                              // in the order taken
    std::map<std::string, std::map<std::string, int>> printed;  // program, line: times printed
    std::map<std::string, int> processes_run;                   // program: its processes that ran
    std::string header;                                         // the table's header line
    std::vector<std::string> columns;                           // its column names
    std::map<int, std::vector<std::string>> rows;               // by pid: cells
    std::map<int, std::string> row_lines;                       // by pid: the row as printed
    std::string average_line;
    std::string average_wait;  // its wait, or "-"
    bool sleeping = false;     // a process slept in the run
};

// The cell of pid's row in the named column: "" when there is none.
// Requires: f is read_run's.
std::string cell_of(const run_facts& f, int pid, std::string_view column)
{
    auto row = f.rows.find(pid);
    auto at = std::find(f.columns.begin(), f.columns.end(), column);
    if (row == f.rows.end() || at == f.columns.end()) {
        return "";
    }
    return row->second[static_cast<std::size_t>(at - f.columns.begin())];
}

// The lines of a run, without their line ends, numbered as run_reader numbers them.
std::vector<std::string_view> lines_of(std::string_view run)
{
    std::vector<std::string_view> lines;
    while (!run.empty()) {
        std::size_t end = run.find('\n');
        lines.push_back(run.substr(0, end));
        run = end == std::string_view::npos ? std::string_view{} : run.substr(end + 1);
    }
    return lines;
}

// Takes the summary of the run into f: its columns, each pid's cells and
// the lines the table lays them out in, and the averages.
void take_summary(const run_model& m, run_facts& f)
{
    summary_cells table = summary_cells_of(m);
    std::vector<std::string> laid_out = aligned_lines(table);
    f.header = laid_out[0];
    f.columns.assign(table.header.begin(), table.header.end());
    for (std::size_t i = 0; i < table.rows.size(); i++) {
        const auto& [pid, cells] = table.rows[i];
        f.rows[pid].assign(cells.begin(), cells.end());
        f.row_lines[pid] = laid_out[i + 1];
    }
    f.average_line = "#  " + table.average;
    f.average_wait = table.average_wait;
}

// Reads the whole run into its model, and takes from that what the
// questions ask about, each fact with the lines of the run that prove it.
// Requires: run is a traced run from its start, poll lines included.
run_facts read_run(std::string_view run)
{
    run_model m = model_of(run, {.slices = false, .choices = true, .ticks = true, .lines = false, .printed = true});
    std::vector<std::string_view> lines = lines_of(run);
    run_facts f;
    for (const auto& [pid, p] : m.processes) {
        if (!p.started) {
            continue;
        }
        f.program[pid] = p.program;
        if (p.first) {
            f.first_proof[pid] = lines[p.first_line];
            f.processes_run[p.program]++;
        }
        if (p.exit_line) {
            f.exit_line[pid] = lines[*p.exit_line];
        }
    }
    for (const run_choice& c : m.choices) {
        f.switches.push_back({c.time, c.pid, c.counter, c.why, c.queue, std::string(lines[c.line])});
    }
    for (const run_tick& t : m.ticks) {
        f.ticks.push_back({t.time, t.pid, t.choice, std::string(lines[t.line])});
    }
    for (const run_command& c : m.commands) {
        std::string proof;
        if (!c.at) {  // read from CMD: the trace line before it, then the shell's line
            proof.append(c.after ? lines[*c.after] : "").append(", then ");
        }
        proof.append(lines[c.line]);
        f.taken.push_back({c.time, proof});
    }
    f.printed = m.printed;
    f.sleeping = !m.sleeps.empty();
    take_summary(m, f);
    return f;
}

// ---------------------------------------------------------------- the questions

// A process as a question names it: "test1 (pid 4)".
// Requires: pid started in the run that f holds.
std::string name_of(const run_facts& f, int pid) { return f.program.at(pid) + " (pid " + std::to_string(pid) + ")"; }

// The first pid a command can start: those before it are the start-up's,
// whose first runs are the same in every problem.
constexpr int first_command_pid = start_up_processes;

// Whether pid is a test program's process, a counted printer's such as
// test1's: those the questions are about.
// Requires: pid started in the run that f holds.
bool is_test_process(const run_facts& f, int pid) { return is_counted_printer_name(f.program.at(pid)); }

// A figure of the table that is known: not "-" and not missing.
// Requires: cell comes from cell_of.
bool known(const std::string& cell) { return !cell.empty() && cell != "-"; }

// Questions on when each test process that a command started first runs:
// those before it are the start-up's, the same in every problem.
// Requires: f is read_run's.
void ask_first_runs(const quiz_workload& /*w*/, const run_facts& f, std::vector<question>& out)
{
    for (const auto& [pid, program] : f.program) {
        if (is_test_process(f, pid) && f.first_proof.contains(pid) && pid >= first_command_pid) {
            out.push_back({"At which tick does " + name_of(f, pid) + " first run?", cell_of(f, pid, "first"),
                           f.first_proof.at(pid)});
        }
    }
}

// Questions on when each test process that ran ends, where it did.
// Requires: f is read_run's.
void ask_ends(const quiz_workload& /*w*/, const run_facts& f, std::vector<question>& out)
{
    for (const auto& [pid, program] : f.program) {
        if (is_test_process(f, pid) && f.first_proof.contains(pid) && f.exit_line.contains(pid) &&
            known(cell_of(f, pid, "end"))) {
            out.push_back(
                {"At which tick does " + name_of(f, pid) + " end?", cell_of(f, pid, "end"), f.exit_line.at(pid)});
        }
    }
}

// Questions on a figure of a test process's row, the summary's column
// of that name, wherever the table knows it and the process ended.
// Requires: column is lines, response, turnaround or wait; f is read_run's.
void ask_figures(const run_facts& f, std::vector<question>& out, std::string_view column)
{
    for (const auto& [pid, program] : f.program) {
        std::string figure = cell_of(f, pid, column);
        if (!is_test_process(f, pid) || !known(figure) || !known(cell_of(f, pid, "end")) ||
            (column == "response" && pid < first_command_pid)) {
            continue;
        }
        std::string text = column == "lines"
                               ? "How many lines does " + name_of(f, pid) + " print?"
                               : "What is the " + std::string(column) + " time of " + name_of(f, pid) + "?";
        out.push_back(
            {text, figure,
             "its summary row, column " + std::string(column) + ":\n" + f.header + "\n" + f.row_lines.at(pid)});
    }
}

// Questions on how many lines a test process prints. Requires: f is read_run's.
void ask_lines(const quiz_workload& /*w*/, const run_facts& f, std::vector<question>& out)
{
    ask_figures(f, out, "lines");
}

// Questions on a test process's response. Requires: f is read_run's.
void ask_response(const quiz_workload& /*w*/, const run_facts& f, std::vector<question>& out)
{
    ask_figures(f, out, "response");
}

// Questions on a test process's turnaround. Requires: f is read_run's.
void ask_turnaround(const quiz_workload& /*w*/, const run_facts& f, std::vector<question>& out)
{
    ask_figures(f, out, "turnaround");
}

// Questions on a test process's wait. Requires: f is read_run's.
void ask_wait(const quiz_workload& /*w*/, const run_facts& f, std::vector<question>& out)
{
    ask_figures(f, out, "wait");
}

// The question on the average wait of the processes that ended, when
// some did. Requires: f is read_run's.
void ask_average_wait(const quiz_workload& /*w*/, const run_facts& f, std::vector<question>& out)
{
    if (!known(f.average_wait)) {
        return;
    }
    out.push_back({"What is the average wait of the processes that end?", f.average_wait,
                   "the summary's last line:\n" + f.average_line});
}

// Questions on the process charged with a tick, and the reason the
// scheduler ran when it chose that process; not in init's first slice.
// Requires: f is read_run's, each tick's switch index one of f.switches.
void ask_holders(const quiz_workload& /*w*/, const run_facts& f, std::vector<question>& out)
{
    for (const tick_fact& t : f.ticks) {
        if (t.made_current_by < 0) {
            continue;  // init's first slice: no choice of the scheduler
        }
        const switch_fact& s = f.switches[static_cast<std::size_t>(t.made_current_by)];
        out.push_back({"Which process holds the processor when tick " + std::to_string(t.time) +
                           " is charged, and why was it chosen?",
                       std::to_string(t.pid) + " " + s.why,
                       s.line + " made it current;\n" + t.line + " charged it",
                       {}});
    }
}

// Numbers as ranges, "0 to 38, 120", in any order given; "none" for no number.
std::string ranges_of(std::vector<int> numbers)
{
    std::sort(numbers.begin(), numbers.end());
    std::string text;
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) {
            j++;
        }
        text += (text.empty() ? "" : ", ") + std::to_string(numbers[i]) +
                (j > i ? " to " + std::to_string(numbers[j]) : "");
        i = j + 1;
    }
    return text.empty() ? "none" : text;
}

// Questions on the lines of a program printed more than once, where two of
// its processes ran and so shared its loop counter.
// Requires: f is read_run's.
void ask_printed_twice(const quiz_workload& /*w*/, const run_facts& f, std::vector<question>& out)
{
    for (const auto& [program, runs] : f.processes_run) {
        if (runs < 2 || !f.printed.contains(program)) {
            continue;
        }
        std::vector<int> again;
        for (const auto& [line, times] : f.printed.at(program)) {
            if (times > 1) {
                again.push_back(trailing_number(line).value_or(-1));
            }
        }
        out.push_back({"How many of " + program + "'s numbered lines are printed more than once?",
                       std::to_string(again.size()), "the counters printed more than once: " + ranges_of(again)});
    }
}

// Questions on the tick at which the shell takes a command: the k-th
// command taken is the k-th of the workload, whose run has no CMD.
// Requires: f is read_run's of the run of w.
void ask_taken(const quiz_workload& w, const run_facts& f, std::vector<question>& out)
{
    for (std::size_t k = 0; k < f.taken.size() && k < w.commands.size(); k++) {
        const quiz_command& c = w.commands[k];
        auto same = [&c](const quiz_command& d) { return d.tick == c.tick && d.word == c.word; };
        if (std::count_if(w.commands.begin(), w.commands.end(), same) > 1) {
            continue;  // two alike: the question could not say which
        }
        out.push_back({"At which tick does the shell take the command " + c.word + " given at tick " +
                           std::to_string(c.tick) + "?",
                       std::to_string(f.taken[k].time),
                       f.taken[k].proof,
                       {}});
    }
}

// Whether two choices are alike in tick and reason: a question about one
// could not say which. Requires: both are f.switches of one run.
bool alike(const switch_fact& a, const switch_fact& b) { return a.time == b.time && a.why == b.why; }

// Whether s is the only choice of its tick and reason in f.
// Requires: s is one of f.switches; f is read_run's.
bool only_one_alike(const run_facts& f, const switch_fact& s)
{
    return std::count_if(f.switches.begin(), f.switches.end(), [&s](const switch_fact& o) { return alike(o, s); }) == 1;
}

// Questions on a choice of the scheduler in a run where processes sleep:
// one that passes over exactly one runnable process with ticks left, fewer
// than the one chosen has (a process that used up part of its slice,
// while the chosen one came back from a sleep with more); those passed
// over with no ticks left, init among them, are no answer. Choices alike
// in tick and reason are left out. Requires: f is read_run's.
void ask_passed_over(const quiz_workload& /*w*/, const run_facts& f, std::vector<question>& out)
{
    if (!f.sleeping) {
        return;  // without sleeps every choice is round robin: nothing to ask
    }
    for (const switch_fact& s : f.switches) {
        std::vector<std::pair<int, int>> over;  // pid and ticks left of each passed over with some
        for (const auto& [pid, counter] : s.queue) {
            if (pid != s.pid && counter > 0) {
                over.emplace_back(pid, counter);
            }
        }
        if (over.size() != 1 || over[0].second >= s.counter || !only_one_alike(f, s)) {
            continue;
        }
        out.push_back({"At tick " + std::to_string(s.time) + " the scheduler runs (" + s.why + ") and chooses pid " +
                           std::to_string(s.pid) + ". Which runnable process with ticks left does it pass over?",
                       std::to_string(over[0].first),
                       s.line,
                       {}});
    }
}

// The pid that round robin (--choose first) takes at choice s: the first
// runnable record in queue order with ticks left, or the one chosen when
// none has (init idling). Requires: s is one of read_run's switches.
int round_robin_choice(const switch_fact& s)
{
    for (const auto& [pid, counter] : s.queue) {
        if (counter > 0) {
            return pid;
        }
    }
    return s.pid;
}

// Questions on a choice where the most ticks left decides: round robin
// would have chosen another process, the first in queue order with ticks
// left. Choices alike in tick and reason are left out.
// Requires: f is read_run's.
void ask_round_robin(const quiz_workload& /*w*/, const run_facts& f, std::vector<question>& out)
{
    for (const switch_fact& s : f.switches) {
        int first = round_robin_choice(s);
        if (first == s.pid || !only_one_alike(f, s)) {
            continue;
        }
        out.push_back({"At tick " + std::to_string(s.time) + " the scheduler runs (" + s.why + ") and chooses pid " +
                           std::to_string(s.pid) +
                           ". Which process would round robin (--choose first) have chosen there?",
                       std::to_string(first),
                       s.line + ": the first runnable record with ticks left",
                       {}});
    }
}

// One kind of question: its name (for --kinds, and its stream "kind NAME"),
// the function that asks every question of it that a run can answer, in
// run order, and the hint a wrong answer gets: the rule it depends on and
// the trace lines that show it, never the answer; "{takes}" in it stands
// for whom the run's rule of choice takes (its row's takes in rule_rows). A new kind is its
// function and its row, last, with by_default false: the problems of the
// default kinds then stay what they were for every seed.
struct kind_row {
    const char* name;
    void (*ask)(const quiz_workload& w, const run_facts& f, std::vector<question>& out);
    const char* hint;
    bool by_default;  // asked when --kinds is not given
};

// The kinds, in the order of their rows; a problem orders them by their streams.
constexpr kind_row kind_rows[] = {
    {"first-run", ask_first_runs, "a process first runs at the first switch line that chooses it: {takes}", true},
    {"end", ask_ends,
     "a process ends at its exit line, at the loop test that finds its program's counter past 199; processes of "
     "one program share that counter, so one may end before it has printed 200 lines",
     true},
    {"lines", ask_lines,
     "count the lines printed while it holds the processor, from each switch line that chooses it to the next", true},
    {"response", ask_response, "response is first run - asked: its taken and switch lines", true},
    {"turnaround", ask_turnaround,
     "turnaround is end - asked (end - start at start-up): its taken, start and exit lines", true},
    {"wait", ask_wait,
     "wait is turnaround - ticks charged - ticks slept: its taken and exit lines and the tick lines that charge it",
     true},
    {"average-wait", ask_average_wait,
     "the mean of the waits of the processes that end, each turnaround - ticks - slept: the tick and exit lines", true},
    {"holder", ask_holders,
     "the tick line names the process charged; the switch line that chose it names why the scheduler ran, "
     "recharge where a recharge line came first",
     true},
    {"printed-twice", ask_printed_twice,
     "processes of one program share its loop counter: a new one sets it back to 0, and lines come again "
     "(the switch lines and the numbered lines)",
     true},
    {"taken", ask_taken,
     "a command is taken at the shell's first poll at or after its tick, while the shell runs: the taken line", true},
    {"passed-over", ask_passed_over,
     "the scheduler takes {takes}; one woken from a sleep kept its ticks: the switch line's queue", true},
    {"round-robin", ask_round_robin,
     "round robin takes the first runnable record in queue order that has ticks left, whatever the count: the "
     "switch line's queue",
     false},
};
constexpr int kind_count = sizeof kind_rows / sizeof kind_rows[0];

// The row of a kind, by its name. Requires: kind names a row.
const kind_row& row_of(std::string_view kind)
{
    return *std::find_if(std::begin(kind_rows), std::end(kind_rows),
                         [kind](const kind_row& row) { return kind == row.name; });
}

// Whether a problem of choice asks questions of row's kind.
// Requires: choice.kinds holds names of kinds, if any.
bool is_asked(const kind_row& row, const quiz_choice& choice)
{
    if (choice.kinds.empty()) {
        return row.by_default;
    }
    return std::find(choice.kinds.begin(), choice.kinds.end(), row.name) != choice.kinds.end();
}

// The lab settings that lab words give, from the system as designed.
// Requires: words as the command line reads them, "--slice" "7", each name whole.
lab_settings settings_of(const std::vector<std::string>& words)
{
    lab_settings s;
    for (std::size_t i = 0; i < words.size(); i++) {
        for (const setting_row& row : setting_rows) {
            if (words[i] != std::string("--") + row.name) {
                continue;
            }
            if (row.flag != nullptr) {
                s.*row.flag = true;
            } else if (i + 1 < words.size()) {
                read_setting_text(row, words[++i], s);
            }
        }
    }
    return s;
}

// The lab settings of a problem's run, read from its words as the
// command line gives them ("--sleep", "--choose" "first").
lab_settings settings_of(const quiz_choice& choice) { return settings_of(choice.lab_in_force); }

// The words of text with "{takes}" put in by whom the rule of choice of s takes.
std::string with_rule(std::string text, const lab_settings& s)
{
    constexpr std::string_view takes = "{takes}";
    std::size_t at = text.find(takes);
    return at == std::string::npos ? text : text.replace(at, takes.size(), rule_of(rule_kind::choose, s.choose).takes);
}

// Every question of one kind that the run can answer, in run order, each
// with its kind's hint in the words of the run's rules.
// Requires: f is read_run's of the run of w.
std::vector<question> candidates(const kind_row& row, const quiz_workload& w, const run_facts& f)
{
    std::vector<question> out;
    row.ask(w, f, out);
    std::string hint = with_rule(row.hint, settings_of(w.choice));
    for (question& q : out) {
        q.kind = row.name;
        q.hint = hint;
    }
    return out;
}

// Lays out text in lines of at most width characters, a word never cut,
// each line with its line end.
std::string wrapped(std::string_view text, std::size_t width)
{
    std::string out;
    std::size_t line = 0;
    while (!text.empty()) {
        std::size_t end = text.find(' ');
        std::string_view word = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line > 0 && line + 1 + word.size() > width) {
            out += '\n';
            line = 0;
        } else if (line > 0) {
            out += ' ';
            line++;
        }
        out += word;
        line += word.size();
    }
    return out + "\n";
}

// ---------------------------------------------------------------- the text

// What a problem defines for its student, in one place: the figures as
// the summary gives them; why the scheduler ran and the rules follow
// (rules_text).
constexpr const char* definitions =
    "Definitions (as vuriz-trace --summary gives them): start is the tick a process's record is made (the\n"
    "poll that takes its command), asked the tick its command was given for, first run the tick it first\n"
    "becomes the running one, end the tick it ends. Response is first run - asked and turnaround is\n"
    "end - asked (from start for the start-up's processes, which have no asked); wait is the ticks from\n"
    "asked (or start) to end in which it neither ran nor slept, those before the shell took its command\n"
    "included: turnaround - ticks charged to it - ticks it slept, so turnaround = wait + ticks + slept.\n";

// Why the scheduler chose, and the rules of a problem's run, in the words
// of its rules of recharge and of choice.
std::string rules_text(const lab_settings& s)
{
    return wrapped(
               std::string("Why the scheduler chose a process: recharge when it first gave every runnable record ") +
                   rule_of(rule_kind::recharge, s.recharge).takes +
                   "; otherwise what made it run: slice (the running process used up its slice), sleep (it fell "
                   "asleep) or exit (it ended).",
               100) +
           wrapped(
               std::string("The rules: each tick is charged to the running process; the scheduler chooses ") +
                   rule_of(rule_kind::choose, s.choose).takes +
                   "; test1 and test2 each print their loop counter, a numbered line each time round the loop from 0 "
                   "up, and end at the loop's test once the counter is past 199; processes of one program share "
                   "that counter, and a new one sets it back to 0, so each may print only part of them. vuriz(1) "
                   "and vuriz-trace(1) (TRACE FORMAT, LAB, SUMMARY, QUIZ) give them whole.",
               100);
}

// The reason of an answer, indented under it, each of its lines.
// Requires: reason has no line end at its end (one would leave a line of blanks).
std::string indented(const std::string& reason)
{
    std::string text = "    ";
    for (char c : reason) {
        text += c;
        if (c == '\n') {
            text += "    ";
        }
    }
    return text + "\n";
}

// A command of the workload as the problem lists it, with the pid it takes.
// Requires: pid is command_pids' for c.
std::string command_entry(const quiz_command& c, const std::optional<int>& pid)
{
    std::string entry = "  tick " + std::to_string(c.tick) + ": " + c.word;
    if (pid) {
        return entry + ", pid " + std::to_string(*pid) + "\n";
    }
    return entry + (names_program(c.word) ? ", never taken: the run ends first\n" : ", names no program: no pid\n");
}

// The lab settings of the problem, as it states them.
// Requires: w is make_workload's.
std::string settings_entry(const quiz_workload& w)
{
    std::string settings;
    for (const std::string& word : w.choice.lab_in_force) {
        settings += " " + word;
    }
    return "Lab settings:" +
           (settings.empty() ? std::string(" none (20 ticks a slice, a tick when the step count passes 4, no sleeping)")
                             : settings) +
           "\n";
}

// A lab setting of the problem's run as a number: its value in the lab
// words in force, or dflt where they do not give it.
// Requires: w is make_workload's.
long long setting_in_force(const quiz_workload& w, std::string_view name, long long dflt)
{
    const std::vector<std::string>& words = w.choice.lab_in_force;
    for (std::size_t i = 0; i + 1 < words.size(); i++) {
        if (words[i] == name) {
            return std::strtoll(words[i + 1].c_str(), nullptr, 10);
        }
    }
    return dflt;
}

// How the test programs' steps make ticks and lines, and under --sleep how
// long each sleeps and what a sleeper does: the figures its questions need.
// Requires: w is make_workload's.
std::string programs_entry(const quiz_workload& w)
{
    long long n = setting_in_force(w, "--tick-steps", steps_per_tick);
    long long s = setting_in_force(w, "--slice", slice_ticks);
    std::string text = "Steps: a tick falls at the first step point at which more than " + std::to_string(n) +
                       " steps have been counted since the\n"
                       "last tick. Each time round its loop a test program counts three steps: its print's step "
                       "point, its\n"
                       "sleep request (counted, never a tick) and its loop test's step point; so a slice of " +
                       std::to_string(s) + " ticks prints\nabout " + std::to_string(s * (n + 1) / steps_a_line) +
                       " to " + std::to_string(s * (n + 2) / steps_a_line) +
                       " lines of a process that does not sleep.\n";
    bool sleeping =
        std::find(w.choice.lab_in_force.begin(), w.choice.lab_in_force.end(), "--sleep") != w.choice.lab_in_force.end();
    if (!sleeping) {
        return text + "No process sleeps: a sleep request only counts its step.\n";
    }
    return text + "Sleeping (--sleep): after each line test1 asks to sleep " +
           std::to_string(program_table[2].printer.sleep_ticks) + " ticks and test2 asks to sleep " +
           std::to_string(program_table[3].printer.sleep_ticks) +
           " ticks.\n"
           "A sleeping process is not runnable and is charged no tick; it wakes at the tick line of the tick it\n"
           "fell asleep at plus its sleep, keeping the ticks it had left, and is runnable from the next choice\n"
           "on. So a test process prints at most one line each time it is chosen.\n";
}

}  // namespace

std::optional<std::uint64_t> parse_seed(const char* text)
{
    std::uint64_t seed = 0;
    return parse_decimal(text, seed) ? std::optional<std::uint64_t>(seed) : std::nullopt;
}

std::optional<int> parse_jobs(const char* text)
{
    int jobs = 0;
    return parse_decimal(text, jobs) && jobs >= 1 && jobs <= most_jobs ? std::optional<int>(jobs) : std::nullopt;
}

std::optional<int> parse_level(const char* text)
{
    int level = 0;
    return parse_decimal(text, level) && level >= least_level && level <= most_level ? std::optional<int>(level)
                                                                                     : std::nullopt;
}

std::optional<int> parse_question_count(const char* text)
{
    int count = 0;
    return parse_decimal(text, count) && count >= 1 && count <= kind_count ? std::optional<int>(count) : std::nullopt;
}

std::optional<std::vector<std::string>> parse_kinds(std::string_view text, std::string& error)
{
    std::vector<std::string> named;
    for (;;) {
        std::string_view name = text.substr(0, text.find(','));
        const auto* row = std::find_if(std::begin(kind_rows), std::end(kind_rows),
                                       [name](const kind_row& r) { return name == r.name; });
        if (row == std::end(kind_rows)) {
            error = "--kinds names no kind '" + std::string(name) + "'; the kinds: " + kind_names();
            return std::nullopt;
        }
        if (std::find(named.begin(), named.end(), name) != named.end()) {
            error = "--kinds names " + std::string(name) + " twice";
            return std::nullopt;
        }
        named.emplace_back(name);
        if (name.size() == text.size()) {
            break;
        }
        text.remove_prefix(name.size() + 1);
    }
    std::vector<std::string> in_row_order;
    for (const kind_row& row : kind_rows) {
        if (std::find(named.begin(), named.end(), row.name) != named.end()) {
            in_row_order.emplace_back(row.name);
        }
    }
    return in_row_order;
}

int question_kind_count() { return kind_count; }

std::string kind_names()
{
    std::string names;
    for (const kind_row& row : kind_rows) {
        names += (names.empty() ? "" : ", ") + std::string(row.name);
    }
    return names;
}

std::vector<kind_entry> question_kinds()
{
    std::vector<kind_entry> kinds;
    for (const kind_row& row : kind_rows) {
        kinds.push_back({row.name, row.by_default});
    }
    return kinds;
}

quiz_workload make_workload(std::uint64_t seed, const quiz_choice& choice)
{
    quiz_workload w;
    w.seed = seed;
    w.choice = choice;
    for (int i = 1; i <= choice.jobs; i++) {
        quiz_random r = part_stream(seed, "command " + std::to_string(i));
        w.commands.push_back(draw_command(r, choice.level));
    }
    std::stable_sort(w.commands.begin(), w.commands.end(),
                     [](const quiz_command& a, const quiz_command& b) { return a.tick < b.tick; });
    return w;
}

std::vector<question> make_questions(const quiz_workload& workload, std::string_view run)
{
    run_facts f = read_run(run);
    struct drawn_kind {
        std::uint64_t order;  // the first number of its stream
        const kind_row* row;
        quiz_random stream;  // after that number: it draws the question
    };
    std::vector<drawn_kind> kinds;
    for (const kind_row& row : kind_rows) {
        if (is_asked(row, workload.choice)) {
            quiz_random r = part_stream(workload.seed, std::string("kind ") + row.name);
            std::uint64_t order = next_random(r);
            kinds.push_back({order, &row, r});
        }
    }
    std::stable_sort(kinds.begin(), kinds.end(),
                     [](const drawn_kind& a, const drawn_kind& b) { return a.order < b.order; });
    std::vector<question> asked;
    for (drawn_kind& k : kinds) {
        if (asked.size() >= static_cast<std::size_t>(workload.choice.questions)) {
            break;
        }
        std::vector<question> some = candidates(*k.row, workload, f);
        if (some.empty()) {
            continue;
        }
        auto first = static_cast<std::size_t>(random_below(k.stream, static_cast<int>(some.size())));
        for (std::size_t i = 0; i < some.size(); i++) {  // from the one drawn on, the first with a figure not yet asked
            const question& q = some[(first + i) % some.size()];
            if (std::none_of(asked.begin(), asked.end(), [&q](const question& a) { return a.answer == q.answer; })) {
                asked.push_back(q);
                break;
            }
        }
    }
    return asked;
}

std::vector<question> questions_of_kind(std::string_view kind, const quiz_workload& workload, std::string_view run)
{
    return candidates(row_of(kind), workload, read_run(run));
}

std::string quiz_line(const quiz_workload& w)
{
    const quiz_choice& c = w.choice;
    std::string line =
        c.student.empty() ? "vuriz-trace --quiz " + std::to_string(w.seed) : "vuriz-trace --student " + c.student;
    if (!c.typed.empty()) {
        const std::pair<const char*, int> defaults[] = {
            {"--level", default_level}, {"--jobs", default_jobs}, {"--questions", questions_asked}};
        for (std::size_t i = 0; i < c.typed.size(); i++) {
            const auto* d = std::find_if(std::begin(defaults), std::end(defaults),
                                         [&](const auto& row) { return c.typed[i] == row.first; });
            if (d != std::end(defaults) && i + 1 < c.typed.size() && c.typed[i + 1] == std::to_string(d->second)) {
                i++;  // the default, given: the same problem as without it
                continue;
            }
            line += " " + c.typed[i];
        }
        return line;
    }
    if (c.level != default_level) {
        line += " --level " + std::to_string(c.level);
    }
    if (c.jobs != default_jobs) {
        line += " --jobs " + std::to_string(c.jobs);
    }
    if (c.questions != questions_asked) {
        line += " --questions " + std::to_string(c.questions);
    }
    if (!c.kinds.empty()) {
        std::string kinds;
        for (const std::string& name : c.kinds) {
            kinds += (kinds.empty() ? "" : ",") + name;
        }
        line += " --kinds " + kinds;
    }
    for (const std::string& word : c.lab_words) {
        line += " " + word;
    }
    return line;
}

namespace {

// The kinds a choice asks, by name in row order, and how many questions at most.
// Requires: choice.kinds holds names of kinds, if any.
std::pair<std::vector<std::string>, int> asked_kinds(const quiz_choice& choice)
{
    std::vector<std::string> names;
    for (const kind_row& row : kind_rows) {
        if (is_asked(row, choice)) {
            names.emplace_back(row.name);
        }
    }
    return {names, std::min(choice.questions, static_cast<int>(names.size()))};
}

}  // namespace

bool same_problem(const named_quiz& a, const named_quiz& b)
{
    lab_settings x = settings_of(a.choice.lab_in_force);
    lab_settings y = settings_of(b.choice.lab_in_force);
    bool same_settings = std::all_of(std::begin(setting_rows), std::end(setting_rows), [&](const setting_row& row) {
        return setting_text(row, x) == setting_text(row, y);
    });
    std::vector<quiz_command> x_commands = make_workload(a.seed, a.choice).commands;
    std::vector<quiz_command> y_commands = make_workload(b.seed, b.choice).commands;
    bool same_commands =
        std::equal(x_commands.begin(), x_commands.end(), y_commands.begin(), y_commands.end(),
                   [](const quiz_command& c, const quiz_command& d) { return c.tick == d.tick && c.word == d.word; });
    return a.seed == b.seed && same_commands && asked_kinds(a.choice) == asked_kinds(b.choice) && same_settings;
}

std::string replay_line(const quiz_workload& workload)
{
    std::string line = "vuriz-trace";
    for (const std::string& word : workload.choice.lab_in_force) {
        line += " " + word;
    }
    for (const quiz_command& c : workload.commands) {
        line += " --at " + std::to_string(c.tick) + ":" + c.word;
    }
    return line + " --summary --no-polls";
}

std::vector<std::optional<int>> command_pids(const quiz_workload& workload, std::string_view run)
{
    run_model m = model_of(run, {.choices = false, .ticks = false, .lines = false, .printed = false});
    std::vector<std::optional<int>> pids;
    int next = first_command_pid;
    for (std::size_t k = 0; k < workload.commands.size(); k++) {
        bool taken = k < m.commands.size();
        bool starts = taken && names_program(workload.commands[k].word);
        pids.push_back(starts ? std::optional<int>(next) : std::nullopt);
        next += starts ? 1 : 0;
    }
    return pids;
}

std::string quiz_text(const quiz_workload& workload, const std::vector<std::optional<int>>& pids,
                      const std::vector<question>& questions, bool answers)
{
    std::string line = quiz_line(workload);
    std::string text = "VURIZ quiz: " + line + "\n\n";
    text += "The workload: the system's start-up, init (pid 0), the shell ravov (pid 1), test1 (pid 2) and\n"
            "test2 (pid 3), all at tick 0; no CMD; and these commands given to the shell, each taken by its\n"
            "first poll at or after its tick. A command takes the next pid only when it names a program:\n";
    for (std::size_t k = 0; k < workload.commands.size(); k++) {
        text += command_entry(workload.commands[k], pids[k]);
    }
    text += settings_entry(workload) + programs_entry(workload) + "\n" + definitions +
            rules_text(settings_of(workload.choice)) + "\nQuestions:\n";
    for (std::size_t i = 0; i < questions.size(); i++) {
        text += std::to_string(i + 1) + ". " + questions[i].text + "\n";
    }
    text += "\nAnswer in a file: first the line\n"
            "  quiz: " +
            line +
            "\n"
            "then one answer a line, its question's number, a colon and the value: a number of ticks or lines,\n"
            "a pid, or for who holds the processor its pid and the reason (PID WHY). " +
            (workload.choice.student.empty() ? "Check it with\n  " + line + " --check FILE\n"
                                             : "Hand it in as\n  " + workload.choice.student + ".txt\n");
    if (!answers) {
        return text;
    }
    text += "\nReplay it: " + replay_line(workload) + "\n";
    text += "\nAnswers, and the line of the run that proves each:\n";
    for (std::size_t i = 0; i < questions.size(); i++) {
        text += std::to_string(i + 1) + ". " + questions[i].answer + "\n" + indented(questions[i].reason);
    }
    text += "\n# answer key of " + line + "\n";
    for (std::size_t i = 0; i < questions.size(); i++) {
        text += std::to_string(i + 1) + ": " + questions[i].answer + "\n";
    }
    return text;
}
