// Homework from a seed: a workload of commands given at set ticks, one run
// of the system on it, questions about that run, and their answers read
// off the run's model (trace/run_model.h: its facts and its summary's
// cells), each with the line of the run that proves it; and the marking
// of a file of a student's answers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How many commands a workload has: by default, and at most.
inline constexpr int default_jobs = 3;
inline constexpr int most_jobs = 8;

// How many questions a problem asks at most (fewer when fewer kinds arise).
inline constexpr int questions_asked = 6;

// A command of the workload: the word given to the shell at a tick.
struct quiz_command {
    long long tick = 0;
    std::string word;
};

// What a seed and the command line make: the run's input.
struct quiz_workload {
    std::uint64_t seed = 0;
    int jobs = default_jobs;             // --jobs N
    std::vector<std::string> lab_words;  // lab settings as given on the command line, such as "--slice" "10"
    std::vector<quiz_command> commands;  // in tick order, those of one tick in the order given
};

// The kinds of question. Each is asked by one function of trace/quiz.cpp,
// named in its row of kind_rows, whose order is that of their first drawing.
enum class question_kind {
    first_run,      // when a process first runs
    end,            // when it ends
    lines,          // how many lines it prints
    response,       // its response, from the summary
    turnaround,     // its turnaround
    wait,           // its wait
    average_wait,   // the average wait of those that ended
    holder,         // which process holds the processor at a tick, and why
    printed_twice,  // how many of a program's lines are printed more than once
    taken,          // at which tick a command is taken
    passed_over,    // which runnable process the scheduler passes over (only when a record kept ticks)
};

// One question of a problem, with its answer read off the run.
struct question {
    question_kind kind = question_kind::first_run;
    std::string text;    // as asked
    std::string answer;  // the value of the key, as --check compares it
    std::string reason;  // the trace line, summary row or rule it comes from
};

// Reads a seed: decimal digits only, up to 2^64 - 1. Nothing when it is not one.
std::optional<std::uint64_t> parse_seed(const char* text);

// Reads the N of --jobs: 1 to most_jobs. Nothing when it is not one.
std::optional<int> parse_jobs(const char* text);

// The workload of a seed: jobs commands, each a test program or now and
// then a misspelt name, at ticks the run reaches.
// Requires: 1 <= jobs <= most_jobs.
quiz_workload make_workload(std::uint64_t seed, int jobs, std::vector<std::string> lab_words);

// The questions about run, the whole output of the traced system on
// workload (poll lines included), drawn by the seed's second stream.
// Requires: run is the output of the run of workload.
std::vector<question> make_questions(const quiz_workload& workload, std::string_view run);

// Every question of one kind that run can answer, in the order of the run.
// Requires: run is the output of the run of workload.
std::vector<question> questions_of_kind(question_kind kind, const quiz_workload& workload, std::string_view run);

// The vuriz-trace command line that replays workload with its summary.
std::string replay_line(const quiz_workload& workload);

// The problem as the student reads it; with answers, then each answer with
// its reason, and last the answer key, one "N: value" a line.
std::string quiz_text(const quiz_workload& workload, const std::vector<question>& questions, bool answers);

// A student's answers by question number, or the one-line error of a file
// that cannot be read or holds a line that is no "N: value".
struct answer_file {
    std::map<int, std::string> answers;
    std::string error;  // empty when the file was read whole
};

// Reads a file of answers: one "N: value" a line, blank lines and "#"
// comments allowed. Requires: file is open for reading; name names it.
answer_file read_answers(std::FILE* file, const char* name);

// Marks each question right, wrong or missing, one line each and a count;
// sets all_right when every answer is right.
std::string mark_answers(const std::vector<question>& questions, const answer_file& given, bool& all_right);

// What the command line asks of a quiz.
struct quiz_request {
    std::uint64_t seed = 0;              // --quiz SEED
    int jobs = default_jobs;             // --jobs N
    bool answers = false;                // --answers
    const char* check_file = nullptr;    // --check FILE
    std::vector<std::string> lab_words;  // the lab settings given beside them, passed to the run
};

// Runs the system on the workload in a fresh empty directory of its own,
// which is removed afterwards, and returns all it printed, or nothing
// (with a message on standard error) when it cannot be run.
// run_system runs the system, traced, on the descriptor it is given, with
// the workload's commands set, and never returns.
// Requires: called in the process that owns standard output (the system runs in a child).
std::optional<std::string> run_workload(const std::function<void(int out)>& run_system);

// Makes the problem of request, runs it through run_system (which runs the
// system traced on the descriptor out, with the workload's commands set,
// and never returns) and prints the problem, its answers or the marks.
// Returns the exit status: 0, 1 when a checked answer is not right, 2 when
// the file of answers or the run fails.
int run_quiz(const quiz_request& request, const std::function<void(int out, const quiz_workload&)>& run_system);
