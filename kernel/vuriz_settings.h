// The settings of the simulated machine: the ticks of a slice, the steps
// of a tick, whether a sleep request sleeps, what a recharge gives and how
// the scheduler weighs a record. Their initialisers are the
// system as designed; vuriz never changes them. vuriz-trace's lab options
// set them in its child before the start-up, and so do the schedule driver
// and the tests; reset_kernel puts them back.
//
// A setting is one row of setting_rows: its name (in the lab line, and as
// vuriz-trace's option), its field, its bounds and its help. The lab line,
// vuriz-trace's options, its usage and refusals, the quiz's replay line and
// the summary's settings line all follow from the rows. A rule typed as an
// expression (weight, refill) is no row: its text is a field of
// lab_settings that the lab line names last, and its program is the
// kernel's (vuriz_figures.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/vuriz_rules.h"

// Ticks in a fresh time slice, as designed.
inline constexpr std::int32_t slice_ticks = 20;

// Steps counted in a row before a step point ticks, as designed.
inline constexpr std::int32_t steps_per_tick = 4;

// The least and most a lab run may set for the slice and for the steps of
// a tick: at least one of each, and few enough that a run stays short to
// read and its counters far from overflow.
inline constexpr std::int32_t least_setting = 1;
inline constexpr std::int32_t most_setting = 1000;

// The settings in force. Written only before the start-up (vuriz-trace's
// child, the schedule driver, tests) and by reset_kernel; read by the
// kernel and the dispatcher while the system runs.
struct lab_settings {
    bool sleep = false;                        // a sleep request puts its process to sleep
    std::int32_t slice = slice_ticks;          // ticks a new record gets, and a recharge gives
    std::int32_t tick_steps = steps_per_tick;  // a tick falls when the step count passes this
    std::int32_t recharge = recharge_reset;    // the recharge's rule: its index among rule_rows' recharge rules
    std::int32_t choose = choose_most;         // the choice's rule: its index among rule_rows' choice rules
    std::string weight;  // --weight EXPR as given, "" for none: the weight of a choice (vuriz_figures.h)
    std::string refill;  // --refill EXPR as given, "" for none: what a recharge gives
};
extern lab_settings lab;

// One lab setting. A switch (on or off) has a flag field and no argument;
// a number has a number field and its bounds; a choice of words has a
// number field that holds the index of its word in choices, the first
// word the design's: the rule of that index in rule_rows, whose words,
// bounds and help it takes.
struct setting_row {
    const char* name;                    // "slice": the lab line's "slice=N", vuriz-trace's --slice
    bool lab_settings::*flag;            // the field of a switch, or null
    std::int32_t lab_settings::*number;  // the field of a number, or null
    std::int32_t least;                  // a number's bounds
    std::int32_t most;
    bool named_always;    // every lab line names it; see lab_line_settings
    const char* help;     // its line of vuriz-trace's usage, after the option
    const char* choices;  // a choice's words, "reset|half", as its argument; null for a switch or a number
};

// Every lab setting, in the order the lab line names them. A setting added
// later comes last with named_always false, so that the line of a run that
// leaves it as designed stays what it was before the setting existed.
inline constexpr setting_row setting_rows[] = {
    {"sleep", &lab_settings::sleep, nullptr, 0, 1, true, "a sleep request puts its process to sleep", nullptr},
    {"slice", nullptr, &lab_settings::slice, least_setting, most_setting, true,
     "N ticks a slice (1 to 1000; 20 as designed)", nullptr},
    {"tick-steps", nullptr, &lab_settings::tick_steps, least_setting, most_setting, true,
     "a tick when the step count passes N (1 to 1000; 4)", nullptr},
    {"recharge", nullptr, &lab_settings::recharge, 0, rules_of(rule_kind::recharge) - 1, false, recharge_help.text,
     recharge_words.text},
    {"choose", nullptr, &lab_settings::choose, 0, rules_of(rule_kind::choose) - 1, false, choose_help.text,
     choose_words.text},
};
inline constexpr std::size_t setting_count = sizeof setting_rows / sizeof setting_rows[0];

// A setting's value in s as the lab line writes it: "on", "off", the
// number, or the word of a choice.
std::string setting_text(const setting_row& row, const lab_settings& s);

// The words of a choice as a refusal lists them: "reset or half", "most,
// first or fewest". Requires: row is a choice.
std::string choice_list(const setting_row& row);

// Reads a setting's value as the lab line writes it (setting_text) into s.
// Returns false, leaving s as it was, when it is not one of the row's
// values: a number must be a decimal count within the row's bounds.
bool read_setting_text(const setting_row& row, std::string_view text, lab_settings& s);

// Whether s holds the designed value of row's setting.
bool is_designed(const setting_row& row, const lab_settings& s);

// The settings a lab line names, each as its name and setting_text: every
// row named_always, and any other whose value in s differs from the design;
// then a weight and a refill given as expressions, each as one word
// (expr_as_one_word).
std::vector<std::pair<std::string, std::string>> lab_line_settings(const lab_settings& s);

// Whether the settings differ from the system as designed.
bool is_lab_run();

// Writes the trace line that names the settings of a lab run,
// "lab sleep=on|off slice=N tick-steps=N", then "recharge=half",
// "choose=first", "weight=EXPR" and "refill=EXPR" where they are given
// (lab_line_settings); nothing for the designed system.
// Requires: no other trace line has been written, so that this one is first.
void trace_lab_settings();
