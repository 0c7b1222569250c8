// The marking of homework: answers against a key as a table (forms,
// tolerances), files of answers as a table (numbering, line ends,
// encodings), the marks through vuriz-trace --check, the options a quiz
// refuses, and a class of thirty files marked in one command.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "programs/vuriz_host.h"
#include "support.h"
#include "trace/quiz/class_key.h"
#include "trace/quiz/quiz.h"
#include "trace/quiz/quiz_marking.h"

namespace {

// The end of text from its first line that begins with start.
std::string from_line(const std::string& text, const std::string& start)
{
    std::size_t at = text.find("\n" + start);
    return at == std::string::npos ? "" : text.substr(at + 1);
}

// The answer key of a quiz, from vuriz-trace --answers: "N: value" lines after its first.
std::string key_of(const std::string& dir, const std::vector<std::string>& quiz)
{
    std::vector<std::string> argv = {VURIZ_TRACE_BINARY};
    argv.insert(argv.end(), quiz.begin(), quiz.end());
    argv.emplace_back("--answers");
    return from_line(run_program(dir, argv).out, "# answer key");
}

// The feedback cells of a class's row, from what --check tells the
// student of the same file: a wrong answer's rule as --check gives it,
// "no answer" for one missing, nothing for one right or a file not marked.
// Requires: row is the row's cells after the student's, as expected.
std::string feedback_cells(const std::string& dir, const std::string& file, const std::string& row)
{
    std::string cells;
    std::string seed = row.substr(0, row.find(','));
    bool marked = row.find(",6,") != std::string::npos;
    std::string check =
        marked ? run_program(dir, {VURIZ_TRACE_BINARY, "--quiz", seed, "--jobs", "2", "--check", file}).out : "";
    for (int i = 1; i <= 6; i++) {
        std::string start = std::to_string(i) + ": ";
        std::string line = from_line("\n" + check, start);
        line = line.substr(0, line.find('\n'));
        std::string cell = line.starts_with(start + "wrong: ") ? line.substr(start.size() + 7)
                           : line == start + "missing"         ? "no answer"
                                                               : "";
        cells += "," + csv_cell(cell);
    }
    return cells;
}

// The values of a key, by question.
std::vector<std::string> key_values(const std::string& key)
{
    std::vector<std::string> values;
    std::istringstream in(key);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("#")) {
            values.push_back(line.substr(line.find(": ") + 2));
        }
    }
    return values;
}

// A file read whole through read_answers.
answer_file read_bytes(const std::string& bytes)
{
    write_file("answers.txt", bytes);
    file_ptr file(std::fopen("answers.txt", "r"));
    return read_answers(file.get(), "answers.txt");
}

}  // namespace

// One rule for every kind of answer: its numbers in order within half a
// hundredth (not at it), its other words in any case and order, commas,
// semicolons and brackets as blanks, the unit words left out. A number is
// decimal digits, one point inside them at most: no exponent, sign or hex.
TEST(quiz_marking, answers_against_a_key)
{
    struct mark_case {
        const char* given;
        const char* key;
        bool right;
    };
    const mark_case cases[] = {
        // forms of a pid and a reason
        {"4 exit", "4 exit", true},
        {"pid 4 exit", "4 exit", true},
        {"4, exit", "4 exit", true},
        {"exit 4", "4 exit", true},
        {"EXIT (pid 4)", "4 exit", true},
        {"4; Exit", "4 exit", true},
        {"4", "4 exit", false},
        {"exit", "4 exit", false},
        {"5 exit", "4 exit", false},
        {"4 slice", "4 exit", false},
        {"4 exit exit", "4 exit", false},
        {"4 exit 4", "4 exit", false},
        // forms of a number, and its tolerance
        {"340 ticks", "340", true},
        {"tick 340", "340", true},
        {"200 lines", "200", true},
        {"340.0", "340", true},
        {"140.004", "140", true},
        {"139.996", "140", true},
        {"140.005", "140", false},
        {"140.04", "140", false},
        {"139.995", "140", false},
        {"141", "140", false},
        {"3e2", "300", false},
        {"0x8c", "140", false},
        {"+140", "140", false},
        {"-140", "140", false},
        {"140.", "140", false},
        {".5", "0.5", false},
        {"1,40", "140", false},
        {"140 141", "140", false},
        {"263.333", "263.33", true},
        {"263.3333333333333", "263.33", true},
        {"263.3", "263.33", false},
        {"0263.33", "263.33", true},
        // nothing given
        {"", "140", false},
        {"ticks", "140", false},
    };
    for (const mark_case& c : cases) {
        EXPECT_EQ(is_right(c.given, c.key), c.right) << "'" << c.given << "' against '" << c.key << "'";
    }
}

// A file of answers line by line: each line that is no answer is refused
// alone, with its number, and the others are read; a question is numbered
// from 1; a line may end in LF, CRLF or CR; a UTF-8 byte order mark is
// skipped; a file with NUL bytes (UTF-16) is no text and refused whole.
TEST(quiz_marking, files_of_answers_line_by_line)
{
    scoped_work_dir dir;
    struct file_case {
        std::string bytes;
        std::map<int, std::string> answers;
        std::vector<std::string> errors;
        std::string quiz;
    };
    const file_case cases[] = {
        {"1: 140\n2: 3 slice\n", {{1, "140"}, {2, "3 slice"}}, {}, ""},
        {"1: 140\r\n2: 3 slice\r\n", {{1, "140"}, {2, "3 slice"}}, {}, ""},
        {"1: 140\r2: 3 slice\r", {{1, "140"}, {2, "3 slice"}}, {}, ""},
        {"\xEF\xBB\xBF"
         "1: 140\n",
         {{1, "140"}},
         {},
         ""},
        {"1: 140", {{1, "140"}}, {}, ""},
        {"3 : 120\n  4:120  \n5. 7\n6) 8\n\t7:\t9\n", {{3, "120"}, {4, "120"}, {5, "7"}, {6, "8"}, {7, "9"}}, {}, ""},
        {"# mine\n\n   \n1: 5\n", {{1, "5"}}, {}, ""},
        {"1: 140\n2 140\n3: 7\n", {{1, "140"}, {3, "7"}}, {"answers.txt:2: not an answer of the form N: value"}, ""},
        {"0: 5\n1: 6\n", {{1, "6"}}, {"answers.txt:1: no question 0: questions are numbered from 1"}, ""},
        {"1: 140\n1: 141\n",
         {{1, "140"}},
         {"answers.txt:2: a second answer to question 1: only the first, on line 1, is marked; give each question one "
          "answer"},
         ""},
        {"1:\n2:   \n",
         {},
         {"answers.txt:1: not an answer of the form N: value", "answers.txt:2: not an answer of the form N: value"},
         ""},
        {"1.5\n-1: 4\n1234567: 4\n",
         {},
         {"answers.txt:1: not an answer of the form N: value", "answers.txt:2: not an answer of the form N: value",
          "answers.txt:3: not an answer of the form N: value"},
         ""},
        {"1: " + std::string(2000, '4') + "\n2: 5\n", {{2, "5"}}, {"answers.txt:1: line too long"}, ""},
        {"quiz: vuriz-trace  --quiz 7\n1: 5\n", {{1, "5"}}, {}, "vuriz-trace  --quiz 7"},
        {"# answer key of vuriz-trace --quiz 5 --sleep\n1: 5\n", {{1, "5"}}, {}, "vuriz-trace --quiz 5 --sleep"},
        {"quiz: vuriz-trace --quiz 7\nquiz: vuriz-trace --quiz 8\n",
         {},
         {"answers.txt:2: names a second quiz"},
         "vuriz-trace --quiz 7"},
    };
    for (const file_case& c : cases) {
        answer_file a = read_bytes(c.bytes);
        std::map<int, std::string> values;
        for (const auto& [n, given] : a.answers) {
            values[n] = given.value;
        }
        EXPECT_EQ(a.error, "") << c.bytes;
        EXPECT_EQ(values, c.answers) << c.bytes;
        EXPECT_EQ(a.errors, c.errors) << c.bytes;
        EXPECT_EQ(a.quiz, c.quiz) << c.bytes;
    }
    const std::string utf16("\xFF\xFE"
                            "1\0:\0 \0"
                            "5\0\n\0",
                            12);
    EXPECT_EQ(read_bytes(utf16).error,
              "answers.txt: holds NUL bytes, so no text this reads (UTF-16?): save it as UTF-8");
    EXPECT_TRUE(read_bytes(utf16).answers.empty());
}

// A question number the quiz does not ask is refused as a line of its own,
// never ignored; the others are marked.
TEST(quiz_marking, an_answer_to_no_question_is_refused)
{
    std::vector<question> questions(2);
    questions[0].answer = "140";
    questions[1].answer = "3 slice";
    answer_file given;
    given.answers = {{1, {"140", 1}}, {2, {"slice 3", 2}}, {7, {"5", 3}}};
    marks m = mark_file(questions, given, "mine.txt");
    EXPECT_EQ(m.each, (std::vector<std::string>{"right", "right"}));
    EXPECT_EQ(m.right, 2);
    EXPECT_EQ(m.errors, std::vector<std::string>{
                            "mine.txt:3: no question 7: the quiz asks 1 to 2, so this answer is not marked"});
}

// Through vuriz-trace: the key that --answers prints is all right (status
// 0); a wrong answer is told with the rule it depends on and the lines
// that show it, never the answer; a file from standard input is marked the
// same; a malformed line is refused alone (status 2, the others marked);
// a key checked against another quiz than its own is refused whole.
TEST(quiz_marking, check_marks_fairly_and_tells_the_rule)
{
    scoped_work_dir dir;
    const std::vector<std::string> quiz = {"--quiz", "1997", "--jobs", "1"};
    std::string key = key_of(dir.path, quiz);
    write_file("key.txt", key);
    child_result right =
        run_program(dir.path, {VURIZ_TRACE_BINARY, "--quiz", "1997", "--jobs", "1", "--check", "key.txt"});
    EXPECT_EQ(right.exit_code, 0);
    EXPECT_EQ(right.out, "1: right\n2: right\n3: right\n4: right\n5: right\n6: right\n6 of 6 right\n");

    // 2 slice, 80, 300, 231, 200, 243.67 (worked out in quiz_test): here in other forms, two wrong, one missing.
    write_file("mine.txt", "quiz: vuriz-trace --quiz 1997 --jobs 1\r\n1: slice, pid 2\r\n2: 81\r\n"
                           "3: 300 ticks\r\n4: 221\r\n5: 200 lines\r\n");
    const std::string marked = "1: right\n"
                               "2: wrong: a process first runs at the first switch line that chooses it: the "
                               "runnable record with the most ticks left, the earliest in the queue among equals\n"
                               "3: right\n"
                               "4: wrong: wait is turnaround - ticks charged - ticks slept: its taken and exit "
                               "lines and the tick lines that charge it\n"
                               "5: right\n"
                               "6: missing\n"
                               "3 of 6 right\n";
    child_result mine =
        run_program(dir.path, {VURIZ_TRACE_BINARY, "--quiz", "1997", "--jobs", "1", "--check", "mine.txt"});
    EXPECT_EQ(mine.exit_code, 1);
    EXPECT_EQ(mine.out, marked);
    for (const char* answer : {": 80", ": 231", " 80\n", " 231\n"}) {
        EXPECT_EQ(mine.out.find(answer), std::string::npos) << answer;
    }
    child_result piped = run_program(
        dir.path, {"/bin/sh", "-c", std::string(VURIZ_TRACE_BINARY) + " --quiz 1997 --jobs 1 --check - < mine.txt"});
    EXPECT_EQ(piped.exit_code, 1);
    EXPECT_EQ(piped.out, marked);

    write_file("odd.txt", "1: 2 slice\n2 80\n3: 300\n9: 1\n");
    child_result odd = run_program(
        dir.path, {"/bin/sh", "-c",
                   std::string(VURIZ_TRACE_BINARY) + " --quiz 1997 --jobs 1 --check odd.txt 2>&1; echo status $?"});
    EXPECT_EQ(odd.out, "vuriz-trace: odd.txt:2: not an answer of the form N: value\n"
                       "vuriz-trace: odd.txt:4: no question 9: the quiz asks 1 to 6, so this answer is not marked\n"
                       "1: right\n2: missing\n3: right\n4: missing\n5: missing\n6: missing\n2 of 6 right\n"
                       "status 2\n");

    child_result other =
        run_program(dir.path, {"/bin/sh", "-c",
                               std::string(VURIZ_TRACE_BINARY) + " --quiz 1997 --jobs 1 --sleep --check key.txt 2>&1; "
                                                                 "echo status $?"});
    EXPECT_EQ(other.out, "vuriz-trace: key.txt holds the answers of vuriz-trace --quiz 1997 --jobs 1, not of "
                         "vuriz-trace --quiz 1997 --jobs 1 --sleep\nstatus 2\n");
}

// What vuriz-trace refuses with status 2 and nothing on standard output:
// values out of bounds, options that go together only with --quiz or
// --mark, every option but --at given twice, a quiz's ones included, and
// a page of the problem that would overwrite the command file.
TEST(quiz_marking, refuses_bad_options_with_status_two)
{
    scoped_work_dir dir;
    const std::vector<std::string> refused[] = {
        {"--quiz", "seven"},
        {"--quiz", "-1"},
        {"--quiz", "18446744073709551616"},
        {"--quiz", ""},
        {"--quiz", "1", "--jobs", "0"},
        {"--quiz", "1", "--jobs", "9"},
        {"--quiz", "1", "--level", "0"},
        {"--quiz", "1", "--level", "4"},
        {"--quiz", "1", "--questions", "0"},
        {"--quiz", "1", "--questions", std::to_string(question_kind_count() + 1)},
        {"--quiz", "1", "--kinds", "wait,nosuch"},
        {"--quiz", "1", "--kinds", "wait,wait"},
        {"--quiz", "1", "--kinds", ""},
        {"--answers"},
        {"--jobs", "3"},
        {"--level", "1"},
        {"--quiz", "1", "--at", "5:test1"},
        {"--quiz", "1", "--check", "no-such-file"},
        {"--mark", ".", "--answers"},
        {"--mark", ".", "--html", "x.html"},
        {"--quiz", "1", "--check", "a", "--check", "b"},
        {"--quiz", "1", "--jobs", "3", "--jobs", "4"},
        {"--quiz", "1", "--quiz", "2"},
        {"--quiz", "1", "--answers", "--answers"},
        {"--quiz", "1", "--level", "2", "--level", "2"},
        {"--quiz", "1", "--kinds", "wait", "--kinds", "end"},
        {"--quiz", "1", "--sleep", "--sleep"},
        {"--quiz", "1", "--slice", "5", "--slice", "6"},
        {"--summary", "--summary"},
        {"--mark", ".", "--mark", "."},
        {"--quiz", "1", "--html", "CMD"},
    };
    write_file("a", "1: 1\n");
    write_file("b", "1: 1\n");
    for (const std::vector<std::string>& args : refused) {
        std::vector<std::string> argv = {VURIZ_TRACE_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        child_result r = run_program(dir.path, argv);
        std::string shown;
        for (const std::string& a : args) {
            shown += " " + a;
        }
        EXPECT_EQ(r.exit_code, 2) << shown;
        EXPECT_EQ(r.out, "") << shown;
    }
    EXPECT_FALSE(file_exists("x.html"));
    EXPECT_FALSE(file_exists("CMD"));
}

// A class of thirty: ten right, ten with wrong or missing answers, ten
// that cannot be read whole (no quiz named, another quiz's settings, a
// line that is no answer, an answer to no question, UTF-16, an empty
// file). One command marks them all into CSV (a note with a comma quoted), a row a file in the order of
// their names, and its status says that not every file was read. The
// scores are worked from what each file was given, the answers from keys.
TEST(quiz_marking, a_class_is_marked_in_one_command)
{
    scoped_work_dir dir;
    ASSERT_EQ(mkdir("class", 0700), 0);
    std::map<std::string, std::string> expected;  // by student: the row after the name
    for (int i = 0; i < 10; i++) {
        std::string seed = std::to_string(100 + i);
        std::string key = key_of(dir.path, {"--quiz", seed, "--jobs", "2"});
        std::vector<std::string> values = key_values(key);
        ASSERT_EQ(values.size(), 6U) << seed;
        std::string head = "quiz: vuriz-trace --quiz " + seed + " --jobs 2\n";
        std::string name = "right" + std::to_string(i);
        write_file("class/" + name + ".txt", head + from_line(key, "1: "));
        expected[name] = seed + ",6,6,right,right,right,right,right,right,";
        // Question 2 made wrong (a figure a thousand times as large, or another reason), 5 left out.
        std::string wrong_two = values[1].find(' ') != std::string::npos ? "9 nosuch" : values[1] + "000";
        std::string some = head;
        for (const auto& [number, value] : {std::pair{1, values[0]}, std::pair{2, wrong_two}, std::pair{3, values[2]},
                                            std::pair{4, values[3]}, std::pair{6, values[5]}}) {
            some += std::to_string(number) + ": " + value + "\n";
        }
        name = "some" + std::to_string(i);
        write_file("class/" + name + ".txt", some);
        expected[name] = seed + ",4,6,right,wrong,right,right,missing,right,";
    }
    const std::string seed_head = "quiz: vuriz-trace --quiz 100 --jobs 2\n";
    const std::string key100 = from_line(key_of(dir.path, {"--quiz", "100", "--jobs", "2"}), "1: ");
    const std::pair<std::string, std::string> unread[] = {
        {"bad0", "1: 5\n"},
        {"bad1", "quiz: vuriz-trace --quiz 100\n" + key100},
        {"bad2", "quiz: vuriz-trace --quiz 100 --jobs 2 --sleep\n" + key100},
        {"bad3", seed_head + key100 + "seven: 7\n"},
        {"bad4", seed_head + key100 + "8: 1\n"},
        {"bad5", std::string("\0q\0u\0i\0z", 8)},
        {"bad6", ""},
        {"bad7", "quiz: vuriz-trace --quiz nine --jobs 2\n"},
        {"bad8", seed_head + "1: nosuch\n1: 2\n"},
        {"bad9", "# answer key of vuriz-trace --quiz 100 --jobs 2\n" + key100},
    };
    for (const auto& [name, bytes] : unread) {
        write_file("class/" + name + ".txt", bytes);
    }
    const std::string no_quiz = ": names no quiz: its first line should be quiz: vuriz-trace --quiz SEED ...";
    expected["bad0"] = ",,,,,,,,,bad0.txt" + no_quiz;
    expected["bad1"] = "100,,,,,,,,,\"bad1.txt: names vuriz-trace --quiz 100, not a quiz of these settings\"";
    expected["bad2"] = "100,,,,,,,,,\"bad2.txt: names vuriz-trace --quiz 100 --jobs 2 --sleep, not a quiz of these "
                       "settings\"";
    expected["bad3"] = "100,6,6,right,right,right,right,right,right,bad3.txt:8: not an answer of the form N: value";
    expected["bad4"] =
        "100,6,6,right,right,right,right,right,right,\"bad4.txt:8: no question 8: the quiz asks 1 to 6, so "
        "this answer is not marked\"";
    expected["bad5"] = ",,,,,,,,,\"bad5.txt: holds NUL bytes, so no text this reads (UTF-16?): save it as UTF-8\"";
    expected["bad6"] = ",,,,,,,,,bad6.txt" + no_quiz;
    expected["bad7"] = ",,,,,,,,,bad7.txt" + no_quiz;
    expected["bad8"] =
        "100,0,6,wrong,missing,missing,missing,missing,missing,\"bad8.txt:3: a second answer to question 1: "
        "only the first, on line 2, is marked; give each question one answer\"";
    expected["bad9"] = "100,6,6,right,right,right,right,right,right,";
    child_result r =
        run_program(dir.path, {"/bin/sh", "-c",
                               std::string(VURIZ_TRACE_BINARY) + " --mark class --jobs 2 2>/dev/null; echo status $?"});
    std::string table = "student,seed,score,of,1,2,3,4,5,6,note,feedback 1,feedback 2,feedback 3,feedback 4,feedback "
                        "5,feedback 6\n";
    for (const auto& [name, row] : expected) {
        table += name;
        table += "," + row + feedback_cells(dir.path, "class/" + name + ".txt", row) + "\n";
    }
    EXPECT_EQ(r.out, table + "status 2\n");

    // Only the files that are read whole: status 0.
    for (int i = 0; i < 10; i++) {
        ASSERT_EQ(std::remove(("class/bad" + std::to_string(i) + ".txt").c_str()), 0);
    }
    child_result whole = run_program(dir.path, {VURIZ_TRACE_BINARY, "--mark", "class", "--jobs", "2"});
    EXPECT_EQ(whole.exit_code, 0);
    EXPECT_NE(whole.out.find("\nsome3,103,4,6,right,wrong,right,right,missing,right,,"), std::string::npos);
}

// A cell of the class's table as a spreadsheet reads it: quoted where it
// holds a comma, a quote or a line end; never taken for a formula.
TEST(quiz_marking, csv_cells_are_quoted_and_never_formulas)
{
    const std::pair<const char*, const char*> cells[] = {
        {"anna", "anna"},
        {"smith, anna", "\"smith, anna\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"=1+1", "'=1+1"},
        {"-2", "'-2"},
        {"@sum", "'@sum"},
        {"+x", "'+x"},
        {"", ""},
    };
    for (const auto& [text, cell] : cells) {
        EXPECT_EQ(csv_cell(text), cell) << text;
    }
}

// The quiz line is read by meaning, by vuriz-trace's own option parser:
// options in any order, --opt=value and abbreviations name the quiz they
// make, and two lines name the same quiz exactly when they make the same
// problem. The tool prints one form: each option spelt whole, in the
// order the teacher typed them.
TEST(quiz_marking, the_quiz_line_is_read_by_meaning)
{
    scoped_work_dir dir;
    const std::string key = from_line(key_of(dir.path, {"--quiz", "31", "--level", "3"}), "1: ");
    ASSERT_FALSE(key.empty());
    const struct {
        const char* line;
        int status;  // 0: the same problem, all right; 2: another problem, refused
    } lines[] = {
        {"vuriz-trace --quiz 31 --level 3", 0},
        {"vuriz-trace --quiz=31 --level=3", 0},
        {"vuriz-trace --level 3 --quiz 31", 0},
        {"vuriz-trace --quiz 31 --sleep --level 3", 0},  // level 3 sleeps anyway
        {"vuriz-trace --qui 31 --lev 3", 0},
        {"vuriz-trace  --quiz 031 --level 3 --jobs 3 --slice 20", 0},  // a default given and a designed setting
        {"vuriz-trace --quiz 31 --level 3 --choose most", 0},
        {"vuriz-trace --quiz 31 --sleep", 0},  // level 2's commands are level 3's: the same problem
        {"vuriz-trace --quiz 31 --level 1 --sleep", 2},
        {"vuriz-trace --quiz 31 --level 3 --jobs 4", 2},
        {"vuriz-trace --quiz 32 --level 3", 2},
        {"vuriz-trace --quiz 31", 2},
        {"vuriz-trace --quiz 31 --level 3 --slice 5", 2},
        {"vuriz-trace --quiz 31 --level 3 --questions 5", 2},
        {"vuriz-trace --quiz 31 --level 3 --kinds wait", 2},
        {"vuriz-trace --quiz 31 --level 3 --check answers.txt", 2},  // no quiz line
        {"vuriz-trace --quiz 31 --level 3 --help", 2},
        {"vuriz-trace --quiz 31 --level 3 --s", 2},  // ambiguous: --sleep, --slice, --summary, --svg
        {"vuriz-trace --level 3", 2},
        {"vuriz --quiz 31 --level 3", 2},
    };
    for (const auto& l : lines) {
        write_file("answers.txt", std::string("quiz: ") + l.line + "\n" + key);
        child_result r = run_program(dir.path, {"/bin/sh", "-c",
                                                std::string(VURIZ_TRACE_BINARY) +
                                                    " --quiz 31 --level 3 --check answers.txt 2>&1; echo status $?"});
        EXPECT_TRUE(r.out.ends_with("status " + std::to_string(l.status) + "\n")) << l.line << "\n" << r.out;
        if (l.status == 0) {
            EXPECT_NE(r.out.find("6 of 6 right"), std::string::npos) << l.line;
        } else {
            EXPECT_NE(r.out.find("vuriz-trace: answers.txt"), std::string::npos) << l.line << ": " << r.out;
        }
    }
    // The one form printed: whole names, canonical values, in the order typed.
    const std::pair<std::vector<std::string>, std::string> printed[] = {
        {{"--quiz", "5", "--level", "3", "--recharge", "half", "--kinds", "passed-over,round-robin"},
         "vuriz-trace --quiz 5 --level 3 --recharge half --kinds passed-over,round-robin"},
        {{"--rech=half", "--quiz=5", "--lev=3", "--kinds", "round-robin,passed-over"},
         "vuriz-trace --quiz 5 --recharge half --level 3 --kinds round-robin,passed-over"},
        {{"--quiz", "05", "--slice", "007", "--jobs", "4"}, "vuriz-trace --quiz 5 --slice 7 --jobs 4"},
    };
    for (const auto& [argv, line] : printed) {
        std::vector<std::string> args = {VURIZ_TRACE_BINARY};
        args.insert(args.end(), argv.begin(), argv.end());
        child_result r = run_program(dir.path, args);
        EXPECT_EQ(r.exit_code, 0) << line;
        EXPECT_TRUE(r.out.starts_with("VURIZ quiz: " + line + "\n")) << r.out.substr(0, r.out.find('\n'));
        EXPECT_NE(r.out.find("  quiz: " + line + "\n"), std::string::npos) << line;
    }
}

// A teacher who gave the class one quiz says so with --quiz: a file that
// names another is not marked against that one, and its row says why in
// words its student can act on. Without --quiz, each file is marked
// against its own quiz, whose seed its row gives.
TEST(quiz_marking, a_file_of_another_quiz_is_noted)
{
    scoped_work_dir dir;
    ASSERT_EQ(mkdir("class", 0700), 0);
    const std::string key31 = from_line(key_of(dir.path, {"--quiz", "31"}), "1: ");
    const std::string key32 = from_line(key_of(dir.path, {"--quiz", "32"}), "1: ");
    write_file("class/ana.txt", "quiz: vuriz-trace --quiz 31\n" + key31);
    write_file("class/ben.txt", "quiz: vuriz-trace --quiz 32\n" + key32);
    write_file("class/cy.txt", "quiz: vuriz-trace --level 2 --quiz=31\n" + key31);
    child_result r = run_program(
        dir.path, {"/bin/sh", "-c", std::string(VURIZ_TRACE_BINARY) + " --quiz 31 --mark class; echo status $?"});
    EXPECT_NE(r.out.find("\nana,31,6,6,right,right,right,right,right,right,,,,,,,\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\ncy,31,6,6,right,right,right,right,right,right,,,,,,,\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nben,32,,,,,,,,,\"ben.txt: names vuriz-trace --quiz 32, not the class's vuriz-trace --quiz "
                         "31: answer vuriz-trace --quiz 31 and hand it in again\",,,,,,\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(r.out.ends_with("status 2\n")) << r.out;
    child_result each = run_program(dir.path, {VURIZ_TRACE_BINARY, "--mark", "class"});
    EXPECT_EQ(each.exit_code, 0);
    EXPECT_NE(each.out.find("\nben,32,6,6,right,right,right,right,right,right,,,,,,,\n"), std::string::npos)
        << each.out;
}

namespace {

// The sheets of text, each after the form feed that ends the one before.
std::vector<std::string> sheets_of(const std::string& out)
{
    std::vector<std::string> sheets;
    std::istringstream in(out);
    for (std::string sheet; std::getline(in, sheet, '\f');) {
        sheets.push_back(sheet);
    }
    return sheets;
}

}  // namespace

// A problem for each student: a class of thirty made with --class and the
// class key, every sheet naming its student and not its seed, the key
// never printed; then marked in one command, each file against its own
// student's problem, a file handed in under another id said so, a student
// who handed in nothing given a row.
TEST(quiz_marking, a_class_of_thirty_each_with_a_problem_of_their_own)
{
    scoped_work_dir dir;
    const std::string key = "teacher's secret 7f3a";
    write_file("key.txt", key + "\n");
    std::string list = "# period 3\n";
    for (int i = 0; i < 30; i++) {
        list += "s" + std::to_string(100 + i) + "\n";
    }
    write_file("class.txt", list);
    const std::string trace = VURIZ_TRACE_BINARY;
    child_result made = run_program(dir.path, {"/bin/sh", "-c",
                                               trace + " --class class.txt --class-key key.txt --level 3 "
                                                       "--answers 2>&1; echo status $?"});
    ASSERT_TRUE(made.out.ends_with("status 0\n")) << made.out.substr(0, 500);
    EXPECT_EQ(made.out.find("secret"), std::string::npos);
    std::vector<std::string> sheets = sheets_of(made.out.substr(0, made.out.rfind("status")));
    ASSERT_EQ(sheets.size(), 30U);
    std::set<std::string> problems;
    ASSERT_EQ(mkdir("class", 0700), 0);
    for (int i = 0; i < 30; i++) {
        const std::string id = "s" + std::to_string(100 + i);
        const std::string& sheet = sheets[static_cast<std::size_t>(i)];
        const std::string line = "vuriz-trace --student " + id + " --level 3";
        EXPECT_TRUE(sheet.starts_with("VURIZ quiz: " + line + "\n")) << sheet.substr(0, 80);
        EXPECT_EQ(sheet.find("--quiz"), std::string::npos) << id;
        EXPECT_EQ(sheet.find(std::to_string(student_seed(key, id))), std::string::npos) << id;
        EXPECT_NE(sheet.find("Hand it in as\n  " + id + ".txt\n"), std::string::npos) << id;
        problems.insert(
            sheet.substr(sheet.find("The workload"), sheet.find("Lab settings") - sheet.find("The workload")));
        std::string answers = "quiz: " + line + "\n" + from_line(from_line(sheet, "# answer key"), "1: ");
        if (i == 28) {
            continue;  // hands in nothing
        }
        if (i == 29) {
            write_file("class/" + id + ".txt", "quiz: vuriz-trace --student s101 --level 3\n" +
                                                   from_line(from_line(sheets[1], "# answer key"), "1: "));
            continue;  // s101's answers, handed in as s129
        }
        if (i == 27) {
            answers = "quiz: vuriz-trace --student s127 --level=3\n1: 99999\n";  // the quiz line read by meaning
        }
        write_file("class/" + id + ".txt", answers);
    }
    EXPECT_GT(problems.size(), 20U);  // the workloads of thirty students: nearly all their own
    child_result marked = run_program(
        dir.path,
        {"/bin/sh", "-c", trace + " --class class.txt --class-key key.txt --mark class --level 3; echo status $?"});
    EXPECT_EQ(marked.out.find("secret"), std::string::npos);
    EXPECT_TRUE(marked.out.starts_with("student,names,score,of,1,2,3,4,5,6,note,feedback 1,")) << marked.out;
    for (int i = 0; i < 27; i++) {
        std::string id = "s" + std::to_string(100 + i);
        std::string row = "\n";
        row.append(id).append(",").append(id).append(",6,6,right,right,right,right,right,right,,,,,,,\n");
        EXPECT_NE(marked.out.find(row), std::string::npos) << id << "\n" << marked.out;
    }
    EXPECT_NE(marked.out.find("\ns127,s127,0,6,wrong,missing,missing,missing,missing,missing,,"), std::string::npos);
    EXPECT_NE(marked.out.find("\ns129,s101,6,6,right,right,right,right,right,right,\"handed in as s129.txt, but names "
                              "the student s101: marked against s101's problem\",,,,,,\n"),
              std::string::npos)
        << marked.out;
    EXPECT_NE(marked.out.find("\ns128,,,,,,,,,,no file handed in,,,,,,\n"), std::string::npos) << marked.out;
    EXPECT_TRUE(marked.out.ends_with("status 2\n"));
    // Each student's feedback: in the table a column a question, the rule a
    // wrong answer broke and never the answer; and with --feedback a file each.
    std::string s127 = from_line(marked.out, "s127,");
    s127 = s127.substr(0, s127.find('\n'));
    std::string key127 = from_line(from_line(sheets[27], "# answer key"), "1: ");
    std::string answer1 = key127.substr(3, key127.find('\n') - 3);
    EXPECT_TRUE(s127.ends_with(",no answer,no answer,no answer,no answer,no answer")) << s127;
    std::string rule = s127.substr(s127.find(",missing,,") + 10);
    rule = rule.substr(0, rule.find(",no answer"));
    EXPECT_GT(rule.size(), 20U) << s127;
    EXPECT_EQ((" " + rule + " ").find(" " + answer1 + " "), std::string::npos) << rule << " gives " << answer1;
    ASSERT_EQ(mkdir("feedback", 0700), 0);
    child_result fed = run_program(dir.path, {trace, "--class", "class.txt", "--class-key", "key.txt", "--mark",
                                              "class", "--level", "3", "--feedback", "feedback"});
    EXPECT_EQ(fed.out, marked.out.substr(0, marked.out.rfind("status")));
    EXPECT_EQ(read_file("feedback/s127.txt"),
              "quiz: vuriz-trace --student s127 --level=3\n1: wrong: " +
                  rule.substr(rule.front() == '"' ? 1 : 0, rule.size() - (rule.front() == '"' ? 2 : 0)) +
                  "\n2: missing\n3: missing\n4: missing\n5: missing\n6: missing\n0 of 6 right\n");
    EXPECT_EQ(read_file("feedback/s128.txt"), "no file handed in: hand in your answers as s128.txt\n");
    EXPECT_NE(read_file("feedback/s129.txt").find("handed in as s129.txt, but names the student s101"),
              std::string::npos);
    EXPECT_TRUE(read_file("feedback/s100.txt").ends_with("6 of 6 right\n"));
    // The key from the environment is the same key; another key, other problems; none, refused.
    child_result from_env =
        run_program(dir.path, {"/bin/sh", "-c",
                               "VURIZ_CLASS_KEY=\"" + key + "\" " + trace + " --class class.txt --level 3 --answers"});
    EXPECT_EQ(from_env.out, made.out.substr(0, made.out.rfind("status")));
    child_result other = run_program(
        dir.path, {"/bin/sh", "-c", "VURIZ_CLASS_KEY=another " + trace + " --class class.txt --level 3 --answers"});
    EXPECT_NE(sheets_of(other.out)[0].substr(0, 400), sheets[0].substr(0, 400));
    for (const std::string& args :
         {std::string(" --class class.txt"), std::string(" --class class.txt --quiz 3 --class-key key.txt"),
          std::string(" --student s100"), std::string(" --class nosuch --class-key key.txt")}) {
        child_result refused = run_program(
            dir.path,
            {"/bin/sh", "-c",
             std::string("unset VURIZ_CLASS_KEY; ").append(trace).append(args).append(" 2>&1; echo status $?")});
        EXPECT_TRUE(refused.out.ends_with("status 2\n")) << args << refused.out;
    }
}
