// The marking of homework: answers read fairly, compared by one rule, and a
// class's files marked into one table.
#include "trace/quiz/quiz_marking.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <utility>

#include "programs/vuriz_host.h"
#include "trace/model/trace_reader.h"
#include "trace/quiz/class_key.h"

namespace {

// ---------------------------------------------------------------- reading

// The most of a file of answers that is read, and of one of its lines.
constexpr std::size_t longest_answer_file = std::size_t{1} << 20U;
constexpr std::size_t longest_answer_line = 1024;

// The most digits of a question's number.
constexpr std::size_t most_number_digits = 6;

// What begins the line that names a file's quiz, and the key's first line.
constexpr std::string_view quiz_mark = "quiz:";
constexpr std::string_view key_mark = "# answer key of ";

// The UTF-8 byte order mark, which some editors put first.
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// text without the blanks (spaces and tabs) at its ends.
std::string_view trimmed(std::string_view text)
{
    std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Reads "N: value" (or "N. value", "N) value") from a trimmed line: false
// when it is not of that form. Requires: line has no line end.
bool parse_answer_line(std::string_view line, int& number, std::string& value)
{
    std::size_t digits = std::min(line.find_first_not_of("0123456789"), line.size());
    if (digits == 0 || digits > most_number_digits) {
        return false;
    }
    std::string_view rest = trimmed(line.substr(digits));
    bool colon = rest.starts_with(':');
    bool point =
        (rest.starts_with('.') || rest.starts_with(')')) && rest.size() > 1 && (rest[1] == ' ' || rest[1] == '\t');
    if (!colon && !point) {
        return false;
    }
    value = std::string(trimmed(rest.substr(1)));
    return parse_decimal(line.substr(0, digits), number) && !value.empty();
}

// Takes one line of a file of answers into a, or the reason it cannot be
// taken into a.errors. Requires: line has no line end; where is "NAME:LINE: ".
void take_answer_line(std::string_view line, int line_number, const std::string& where, answer_file& a)
{
    line = trimmed(line);
    if (line.empty()) {
        return;
    }
    if (line.size() > longest_answer_line) {
        a.errors.push_back(where + "line too long");
        return;
    }
    bool names_quiz = line.starts_with(quiz_mark) || line.starts_with(key_mark);
    if (names_quiz) {
        std::string named(trimmed(line.substr(line.starts_with(quiz_mark) ? quiz_mark.size() : key_mark.size())));
        if (!a.quiz.empty() && !names_same_quiz(named, a.quiz)) {
            a.errors.push_back(where + "names a second quiz");
        } else {
            a.quiz = named;
        }
        return;
    }
    if (line.starts_with('#')) {
        return;
    }
    int number = 0;
    std::string value;
    if (!parse_answer_line(line, number, value)) {
        a.errors.push_back(where + "not an answer of the form N: value");
    } else if (number == 0) {
        a.errors.push_back(where + "no question 0: questions are numbered from 1");
    } else if (!a.answers.emplace(number, given_answer{value, line_number}).second) {
        a.errors.push_back(where + "a second answer to question " + std::to_string(number) +
                           ": only the first, on line " + std::to_string(a.answers.at(number).line) +
                           ", is marked; give each question one answer");
    }
}

// ---------------------------------------------------------------- comparing

// The words an answer is compared by: lower case, split at blanks, commas,
// semicolons and brackets, the unit words left out.
std::vector<std::string> answer_words(const std::string& value)
{
    std::string spaced = value;
    for (char& c : spaced) {
        c = std::strchr(",;()[]", c) != nullptr && c != '\0'
                ? ' '
                : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    std::vector<std::string> words;
    std::istringstream in(spaced);
    std::string w;
    while (in >> w) {
        if (w != "pid" && w != "tick" && w != "ticks" && w != "line" && w != "lines") {
            words.push_back(w);
        }
    }
    return words;
}

// The most digits on each side of a number's point that it is read with:
// a number in billionths fits 64 bits.
constexpr std::size_t most_whole_digits = 9;
constexpr std::size_t most_decimals = 9;
constexpr std::int64_t billion = 1'000'000'000;

// A word read as a number, in billionths: decimal digits with at most one
// point inside them, the decimals past the ninth dropped. Nothing for
// any other word ("3e2", "0x10", "-4", ".5").
std::optional<std::int64_t> billionths(std::string_view word)
{
    std::size_t point = word.find('.');
    std::string_view whole = word.substr(0, point);
    std::string_view decimals = point == std::string_view::npos ? std::string_view{} : word.substr(point + 1);
    auto digits_only = [](std::string_view s) { return s.find_first_not_of("0123456789") == std::string_view::npos; };
    if (whole.empty() || whole.size() > most_whole_digits || !digits_only(whole) || !digits_only(decimals) ||
        (point != std::string_view::npos && decimals.empty())) {
        return std::nullopt;
    }
    std::int64_t n = 0;
    for (char c : whole) {
        n = n * 10 + (c - '0');
    }
    for (std::size_t i = 0; i < most_decimals; i++) {
        n = n * 10 + (i < decimals.size() ? decimals[i] - '0' : 0);
    }
    return n;
}

// The tolerance of a number: half a hundredth, in billionths.
constexpr std::int64_t tolerance = billion / 200;

// Whether two words agree: numbers within the tolerance (not at it), or
// the same word. Requires: both from answer_words.
bool same_word(const std::string& given, const std::string& expected)
{
    std::optional<std::int64_t> g = billionths(given);
    std::optional<std::int64_t> e = billionths(expected);
    if (g && e) {
        return (*g > *e ? *g - *e : *e - *g) < tolerance;
    }
    return !g && !e && given == expected;
}

// The numbers of an answer in order, then its other words sorted: the
// form both sides are compared in. Requires: words from answer_words.
std::vector<std::string> compared_form(std::vector<std::string> words)
{
    auto numbers_end = std::stable_partition(words.begin(), words.end(),
                                             [](const std::string& w) { return billionths(w).has_value(); });
    std::sort(numbers_end, words.end());
    return words;
}

// ---------------------------------------------------------------- a class

// What an entry that is no regular file is, in words: its reason for not
// being marked. Requires: st from lstat of it.
std::string what_else(const std::string& path, const struct stat& st)
{
    if (S_ISLNK(st.st_mode)) {
        struct stat target = {};
        return stat(path.c_str(), &target) != 0 ? std::string("a symbolic link to nothing: ") + std::strerror(errno)
               : S_ISDIR(target.st_mode)        ? "a symbolic link to a folder, not a file of answers"
                                                : "a symbolic link to no regular file";
    }
    return S_ISDIR(st.st_mode)    ? "a folder, not a file of answers"
           : S_ISFIFO(st.st_mode) ? "a FIFO, not a file of answers: not read"
           : S_ISSOCK(st.st_mode) ? "a socket, not a file of answers"
                                  : "a device, not a file of answers: not read";
}

// One row of a class's table: its cells after the student's, and the
// number of questions it marks.
struct class_row {
    std::string student;
    std::string seed;
    std::string score;
    std::string of;
    std::vector<std::string> each;
    std::string note;
    std::vector<std::string> feedback;  // a question each: the rule a wrong answer broke, "no answer", or ""
    std::string told;                   // what its student is told: the marks as --check gives them, and the note
};

// What a class's files are marked against: the problem of each seed, made
// through make; the quiz line each names, read through read; the choice
// of the command line; and the class's seed, where the teacher gave one.
struct class_context {
    const std::function<std::optional<quiz_problem>(std::uint64_t seed)>& make;
    const quiz_line_reader& read;
    const quiz_choice& choice;
    std::optional<std::uint64_t> class_seed;
    const class_roll* roll;  // each student's own problem; null: none
};

// The feedback of a marked file: for each question the rule a wrong answer
// broke (never the answer), "no answer" for one missing, "" for one right.
// Requires: m is mark_file's against questions.
std::vector<std::string> feedback_of(const std::vector<question>& questions, const marks& m)
{
    std::vector<std::string> cells;
    for (std::size_t i = 0; i < questions.size(); i++) {
        cells.emplace_back(m.each[i] == "wrong" ? questions[i].hint : m.each[i] == "missing" ? "no answer" : "");
    }
    return cells;
}

// A file of a class as read: its answers, and the quiz its line names.
struct class_file {
    std::string name;
    answer_file given;
    std::optional<named_quiz> named;
};

// Reads the file name of folder, and the quiz line it names.
// Requires: name names a file of folder.
class_file read_class_file(const char* folder, const std::string& name, const quiz_line_reader& read)
{
    class_file f;
    f.name = escaped_text(name);  // as a terminal and a cell may show it
    std::string why;
    file_ptr file = open_answer_file(std::string(folder) + "/" + name, f.name, why);
    if (!file) {
        f.given.error = why;
    } else {
        f.given = read_answers(file.get(), f.name.c_str());
    }
    if (f.given.error.empty() && !f.given.quiz.empty()) {
        f.named = read(f.given.quiz, why);
    }
    return f;
}

// Marks one file of a class into row, saying its trouble on standard
// error; returns whether it was read whole and named a quiz of the class.
// Requires: f is read_class_file's.
bool mark_one(const class_file& f, const class_context& c, class_row& row)
{
    const std::string& name = f.name;
    answer_file given = f.given;
    row.student = student_of(name);
    std::optional<quiz_problem> problem;
    if (given.error.empty() && !f.named) {
        given.error = name + ": names no quiz: its first line should be quiz: vuriz-trace --quiz SEED ...";
    } else if (given.error.empty()) {
        std::uint64_t seed = f.named->seed;
        const std::string& student = f.named->choice.student;
        row.seed = std::to_string(seed);
        if (c.roll != nullptr) {
            row.seed = escaped_text(student);
            if (student.empty()) {
                given.error = name + ": names " + escaped_text(given.quiz) +
                              ", not a student's own quiz: answer the quiz of your own sheet, which names you";
            } else if (std::find(c.roll->ids.begin(), c.roll->ids.end(), student) == c.roll->ids.end()) {
                given.error = name + ": names the student " + escaped_text(student) + ", who is not on the class list";
            } else {
                seed = student_seed(c.roll->key, student);
            }
        } else if (!student.empty()) {
            given.error =
                name + ": names the student " + escaped_text(student) + ": marked only with --class and the class key";
        }
        if (!given.error.empty()) {
            // not marked: said below
        } else if (c.class_seed && seed != *c.class_seed) {
            std::string line = quiz_line(make_workload(*c.class_seed, c.choice));
            given.error = name + ": names " + escaped_text(given.quiz) + ", not the class's " + line + ": answer " +
                          line + " and hand it in again";
        } else if (problem = c.make(seed); !problem) {
            given.error = name + ": the run of its quiz failed";
        } else if (!same_problem({seed, f.named->choice}, {seed, c.choice})) {
            given.error = name + ": names " + escaped_text(given.quiz) + ", not a quiz of these settings";
        }
    }
    if (!given.error.empty()) {
        row.note = given.error;
        row.told = given.error + "\n";
        std::fprintf(stderr, "vuriz-trace: %s\n", given.error.c_str());
        return false;
    }
    marks m = mark_file(problem->questions, given, name.c_str());
    if (c.roll != nullptr && row.student != row.seed) {
        row.note = "handed in as " + name + ", but names the student " + row.seed + ": marked against " + row.seed +
                   "'s problem";
    }
    row.score = std::to_string(m.right);
    row.of = std::to_string(problem->questions.size());
    row.each = m.each;
    row.feedback = feedback_of(problem->questions, m);
    row.told = "quiz: " + given.quiz + "\n" + marks_text(problem->questions, m);
    for (const std::string& e : m.errors) {
        row.note += (row.note.empty() ? "" : "; ") + e;
        std::fprintf(stderr, "vuriz-trace: %s\n", e.c_str());
    }
    row.told += row.note.empty() ? "" : "\n" + row.note + "\n";
    return m.errors.empty();
}

// Writes each row's feedback to folder, as STUDENT.txt; false, with a
// message on standard error, when one cannot be written.
// Requires: folder names a directory; each row's student is a file name of a class's folder.
bool write_feedback(const char* folder, const std::vector<class_row>& rows)
{
    for (const class_row& row : rows) {
        std::string path = std::string(folder) + "/" + row.student + ".txt";
        file_ptr out(std::fopen(path.c_str(), "w"));
        bool written = out && std::fputs(row.told.c_str(), out.get()) >= 0;
        written = out && std::fclose(out.release()) == 0 && written;
        if (!written) {
            std::fprintf(stderr, "vuriz-trace: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
            return false;
        }
    }
    return true;
}

}  // namespace

file_ptr open_answer_file(const std::string& path, const std::string& name, std::string& why)
{
    struct stat st = {};
    if (lstat(path.c_str(), &st) != 0) {
        why = "cannot read " + name + ": " + std::strerror(errno);
        return nullptr;
    }
    struct stat target = st;
    if (S_ISLNK(st.st_mode) && stat(path.c_str(), &target) != 0) {
        target = st;
    }
    if (!S_ISREG(target.st_mode)) {
        why = name + ": " + what_else(path, st);
        return nullptr;
    }
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat opened = {};
    if (fd < 0 || fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        why = fd < 0 ? "cannot read " + name + ": " + std::strerror(errno) : name + ": changed while opened: not read";
        if (fd >= 0) {
            close(fd);
        }
        return nullptr;
    }
    file_ptr file(fdopen(fd, "r"));
    if (!file) {
        why = "cannot read " + name + ": " + std::strerror(errno);
        close(fd);
    }
    return file;
}

std::string student_of(const std::string& file_name)
{
    std::size_t dot = file_name.rfind('.');
    return dot == std::string::npos || dot == 0 ? file_name : file_name.substr(0, dot);
}

bool files_of(const char* folder, std::vector<std::string>& names)
{
    DIR* dir = opendir(folder);
    if (dir == nullptr) {
        return false;
    }
    while (const dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (!name.starts_with('.')) {
            names.push_back(name);
        }
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return true;
}

answer_file read_answers(std::FILE* file, const char* name)
{
    answer_file a;
    std::string bytes;
    char buffer[1 << 14];
    for (std::size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        bytes.append(buffer, n);
        if (bytes.size() > longest_answer_file) {
            a.error = std::string(name) + ": longer than 1 MiB: no file of answers";
            return a;
        }
    }
    if (std::ferror(file) != 0) {
        a.error = std::string("cannot read ") + name + ": " + std::strerror(errno);
        return a;
    }
    if (bytes.find('\0') != std::string::npos) {
        a.error = std::string(name) + ": holds NUL bytes, so no text this reads (UTF-16?): save it as UTF-8";
        return a;
    }
    std::string_view rest = bytes;
    if (rest.starts_with(byte_order_mark)) {
        rest.remove_prefix(byte_order_mark.size());
    }
    for (int number = 1; !rest.empty(); number++) {
        std::size_t end = rest.find_first_of("\r\n");
        std::string_view line = rest.substr(0, end);
        std::size_t ending = end == std::string_view::npos ? 0 : rest.substr(end, 2) == "\r\n" ? 2 : 1;
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + ending);
        take_answer_line(line, number, std::string(name) + ":" + std::to_string(number) + ": ", a);
    }
    return a;
}

bool is_right(const std::string& given, const std::string& expected)
{
    std::vector<std::string> g = compared_form(answer_words(given));
    std::vector<std::string> e = compared_form(answer_words(expected));
    return !g.empty() && g.size() == e.size() && std::equal(g.begin(), g.end(), e.begin(), same_word);
}

marks mark_file(const std::vector<question>& questions, const answer_file& given, const char* name)
{
    marks m;
    m.errors = given.errors;
    for (const auto& [number, answer] : given.answers) {
        if (static_cast<std::size_t>(number) > questions.size()) {
            m.errors.push_back(std::string(name) + ":" + std::to_string(answer.line) + ": no question " +
                               std::to_string(number) + ": the quiz asks 1 to " + std::to_string(questions.size()) +
                               ", so this answer is not marked");
        }
    }
    for (std::size_t i = 0; i < questions.size(); i++) {
        auto answer = given.answers.find(static_cast<int>(i) + 1);
        const char* mark = answer == given.answers.end()                         ? "missing"
                           : is_right(answer->second.value, questions[i].answer) ? "right"
                                                                                 : "wrong";
        m.right += std::string_view(mark) == "right" ? 1 : 0;
        m.each.emplace_back(mark);
    }
    return m;
}

std::string marks_text(const std::vector<question>& questions, const marks& m)
{
    std::string text;
    for (std::size_t i = 0; i < questions.size(); i++) {
        text += std::to_string(i + 1) + ": " + m.each[i];
        text += m.each[i] == "wrong" ? std::string(": ") + questions[i].hint + "\n" : "\n";
    }
    return text + std::to_string(m.right) + " of " + std::to_string(questions.size()) + " right\n";
}

bool names_same_quiz(std::string_view named, std::string_view line)
{
    std::istringstream a{std::string(named)};
    std::istringstream b{std::string(line)};
    std::string x;
    std::string y;
    for (;;) {
        bool more_a = static_cast<bool>(a >> x);
        bool more_b = static_cast<bool>(b >> y);
        if (more_a != more_b || (more_a && x != y)) {
            return false;
        }
        if (!more_a) {
            return true;
        }
    }
}

std::string other_quiz(const answer_file& given, const char* name, const quiz_workload& workload,
                       const quiz_line_reader& read)
{
    if (given.quiz.empty()) {
        return "";
    }
    std::string why;
    std::optional<named_quiz> named = read(given.quiz, why);
    if (!named) {
        return std::string(name) + " names '" + escaped_text(given.quiz) + "', which is no quiz line: " + why;
    }
    if (!named->choice.student.empty() && named->choice.student == workload.choice.student) {
        named->seed = workload.seed;  // the student's own quiz: its seed is the one drawn for them
    }
    if (!same_problem(*named, {workload.seed, workload.choice})) {
        return std::string(name) + " holds the answers of " + escaped_text(given.quiz) + ", not of " +
               quiz_line(workload);
    }
    return "";
}

std::optional<std::uint64_t> seed_of_quiz_line(std::string_view line)
{
    std::istringstream in{std::string(line)};
    std::string program;
    std::string option;
    std::string seed;
    std::uint64_t n = 0;
    if (in >> program >> option >> seed && program == "vuriz-trace" && option == "--quiz" && parse_decimal(seed, n)) {
        return n;
    }
    return std::nullopt;
}

namespace {

// The length of the valid UTF-8 sequence at the start of text, or 0 when
// its first byte begins none (overlong forms and surrogates are none).
std::size_t utf8_length(std::string_view text)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(0);
    const std::size_t length = first < 0x80                     ? 1
                               : first >= 0xC2 && first <= 0xDF ? 2
                               : first >= 0xE0 && first <= 0xEF ? 3
                               : first >= 0xF0 && first <= 0xF4 ? 4
                                                                : 0;
    if (length == 0 || length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; i++) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
    }
    const unsigned char second = length > 1 ? byte(1) : 0;
    if ((first == 0xE0 && second < 0xA0) || (first == 0xED && second > 0x9F) || (first == 0xF0 && second < 0x90) ||
        (first == 0xF4 && second > 0x8F)) {
        return 0;
    }
    return length;
}

// Text with its control bytes, but those in keep, and its bytes of no
// valid UTF-8 written as \xHH.
std::string escaped_but(std::string_view text, std::string_view keep)
{
    std::string out;
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text.front());
        std::size_t length = utf8_length(text);
        if (length == 0 || ((c < 0x20 || c == 0x7F) && keep.find(text.front()) == std::string_view::npos)) {
            constexpr std::string_view hex = "0123456789ABCDEF";
            out += "\\x";
            out += hex[c >> 4U];
            out += hex[c & 0xFU];
            length = 1;
        } else {
            out += text.substr(0, length);
        }
        text.remove_prefix(length);
    }
    return out;
}

}  // namespace

std::string escaped_text(std::string_view text) { return escaped_but(text, {}); }

std::string csv_cell(std::string_view text)
{
    std::string_view shown = text.substr(std::min(text.find_first_not_of(" \t\r\n\v\f"), text.size()));
    std::string cell = !shown.empty() && std::strchr("=+-@", shown.front()) != nullptr ? "'" : "";
    cell += escaped_but(text, "\t\r\n");
    bool quoted = cell.find_first_of(",\"\r\n") != std::string::npos ||
                  (!cell.empty() && (cell.front() == ' ' || cell.back() == ' '));
    if (!quoted) {
        return cell;
    }
    std::string out = "\"";
    for (char c : cell) {
        out += c == '"' ? "\"\"" : std::string(1, c);
    }
    return out + "\"";
}

int mark_class(const char* folder, const quiz_choice& choice, std::optional<std::uint64_t> class_seed,
               const std::function<std::optional<quiz_problem>(std::uint64_t seed)>& make, const quiz_line_reader& read,
               const class_roll* roll, const char* feedback_folder)
{
    std::vector<std::string> names;
    if (!files_of(folder, names)) {
        std::fprintf(stderr, "vuriz-trace: cannot read the folder %s: %s\n", folder, std::strerror(errno));
        return 2;
    }
    std::map<std::uint64_t, std::optional<quiz_problem>> made;  // each seed's problem, made once
    auto problem_of = [&](std::uint64_t seed) {
        auto [at, fresh] = made.try_emplace(seed);
        if (fresh) {
            at->second = make(seed);
        }
        return at->second;
    };
    std::vector<class_row> rows;
    bool all_read = true;
    std::size_t most = static_cast<std::size_t>(choice.questions);
    class_context context{problem_of, read, choice, class_seed, roll};
    for (const std::string& name : names) {
        class_row row;
        all_read = mark_one(read_class_file(folder, name, read), context, row) && all_read;
        most = std::max(most, row.each.size());
        rows.push_back(std::move(row));
    }
    for (const std::string& id : roll != nullptr ? roll->ids : std::vector<std::string>{}) {
        if (std::none_of(rows.begin(), rows.end(),
                         [&id](const class_row& r) { return r.student == id || r.seed == id; })) {
            class_row missing;
            missing.student = id;
            missing.note = "no file handed in";
            missing.told = "no file handed in: hand in your answers as " + id + ".txt\n";
            rows.push_back(std::move(missing));
            all_read = false;
        }
    }
    std::string table = roll != nullptr ? "student,names,score,of" : "student,seed,score,of";
    for (std::size_t i = 1; i <= most; i++) {
        table += "," + std::to_string(i);
    }
    table += ",note";
    for (std::size_t i = 1; i <= most; i++) {
        table += ",feedback " + std::to_string(i);
    }
    table += "\n";
    for (const class_row& row : rows) {
        table += csv_cell(row.student) + "," + csv_cell(row.seed) + "," + row.score + "," + row.of;
        for (std::size_t i = 0; i < most; i++) {
            table += "," + (i < row.each.size() ? row.each[i] : std::string());
        }
        table += "," + csv_cell(row.note);
        for (std::size_t i = 0; i < most; i++) {
            table += "," + csv_cell(i < row.feedback.size() ? row.feedback[i] : std::string());
        }
        table += "\n";
    }
    if (feedback_folder != nullptr && !write_feedback(feedback_folder, rows)) {
        return 2;
    }
    if (std::fputs(table.c_str(), stdout) < 0 || std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "vuriz-trace: cannot write standard output: %s\n", std::strerror(errno));
        return 1;
    }
    return all_read ? 0 : 2;
}
