// The check of a scheduling rule handed in (vuriz-trace --rule-check FILE,
// --rule-mark FOLDER): the rule, a file of lab options, run over fixed
// workloads, and each property a course asks of it said met or not met,
// with the figures it rests on; a class's files marked into CSV.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kernel/vuriz_settings.h"

// The most bytes a rule file may hold: a few lines of options.
inline constexpr std::size_t most_rule_file_bytes = 4096;

// A rule as its file gives it: the lab settings of its options, one a line
// ("--choose first", "--sleep"; blank lines and "#" comments allowed), and
// those options again as words; or why the file is no rule.
struct rule_file {
    lab_settings settings;
    std::string words;  // "--recharge half --choose first", or "as designed"
    std::string error;  // "FILE:LINE: why", or why the file cannot be read; empty when read
};

// Reads the rule of the file at path, at most most_rule_file_bytes.
// Requires: nothing.
rule_file read_rule_file(const std::string& path);

// A workload a rule is checked over: its name, whether sleep requests
// sleep in it, and the commands given to the shell (tick, program).
struct check_workload {
    const char* name;
    bool sleep;
    std::vector<std::pair<long long, std::string>> at;
};

// The fixed workloads: the start-up alone; commands through the run;
// the start-up and two commands with sleep requests that sleep.
const std::vector<check_workload>& check_workloads();

// Runs a workload under settings (its sleep as the workload says) and
// returns all it printed, traced, or nothing when it could not run.
using workload_runner = std::function<std::optional<std::string>(const check_workload&, const lab_settings&)>;

// One property of a rule, met or not, and why, in words.
struct property_result {
    const char* name;
    bool met = false;
    std::string why;
};

// The figures of a rule's runs, one line each, and its properties in the
// order of their rows; or why it could not be checked.
struct rule_result {
    std::vector<std::string> workloads;
    std::vector<property_result> properties;
    std::string error;
};

// The properties' names, in the order rule_result holds them.
std::vector<std::string> property_names();

// Checks the rule of settings through run: every workload under it, and
// the sleeping one as designed (favours-sleepers compares with it).
rule_result check_rule(const lab_settings& settings, const workload_runner& run);

// The check as --rule-check prints it: the rule, a line of figures per
// workload, then "NAME: met" or "NAME: not met: why" a property.
std::string rule_check_text(const std::string& path, const rule_file& rule, const rule_result& r);

// Marks every file of folder (not those whose names begin with "."), in
// the order of their names: a table as CSV on standard output, student,
// then met or not met a property, then a note (the rule's words, or why
// the file is no rule); each file's trouble on standard error. Returns 0
// when every file was a rule and was checked, 1 when the table cannot be
// written, 2 otherwise.
int mark_rules(const char* folder, const workload_runner& run);
