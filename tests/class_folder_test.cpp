// A class's folder as a teacher may have it: every entry is marked or
// named with its reason, and text from outside (file names, the lines of
// the files) reaches the table and the messages only in a safe form.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support.h"
#include "trace/quiz/quiz_marking.h"

namespace {

// The key of quiz 7 as --answers ends with it: a file that marks all right.
void write_key(const std::string& path)
{
    const std::string line =
        std::string("'") + VURIZ_TRACE_BINARY + "' --quiz 7 --answers | sed -n '/^# answer key/,$p' >'" + path + "'";
    ASSERT_EQ(std::system(line.c_str()), 0);
}

// Runs vuriz-trace --mark class, bounded in time, its output and error and
// status into files of the working directory.
void mark_class_folder()
{
    const std::string line =
        std::string("timeout 20 '") + VURIZ_TRACE_BINARY + "' --mark class >table 2>err </dev/null; echo $? >status";
    ASSERT_EQ(std::system(line.c_str()), 0);
}

}  // namespace

// Beside one good file: a dangling symlink, a FIFO (never opened, so it
// cannot block), a folder, a symlink to a folder and a file that cannot
// be read. Each has its row, its line on standard error, and status 2.
TEST(class_folder, every_entry_is_marked_or_named_with_its_reason)
{
    scoped_work_dir dir;
    ASSERT_EQ(mkdir("class", 0755), 0);
    write_key("class/anna.txt");
    ASSERT_EQ(symlink("nowhere", "class/bob.txt"), 0);
    ASSERT_EQ(mkfifo("class/cy.txt", 0644), 0);
    ASSERT_EQ(mkdir("class/dan", 0755), 0);
    ASSERT_EQ(symlink("dan", "class/fay"), 0);
    ASSERT_EQ(symlink("/proc/self/mem", "class/eve.txt"), 0);  // a regular file whose read fails, even for root
    mark_class_folder();
    EXPECT_EQ(read_file("status"), "2\n");
    const std::string blanks = ",,,,,,,,,,";  // no seed, score, count or marks of six questions
    EXPECT_EQ(read_file("table"), "student,seed,score,of,1,2,3,4,5,6,note\n"
                                  "anna,7,6,6,right,right,right,right,right,right,\n"
                                  "bob" +
                                      blanks +
                                      "bob.txt: a symbolic link to nothing: No such file or directory\n"
                                      "cy" +
                                      blanks +
                                      "\"cy.txt: a FIFO, not a file of answers: not read\"\n"
                                      "dan" +
                                      blanks +
                                      "\"dan: a folder, not a file of answers\"\n"
                                      "eve" +
                                      blanks +
                                      "cannot read eve.txt: Input/output error\n"
                                      "fay" +
                                      blanks + "\"fay: a symbolic link to a folder, not a file of answers\"\n");
    EXPECT_EQ(read_file("err"), "vuriz-trace: bob.txt: a symbolic link to nothing: No such file or directory\n"
                                "vuriz-trace: cy.txt: a FIFO, not a file of answers: not read\n"
                                "vuriz-trace: dan: a folder, not a file of answers\n"
                                "vuriz-trace: cannot read eve.txt: Input/output error\n"
                                "vuriz-trace: fay: a symbolic link to a folder, not a file of answers\n");
}

// File names with control bytes and bytes of no valid UTF-8: escaped in
// the table and in the messages, never raw on a terminal.
TEST(class_folder, control_bytes_and_invalid_utf8_of_names_are_escaped)
{
    scoped_work_dir dir;
    ASSERT_EQ(mkdir("class", 0755), 0);
    write_file("class/\x1b[31mred\a.txt", "1: 5\n");
    write_file("class/bad\xE0\xA4.txt", "1: 5\n");
    write_file("class/ok\xC3\xA9.txt", "1: 5\n");
    mark_class_folder();
    EXPECT_EQ(read_file("status"), "2\n");
    const std::string no_quiz = ": names no quiz: its first line should be quiz: vuriz-trace --quiz SEED ...";
    const std::string blanks = ",,,,,,,,,,";
    EXPECT_EQ(read_file("table"), "student,seed,score,of,1,2,3,4,5,6,note\n"
                                  "\\x1B[31mred\\x07" +
                                      blanks + "\\x1B[31mred\\x07.txt" + no_quiz +
                                      "\n"
                                      "bad\\xE0\\xA4" +
                                      blanks + "bad\\xE0\\xA4.txt" + no_quiz +
                                      "\n"
                                      "ok\xC3\xA9" +
                                      blanks + "ok\xC3\xA9.txt" + no_quiz + "\n");
    EXPECT_EQ(read_file("err"), "vuriz-trace: \\x1B[31mred\\x07.txt" + no_quiz +
                                    "\n"
                                    "vuriz-trace: bad\\xE0\\xA4.txt" +
                                    no_quiz +
                                    "\n"
                                    "vuriz-trace: ok\xC3\xA9.txt" +
                                    no_quiz + "\n");
}

// The formula guard looks past what a spreadsheet trims before it reads a
// formula; control bytes but TAB, CR and LF, and bytes of no valid UTF-8,
// are escaped in any cell.
TEST(class_folder, a_formula_behind_trimmed_blanks_is_guarded_and_bytes_escaped)
{
    const std::pair<std::string, std::string> cells[] = {
        {"\t=1+1", "'\t=1+1"},
        {"\r=1+1", "\"'\r=1+1\""},
        {"\n@sum", "\"'\n@sum\""},
        {"  -2", "'  -2"},
        {"\v+x", "'\\x0B+x"},
        {"\f=x", "'\\x0C=x"},
        {" \t\r\n=HYPERLINK()", "\"' \t\r\n=HYPERLINK()\""},
        {"a=1", "a=1"},
        {"\x1b]0;x\a", "\\x1B]0;x\\x07"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xE0\xA4", "\\xE0\\xA4"},
        {"\xC0\xAF", "\\xC0\\xAF"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
    };
    for (const auto& [text, cell] : cells) {
        EXPECT_EQ(csv_cell(text), cell) << escaped_text(text);
    }
    EXPECT_EQ(escaped_text("a\tb\nc\x7f\xED\xA0\x80"), "a\\x09b\\x0Ac\\x7F\\xED\\xA0\\x80");
}
