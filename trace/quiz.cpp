// Homework from a seed: the workload, the questions read off its run, the
// problem's text and the marking of a student's answers.
#include "trace/quiz.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>

#include "trace/quiz_random.h"
#include "trace/run_model.h"
#include "trace/summary.h"
#include "trace/trace_reader.h"

namespace {

// ---------------------------------------------------------------- the workload

// The latest tick at which a command is given: inside the run of a
// workload, which ends past tick 340.
constexpr int latest_command_tick = 300;

// One command in this many is a misspelt name.
constexpr int misspelt_one_in = 8;

// Names the shell does not know, as a student's typing gives them.
constexpr const char* misspelt_names[] = {"tset1", "test3", "Test2", "test1.c", "tesst2"};
constexpr int misspelt_count = sizeof misspelt_names / sizeof misspelt_names[0];

// The word of one command: test1 or test2, now and then a misspelt name.
// Requires: r is the workload's stream, drawn in command order.
std::string draw_command_word(quiz_random& r)
{
    if (random_below(r, misspelt_one_in) == 0) {
        return misspelt_names[random_below(r, misspelt_count)];
    }
    return random_below(r, 2) == 0 ? "test1" : "test2";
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

// The pid of init, which every choice passes over once its first slice is used up.
constexpr int init_pid = 0;

// The words of a line split at white space, in order.
// Requires: nothing; an empty line has none.
std::vector<std::string> words_of(std::string_view line)
{
    std::vector<std::string> words;
    std::istringstream in{std::string(line)};
    std::string w;
    while (in >> w) {
        words.push_back(w);
    }
    return words;
}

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
    run_model m = model_of(run, {.choices = true, .ticks = true, .lines = false, .printed = true});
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
        std::string proof(lines[c.line]);
        if (!c.at) {  // read from CMD: the trace line before it, then the shell's line
            proof = std::string(c.after ? lines[*c.after] : "") + ", then " + proof;
        }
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
constexpr int first_command_pid = 4;

// Whether pid is a test program's process: those the questions are about.
// Requires: pid started in the run that f holds.
bool is_test_process(const run_facts& f, int pid)
{
    const std::string& p = f.program.at(pid);
    return p == "test1" || p == "test2";
}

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
            out.push_back({question_kind::first_run, "At which tick does " + name_of(f, pid) + " first run?",
                           cell_of(f, pid, "first"), f.first_proof.at(pid)});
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
            out.push_back({question_kind::end, "At which tick does " + name_of(f, pid) + " end?",
                           cell_of(f, pid, "end"), f.exit_line.at(pid)});
        }
    }
}

// Questions on a figure of a test process's row, the summary's column
// of that name, wherever the table knows it and the process ended.
// Requires: kind is lines, response, turnaround or wait, column its name; f is read_run's.
void ask_figures(const run_facts& f, std::vector<question>& out, question_kind kind, const char* column)
{
    for (const auto& [pid, program] : f.program) {
        std::string figure = cell_of(f, pid, column);
        if (!is_test_process(f, pid) || !known(figure) || !known(cell_of(f, pid, "end")) ||
            (kind == question_kind::response && pid < first_command_pid)) {
            continue;
        }
        std::string text = kind == question_kind::lines
                               ? "How many lines does " + name_of(f, pid) + " print?"
                               : "What is the " + std::string(column) + " time of " + name_of(f, pid) + "?";
        out.push_back(
            {kind, text, figure,
             "its summary row, column " + std::string(column) + ":\n" + f.header + "\n" + f.row_lines.at(pid)});
    }
}

// Questions on how many lines a test process prints. Requires: f is read_run's.
void ask_lines(const quiz_workload& /*w*/, const run_facts& f, std::vector<question>& out)
{
    ask_figures(f, out, question_kind::lines, "lines");
}

// Questions on a test process's response. Requires: f is read_run's.
void ask_response(const quiz_workload& /*w*/, const run_facts& f, std::vector<question>& out)
{
    ask_figures(f, out, question_kind::response, "response");
}

// Questions on a test process's turnaround. Requires: f is read_run's.
void ask_turnaround(const quiz_workload& /*w*/, const run_facts& f, std::vector<question>& out)
{
    ask_figures(f, out, question_kind::turnaround, "turnaround");
}

// Questions on a test process's wait. Requires: f is read_run's.
void ask_wait(const quiz_workload& /*w*/, const run_facts& f, std::vector<question>& out)
{
    ask_figures(f, out, question_kind::wait, "wait");
}

// The question on the average wait of the processes that ended, when
// some did. Requires: f is read_run's.
void ask_average_wait(const quiz_workload& /*w*/, const run_facts& f, std::vector<question>& out)
{
    if (!known(f.average_wait)) {
        return;
    }
    out.push_back({question_kind::average_wait, "What is the average wait of the processes that end?", f.average_wait,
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
        out.push_back({question_kind::holder,
                       "Which process holds the processor when tick " + std::to_string(t.time) +
                           " is charged, and why was it chosen?",
                       std::to_string(t.pid) + " " + s.why, s.line + " made it current;\n" + t.line + " charged it"});
    }
}

// Numbers as ranges, "0 to 38, 120"; "none" for no number.
// Requires: nothing; the order given does not matter.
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
        out.push_back({question_kind::printed_twice,
                       "How many of " + program + "'s numbered lines are printed more than once?",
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
        out.push_back({question_kind::taken,
                       "At which tick does the shell take the command " + c.word + " given at tick " +
                           std::to_string(c.tick) + "?",
                       std::to_string(f.taken[k].time), f.taken[k].proof});
    }
}

// Questions on a choice of the scheduler in a run where processes sleep:
// one that passes over exactly one runnable process besides init, with
// fewer ticks left than the one chosen (a process that used up its slice,
// while the chosen one came back from a sleep with its ticks). Choices
// alike in tick and reason are left out, since the question could not say
// which. Requires: f is read_run's.
void ask_passed_over(const quiz_workload& /*w*/, const run_facts& f, std::vector<question>& out)
{
    if (!f.sleeping) {
        return;  // without sleeps every choice is round robin: nothing to ask
    }
    for (const switch_fact& s : f.switches) {
        std::vector<int> over;
        for (const auto& [pid, counter] : s.queue) {
            if (pid != s.pid && pid != init_pid) {
                over.push_back(counter < s.counter ? pid : -1);
            }
        }
        auto alike = [&s](const switch_fact& o) { return o.time == s.time && o.why == s.why; };
        if (over.size() != 1 || over[0] < 0 || std::count_if(f.switches.begin(), f.switches.end(), alike) > 1) {
            continue;
        }
        out.push_back({question_kind::passed_over,
                       "At tick " + std::to_string(s.time) + " the scheduler runs (" + s.why + ") and chooses pid " +
                           std::to_string(s.pid) + ". Which runnable process besides init does it pass over?",
                       std::to_string(over[0]), s.line});
    }
}

// One kind of question: the function that asks every question of it that
// a run can answer, in run order. A new kind is its function and its row.
struct kind_row {
    question_kind kind;
    void (*ask)(const quiz_workload& w, const run_facts& f, std::vector<question>& out);
};

// The kinds, in the order a problem first considers them.
constexpr kind_row kind_rows[] = {
    {question_kind::first_run, ask_first_runs},
    {question_kind::end, ask_ends},
    {question_kind::lines, ask_lines},
    {question_kind::response, ask_response},
    {question_kind::turnaround, ask_turnaround},
    {question_kind::wait, ask_wait},
    {question_kind::average_wait, ask_average_wait},
    {question_kind::holder, ask_holders},
    {question_kind::printed_twice, ask_printed_twice},
    {question_kind::taken, ask_taken},
    {question_kind::passed_over, ask_passed_over},
};

// Every question of one kind that the run can answer, in run order.
// Requires: f is read_run's of the run of w.
std::vector<question> candidates(question_kind kind, const quiz_workload& w, const run_facts& f)
{
    std::vector<question> out;
    for (const kind_row& row : kind_rows) {
        if (row.kind == kind) {
            row.ask(w, f, out);
        }
    }
    return out;
}

// The stream that draws the questions: the seed's second, apart from the
// workload's, so that a change of the workload's drawing leaves it alone.
quiz_random question_stream(std::uint64_t seed) { return quiz_random{~seed}; }

// ---------------------------------------------------------------- the text

// The quiz's own command line: what gives this problem again.
// Requires: w is make_workload's.
std::string quiz_line(const quiz_workload& w)
{
    std::string line = "vuriz-trace --quiz " + std::to_string(w.seed);
    if (w.jobs != default_jobs) {
        line += " --jobs " + std::to_string(w.jobs);
    }
    for (const std::string& word : w.lab_words) {
        line += " " + word;
    }
    return line;
}

// The reason of an answer, indented under it, each of its lines.
// Requires: nothing; reason has no line end at its end.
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

// ---------------------------------------------------------------- marking

// An answer as it is compared: its words, lower case.
// Requires: nothing.
std::vector<std::string> answer_words(const std::string& value)
{
    std::vector<std::string> words = words_of(value);
    for (std::string& w : words) {
        std::transform(w.begin(), w.end(), w.begin(), [](unsigned char c) { return std::tolower(c); });
    }
    return words;
}

// Whether two words of an answer agree: the same text, or numbers within
// half a hundredth, as an average given with more decimals is.
// Requires: both come from answer_words.
bool same_word(const std::string& given, const std::string& expected)
{
    if (given == expected) {
        return true;
    }
    char* given_end = nullptr;
    char* expected_end = nullptr;
    double a = std::strtod(given.c_str(), &given_end);
    double b = std::strtod(expected.c_str(), &expected_end);
    return *given_end == '\0' && *expected_end == '\0' && given_end != given.c_str() &&
           (a - b) * (a - b) < 0.005 * 0.005;
}

// Whether a given answer is the expected one, word by word.
// Requires: nothing; either may be empty.
bool is_right(const std::string& given, const std::string& expected)
{
    std::vector<std::string> g = answer_words(given);
    std::vector<std::string> e = answer_words(expected);
    return g.size() == e.size() && std::equal(g.begin(), g.end(), e.begin(), same_word);
}

// The longest line of a file of answers that is read.
constexpr std::size_t longest_answer_line = 1024;

// Reads "N: value" from a line (N from 1, the value some word); false
// when it is not of that form. Requires: line has no line end.
bool parse_answer_line(std::string_view line, int& number, std::string& value)
{
    std::size_t colon = line.find(':');
    std::string_view digits = line.substr(0, colon);
    while (!digits.empty() && digits.front() == ' ') {
        digits.remove_prefix(1);
    }
    if (colon == std::string_view::npos || digits.empty() || digits.size() > 6 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    number = std::atoi(std::string(digits).c_str());
    value = std::string(line.substr(colon + 1));
    return number > 0 && !answer_words(value).empty();
}

// ---------------------------------------------------------------- the run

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

quiz_workload make_workload(std::uint64_t seed, int jobs, std::vector<std::string> lab_words)
{
    quiz_workload w;
    w.seed = seed;
    w.jobs = jobs;
    w.lab_words = std::move(lab_words);
    quiz_random r{seed};
    for (int i = 0; i < jobs; i++) {
        long long tick = random_below(r, latest_command_tick + 1);
        w.commands.push_back({tick, draw_command_word(r)});
    }
    std::stable_sort(w.commands.begin(), w.commands.end(),
                     [](const quiz_command& a, const quiz_command& b) { return a.tick < b.tick; });
    return w;
}

std::vector<question> make_questions(const quiz_workload& workload, std::string_view run)
{
    run_facts f = read_run(run);
    quiz_random r = question_stream(workload.seed);
    std::vector<question_kind> kinds;
    for (const kind_row& row : kind_rows) {
        kinds.push_back(row.kind);
    }
    for (std::size_t i = kinds.size() - 1; i > 0; i--) {  // Fisher-Yates, from the back
        std::swap(kinds[i], kinds[static_cast<std::size_t>(random_below(r, static_cast<int>(i) + 1))]);
    }
    std::vector<question> asked;
    for (question_kind kind : kinds) {
        std::vector<question> some = candidates(kind, workload, f);
        if (!some.empty() && asked.size() < static_cast<std::size_t>(questions_asked)) {
            asked.push_back(some[static_cast<std::size_t>(random_below(r, static_cast<int>(some.size())))]);
        }
    }
    return asked;
}

std::vector<question> questions_of_kind(question_kind kind, const quiz_workload& workload, std::string_view run)
{
    return candidates(kind, workload, read_run(run));
}

std::string replay_line(const quiz_workload& workload)
{
    std::string line = "vuriz-trace";
    for (const std::string& word : workload.lab_words) {
        line += " " + word;
    }
    for (const quiz_command& c : workload.commands) {
        line += " --at " + std::to_string(c.tick) + ":" + c.word;
    }
    return line + " --summary --no-polls";
}

std::string quiz_text(const quiz_workload& workload, const std::vector<question>& questions, bool answers)
{
    std::string text = "VURIZ quiz: " + quiz_line(workload) + "\n\n";
    text += "The workload: the system's start-up (init, the shell ravov, test1, test2), no CMD, and these\n"
            "commands given to the shell, each taken by its first poll at or after its tick:\n";
    for (const quiz_command& c : workload.commands) {
        text += "  tick " + std::to_string(c.tick) + ": " + c.word + "\n";
    }
    std::string settings;
    for (const std::string& word : workload.lab_words) {
        settings += " " + word;
    }
    text +=
        "Lab settings:" +
        (settings.empty() ? std::string(" none (20 ticks a slice, a tick when the step count passes 4)") : settings) +
        "\nReplay it: " + replay_line(workload) + "\n\n";
    text += "Questions (response, turnaround and wait as vuriz-trace --summary gives them; who holds the\n"
            "processor: its pid and why the scheduler ran, slice, exit, recharge or sleep):\n";
    for (std::size_t i = 0; i < questions.size(); i++) {
        text += std::to_string(i + 1) + ". " + questions[i].text + "\n";
    }
    if (!answers) {
        return text;
    }
    text += "\nAnswers, and the line of the run that proves each:\n";
    for (std::size_t i = 0; i < questions.size(); i++) {
        text += std::to_string(i + 1) + ". " + questions[i].answer + "\n" + indented(questions[i].reason);
    }
    text += "\n# answer key of " + quiz_line(workload) + "\n";
    for (std::size_t i = 0; i < questions.size(); i++) {
        text += std::to_string(i + 1) + ": " + questions[i].answer + "\n";
    }
    return text;
}

answer_file read_answers(std::FILE* file, const char* name)
{
    answer_file a;
    char buffer[longest_answer_line + 2];
    for (int number = 1; std::fgets(buffer, sizeof buffer, file) != nullptr; number++) {
        std::string_view line = buffer;
        bool whole = !line.empty() && line.back() == '\n';
        if (whole) {
            line.remove_suffix(1);
        }
        std::string where = std::string(name) + ":" + std::to_string(number) + ": ";
        if (!whole && !std::feof(file)) {
            a.error = where + "line too long";
            return a;
        }
        std::vector<std::string> words = words_of(line);
        if (words.empty() || words[0][0] == '#') {
            continue;
        }
        int question_number = 0;
        std::string value;
        if (!parse_answer_line(line, question_number, value)) {
            a.error = where + "not an answer of the form N: value";
            return a;
        }
        if (!a.answers.emplace(question_number, value).second) {
            a.error = where + "a second answer to question " + std::to_string(question_number);
            return a;
        }
    }
    if (std::ferror(file) != 0) {
        a.error = std::string("cannot read ") + name + ": " + std::strerror(errno);
    }
    return a;
}

std::string mark_answers(const std::vector<question>& questions, const answer_file& given, bool& all_right)
{
    std::string text;
    int right = 0;
    for (std::size_t i = 0; i < questions.size(); i++) {
        auto answer = given.answers.find(static_cast<int>(i) + 1);
        const char* mark = answer == given.answers.end()                   ? "missing"
                           : is_right(answer->second, questions[i].answer) ? "right"
                                                                           : "wrong";
        right += std::string_view(mark) == "right" ? 1 : 0;
        text += std::to_string(i + 1) + ": " + mark + "\n";
    }
    all_right = right == static_cast<int>(questions.size());
    return text + std::to_string(right) + " of " + std::to_string(questions.size()) + " right\n";
}
