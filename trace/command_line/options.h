// vuriz-trace's command line: what it asks for, read from its options,
// one table of them beside the lab settings of setting_rows; the usage,
// the answer to --help, and every refusal of a wrong argument.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/vuriz_settings.h"
#include "trace/quiz/quiz.h"

// Exit status of vuriz-trace's own failures: a wrong argument, or no
// child, pipe or picture file to be had.
constexpr int usage_status = 2;

// A command given on the command line with --at.
struct timed_argument {
    std::int64_t tick;
    std::string program;
};

// The answers of --help and --version, which are given once the whole
// command line is read, so that a stray word after them is refused too.
enum class answer_asked { none, help, version };

// What the command line asks for.
struct options {
    const char* svg_name = nullptr;                     // --svg FILE
    const char* html_name = nullptr;                    // --html FILE
    bool summary = false;                               // --summary
    bool no_polls = false;                              // --no-polls
    std::vector<timed_argument> at;                     // --at TICK:PROGRAM, in the order given
    lab_settings settings;                              // the lab settings, as designed unless given
    std::array<bool, setting_count> given = {};         // which of setting_rows the command line gave
    bool quiz = false;                                  // --quiz SEED
    bool choice_given = false;                          // --level, --jobs, --questions or --kinds
    quiz_request quiz_asked;                            // --quiz SEED, the problem's choice, --answers, --check, --mark
    bool compare = false;                               // --compare: the settings after it are the second run's changes
    lab_settings second;                                // the second run's settings: the first's and those changes
    std::array<bool, setting_count> second_given = {};  // which of setting_rows --compare's changes gave
    bool second_expr_given = false;                     // --weight or --refill among --compare's changes
    answer_asked answer = answer_asked::none;           // the first of --help and --version given
    std::string refused;                                // why the arguments are refused; empty: they are not
    const char* class_file = nullptr;                   // --class FILE: the class list
    const char* key_file = nullptr;                     // --class-key FILE: the class key, else $VURIZ_CLASS_KEY
    const char* rule_file = nullptr;                    // --rule-check FILE
    const char* rule_folder = nullptr;                  // --rule-mark FOLDER
};

// Says what is wrong with the command line, then the usage, on standard
// error, and ends with the usage status; nothing runs.
[[noreturn]] void refuse(const std::string& why);

// Reads the command line; a wrong argument ends vuriz-trace there, and
// --help and --version end it with their answer.
options parse_options(int argc, char** argv);

// Reads a quiz line, "vuriz-trace --quiz SEED" and the options that make
// its problem, as the command line reads them (any order, --opt=value,
// abbreviations): its seed and choice, or nothing with why.
std::optional<named_quiz> read_quiz_line(std::string_view line, std::string& why);

// The name of every long option, without its "--": the options' table in
// its order, then the lab settings in theirs, as getopt_long matches them.
std::vector<std::string_view> option_names();
