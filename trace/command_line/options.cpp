// vuriz-trace's command line: its options one table (option_rows), the
// lab settings taken from setting_rows, getopt_long's table made from both
// at compile time, the usage made from the tables, and the refusals.
#include "trace/command_line/options.h"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/vuriz_expr.h"
#include "kernel/vuriz_rules.h"
#include "kernel/vuriz_settings.h"
#include "programs/devuzidevu.h"
#include "programs/vuriz_host.h"
#include "trace/model/trace_reader.h"
#include "trace/quiz/class_key.h"
#include "trace/quiz/quiz.h"

namespace {

// Prints text on standard output and ends with status 0 (--help, --version),
// or 1, said on standard error, when it cannot be written. It takes a C
// string, so that --version needs no memory of the heap.
[[noreturn]] void print_and_end(const char* text)
{
    if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "vuriz-trace: cannot write standard output: %s\n", std::strerror(errno));
        std::exit(EXIT_FAILURE);
    }
    std::exit(EXIT_SUCCESS);
}

// The groups of the usage's option lines, in its order: rule holds the
// rules typed as expressions, which follow the lab settings; handed_in
// the checks of a rule handed in as a file.
enum class option_group { run, rule, homework, compare, handed_in, other };

// One option of vuriz-trace besides the lab settings, which come from
// setting_rows: its name, its argument, its line of the usage and what
// takes its value into the options.
struct option_row {
    const char* name;      // "svg" for --svg
    const char* argument;  // the value's name in the usage, "FILE"; nullptr for an option without one
    bool repeatable;       // may be given again: "..." in the usage
    option_group group;
    const char* help;  // its line of the usage, a "\n" where it goes on under itself; nullptr: none
    void (*take)(options& o, const char* value);
};

// Notes why the command line being read into o is refused, the first
// refusal only: the reading stops at the option that made it.
void turn_down(options& o, const std::string& why)
{
    if (o.refused.empty()) {
        o.refused = why;
    }
}

// Whether the value of the option named reads as an option; then it is
// turned down in o.
bool value_is_option(options& o, const char* option_name, const char* value);

// An option's file or folder name (--svg FILE, --mark FOLDER, ...): a
// name that is no option (given once: refuse_given_twice).
void take_file(options& o, const char*& name, const char* option_name, const char* value)
{
    if (!value_is_option(o, option_name, value)) {
        name = value;
    }
}

// Reads the TICK:PROGRAM of --at: TICK a decimal count that fits a signed
// 64-bit tick, leading zeros allowed; PROGRAM one word. Returns false when
// it is not of that form.
bool parse_timed_argument(std::string_view text, timed_argument& out)
{
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || !parse_decimal(text.substr(0, colon), out.tick)) {
        return false;
    }
    std::string_view program = text.substr(colon + 1);
    if (program.empty() || program.find_first_of(" \t\n\v\f\r") != std::string_view::npos) {
        return false;
    }
    out.program = std::string(program);
    return true;
}

// --at TICK:PROGRAM: one more command, in the order given.
void take_at(options& o, const char* value)
{
    timed_argument a;
    if (value_is_option(o, "at", value)) {
        return;
    }
    if (!parse_timed_argument(value, a)) {
        return turn_down(o, std::string("--at wants TICK:PROGRAM, not '") + value + "'");
    }
    o.at.push_back(std::move(a));
}

// --quiz SEED: a number.
void take_quiz_seed(options& o, const char* value)
{
    if (value_is_option(o, "quiz", value)) {
        return;
    }
    std::optional<std::uint64_t> seed = parse_seed(value);
    if (!seed) {
        return turn_down(o, std::string("--quiz wants a number from 0 to 18446744073709551615, not '") + value + "'");
    }
    o.quiz = true;
    o.quiz_asked.seed = *seed;
}

// --jobs N: a number of commands from 1 to most_jobs.
void take_quiz_jobs(options& o, const char* value)
{
    std::optional<int> jobs = parse_jobs(value);
    if (!jobs) {
        return turn_down(o, std::string("--jobs wants a number from 1 to ") + std::to_string(most_jobs) + ", not '" +
                                value + "'");
    }
    o.quiz_asked.choice.jobs = *jobs;
    o.choice_given = true;
}

// --level N: the level of the problem's workload.
void take_quiz_level(options& o, const char* value)
{
    std::optional<int> level = parse_level(value);
    if (!level) {
        return turn_down(o, std::string("--level wants a number from ") + std::to_string(least_level) + " to " +
                                std::to_string(most_level) + ", not '" + value + "'");
    }
    o.quiz_asked.choice.level = *level;
    o.choice_given = true;
}

// --questions N: how many questions the problem asks at most.
void take_quiz_questions(options& o, const char* value)
{
    std::optional<int> count = parse_question_count(value);
    if (!count) {
        return turn_down(o, std::string("--questions wants a number from 1 to ") +
                                std::to_string(question_kind_count()) + ", not '" + value + "'");
    }
    o.quiz_asked.choice.questions = *count;
    o.choice_given = true;
}

// --kinds LIST: the kinds of question asked, by name.
void take_quiz_kinds(options& o, const char* value)
{
    std::string error;
    if (value_is_option(o, "kinds", value)) {
        return;
    }
    std::optional<std::vector<std::string>> kinds = parse_kinds(value, error);
    if (!kinds) {
        return turn_down(o, error);
    }
    o.quiz_asked.choice.kinds = *kinds;
    o.choice_given = true;
}

// --student ID: the problem of that student of a class, its seed drawn from the class key.
void take_student(options& o, const char* value)
{
    if (value_is_option(o, "student", value)) {
        return;
    }
    if (!is_student_id(value)) {
        return turn_down(o, std::string("--student wants a student id (letters, digits, '.', '_' or '-'), not '") +
                                value + "'");
    }
    o.quiz_asked.choice.student = value;
}

// The usage: the answer to --help, and what follows the error of a wrong argument.
const std::string& usage_text();

// --weight EXPR or --refill EXPR (which, the field of lab_settings): an
// expression of the kernel's grammar (kernel/vuriz_expr.h), for the run
// or, after --compare, for the second; refused with the place of its fault.
void take_expr(options& o, std::string lab_settings::*which, const char* name, const char* value)
{
    if (value_is_option(o, name, value)) {
        return;
    }
    expr_program program;
    expr_syntax_fault fault;
    if (!compile_expr(value, program, fault)) {
        return turn_down(o, std::string("--") + name + " '" + value + "': at character " +
                                std::to_string(fault.at + 1) + ": " + fault.what);
    }
    (o.compare ? o.second : o.settings).*which = value;
    o.second_expr_given = o.second_expr_given || o.compare;
}

// What the usage says of an expression, and the named rules' own, as the
// rule table gives them.
std::string expr_help()
{
    std::string named;
    for (const rule_row& row : rule_rows) {
        const bool choice = row.kind == rule_kind::choose;
        const std::string expression = row.expression;
        named += std::string(named.empty() ? "" : ", ") + (choice ? "--weight " : "--refill ") +
                 (expression.find(' ') == std::string::npos ? expression : "'" + expression + "'") + " (" +
                 (choice ? "--choose " : "--recharge ") + row.word + ")";
    }
    std::size_t last = named.rfind(", ");
    if (last != std::string::npos) {
        named.replace(last, 2, " and ");
    }
    return "An EXPR is an integer expression over the record's figures: counter (its ticks left), slice, pid, place "
           "(in the run queue, 0 first), waited (ticks since it last ran), slept (ticks it has slept), charged (ticks "
           "charged to it) and age (ticks since it started); with + - * / % < <= > >= == != && || ! ?: min(a,b) "
           "max(a,b) and parentheses, in 64-bit arithmetic; at most 256 characters, 64 terms and 16 levels deep. The "
           "named rules are " +
           named + ".";
}

// --compare: the lab settings after it change the second run's, which
// begin as the first run's.
void take_compare(options& o, const char* /*value*/)
{
    o.compare = true;
    o.second = o.settings;
}

// Every option of vuriz-trace but the lab settings, in the order of the usage.
constexpr option_row option_rows[] = {
    {"svg", "FILE", false, option_group::run, "write the timeline of the run to FILE as SVG",
     [](options& o, const char* v) { take_file(o, o.svg_name, "svg", v); }},
    {"html", "FILE", false, option_group::run, "write a page to FILE that steps through the run",
     [](options& o, const char* v) { take_file(o, o.html_name, "html", v); }},
    {"summary", nullptr, false, option_group::run, "end with a table of every process and the averages",
     [](options& o, const char*) { o.summary = true; }},
    {"at", "TICK:PROGRAM", true, option_group::run,
     "give the shell COMMAND PROGRAM at its first poll at or\nafter TICK that finds no CMD (repeatable)", take_at},
    {"no-polls", nullptr, false, option_group::run, "leave out the poll lines of the trace",
     [](options& o, const char*) { o.no_polls = true; }},
    {"weight", "EXPR", false, option_group::rule,
     "choose the runnable record of the largest weight EXPR, the\nfirst in queue order of equals; 0 at best recharges",
     [](options& o, const char* v) { take_expr(o, &lab_settings::weight, "weight", v); }},
    {"refill", "EXPR", false, option_group::rule, "a recharge gives each record but init EXPR ticks",
     [](options& o, const char* v) { take_expr(o, &lab_settings::refill, "refill", v); }},
    {"quiz", "SEED", false, option_group::homework, "print a problem made from a run of the workload of SEED",
     take_quiz_seed},
    {"level", "N", false, option_group::homework,
     "its level: 1 commands at start-up, 2 (as not given) through\nthe run, some misspelt, 3 as 2 under --sleep",
     take_quiz_level},
    {"jobs", "N", false, option_group::homework, "the number of commands of that workload: 1 to 8, 3 if not given",
     take_quiz_jobs},
    {"questions", "N", false, option_group::homework, "ask at most N questions, each of its own kind (6 if not given)",
     take_quiz_questions},
    {"kinds", "LIST", false, option_group::homework, "ask only the kinds named, such as wait,holder (see --help)",
     take_quiz_kinds},
    {"answers", nullptr, false, option_group::homework, "print the problem's answers, with their reasons, and the key",
     [](options& o, const char*) { o.quiz_asked.answers = true; }},
    {"check", "FILE", false, option_group::homework,
     "mark the answers of FILE (N: value a line; - for standard\ninput): 0 all right",
     [](options& o, const char* v) { take_file(o, o.quiz_asked.check_file, "check", v); }},
    {"compare", nullptr, false, option_group::compare,
     "run the workload of --at twice, in directories of their own,\n"
     "the second time with the lab settings after --compare\n"
     "changed, and print both runs' response, turnaround and\n"
     "wait side by side and where they first choose differently",
     take_compare},
    {"mark", "FOLDER", false, option_group::homework,
     "mark each file of FOLDER against the quiz its quiz: line\nnames; a table as CSV: 0 every file read",
     [](options& o, const char* v) { take_file(o, o.quiz_asked.mark_folder, "mark", v); }},
    {"class", "FILE", false, option_group::homework,
     "a problem for each student of FILE (an id a line), drawn\nfrom the class key: their sheets, or with --mark their "
     "marks",
     [](options& o, const char* v) { take_file(o, o.class_file, "class", v); }},
    {"feedback", "FOLDER", false, option_group::homework,
     "with --mark, write each student's feedback to FOLDER/STUDENT.txt",
     [](options& o, const char* v) { take_file(o, o.quiz_asked.feedback_folder, "feedback", v); }},
    {"student", "ID", false, option_group::homework, "the problem of the student ID of a class, in place of --quiz",
     take_student},
    {"class-key", "FILE", false, option_group::homework,
     "the class key: the first line of FILE (else $VURIZ_CLASS_KEY)",
     [](options& o, const char* v) { take_file(o, o.key_file, "class-key", v); }},
    {"rule-check", "FILE", false, option_group::handed_in,
     "run the rule of FILE (lab options, one a line) over fixed\n"
     "workloads and say of each property whether it is met:\n"
     "0 all met, 1 not",
     [](options& o, const char* v) { take_file(o, o.rule_file, "rule-check", v); }},
    {"rule-mark", "FOLDER", false, option_group::handed_in,
     "check the rule of each file of FOLDER; a table as CSV:\n0 every file a rule",
     [](options& o, const char* v) { take_file(o, o.rule_folder, "rule-mark", v); }},
    {"help", nullptr, false, option_group::other, nullptr,
     [](options& o, const char*) { o.answer = o.answer == answer_asked::none ? answer_asked::help : o.answer; }},
    {"version", nullptr, false, option_group::other, nullptr,
     [](options& o, const char*) { o.answer = o.answer == answer_asked::none ? answer_asked::version : o.answer; }},
};
constexpr int option_count = sizeof option_rows / sizeof option_rows[0];

// The usage's argument of a lab setting: "N" for a number, the words of
// a choice ("reset|half"), none for a switch.
constexpr const char* setting_argument(const setting_row& row)
{
    if (row.choices != nullptr) {
        return row.choices;
    }
    return row.number != nullptr ? "N" : nullptr;
}

// An option as the usage names it: "--slice N"; in brackets with "..." after
// it when it may be repeated, as in a synopsis.
std::string option_words(const char* name, const char* argument)
{
    return std::string("--") + name + (argument != nullptr ? std::string(" ") + argument : "");
}

// The lab settings as a synopsis gives them: " [--sleep] [--slice N] [--tick-steps N]".
std::string settings_synopsis()
{
    std::string text;
    for (const setting_row& row : setting_rows) {
        text += " [" + option_words(row.name, setting_argument(row)) + "]";
    }
    return text;
}

// The usage's line of an option: its words, then its help, a line that
// goes on indented under the help.
std::string help_line(const std::string& words, std::string_view help)
{
    constexpr std::size_t help_column = 21;
    std::string line = "  " + words;
    if (line.size() >= help_column - 1) {
        line += "\n";  // words too long for the column: the help goes under them
        line.append(help_column, ' ');
    } else {
        line.append(help_column - line.size(), ' ');
    }
    for (char c : help) {
        line += c;
        if (c == '\n') {
            line.append(help_column, ' ');
        }
    }
    return line + "\n";
}

// The usage's lines of the options of group, in the table's order.
std::string help_lines(option_group group)
{
    std::string text;
    for (const option_row& row : option_rows) {
        if (row.group == group && row.help != nullptr) {
            text += help_line(option_words(row.name, row.argument), row.help);
        }
    }
    return text;
}

// Text as the usage's lines, indented by two and broken at blanks before
// the 80th column.
std::string wrapped(const std::string& text)
{
    constexpr std::size_t width = 78;
    std::string lines;
    std::string line = " ";
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = std::min(text.find(' ', start), text.size());
        std::string word = text.substr(start, end - start);
        if (line.size() + 1 + word.size() > width) {
            lines += line + "\n";
            line = " ";
        }
        line += " " + word;
        start = end + 1;
    }
    return lines + line + "\n";
}

const std::string& usage_text()
{
    static const std::string text = [] {
        std::string run_synopsis;
        for (const option_row& row : option_rows) {
            if (row.group == option_group::run) {
                run_synopsis += " [" + option_words(row.name, row.argument) + "]" + (row.repeatable ? "..." : "");
            }
        }
        std::string lab_help;
        for (const setting_row& row : setting_rows) {
            lab_help += help_line(option_words(row.name, setting_argument(row)), row.help);
        }
        return "usage: vuriz-trace" + run_synopsis + "\n                  " + settings_synopsis() +
               "\n                   [--weight EXPR] [--refill EXPR]" +
               "\n       vuriz-trace --quiz SEED [--level N] [--jobs N] [--questions N] [--kinds LIST]\n"
               "                   [[--answers] [--html FILE] | --check FILE]" +
               settings_synopsis() +
               "\n       vuriz-trace [--quiz SEED] --mark FOLDER [--level N] [--jobs N] [--questions N]\n"
               "                   [--kinds LIST]\n"
               "                  " +
               settings_synopsis() +
               "\n       vuriz-trace --class FILE [--class-key FILE] [--mark FOLDER | --answers] [--level N]..."
               "\n       vuriz-trace [--at TICK:PROGRAM]... [lab settings] --compare [lab settings]"
               "\n       vuriz-trace --rule-check FILE | --rule-mark FOLDER"
               "\n       vuriz-trace --help | --version\n"
               "Runs the VURIZ system, as vuriz does, with its kernel trace: \"# \" lines,\n"
               "each with the tick at which its event happened, among the printed lines.\n"
               "Commands are read from the file CMD in the working directory.\n" +
               help_lines(option_group::run) + "Lab settings, which change the simulated machine for this run:\n" +
               lab_help + "A rule of your own, in place of --choose or --recharge:\n" + help_lines(option_group::rule) +
               wrapped(expr_help()) + "Homework:\n" + help_lines(option_group::homework) +
               wrapped("The kinds: " + kind_names()) + "Side by side:\n" + help_lines(option_group::compare) +
               "A rule handed in:\n" + help_lines(option_group::handed_in) +
               "Exit status: the system's (0 after its banner), 1 if the output cannot be\n"
               "written, 2 for a wrong argument; ended by a signal, the same signal.\n"
               "See vuriz-trace(1).\n";
    }();
    return text;
}

// getopt_long's table: the rows of option_rows, numbered from 1, then the
// lab settings, numbered on; a null row at its end. Made at compile time,
// so that reading the command line needs no memory a tight limit denies.
constexpr std::array<struct option, option_count + setting_count + 1> make_long_options()
{
    std::array<struct option, option_count + setting_count + 1> table{};
    std::size_t at = 0;
    for (int i = 0; i < option_count; i++) {
        const option_row& row = option_rows[i];
        table[at++] = {row.name, row.argument != nullptr ? required_argument : no_argument, nullptr, i + 1};
    }
    for (std::size_t i = 0; i < setting_count; i++) {
        const setting_row& row = setting_rows[i];
        // A switch takes no value, a number or a choice one (asked by its field,
        // whose address is a constant where that of a choice's words may not be).
        table[at++] = {row.name, row.flag == nullptr ? required_argument : no_argument, nullptr,
                       option_count + 1 + static_cast<int>(i)};
    }
    table[at] = {nullptr, 0, nullptr, 0};
    return table;
}
constexpr auto long_options = make_long_options();

// Whether an option's value reads as an option of the command line
// ("--svg --summary"): more likely a forgotten value than a file name.
bool names_an_option(std::string_view value)
{
    if (value == "--") {
        return true;
    }
    if (value.substr(0, 2) != "--") {
        return false;
    }
    std::string_view name = value.substr(2);
    name = name.substr(0, name.find('='));
    return std::any_of(std::begin(option_rows), std::end(option_rows),
                       [name](const option_row& row) { return name == row.name; }) ||
           std::any_of(std::begin(setting_rows), std::end(setting_rows),
                       [name](const setting_row& row) { return name == row.name; });
}

bool value_is_option(options& o, const char* option_name, const char* value)
{
    if (names_an_option(value)) {
        turn_down(o, std::string("--") + option_name + " wants a value, not the option '" + value + "'");
        return true;
    }
    return false;
}

// What a lab setting's value must be, for its refusal: "a number from 1
// to 1000", or "reset or half" for a choice.
std::string wanted_value(const setting_row& row)
{
    if (row.choices != nullptr) {
        return choice_list(row);
    }
    return "a number from " + std::to_string(row.least) + " to " + std::to_string(row.most);
}

// A lab setting of the command line, for the run, or after --compare for
// the second run: a switch turns on; a number or a choice is given once
// (once more after --compare), a decimal count within its row's bounds or
// one of its words.
void take_setting(options& o, std::size_t index, const char* value)
{
    const setting_row& row = setting_rows[index];
    lab_settings& settings = o.compare ? o.second : o.settings;
    bool& given = o.compare ? o.second_given[index] : o.given[index];
    if (row.flag != nullptr) {
        settings.*row.flag = true;
        given = true;
        return;
    }
    if (value_is_option(o, row.name, value)) {
        return;
    }
    if (!read_setting_text(row, value, settings)) {
        return turn_down(o, std::string("--") + row.name + " wants " + wanted_value(row) + ", not '" + value + "'");
    }
    given = true;
}

// The lab settings of the command line, as options that give them again,
// in the order of setting_rows: for a quiz's workload and its replay line.
std::vector<std::string> lab_words_of(const options& o)
{
    std::vector<std::string> words;
    for (std::size_t i = 0; i < setting_count; i++) {
        const setting_row& row = setting_rows[i];
        if (o.given[i]) {
            words.push_back(std::string("--") + row.name);
            if (row.number != nullptr) {
                words.push_back(setting_text(row, o.settings));
            }
        }
    }
    return words;
}

// Takes the class of --class FILE and --student ID: the class list and
// the class key read, the student's seed drawn from it; refuses them where
// they cannot be read, or with options they do not go with.
void take_class(options& o)
{
    quiz_request& q = o.quiz_asked;
    bool student = !q.choice.student.empty();
    if (o.class_file == nullptr && !student) {
        if (o.key_file != nullptr) {
            refuse("--class-key goes with --class or --student");
        }
        return;
    }
    if (o.quiz) {
        refuse("--class and --student draw the seed from the class key: no --quiz");
    }
    if (o.class_file != nullptr && (student || q.check_file != nullptr || o.html_name != nullptr)) {
        refuse("--class makes every student's sheet or marks their folder: no --student, --check or --html");
    }
    std::string why;
    if (o.class_file != nullptr) {
        std::optional<std::vector<std::string>> ids = read_class_list(o.class_file, why);
        if (!ids) {
            refuse(why);
        }
        q.class_ids = *ids;
    }
    std::optional<std::string> key = read_class_key(o.key_file, why);
    if (!key) {
        refuse(why);
    }
    q.class_key = *key;
    if (student) {
        q.seed = student_seed(q.class_key, q.choice.student);
    }
    o.quiz = q.mark_folder == nullptr;  // a student's problem, or the class's sheets
}

// Refuses the options that a quiz cannot take with it, or lacks.
// Requires: o holds every option of the command line.
void check_quiz_options(const options& o)
{
    const quiz_request& q = o.quiz_asked;
    bool marking = q.mark_folder != nullptr;
    bool quiz_only = q.answers || q.check_file != nullptr || o.choice_given;
    if (!o.quiz && !marking && quiz_only) {
        refuse("--level, --jobs, --questions, --kinds, --answers and --check go with --quiz or --mark");
    }
    if ((o.quiz || marking) &&
        (o.svg_name != nullptr || o.summary || o.no_polls || !o.at.empty() || (marking && o.html_name != nullptr))) {
        refuse("--quiz and --mark make their own workloads and print no run: no --svg, --summary, --no-polls or --at"
               " (and --html only with --quiz)");
    }
    if (q.feedback_folder != nullptr && !marking) {
        refuse("--feedback goes with --mark");
    }
    if (marking && (q.answers || q.check_file != nullptr)) {
        refuse("--mark and --answers or --check: one at a time");
    }
    if (q.answers && q.check_file != nullptr) {
        refuse("--answers and --check: one at a time");
    }
    if (o.html_name != nullptr && q.check_file != nullptr) {
        refuse("--html and --check: one at a time");
    }
}

// The options whose names begin with what follows the "--" of name, as
// "--sleep or --slice", or "" when fewer than two do.
std::string options_abbreviated_by(std::string_view name)
{
    std::vector<std::string> found;
    if (name.starts_with("--") && name.size() > 2) {
        for (const struct option& known : long_options) {
            if (known.name != nullptr && std::string_view(known.name).starts_with(name.substr(2))) {
                found.push_back(std::string("--") + known.name);
            }
        }
    }
    if (found.size() < 2) {
        return "";
    }
    std::string list = found.front();
    for (std::size_t i = 1; i < found.size(); i++) {
        list += (i + 1 == found.size() ? " or " : ", ") + found[i];
    }
    return list;
}

// Why the argument getopt_long could not take is refused: an unknown
// option, one abbreviated so that it names more than one, one without its
// value, or a value given to an option that takes none.
std::string argument_refusal(int got, const char* argument)
{
    std::string_view name(argument);
    name = name.substr(0, name.find('='));
    if (got == ':' && name.size() > 2) {
        return std::string(name) + " wants a value";
    }
    std::string candidates = options_abbreviated_by(name);
    if (!candidates.empty()) {
        return "ambiguous argument '" + std::string(argument) + "': " + candidates;
    }
    return "unknown argument '" + std::string(argument) + "'";
}

// Refuses the options that --compare cannot take with it, or lacks.
// Requires: o holds every option of the command line.
void check_compare_options(const options& o)
{
    if (!o.compare) {
        return;
    }
    if (o.quiz || o.svg_name != nullptr || o.html_name != nullptr || o.summary || o.no_polls) {
        refuse("--compare prints no run: no --quiz, --svg, --html, --summary or --no-polls");
    }
    if (std::none_of(o.second_given.begin(), o.second_given.end(), [](bool given) { return given; }) &&
        !o.second_expr_given) {
        refuse("--compare wants the second run's lab settings after it");
    }
    for (const timed_argument& a : o.at) {  // such a process never ends, and no one can send its directory a command
        for (std::size_t row = 0; row < program_rows; row++) {
            if (waits_only[row] && a.program == execfilename[row]) {
                refuse("--compare runs each run to its banner, which a second " + a.program +
                       " never lets come: not '--at " + std::to_string(a.tick) + ":" + a.program + "'");
            }
        }
    }
}

// Refuses --rule-check or --rule-mark beside any other option: the rule
// comes from its file, the workloads are fixed.
void check_rule_options(const options& o, int argc)
{
    if (o.rule_file != nullptr && o.rule_folder != nullptr) {
        refuse("--rule-check and --rule-mark: one at a time");
    }
    if ((o.rule_file != nullptr || o.rule_folder != nullptr) && argc != 3) {
        refuse("--rule-check and --rule-mark take the rule from their files and run fixed workloads: no other option");
    }
}

// Whether the setting named is among given (o.given or o.second_given).
bool setting_given(const std::array<bool, setting_count>& given, std::string_view name)
{
    for (std::size_t i = 0; i < setting_count; i++) {
        if (name == setting_rows[i].name) {
            return given[i];
        }
    }
    return false;
}

// Refuses a rule typed as an expression beside the named rule it takes
// the place of, in the run or among --compare's changes, and with a quiz,
// whose rules and hints state the named rules. After --compare, a weight
// or a refill takes the place of the first run's named rule in the second.
// Requires: o holds every option of the command line.
void check_expr_options(options& o)
{
    struct pair {
        std::string lab_settings::*text;
        const char* option;
        const char* named;
    };
    for (const pair& p :
         {pair{&lab_settings::weight, "weight", "choose"}, pair{&lab_settings::refill, "refill", "recharge"}}) {
        if ((!(o.settings.*p.text).empty() && setting_given(o.given, p.named)) ||
            (o.compare && o.second.*p.text != o.settings.*p.text && setting_given(o.second_given, p.named))) {
            refuse(std::string("--") + p.option + " takes the place of --" + p.named + ": not both");
        }
        if ((o.quiz || o.quiz_asked.mark_folder != nullptr) && !(o.settings.*p.text).empty()) {
            refuse(std::string("--quiz and --mark state the named rules: no --") + p.option);
        }
    }
    if (o.compare && o.second.weight != o.settings.weight) {
        o.second.choose = lab_settings{}.choose;
    }
    if (o.compare && o.second.refill != o.settings.refill) {
        o.second.recharge = lab_settings{}.recharge;
    }
}

// The options given so far, by their ids in getopt_long's table.
using options_seen = std::array<bool, long_options.size()>;

// Turns down in o an option given a second time, but one that may be
// repeated, naming where with after (" after --compare"); notes it in seen.
// Requires: id is one getopt_long returned.
void refuse_given_twice(options& o, int id, options_seen& seen, const char* after)
{
    if (id < 1 || static_cast<std::size_t>(id) >= seen.size()) {
        return;  // no option of the table: refused as unknown
    }
    bool is_row = id <= option_count;
    const char* name = is_row ? option_rows[id - 1].name : setting_rows[id - option_count - 1].name;
    if (seen[static_cast<std::size_t>(id)] && !(is_row && option_rows[id - 1].repeatable)) {
        turn_down(o, std::string("--") + name + " given twice" + after);
    }
    seen[static_cast<std::size_t>(id)] = true;
}

// The ids of option_rows' quiz options that make a problem: those a quiz
// line names, with the lab settings.
bool makes_the_problem(int id)
{
    if (id > option_count && id <= option_count + static_cast<int>(setting_count)) {
        return true;
    }
    if (id < 1 || id > option_count) {
        return false;
    }
    std::string_view name = option_rows[id - 1].name;
    return name == "quiz" || name == "student" || name == "level" || name == "jobs" || name == "questions" ||
           name == "kinds";
}

// The words an option of the problem adds to its quiz line, as it was read
// into o: spelt whole, its value as read (a number without leading zeros).
// Requires: id makes_the_problem, but for --quiz, and was taken into o from value.
std::vector<std::string> typed_words(int id, const options& o, const char* value)
{
    const quiz_choice& c = o.quiz_asked.choice;
    if (id > option_count) {
        const setting_row& row = setting_rows[id - option_count - 1];
        std::vector<std::string> words = {std::string("--") + row.name};
        if (row.number != nullptr) {
            words.push_back(setting_text(row, o.settings));
        }
        return words;
    }
    std::string name = option_rows[id - 1].name;
    std::string read = name == "level"       ? std::to_string(c.level)
                       : name == "jobs"      ? std::to_string(c.jobs)
                       : name == "questions" ? std::to_string(c.questions)
                                             : std::string(value);
    return {"--" + name, read};
}

// Reads argv into o, as the command line or, with only_the_problem, as a
// quiz line, which names only the options that make a problem. Returns
// false at the first argument refused, why in o.refused.
bool read_arguments(int argc, char** argv, options& o, bool only_the_problem)
{
    options_seen seen{};                // given already; on the stack, so that --version needs no heap
    options_seen seen_after_compare{};  // the same for the second run's changes
    opterr = 0;                         // every error is said by refuse, with the usage; "+": operands end the options
    optind = 0;                         // from the start, as getopt_long reads a second list of arguments
    for (;;) {
        int at = std::max(optind, 1);  // the argument getopt_long reads next
        int id = getopt_long(argc, argv, "+:", long_options.data(), nullptr);
        if (id == -1) {
            break;
        }
        const char* argument = argv[std::min(at, argc - 1)];
        refuse_given_twice(o, id, o.compare ? seen_after_compare : seen, o.compare ? " after --compare" : "");
        if (only_the_problem && !makes_the_problem(id) && id >= 1 &&
            id <= option_count + static_cast<int>(setting_count)) {
            turn_down(o, "a quiz line names --quiz SEED and the options that make its problem, not '" +
                             std::string(argument) + "'");
        } else if (id >= 1 && id <= option_count) {
            if (o.compare && option_rows[id - 1].group != option_group::rule) {
                turn_down(o, std::string("after --compare come only lab settings, the second run's changes: not '") +
                                 argument + "'");
            } else {
                option_rows[id - 1].take(o, optarg);
            }
        } else if (id > option_count && id <= option_count + static_cast<int>(setting_count)) {
            take_setting(o, static_cast<std::size_t>(id - option_count - 1), optarg);
        } else {
            turn_down(o, argument_refusal(id, argument));
        }
        if (!o.refused.empty()) {
            return false;
        }
        bool names_the_seed = id >= 1 && id <= option_count &&
                              (std::string_view(option_rows[id - 1].name) == "quiz" ||
                               std::string_view(option_rows[id - 1].name) == "student");
        if (makes_the_problem(id) && !names_the_seed && !o.compare) {
            std::vector<std::string> words = typed_words(id, o, optarg);
            o.quiz_asked.choice.typed.insert(o.quiz_asked.choice.typed.end(), words.begin(), words.end());
        }
    }
    if (optind < argc) {
        turn_down(o, "unknown argument '" + std::string(argv[optind]) + "'");
        return false;
    }
    o.quiz_asked.choice.lab_words = lab_words_of(o);
    if (o.quiz_asked.choice.level >= sleeping_level) {  // the level's run sleeps: the replay line says so
        for (std::size_t i = 0; i < setting_count; i++) {
            if (setting_rows[i].flag == &lab_settings::sleep) {
                o.settings.sleep = true;
                o.given[i] = true;
            }
        }
    }
    o.quiz_asked.choice.lab_in_force = lab_words_of(o);
    return true;
}

}  // namespace

void refuse(const std::string& why)
{
    std::fprintf(stderr, "vuriz-trace: %s\n%s", why.c_str(), usage_text().c_str());
    std::exit(usage_status);
}

std::vector<std::string_view> option_names()
{
    std::vector<std::string_view> names;
    for (const struct option& known : long_options) {
        if (known.name != nullptr) {
            names.emplace_back(known.name);
        }
    }
    return names;
}

options parse_options(int argc, char** argv)
{
    options o;
    if (!read_arguments(argc, argv, o, false)) {
        refuse(o.refused);
    }
    if (o.answer == answer_asked::help) {
        print_and_end(usage_text().c_str());
    }
    if (o.answer == answer_asked::version) {
        print_and_end("vuriz-trace " VURIZ_VERSION "\n");
    }
    o.quiz_asked.read_line = read_quiz_line;
    o.quiz_asked.seed_given = o.quiz;
    take_class(o);
    check_quiz_options(o);
    check_compare_options(o);
    check_rule_options(o, argc);
    check_expr_options(o);
    return o;
}

std::optional<named_quiz> read_quiz_line(std::string_view line, std::string& why)
{
    std::vector<std::string> words;
    std::istringstream in{std::string(line)};
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    if (words.empty() || words[0] != "vuriz-trace") {
        why = "a quiz line begins vuriz-trace --quiz SEED";
        return std::nullopt;
    }
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    options o;
    if (!read_arguments(static_cast<int>(words.size()), argv.data(), o, true)) {
        why = o.refused;
        return std::nullopt;
    }
    if (o.quiz == !o.quiz_asked.choice.student.empty()) {
        why = "a quiz line names its seed with --quiz SEED, or a student with --student ID";
        return std::nullopt;
    }
    return named_quiz{o.quiz_asked.seed, o.quiz_asked.choice};
}
