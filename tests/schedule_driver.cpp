// Runs the whole system, traced on standard output, under a schedule of
// changes to its command file: the C++ side of the differential test.
//
// Usage: vuriz_schedule_driver SCHEDULE_FILE | --tables
//
// A schedule is text, one action a line ("<poll> <action> [<argument>]";
// blank lines and lines starting with '#' are ignored). Poll 0 applies
// before the start-up; poll N during the N-th poll of the run, right after
// its "# poll" line and before its status call. Actions: "write <hex>",
// "remove", "mkdir", "fifo", "dangling", "unopenable on|off",
// "undeletable on|off", "vanish" (CMD goes between the status call and the
// open, in that poll only) and "stop" (the run ends there with status 3);
// at poll 0 only, the lab settings "set sleep on|off", "set slice N",
// "set tick-steps N" (N from 1 to 1000 as vuriz-trace takes it), "set
// recharge reset|half" and "set choose most|first": any row of
// setting_rows, by its name; and "set weight EXPR" and "set refill EXPR",
// the rest of the line an expression (kernel/vuriz_expr.h), which the
// model does not know. "vuriz_schedule_driver --tables" prints the
// program table, the counted printers' bodies and the settings instead: the
// model builds its programs from them; and the other facts of the tables
// that the pages state, for the doc test.
// The run takes place in a fresh empty directory, removed once the driver
// has ended, however it ended; the waits of a waiting system return at once.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/vuriz_figures.h"
#include "kernel/vuriz_rules.h"
#include "programs/devuzidevu.h"
#include "support/fault.h"
#include "support/reset_system.h"
#include "support/scratch_dir.h"
#include "trace/command_line/options.h"
#include "trace/quiz/quiz.h"

extern "C" int __real_unlink(const char* path);

namespace {

constexpr const char* command_file = "CMD";
constexpr int stop_status = 3;
constexpr int usage_status = 2;

// One line of the schedule.
struct action {
    long poll;
    std::string name;
    std::string argument;
    std::string value;  // the third word, for set; the rest of the line for an expression
};

std::vector<action> schedule_actions;
std::size_t next_action = 0;  // the first action not yet applied
long polls = 0;               // polls of CMD so far
bool vanish_now = false;      // CMD goes after this poll's status call

// Ends the driver on a schedule it cannot carry out.
[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "vuriz_schedule_driver: %s\n", why.c_str());
    std::exit(usage_status);
}

// The bytes that a string of lower-case hex digits stands for.
std::string from_hex(const std::string& hex)
{
    if (hex.size() % 2 != 0 || hex.find_first_not_of("0123456789abcdef") != std::string::npos) {
        fail("bad hex: " + hex);
    }
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Reads the schedule; its polls must not decrease.
std::vector<action> read_schedule(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fail(std::string("cannot read ") + path);
    }
    std::vector<action> actions;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        action a{-1, {}, {}, {}};
        if (line.empty() || line[0] == '#' || !(words >> a.poll)) {
            if (line.find_first_not_of(" \t\r") != std::string::npos && line[0] != '#') {
                fail("bad line: " + line);
            }
            continue;
        }
        words >> a.name >> a.argument;
        if (a.name == "set" && (a.argument == "weight" || a.argument == "refill")) {
            std::getline(words >> std::ws, a.value);
        } else {
            words >> a.value;
        }
        if (a.poll < 0 || (!actions.empty() && a.poll < actions.back().poll)) {
            fail("polls out of order: " + line);
        }
        if (a.name == "set" && a.poll != 0) {
            fail("set applies before the start-up only, at poll 0: " + line);
        }
        actions.push_back(a);
    }
    return actions;
}

// Makes CMD absent, whatever it is, without the system's wrapped calls.
void remove_command_file()
{
    struct stat status = {};
    if (lstat(command_file, &status) != 0) {
        return;
    }
    if (S_ISDIR(status.st_mode)) {
        rmdir(command_file);
    } else {
        __real_unlink(command_file);
    }
}

// Makes CMD a regular file holding bytes.
void write_command_file(const std::string& bytes)
{
    remove_command_file();
    std::FILE* f = std::fopen(command_file, "wb");
    if (f == nullptr) {
        fail("cannot write CMD");
    }
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Ends the run at a stop: the stream is everything written so far.
[[noreturn]] void stop_run()
{
    std::fflush(stdout);
    _exit(stop_status);
}

// Whether a switch action's argument turns it on.
bool switched_on(const action& a)
{
    if (a.argument != "on" && a.argument != "off") {
        fail(a.name + " needs on or off");
    }
    return a.argument == "on";
}

// Applies a lab setting of the schedule, one of poll 0: "set NAME VALUE"
// for any row of setting_rows, VALUE as the lab line writes it and within
// the row's bounds, as vuriz-trace takes it.
void apply_setting(const action& a)
{
    if (a.argument == "weight" || a.argument == "refill") {
        expr_syntax_fault fault;
        if (!give_expr(a.argument == "weight" ? &lab_settings::weight : &lab_settings::refill, a.value, fault)) {
            fail("set " + a.argument + " '" + a.value + "': at character " + std::to_string(fault.at + 1) + ": " +
                 fault.what);
        }
        return;
    }
    for (const setting_row& row : setting_rows) {
        if (a.argument == row.name) {
            if (!read_setting_text(row, a.value, lab)) {
                fail("set " + a.argument + " takes no value '" + a.value + "'");
            }
            return;
        }
    }
    fail("unknown setting: " + a.argument);
}

// Applies one action of the schedule.
void apply(const action& a)
{
    std::string_view name = a.name;
    if (name == "write") {
        write_command_file(from_hex(a.argument));
    } else if (name == "remove") {
        remove_command_file();
    } else if (name == "mkdir") {
        remove_command_file();
        mkdir(command_file, 0755);
    } else if (name == "fifo") {
        remove_command_file();
        mkfifo(command_file, 0644);
    } else if (name == "dangling") {
        remove_command_file();
        if (symlink("no-such-file", command_file) != 0) {
            fail("cannot make a symbolic link");
        }
    } else if (name == "unopenable") {
        fault::fail_open = switched_on(a);
    } else if (name == "undeletable") {
        fault::fail_unlink = switched_on(a);
    } else if (name == "vanish") {
        vanish_now = true;
    } else if (name == "set") {
        apply_setting(a);
    } else if (name == "stop") {
        stop_run();
    } else {
        fail("unknown action: " + a.name);
    }
}

// Applies every action due by this poll.
void apply_actions_up_to(long poll)
{
    while (next_action < schedule_actions.size() && schedule_actions[next_action].poll <= poll) {
        apply(schedule_actions[next_action++]);
    }
}

// Whether a path the system looks up is the command file.
bool is_command_file(const char* path) { return std::strcmp(path, command_file) == 0; }

// The bytes of a text as lower-case hex digits.
std::string to_hex(std::string_view text)
{
    std::string hex;
    for (char c : text) {
        constexpr const char* digits = "0123456789abcdef";
        hex += digits[static_cast<unsigned char>(c) >> 4U];
        hex += digits[static_cast<unsigned char>(c) & 15U];
    }
    return hex;
}

// Prints what else the tables hold that the pages state, for the doc
// test: a number's bounds ("bounds NAME LEAST MOST": each number setting,
// and the quiz's --jobs, --level and --questions), whether every lab line
// names a setting ("lab-line NAME always|changed"), each kind of question
// ("kind NAME default|named": asked when --kinds is not given, or only when
// named) and each long option of vuriz-trace ("option NAME"), in order.
void print_facts_of_tables()
{
    for (const setting_row& row : setting_rows) {
        if (row.flag == nullptr && row.choices == nullptr) {
            std::printf("bounds %s %d %d\n", row.name, row.least, row.most);
        }
    }
    std::printf("bounds jobs 1 %d\nbounds level %d %d\nbounds questions 1 %d\n", most_jobs, least_level, most_level,
                question_kind_count());
    for (const setting_row& row : setting_rows) {
        std::printf("lab-line %s %s\n", row.name, row.named_always ? "always" : "changed");
    }
    for (const kind_entry& kind : question_kinds()) {
        std::printf("kind %s %s\n", kind.name, kind.by_default ? "default" : "named");
    }
    for (std::string_view name : option_names()) {
        std::printf("option %.*s\n", static_cast<int>(name.size()), name.data());
    }
}

// Prints the program table, a row a line ("program FILE NAME ENTRY
// WAITS_ONLY AT_START_UP"), the body of each counted printer ("printer NAME
// ENTRY_STEPS LINES SLEEP_TICKS COUNTER FORMAT", the format in hex), and
// the lab settings ("setting NAME on|off|N"), each with its designed value,
// and the rules of rule_rows, a line each, its columns parted by tabs
// ("rule KIND WORD EXPRESSION HELP REASON TAKES"): what the model's tables
// are made from, and what the views' words must agree with.
void print_tables()
{
    for (std::int32_t i = 0; i <= kivfileno; i++) {
        std::printf("program %s %s %d %d %d\n", filename[i], execfilename[i], start_addr[i], waits_only[i] ? 1 : 0,
                    program_table[i].start == at_start_up ? 1 : 0);
    }
    for (const program_row& row : program_table) {
        if (is_counted_printer(row)) {
            const counted_printer& body = row.printer;
            std::printf("printer %s %d %d %d %s %s\n", row.name, body.entry_steps, body.lines, body.sleep_ticks,
                        body.counter_name, to_hex(body.format).c_str());
        }
    }
    const lab_settings designed;
    for (const setting_row& row : setting_rows) {
        std::printf("setting %s %s\n", row.name, setting_text(row, designed).c_str());
    }
    print_facts_of_tables();
    for (const rule_row& row : rule_rows) {
        std::printf("rule\t%s\t%s\t%s\t%s\t%s\t%s\n", row.kind == rule_kind::choose ? "choose" : "recharge", row.word,
                    row.expression, row.help, row.reason, row.takes);
    }
}

}  // namespace

// Runs the system in a fresh directory, with the schedule's actions applied
// before the start-up and at the polls they name.
int main(int argc, char** argv)
{
    if (argc == 2 && std::string_view(argv[1]) == "--tables") {
        print_tables();
        return 0;
    }
    if (argc != 2) {
        fail("usage: vuriz_schedule_driver SCHEDULE_FILE | --tables");
    }
    schedule_actions = read_schedule(argv[1]);

    std::string run_dir = make_scratch_dir("vuriz-schedule");
    if (run_dir.empty() || chdir(run_dir.c_str()) != 0) {
        fail("cannot make a directory to run in");
    }

    reset_system();
    trace_out = stdout;
    // A waiting system sleeps until CMD changes; under a schedule nothing
    // changes it but the schedule, which acts at the polls themselves.
    fault::waits_at_once = true;
    apply_actions_up_to(0);
    fault::on_stat = [](const char* path) {
        if (is_command_file(path)) {
            vanish_now = false;  // a vanish of poll 0 or of an earlier poll is over
            apply_actions_up_to(++polls);
        }
    };
    fault::after_stat = [](const char* path) {
        if (is_command_file(path) && vanish_now) {
            vanish_now = false;
            remove_command_file();
        }
    };
    vuriz_main();
    return 0;
}
