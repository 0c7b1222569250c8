// vuriz-lab: the lab's program compiled to WebAssembly for a web page (or
// Node.js). Each call does one thing and ends, as the system ends the
// program when its run ends; the page chains them:
//   vuriz-lab [--at TICK:PROGRAM]... [--no-polls] [--counters] [--stop-at TICK] [SETTING]...
//     runs the system traced, as vuriz-trace does in its child, with the
//     stream on standard output (--counters: the counter lines of --html),
//     stopped at TICK if it gets that far;
//   vuriz-lab --page [--stopped TEXT]
//     reads such a stream on standard input and writes the page of --html
//     for it, marked as stopped by TEXT if given;
//   vuriz-lab --quiz SEED [--jobs N] [SETTING]... --workload
//     prints the commands of the quiz's workload, one TICK:PROGRAM a line;
//   vuriz-lab --quiz SEED [--jobs N] [SETTING]... [--answers | --check-text ANSWERS]
//     reads the run of that workload on standard input and prints the
//     problem, its answers, or the marks of ANSWERS, as vuriz-trace --quiz;
//   vuriz-lab --settings
//     prints the lab settings as JSON, for the page's controls.
// A SETTING is a lab setting as vuriz-trace takes it (--sleep, --slice N,
// --tick-steps N). Exit status: the run's (0 after the banner,
// waiting_status or limit_status when the page's host stopped it), 1 when
// a checked answer is wrong, 2 for a wrong argument.
#include <getopt.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/vuriz_sched.h"
#include "kernel/vuriz_settings.h"
#include "programs/browser_host.h"
#include "programs/devuzidevu.h"
#include "programs/timed_command.h"
#include "trace/page.h"
#include "trace/quiz.h"
#include "trace/summary.h"
#include "trace/trace_reader.h"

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
    bool page = false;                   // --page
    std::string stopped_by;              // --stopped TEXT
    std::optional<std::uint64_t> quiz;   // --quiz SEED
    int jobs = default_jobs;             // --jobs N
    bool workload = false;               // --workload
    bool answers = false;                // --answers
    std::optional<std::string> check;    // --check-text ANSWERS
    bool settings = false;               // --settings
    std::vector<std::string> lab_words;  // the lab settings as given, for the quiz
};

// One lab setting of the command line: its option, the field it sets,
// its bounds, and its help as vuriz-trace's usage gives it.
struct setting_option {
    const char* name;
    bool lab_settings::*flag;            // a switch's field, or null
    std::int32_t lab_settings::*number;  // a number's field, or null
    const char* help;
};
constexpr setting_option setting_options[] = {
    {"sleep", &lab_settings::sleep, nullptr, "a sleep request puts its process to sleep"},
    {"slice", nullptr, &lab_settings::slice, "N ticks a slice (1 to 1000; 20 as designed)"},
    {"tick-steps", nullptr, &lab_settings::tick_steps, "a tick when the step count passes N (1 to 1000; 4)"},
};

// Sets the lab setting of row from the option's value (null for a switch):
// a number from least_setting to most_setting, refused otherwise with the
// words vuriz-trace uses.
void take_setting(const setting_option& row, const char* value, request& r)
{
    r.lab_words.push_back(std::string("--") + row.name);
    if (row.flag != nullptr) {
        lab.*row.flag = true;
        return;
    }
    std::int32_t n = 0;
    if (!parse_decimal(std::string_view(value), n) || n < least_setting || n > most_setting) {
        refuse(std::string("--") + row.name + " wants a number from " + std::to_string(least_setting) + " to " +
               std::to_string(most_setting) + ", not '" + value + "'");
    }
    lab.*row.number = n;
    r.lab_words.emplace_back(value);
}

// The lab settings as a JSON array, each with its name, whether it is a
// switch, its bounds and designed value when it is a number, and its help.
std::string settings_json()
{
    const lab_settings designed;
    std::string json = "[";
    for (const setting_option& row : setting_options) {
        json += json.size() > 1 ? ",\n" : "";
        json += std::string("{\"name\":") + json_string(row.name) + ",\"help\":" + json_string(row.help);
        if (row.flag != nullptr) {
            json += ",\"switch\":true}";
        } else {
            json += ",\"least\":" + std::to_string(least_setting) + ",\"most\":" + std::to_string(most_setting) +
                    ",\"designed\":" + std::to_string(designed.*row.number) + "}";
        }
    }
    return json + "]\n";
}

// Reads a tick: a decimal count; anything else is refused.
std::int64_t parse_tick(const char* option, std::string_view text)
{
    std::int64_t tick = 0;
    if (!parse_decimal(text, tick)) {
        refuse(std::string(option) + " wants a tick, not '" + std::string(text) + "'");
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
// stopped_by says ("" for a run that ended by itself). Returns the status.
int write_page_of_input(std::string_view stopped_by)
{
    std::string stream = read_standard_input();
    page_builder page;
    summary_builder summary;
    std::string_view rest(stream);
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, std::min(end, rest.size()));
        line = line.substr(0, std::min(line.size(), longest_line));
        std::optional<trace_line> event = parse_trace_line(line);
        summary.add_parsed_line(event);
        page.add_parsed_line(line, event);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    bool written = write_page(stdout, page, summary_table(summary), stopped_by);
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
    quiz_workload workload = make_workload(*r.quiz, r.jobs, r.lab_words);
    if (r.workload) {
        std::string commands;
        for (const quiz_command& c : workload.commands) {
            commands += std::to_string(c.tick) + ":" + c.word + "\n";
        }
        return print(commands, EXIT_SUCCESS);
    }
    std::vector<question> questions = make_questions(workload, read_standard_input());
    if (!r.check) {
        return print(quiz_text(workload, questions, r.answers), EXIT_SUCCESS);
    }
    std::FILE* text = fmemopen(const_cast<char*>(r.check->data()), r.check->size(), "r");
    if (text == nullptr) {
        return print("", usage_status);
    }
    answer_file given = read_answers(text, "answers");
    std::fclose(text);
    if (!given.error.empty()) {
        std::fprintf(stderr, "vuriz-lab: %s\n", given.error.c_str());
        return usage_status;
    }
    bool all_right = false;
    std::string marks = mark_answers(questions, given, all_right);
    return print(marks, all_right ? EXIT_SUCCESS : EXIT_FAILURE);
}

// The options of the lab's own, each with a value or none; the lab
// settings follow them, from opt_setting on, one id a row of setting_options.
enum option_id : int {
    opt_at = 1,
    opt_no_polls,
    opt_counters,
    opt_stop_at,
    opt_page,
    opt_stopped,
    opt_quiz,
    opt_jobs,
    opt_workload,
    opt_answers,
    opt_check_text,
    opt_settings,
    opt_setting
};

// The table getopt_long reads: the lab's own options, then one a setting.
std::vector<struct option> long_options()
{
    std::vector<struct option> options = {
        {"at", required_argument, nullptr, opt_at},
        {"no-polls", no_argument, nullptr, opt_no_polls},
        {"counters", no_argument, nullptr, opt_counters},
        {"stop-at", required_argument, nullptr, opt_stop_at},
        {"page", no_argument, nullptr, opt_page},
        {"stopped", required_argument, nullptr, opt_stopped},
        {"quiz", required_argument, nullptr, opt_quiz},
        {"jobs", required_argument, nullptr, opt_jobs},
        {"workload", no_argument, nullptr, opt_workload},
        {"answers", no_argument, nullptr, opt_answers},
        {"check-text", required_argument, nullptr, opt_check_text},
        {"settings", no_argument, nullptr, opt_settings},
    };
    int id = opt_setting;
    for (const setting_option& row : setting_options) {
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
    opterr = 0;
    for (;;) {
        int at = optind;
        int id = getopt_long(argc, argv, "+:", options.data(), nullptr);
        if (id == -1) {
            break;
        }
        switch (id) {
        case opt_at: set_at(optarg); break;
        case opt_no_polls: trace_polls = false; break;
        case opt_counters: trace_counters = true; break;
        case opt_stop_at: stop_run_at(parse_tick("--stop-at", optarg)); break;
        case opt_page: r.page = true; break;
        case opt_stopped: r.stopped_by = optarg; break;
        case opt_quiz:
            r.quiz = parse_seed(optarg);
            if (!r.quiz) {
                refuse(std::string("--quiz wants a number from 0 to 18446744073709551615, not '") + optarg + "'");
            }
            break;
        case opt_jobs:
            if (std::optional<int> jobs = parse_jobs(optarg)) {
                r.jobs = *jobs;
            } else {
                refuse("--jobs wants a number from 1 to " + std::to_string(most_jobs) + ", not '" + optarg + "'");
            }
            break;
        case opt_workload: r.workload = true; break;
        case opt_answers: r.answers = true; break;
        case opt_check_text: r.check = optarg; break;
        case opt_settings: r.settings = true; break;
        default:
            if (id >= opt_setting && id < opt_setting + static_cast<int>(std::size(setting_options))) {
                take_setting(setting_options[id - opt_setting], optarg, r);
                break;
            }
            refuse("unknown argument '" + std::string(argv[std::min(at, argc - 1)]) + "'");
        }
    }
    if (optind < argc) {
        refuse("unknown argument '" + std::string(argv[optind]) + "'");
    }
    return r;
}

}  // namespace

int main(int argc, char** argv)
{
    const request r = read_command_line(argc, argv);
    if (r.settings) {
        return print(settings_json(), EXIT_SUCCESS);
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
