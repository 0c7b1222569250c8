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

// The levels of a problem: 1, a short workload taken at start-up; 2, a
// longer one with commands through the run and now and then a misspelt
// name; 3, that of level 2 with sleep requests that sleep (--sleep).
inline constexpr int least_level = 1;
inline constexpr int default_level = 2;
inline constexpr int most_level = 3;
inline constexpr int sleeping_level = 3;

// What the command line asks of a problem besides its seed.
struct quiz_choice {
    int level = default_level;              // --level N
    int jobs = default_jobs;                // --jobs N
    int questions = questions_asked;        // --questions N
    std::vector<std::string> kinds;         // --kinds LIST, by their names in kind-row order; empty: the default kinds
    std::vector<std::string> lab_words;     // lab settings as given on the command line, such as "--slice" "10"
    std::vector<std::string> lab_in_force;  // the same, with --sleep where the level asks for it: the run's
    std::string student;                    // --student ID: the student whose problem it is, named in place of the seed
    std::vector<std::string> typed;         // the options above as the command line gave them, each spelt whole
                                            // with its value as read, in the order given; empty: made in code
};

// A quiz as its quiz line names it: its seed and what it asks; a
// student's quiz names the student (choice.student) and not its seed, 0.
struct named_quiz {
    std::uint64_t seed = 0;
    quiz_choice choice;
};

// Reads a quiz line, "vuriz-trace --quiz SEED ...", by vuriz-trace's own
// option parser: nothing, with why, when it names no quiz.
using quiz_line_reader = std::function<std::optional<named_quiz>(std::string_view line, std::string& why)>;

// Whether two quizzes make the same problem: the same seed, the same
// commands at the same ticks (level 3 is level 2 under --sleep), the same
// kinds asked and as many questions, and the same lab settings in force,
// however given.
// Requires: both choices' fields within their bounds, their lab words as the command line reads them.
bool same_problem(const named_quiz& a, const named_quiz& b);

// What a seed and the command line make: the run's input.
struct quiz_workload {
    std::uint64_t seed = 0;
    quiz_choice choice;
    std::vector<quiz_command> commands;  // in tick order, those of one tick in the order given
};

// One question of a problem, with its answer read off the run.
struct question {
    std::string text;       // as asked
    std::string answer;     // the value of the key, as --check compares it
    std::string reason;     // the trace line, summary row or rule it comes from
    std::string kind = {};  // its kind's name, as --kinds names it: set from the row that asked it
    std::string hint = {};  // what a wrong answer gets: its kind's hint, in the words of the run's rules
};

// Reads a seed: decimal digits only, up to 2^64 - 1. Nothing when it is not one.
std::optional<std::uint64_t> parse_seed(const char* text);

// Reads the N of --jobs: 1 to most_jobs. Nothing when it is not one.
std::optional<int> parse_jobs(const char* text);

// Reads the N of --level: least_level to most_level. Nothing when it is not one.
std::optional<int> parse_level(const char* text);

// Reads the N of --questions: 1 to the number of kinds. Nothing when it is not one.
std::optional<int> parse_question_count(const char* text);

// Reads the LIST of --kinds: names of kinds joined by commas, each once,
// such as "wait,holder"; returned in the order of the kinds' rows. Nothing
// when a name is unknown or given twice, with why in error.
std::optional<std::vector<std::string>> parse_kinds(std::string_view text, std::string& error);

// How many kinds of question there are: the most --questions asks.
int question_kind_count();

// Every kind's name, joined by ", ": for the usage and the refusal of --kinds.
std::string kind_names();

// A kind of question as --kinds names it, and whether a problem asks it
// when --kinds is not given.
struct kind_entry {
    const char* name;
    bool by_default;
};

// Every kind, in the order of its rows.
std::vector<kind_entry> question_kinds();

// The workload of a seed: choice.jobs commands, each drawn from a stream
// of its own (the seed's part "command N"), at ticks the level gives.
// Requires: choice's fields within their bounds.
quiz_workload make_workload(std::uint64_t seed, const quiz_choice& choice);

// The questions about run, the output of the traced system on workload
// (no poll lines needed): for each kind asked, ordered by the first number
// of its own stream, one question whose answer no earlier question has.
// Requires: run is the output of the run of workload.
std::vector<question> make_questions(const quiz_workload& workload, std::string_view run);

// Every question of one kind, by its name, that run can answer, in the
// order of the run.
// Requires: kind names a kind; run is the output of the run of workload.
std::vector<question> questions_of_kind(std::string_view kind, const quiz_workload& workload, std::string_view run);

// The quiz's own command line, which gives this problem again, such as
// "vuriz-trace --quiz 7 --jobs 4 --sleep": the options as typed, each
// spelt whole, in the order typed (the level, jobs and questions left out
// where they are the default); for a choice made in code, the level, jobs,
// questions, kinds and lab settings in that order.
// Requires: w is make_workload's.
std::string quiz_line(const quiz_workload& w);

// The vuriz-trace command line that replays workload with its summary.
std::string replay_line(const quiz_workload& workload);

// The pid each command of the workload takes in run, or nothing for one
// that names no program or is never taken. Requires: run is the output of
// the run of workload.
std::vector<std::optional<int>> command_pids(const quiz_workload& workload, std::string_view run);

// The problem as the student reads it: the workload with each command's
// pid, the settings, the definitions and rules, the questions and how to
// answer; with answers, then the replay line, each answer with its reason,
// and last the answer key, one "N: value" a line.
// Requires: pids is command_pids of the workload's run.
std::string quiz_text(const quiz_workload& workload, const std::vector<std::optional<int>>& pids,
                      const std::vector<question>& questions, bool answers);

// What the command line asks of a quiz.
struct quiz_request {
    std::uint64_t seed = 0;                 // --quiz SEED
    quiz_choice choice;                     // --level, --jobs, --questions, --kinds, the lab settings
    bool answers = false;                   // --answers
    const char* check_file = nullptr;       // --check FILE, "-" for standard input
    const char* mark_folder = nullptr;      // --mark FOLDER: a class's files, each naming its seed
    const char* html_file = nullptr;        // --html FILE: the problem as a page
    quiz_line_reader read_line;             // reads the quiz line a file of answers names
    bool seed_given = false;                // --quiz SEED given: with --mark, the class's quiz
    std::vector<std::string> class_ids;     // --class FILE: a problem for each of these students
    std::string class_key;                  // the class key, from --class-key FILE or VURIZ_CLASS_KEY: never printed
    const char* feedback_folder = nullptr;  // --feedback FOLDER: with --mark, each student's feedback as a file
};

// Runs the system on the workload in a fresh empty directory of its own,
// which is removed afterwards, and returns all it printed, or nothing
// (with a message on standard error, which names the run as whose's, "the
// quiz's") when it cannot be run.
// run_system runs the system, traced, on the descriptor it is given, with
// the workload's commands set, and never returns.
// Requires: called in the process that owns standard output (the system runs in a child).
std::optional<std::string> run_workload(const std::function<void(int out)>& run_system,
                                        const char* whose = "the quiz's");

// A problem made and its run read: the workload, its questions and the
// pid each command takes.
struct quiz_problem {
    quiz_workload workload;
    std::vector<question> questions;
    std::vector<std::optional<int>> pids;
};

// Makes the problem of seed and choice, running its workload through
// run_system (as run_quiz's); nothing, with a message on standard error,
// when the run fails.
// Requires: called in the process that owns standard output.
std::optional<quiz_problem> make_problem(std::uint64_t seed, const quiz_choice& choice,
                                         const std::function<void(int out, const quiz_workload&)>& run_system);

// Makes the problem of request, runs it through run_system (which runs the
// system traced on the descriptor out, with the workload's commands set
// and no poll lines, and never returns) and prints the problem, its
// answers, the marks of a file or, with a folder, a class's marks as CSV.
// Returns the exit status: 0, 1 when a checked answer is not right, 2 when
// a file of answers (or, with a folder, any of its files) cannot be read
// whole, or the run fails.
int run_quiz(const quiz_request& request, const std::function<void(int out, const quiz_workload&)>& run_system);
