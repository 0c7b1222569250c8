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
// digits with at most one point inside them.
// Requires: nothing; either may be empty.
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
// Requires: nothing.
bool names_same_quiz(std::string_view named, std::string_view line);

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

// Marks every file of folder (not those whose names begin with "."), in
// the order of their names, each naming its quiz by seed ("quiz:" line),
// against the problem of its seed and choice, made through make; writes
// the table as CSV on standard output (student, seed, score, of, a column
// a question, note) and each file's trouble on standard error.
// Returns 0 when every file was read whole and named a quiz of choice, 1
// when the table cannot be written, 2 otherwise.
int mark_class(const char* folder, const quiz_choice& choice,
               const std::function<std::optional<quiz_problem>(std::uint64_t seed)>& make);
