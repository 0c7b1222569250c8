// vuriz-lab: the lab's program compiled to WebAssembly for a web page (or
// Node.js). Each call does one thing and ends, as the system ends the
// program when its run ends; the page chains them:
//   vuriz-lab [--at TICK:PROGRAM]... [--no-polls] [--counters] [--stop-at TICK]
//             [--stop-after-steps N] [--stop-after-ms MS] [SETTING]...
//     runs the system traced, as vuriz-trace does in its child, with the
//     stream on standard output (--counters: the counter and dispatch lines of --html),
//     stopped at TICK, after N step points or MS milliseconds if it gets that far;
//   vuriz-lab --page [--stopped TEXT]
//     reads such a stream on standard input and writes the page of --html
//     for it, marked as stopped by TEXT if given;
//   vuriz-lab --quiz SEED [--jobs N] [SETTING]... --workload
//     prints the commands of the quiz's workload, one TICK:PROGRAM a line;
//   vuriz-lab --quiz SEED [--jobs N] [SETTING]... [--answers | --check-text ANSWERS]
//     reads the run of that workload on standard input and prints the
//     problem, its answers, or the marks of ANSWERS, as vuriz-trace --quiz;
//   vuriz-lab --settings
//     prints the lab settings as JSON, for the page's controls;
//   vuriz-lab --programs
//     prints the built-in programs' names as JSON, for the page's list.
// A SETTING is a lab setting as vuriz-trace takes it (--sleep, --slice N,
// --tick-steps N, --weight EXPR, --refill EXPR). Exit status: the run's (0 after the banner,
// waiting_status, limit_status or another bound's status when the page's
// host stopped it, browser_host.h), 1 when
// a checked answer is wrong, 2 for a wrong argument.
#include <getopt.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/vuriz_figures.h"
#include "kernel/vuriz_sched.h"
#include "kernel/vuriz_settings.h"
#include "programs/browser_host.h"
#include "programs/devuzidevu.h"
#include "programs/timed_command.h"
#include "trace/command_line/options.h"
#include "trace/model/run_model.h"
#include "trace/model/trace_reader.h"
#include "trace/quiz/quiz.h"
#include "trace/quiz/quiz_marking.h"
#include "trace/views/page.h"

namespace {

// Exit status of a wrong argument, as vuriz-trace's.
constexpr int usage_status = 2;

// The most of one line of a stream that is read, as vuriz-trace keeps:
// far more than any line the system prints; a longer one is cut.
constexpr std::size_t longest_line = 4096;

// Says what is wrong with the command line on standard error and ends
// with the usage status; nothing runs.
[[noreturn]] void refuse(const std::string& why)
{
    std::fprintf(stderr, "vuriz-lab: %s\n", why.c_str());
    std::exit(usage_status);
}

// What the command line asks for.
struct request {
    bool page = false;                           // --page
    std::string stopped_by;                      // --stopped TEXT
    std::optional<std::uint64_t> quiz;           // --quiz SEED
    int jobs = default_jobs;                     // --jobs N
    bool workload = false;                       // --workload
    bool run_words = false;                      // --run-words
    bool answers = false;                        // --answers
    std::optional<std::string> check;            // --check-text ANSWERS
    bool settings = false;                       // --settings
    bool programs = false;                       // --programs
    bool help = false;                           // --help
    std::array<bool, setting_count> given = {};  // which of setting_rows the command line gave
    std::string quiz_line = "vuriz-trace";       // --quiz, --jobs and the lab settings as given, in order;
                                                 // or --quiz-line LINE: read as vuriz-trace reads it
};

// What a lab setting's value must be, for its refusal, in vuriz-trace's
// words: "a number from 1 to 1000", or "reset or half" for a choice.
std::string wanted_value(const setting_row& row)
{
    if (row.choices == nullptr) {
        return "a number from " + std::to_string(row.least) + " to " + std::to_string(row.most);
    }
    return choice_list(row);
}

// Sets the lab setting of row (index in setting_rows) from the option's
// value (null for a switch): a number or a choice given once, a decimal
// count within the row's bounds or one of its words, refused otherwise
// with the words vuriz-trace uses.
void take_setting(std::size_t index, const char* value, request& r)
{
    const setting_row& row = setting_rows[index];
    if (row.flag != nullptr) {
        lab.*row.flag = true;
        r.given[index] = true;
        return;
    }
    if (r.given[index]) {
        refuse(std::string("--") + row.name + " given twice");
    }
    if (!read_setting_text(row, value, lab)) {
        refuse(std::string("--") + row.name + " wants " + wanted_value(row) + ", not '" + value + "'");
    }
    r.given[index] = true;
}

// --weight EXPR or --refill EXPR: compiled for the run, given once;
// refused with the place of the fault, in vuriz-trace's words.
void take_expr(const expr_setting_row& e, const char* value)
{
    if (!(lab.*e.text).empty()) {
        refuse(std::string("--") + e.name + " given twice");
    }
    expr_syntax_fault fault;
    if (!give_expr(e.text, value, fault)) {
        refuse(std::string("--") + e.name + " '" + value + "': at character " + std::to_string(fault.at + 1) + ": " +
               fault.what);
    }
}

// The lab settings as a JSON array, one object a row of setting_rows: its
// name and help (on one line), and whether it is a switch, or its words
// and designed word for a choice, or its bounds and designed value; then
// the rules typed as expressions, each with the design's expression.
std::string settings_json()
{
    const lab_settings designed;
    std::string json = "[";
    for (const setting_row& row : setting_rows) {
        std::string help = row.help;
        std::replace(help.begin(), help.end(), '\n', ' ');
        json += json.size() > 1 ? ",\n" : "";
        json += std::string("{\"name\":") + json_string(row.name) + ",\"help\":" + json_string(help);
        if (row.flag != nullptr) {
            json += ",\"switch\":true}";
        } else if (row.choices != nullptr) {
            std::string words;
            for (std::int32_t i = row.least; i <= row.most; i++) {
                lab_settings one;
                one.*row.number = i;
                words += (words.empty() ? "" : ",") + json_string(setting_text(row, one));
            }
            json += ",\"choices\":[" + words + "],\"designed\":" + json_string(setting_text(row, designed)) + "}";
        } else {
            json += ",\"least\":" + std::to_string(row.least) + ",\"most\":" + std::to_string(row.most) +
                    ",\"designed\":" + std::to_string(designed.*row.number) + "}";
        }
    }
    for (const expr_setting_row& e : expr_setting_rows) {
        json += std::string(",\n{\"name\":") + json_string(e.name) + ",\"help\":" + json_string(e.help) +
                ",\"expression\":true,\"designed\":" + json_string(e.designed) + "}";
    }
    return json + "]\n";
}

// The command names of the built-in programs as a JSON array, in the rows'
// order, for the page's list of programs.
std::string programs_json()
{
    std::string json = "[";
    for (const program_row& row : program_table) {
        json += (json.size() > 1 ? "," : "") + json_string(row.name);
    }
    return json + "]\n";
}

// Reads a count (a tick, a number of steps or of milliseconds, as what
// says): a decimal count; anything else is refused.
std::int64_t parse_tick(const char* option, std::string_view text, const char* what = "a tick")
{
    std::int64_t tick = 0;
    if (!parse_decimal(text, tick)) {
        refuse(std::string(option) + " wants " + what + ", not '" + std::string(text) + "'");
    }
    return tick;
}

// Sets the command of --at TICK:PROGRAM: TICK a decimal count, PROGRAM
// one word; anything else is refused.
void set_at(const char* text)
{
    std::string_view at(text);
    std::size_t colon = at.find(':');
    std::int64_t tick = 0;
    std::string_view program = colon == std::string_view::npos ? "" : at.substr(colon + 1);
    if (colon == std::string_view::npos || !parse_decimal(at.substr(0, colon), tick) || program.empty() ||
        program.find_first_of(" \t\n\v\f\r") != std::string_view::npos) {
        refuse(std::string("--at wants TICK:PROGRAM, not '") + text + "'");
    }
    set_timed_command(tick, program);
}

// Reads the whole of standard input.
std::string read_standard_input()
{
    std::string all;
    static char buffer[1 << 16];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
        all.append(buffer, n);
    }
    return all;
}

// Writes the page of --html for the run on standard input, stopped as
// stopped_by says ("" for a run that ended by itself), from the run's
// model as vuriz-trace keeps it for its page. Returns the status.
int write_page_of_input(std::string_view stopped_by)
{
    std::string stream = read_standard_input();
    run_reader reader;
    reader.keep = {.slices = false, .choices = true, .ticks = true, .lines = true, .printed = false};
    std::string_view rest(stream);
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, std::min(end, rest.size()));
        reader.add_line(line.substr(0, std::min(line.size(), longest_line)));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    bool written = write_page(stdout, reader.model, stopped_by);
    return written && std::fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}

// Prints text and returns status, or 1 when it cannot be written.
int print(const std::string& text, int status)
{
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? status : EXIT_FAILURE;
}

// Answers a quiz as r asks: the workload's commands; or, from the run of
// that workload on standard input, the problem, its answers or the marks
// of the answers given, as vuriz-trace --quiz. Returns the status.
int answer_quiz(const request& r)
{
    if (!lab.weight.empty() || !lab.refill.empty()) {
        refuse("--quiz states the named rules: no --weight or --refill");
    }
    std::string why;
    std::optional<named_quiz> named = read_quiz_line(r.quiz_line, why);
    if (!named) {
        refuse(why);
    }
    if (!named->choice.student.empty()) {
        refuse("a student's quiz is drawn from the class key, which the lab has not: vuriz-trace makes it");
    }
    quiz_workload workload = make_workload(named->seed, named->choice);
    if (r.run_words) {
        std::string words;
        for (const quiz_command& c : workload.commands) {
            words += "--at\n" + std::to_string(c.tick) + ":" + c.word + "\n";
        }
        for (const std::string& word : workload.choice.lab_in_force) {
            words += word + "\n";
        }
        return print(words, EXIT_SUCCESS);
    }
    if (r.workload) {
        std::string commands;
        for (const quiz_command& c : workload.commands) {
            commands += std::to_string(c.tick) + ":" + c.word + "\n";
        }
        return print(commands, EXIT_SUCCESS);
    }
    std::string run = read_standard_input();
    std::vector<question> questions = make_questions(workload, run);
    if (!r.check) {
        return print(quiz_text(workload, command_pids(workload, run), questions, r.answers), EXIT_SUCCESS);
    }
    std::FILE* text = fmemopen(const_cast<char*>(r.check->data()), r.check->size(), "r");
    if (text == nullptr) {
        return print("", usage_status);
    }
    answer_file given = read_answers(text, "answers");
    std::fclose(text);
    if (given.error.empty()) {
        given.error = other_quiz(given, "answers", workload, read_quiz_line);
    }
    if (!given.error.empty()) {
        std::fprintf(stderr, "vuriz-lab: %s\n", given.error.c_str());
        return usage_status;
    }
    marks m = mark_file(questions, given, "answers");
    for (const std::string& e : m.errors) {
        std::fprintf(stderr, "vuriz-lab: %s\n", e.c_str());
    }
    int status = !m.errors.empty()                               ? usage_status
                 : m.right == static_cast<int>(questions.size()) ? EXIT_SUCCESS
                                                                 : EXIT_FAILURE;
    return print(marks_text(questions, m), status);
}

// One option of the lab's own: its name, its argument's name (null for
// none), its line of the usage, and what it does with its value.
struct option_row {
    const char* name;
    const char* argument;
    const char* help;
    void (*take)(request& r, const char* value);
};

// Reads the SEED of --quiz; a seed that is not a number is refused.
void take_quiz_seed(request& r, const char* value)
{
    r.quiz = parse_seed(value);
    if (!r.quiz) {
        refuse(std::string("--quiz wants a number from 0 to 18446744073709551615, not '") + value + "'");
    }
}

// Reads the N of --jobs; a wrong one is refused.
void take_jobs(request& r, const char* value)
{
    std::optional<int> jobs = parse_jobs(value);
    if (!jobs) {
        refuse("--jobs wants a number from 1 to " + std::to_string(most_jobs) + ", not '" + value + "'");
    }
    r.jobs = *jobs;
}

// The lab's own options; the lab settings, from setting_rows, follow them.
constexpr option_row option_rows[] = {
    {"at", "TICK:PROGRAM", "give the shell COMMAND PROGRAM at its first poll at or after TICK",
     [](request&, const char* v) { set_at(v); }},
    {"no-polls", nullptr, "leave out the poll lines of the trace", [](request&, const char*) { trace_polls = false; }},
    {"counters", nullptr, "trace the loop counters and the dispatches, for the page",
     [](request&, const char*) {
         trace_counters = true;
         trace_dispatches = true;
     }},
    {"stop-at", "TICK", "stop the run once TICK ticks are charged",
     [](request&, const char* v) { stop_run_at(parse_tick("--stop-at", v)); }},
    {"stop-after-steps", "N", "stop the run once it has passed N step points",
     [](request&, const char* v) { stop_run_after_steps(parse_tick("--stop-after-steps", v, "a count")); }},
    {"stop-after-ms", "MS", "stop the run MS milliseconds after it began",
     [](request&, const char* v) { stop_run_after_ms(parse_tick("--stop-after-ms", v, "a count")); }},
    {"page", nullptr, "write the page of --html for the run on standard input",
     [](request& r, const char*) { r.page = true; }},
    {"stopped", "TEXT", "mark that page as stopped by TEXT", [](request& r, const char* v) { r.stopped_by = v; }},
    {"quiz", "SEED", "the quiz of SEED", take_quiz_seed},
    {"jobs", "N", "the number of commands of its workload: 1 to 8, 3 if not given", take_jobs},
    {"workload", nullptr, "print the commands of its workload", [](request& r, const char*) { r.workload = true; }},
    {"run-words", nullptr, "print the arguments of its workload's run, one a line",
     [](request& r, const char*) { r.run_words = true; }},
    {"answers", nullptr, "print its problem with the answers, from its run on standard input",
     [](request& r, const char*) { r.answers = true; }},
    {"quiz-line", "LINE", "the quiz that LINE (vuriz-trace --quiz SEED ...) names",
     [](request& r, const char* v) {
         r.quiz_line = v;
         r.quiz = 0;
     }},
    {"check-text", "ANSWERS", "mark ANSWERS (N: value a line), from its run on standard input",
     [](request& r, const char* v) { r.check = v; }},
    {"settings", nullptr, "print the lab settings as JSON", [](request& r, const char*) { r.settings = true; }},
    {"programs", nullptr, "print the built-in programs' names as JSON",
     [](request& r, const char*) { r.programs = true; }},
    {"help", nullptr, "print this usage", [](request& r, const char*) { r.help = true; }},
    {"weight", "EXPR", "choose the runnable record of the largest weight EXPR",
     [](request&, const char* v) { take_expr(expr_setting_rows[0], v); }},
    {"refill", "EXPR", "a recharge gives each record but init EXPR ticks",
     [](request&, const char* v) { take_expr(expr_setting_rows[1], v); }},
};
constexpr int option_count = sizeof option_rows / sizeof option_rows[0];

// getopt_long's table: the rows of option_rows, numbered from 1, then the
// rows of setting_rows, numbered on.
std::vector<struct option> long_options()
{
    std::vector<struct option> options;
    int id = 1;
    for (const option_row& row : option_rows) {
        options.push_back({row.name, row.argument != nullptr ? required_argument : no_argument, nullptr, id++});
    }
    for (const setting_row& row : setting_rows) {
        options.push_back({row.name, row.flag != nullptr ? no_argument : required_argument, nullptr, id++});
    }
    options.push_back({nullptr, 0, nullptr, 0});
    return options;
}

// Reads the command line, setting the lab settings, the commands of --at
// and the trace's switches as it goes; a wrong argument ends the program.
request read_command_line(int argc, char** argv)
{
    request r;
    const std::vector<struct option> options = long_options();
    opterr = 0;  // every error is said by refuse
    for (;;) {
        int at = optind;  // the argument getopt_long reads next
        int id = getopt_long(argc, argv, "+:", options.data(), nullptr);
        if (id == -1) {
            break;
        }
        bool of_the_quiz = id > option_count && id <= option_count + static_cast<int>(setting_count);
        if (id >= 1 && id <= option_count) {
            option_rows[id - 1].take(r, optarg);
            std::string_view name = option_rows[id - 1].name;
            of_the_quiz = name == "quiz" || name == "jobs";
        } else if (of_the_quiz) {
            take_setting(static_cast<std::size_t>(id - option_count - 1), optarg, r);
        } else {
            refuse("unknown argument '" + std::string(argv[std::min(at, argc - 1)]) + "'");
        }
        if (of_the_quiz) {
            r.quiz_line += " --" + std::string(options[static_cast<std::size_t>(id - 1)].name) +
                           (optarg != nullptr ? " " + std::string(optarg) : "");
        }
    }
    if (optind < argc) {
        refuse("unknown argument '" + std::string(argv[optind]) + "'");
    }
    for (std::size_t i = 0; i < setting_count; i++) {  // a typed rule takes the place of a named one
        std::string_view name = setting_rows[i].name;
        if (r.given[i] && ((name == "choose" && !lab.weight.empty()) || (name == "recharge" && !lab.refill.empty()))) {
            refuse(std::string("--") + (name == "choose" ? "weight" : "refill") + " takes the place of --" +
                   std::string(name) + ": not both");
        }
    }
    return r;
}

// The usage, from the rows of both tables.
std::string usage_text()
{
    std::string text = "usage: vuriz-lab [OPTION]...: a run, a page, or a quiz, for the lab's page\n";
    auto line = [&text](std::string option, const char* help) {
        option.resize(std::max<std::size_t>(option.size() + 2, 24), ' ');
        text += "  " + option + help + "\n";
    };
    for (const option_row& row : option_rows) {
        line(std::string("--") + row.name + (row.argument != nullptr ? std::string(" ") + row.argument : ""), row.help);
    }
    for (const setting_row& row : setting_rows) {
        line(std::string("--") + row.name + (row.number != nullptr ? " N" : ""), row.help);
    }
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    const request r = read_command_line(argc, argv);
    if (r.help) {
        return print(usage_text(), EXIT_SUCCESS);
    }
    if (r.settings) {
        return print(settings_json(), EXIT_SUCCESS);
    }
    if (r.programs) {
        return print(programs_json(), EXIT_SUCCESS);
    }
    if (r.page) {
        return write_page_of_input(r.stopped_by);
    }
    if (r.quiz) {
        return answer_quiz(r);
    }
    trace_out = stdout;
    std::atexit(say_commands_not_taken);  // the run ended by its banner, or was stopped
    vuriz_main();
}
