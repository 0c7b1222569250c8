// vuriz-trace's command line: what it asks for, read from its options,
// one table of them beside the lab settings of setting_rows; the usage,
// the answer to --help, and every refusal of a wrong argument.
#pragma once

#include <array>
#include <cstdint>
#include <string>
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
};

// Says what is wrong with the command line, then the usage, on standard
// error, and ends with the usage status; nothing runs.
[[noreturn]] void refuse(const std::string& why);

// Reads the command line; a wrong argument ends vuriz-trace there, and
// --help and --version end it with their answer.
options parse_options(int argc, char** argv);
