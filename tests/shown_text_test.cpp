// Bytes from outside as the picture and the page show them, over every
// class of byte sequence, and the length bounds of what they keep of a
// line, each at its edge.
#include <string>
#include <vector>

#include "tests/support.h"
#include "trace/views/page.h"
#include "trace/views/timeline.h"

namespace {

struct shown_case {
    const char* what;
    std::string bytes;
    std::string shown;  // as the picture shows it
};

// Each class at its edges: a character XML holds is shown as it is; a
// control byte, a byte of a sequence that is invalid, overlong or cut
// short, a surrogate, a noncharacter or a code past U+10FFFF as \xNN, a
// byte at a time, with what follows it read afresh.
const shown_case shown_cases[] = {
    {"printable ASCII", "az AZ 09 ~!", "az AZ 09 ~!"},
    {"a backslash", "a\\b", "a\\\\b"},
    {"NUL", std::string("\0", 1), "\\x00"},
    {"tab, line feed, carriage return", "\t\n\r", "\\x09\\x0a\\x0d"},
    {"the last C0 control and DEL", "\x1f\x7f", "\\x1f\\x7f"},
    {"C1 controls, first and last", "\xc2\x80\xc2\x9f", "\\xc2\\x80\\xc2\\x9f"},
    {"two bytes, first and last allowed", "\xc2\xa0\xdf\xbf", "\xc2\xa0\xdf\xbf"},
    {"two bytes overlong", "\xc0\x80\xc1\xbf", "\\xc0\\x80\\xc1\\xbf"},
    {"two bytes cut short at the end", "\xc3", "\\xc3"},
    {"two bytes cut short by ASCII", "\xc3z", "\\xc3z"},
    {"two bytes cut short by a lead", "\xc3\xc3\xa9", "\\xc3\xc3\xa9"},
    {"three bytes, first and last before the surrogates", "\xe0\xa0\x80\xed\x9f\xbf", "\xe0\xa0\x80\xed\x9f\xbf"},
    {"three bytes after the surrogates", "\xee\x80\x80\xef\xbf\xbd", "\xee\x80\x80\xef\xbf\xbd"},
    {"three bytes overlong: U+0000, U+07FF", "\xe0\x80\x80\xe0\x9f\xbf", "\\xe0\\x80\\x80\\xe0\\x9f\\xbf"},
    {"surrogates, first and last", "\xed\xa0\x80\xed\xbf\xbf", "\\xed\\xa0\\x80\\xed\\xbf\\xbf"},
    {"noncharacters U+FDD0 and U+FDEF", "\xef\xb7\x90\xef\xb7\xaf", "\\xef\\xb7\\x90\\xef\\xb7\\xaf"},
    {"around them, U+FDCF and U+FDF0", "\xef\xb7\x8f\xef\xb7\xb0", "\xef\xb7\x8f\xef\xb7\xb0"},
    {"noncharacters U+FFFE and U+FFFF", "\xef\xbf\xbe\xef\xbf\xbf", "\\xef\\xbf\\xbe\\xef\\xbf\\xbf"},
    {"three bytes cut short", "\xe2\x82z\xe2", "\\xe2\\x82z\\xe2"},
    {"four bytes, first and last allowed", "\xf0\x90\x80\x80\xf4\x8f\xbf\xbd", "\xf0\x90\x80\x80\xf4\x8f\xbf\xbd"},
    {"four bytes overlong: U+20AC, U+FFFD", "\xf0\x82\x82\xac\xf0\x8f\xbf\xbd",
     "\\xf0\\x82\\x82\\xac\\xf0\\x8f\\xbf\\xbd"},
    {"noncharacters U+1FFFE and U+10FFFF", "\xf0\x9f\xbf\xbe\xf4\x8f\xbf\xbf",
     "\\xf0\\x9f\\xbf\\xbe\\xf4\\x8f\\xbf\\xbf"},
    {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
    {"leads of no sequence", "\xf5\x80\x80\x80\xf8\xfe\xff", "\\xf5\\x80\\x80\\x80\\xf8\\xfe\\xff"},
    {"four bytes cut short", "\xf0\x9f\x98z", "\\xf0\\x9f\\x98z"},
    {"lone continuation bytes", "\x80\xbf", "\\x80\\xbf"},
};

// The same text in a JSON string of the page: its backslashes doubled.
std::string json_of_shown(const std::string& shown)
{
    std::string json = "\"";
    for (char c : shown) {
        json += c == '\\' ? std::string("\\\\") : std::string(1, c);
    }
    return json + "\"";
}

}  // namespace

TEST(shown_text, every_class_of_byte_sequence_in_the_picture_and_the_page)
{
    for (const shown_case& c : shown_cases) {
        EXPECT_EQ(xml_text(c.bytes), c.shown) << c.what;
        EXPECT_EQ(json_string(c.bytes), json_of_shown(c.shown)) << c.what;
    }
}

namespace {

// The first note of the only slice of a run that printed line.
std::string note_kept(const std::string& line)
{
    std::vector<slice> slices = slices_of("# 0 start 0 init.c\n" + line + "\n");
    return slices.size() == 1 && slices[0].notes.size() == 1 ? slices[0].notes[0] : "(none)";
}

}  // namespace

// A line is kept whole up to kept_note_bytes, which holds the longest line
// the system prints; a longer one is cut there, before a UTF-8 sequence
// rather than inside it, and marked.
TEST(shown_text, a_note_is_kept_whole_to_its_bound_and_cut_after_it)
{
    const std::string longest_printed = "runtime err: " + std::string(499, 'w') + " file not found";
    EXPECT_LE(longest_printed.size(), kept_note_bytes);
    const std::pair<std::string, std::string> cases[] = {
        {longest_printed, longest_printed},
        {std::string(kept_note_bytes, 'x'), std::string(kept_note_bytes, 'x')},
        {std::string(kept_note_bytes + 1, 'x'), std::string(kept_note_bytes, 'x') + "..."},
        {std::string(kept_note_bytes - 1, 'x') + "\xc3\xa9", std::string(kept_note_bytes - 1, 'x') + "..."},
        {std::string(kept_note_bytes - 2, 'x') + "\xe2\x82\xac", std::string(kept_note_bytes - 2, 'x') + "..."},
        {std::string(kept_note_bytes - 3, 'x') + "\xf0\x9f\x98\x80", std::string(kept_note_bytes - 3, 'x') + "..."},
        {std::string(kept_note_bytes - 2, 'x') + "\xc3\xa9z", std::string(kept_note_bytes - 2, 'x') + "\xc3\xa9..."},
    };
    for (const auto& [line, kept] : cases) {
        EXPECT_EQ(note_kept(line), kept) << line.size() << " bytes";
    }
}

// The string of n copies of text.
std::string times(int n, const std::string& text)
{
    std::string out;
    for (int i = 0; i < n; i++) {
        out += text;
    }
    return out;
}

// A word at the poll's bound, 499 bytes, and words past it, cut to 499,
// once inside a two-byte letter: each line the shell prints of it reaches
// the picture's tooltip and the page whole, a lead left alone shown as a byte.
TEST_F(system_test, the_longest_lines_printed_reach_the_picture_and_the_page_whole)
{
    const std::pair<std::string, std::string> words[] = {
        {times(499, "w"), times(499, "w")},
        {times(500, "w"), times(499, "w")},
        {times(124, "x") + times(250, "\xc3\xa9"), times(124, "x") + times(187, "\xc3\xa9") + "\\xc3"},
    };
    for (const auto& [word, shown] : words) {
        scoped_work_dir dir;
        write_file("CMD", "COMMAND " + word + "\n");
        child_result r = run_program(dir.path, {VURIZ_TRACE_BINARY, "--svg", "run.svg", "--html", "run.html"});
        EXPECT_EQ(r.exit_code, 0);
        const std::string picture = read_file("run.svg");
        const std::string page = read_file("run.html");
        for (const std::string& line : {"Command is " + shown, "runtime err: " + shown + " file not found"}) {
            EXPECT_NE(picture.find("\u201c" + line + "\u201d"), std::string::npos) << line.substr(0, 40);
            EXPECT_NE(page.find(json_of_shown(line)), std::string::npos) << line.substr(0, 40);
        }
    }
}
