// The marking of homework: a file of a student's answers read line by
// line, each answer compared with the key by one rule of forms and
// tolerance, the marks with hints that never give the answer, and a class
// marked at once into a table of CSV.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "programs/vuriz_host.h"
#include "trace/quiz/quiz.h"

// One answer of a file, and the line it was on.
struct given_answer {
    std::string value;
    int line = 0;
};

// A file of a student's answers, as read: the answers by question number,
// the quiz it names, and what could not be read of it.
struct answer_file {
    std::map<int, given_answer> answers;
    std::string quiz;                 // the quiz line it names ("quiz: ..." or the key's first line); empty: none
    std::vector<std::string> errors;  // one for each line not read, "NAME:LINE: why"
    std::string error;                // the whole file could not be read: then nothing else holds
};

// Reads a file of answers: one "N: value" a line (":" after N, or "." or
// ")" and a blank), blank lines and "#" comments allowed, lines ended by
// LF, CRLF or CR, a UTF-8 byte order mark skipped. A line that is no answer
// is refused alone. Requires: file is open for reading; name names it.
answer_file read_answers(std::FILE* file, const char* name);

// Whether a given answer is the expected one: the same numbers, in order,
// within half a hundredth, and the same words in any case and order, after
// commas, semicolons and brackets are taken as blanks and the unit words
// "pid", "tick", "ticks", "line" and "lines" left out. A number is decimal
// digits with at most one point inside them. Either may be empty.
bool is_right(const std::string& given, const std::string& expected);

// The marks of a file against questions: for each question right, wrong or
// missing; and the file's lines refused because they answer no question.
struct marks {
    std::vector<std::string> each;  // "right", "wrong" or "missing", one a question
    int right = 0;
    std::vector<std::string> errors;  // the file's errors and the lines that answer no question
};

// Marks given against questions. Requires: name names the file given was read from.
marks mark_file(const std::vector<question>& questions, const answer_file& given, const char* name);

// The marks as --check prints them: one line a question, a wrong one with
// the rule it depends on and the trace lines that show it, then the count.
std::string marks_text(const std::vector<question>& questions, const marks& m);

// Whether the quiz line a file names is line, blanks aside.
bool names_same_quiz(std::string_view named, std::string_view line);

// Why a file of answers named name is not one of workload's problem: it
// names a quiz line that read refuses, or one of another problem; "" when
// it names none or workload's. Requires: given is read_answers'.
std::string other_quiz(const answer_file& given, const char* name, const quiz_workload& workload,
                       const quiz_line_reader& read);

// Reads the seed of a quiz line, "vuriz-trace --quiz SEED ...": nothing when it is none.
std::optional<std::uint64_t> seed_of_quiz_line(std::string_view line);

// The student a handed-in file is by: its name without its last extension.
// Requires: nothing.
std::string student_of(const std::string& file_name);

// The names of the entries of folder but hidden ones, of every kind,
// sorted; false when it cannot be read. Requires: nothing.
bool files_of(const char* folder, std::vector<std::string>& names);

// Opens the entry at path for reading, only if it is a regular file (or a
// symbolic link to one), without ever blocking on a FIFO put there
// meanwhile; otherwise returns null with why set ("NAME: a folder, not a
// file of answers"). Requires: name names it.
file_ptr open_answer_file(const std::string& path, const std::string& name, std::string& why);

// A cell of CSV: quoted where it holds a comma, a quote, a line end or an
// outer blank; one that a spreadsheet would take as a formula (=, +, -, @
// first once the blanks a spreadsheet trims, TAB, CR and LF among them,
// are passed) starts with an apostrophe; other control bytes and bytes of
// no valid UTF-8 are written escaped, as \xHH.
std::string csv_cell(std::string_view text);

// Text from outside (a file name, a line of a file) as a terminal or a
// cell may show it: every control byte (below 0x20, and 0x7F) and every
// byte of no valid UTF-8 as \xHH, the rest as it is.
std::string escaped_text(std::string_view text);

// A class whose students each have a problem of their own: their ids,
// and the class key their seeds are drawn from.
struct class_roll {
    std::vector<std::string> ids;
    std::string key;
};

// Marks every file of folder (not those whose names begin with "."), in
// the order of their names, each naming its quiz ("quiz:" line, read
// through read), against the problem of its seed and choice, made through
// make; a file that names another seed than class_seed, where given, is
// not marked. Writes the table as CSV on standard output (student, seed,
// score, of, a column a question, note) and each file's trouble on
// standard error. With roll, each file names its student (--student ID)
// and is marked against that student's problem: the table's second column
// names the student (not the seed), a file handed in under another id
// says so, and a student with no file has a row that says so.
// After the marks come a column of feedback a question: the rule a wrong
// answer broke (its kind's hint, never the answer), or "no answer". With
// feedback_folder, each student's feedback, what --check would tell them
// and the row's note, is written there as STUDENT.txt.
// Returns 0 when every file was read whole and named a quiz of the class
// (and, with roll, every student handed one in), 1 when the table cannot
// be written, 2 otherwise.
int mark_class(const char* folder, const quiz_choice& choice, std::optional<std::uint64_t> class_seed,
               const std::function<std::optional<quiz_problem>(std::uint64_t seed)>& make, const quiz_line_reader& read,
               const class_roll* roll = nullptr, const char* feedback_folder = nullptr);
