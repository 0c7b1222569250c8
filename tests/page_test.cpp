// vuriz-trace --html: the trace lines the page needs, and the run's data
// as the page receives it. What the page shows in a browser is checked by
// tests/browser/page_test.js.
#include <cstdio>
#include <sstream>
#include <string>

#include "tests/support.h"
#include "trace/page.h"

namespace {

// The run's data of a page: the text between the markers of its element.
std::string run_data_of(const std::string& page)
{
    std::size_t start = page.find("<script type=\"application/json\" id=\"run\">");
    std::size_t end = page.find("</script>", start);
    if (start == std::string::npos || end == std::string::npos) {
        return "";
    }
    start = page.find('>', start) + 1;
    return page.substr(start, end - start);
}

// The page of the lines of run, as write_page writes it.
std::string page_of_lines(const std::string& run)
{
    run_reader b;
    b.keep.lines = true;
    std::istringstream in(run);
    for (std::string line; std::getline(in, line);) {
        b.add_line(line);
    }
    std::FILE* f = std::tmpfile();
    EXPECT_TRUE(write_page(f, b.model, ""));
    std::string page;
    std::rewind(f);
    for (int c = 0; (c = std::fgetc(f)) != EOF;) {
        page += static_cast<char>(c);
    }
    std::fclose(f);
    return page;
}

}  // namespace

// The counter lines come only with --html: without them its trace is the
// one of a run without --html, byte for byte. test1 first runs at 40 and
// resets USER2_i there, test2 at 60; each then counts to 200.
TEST_F(system_test, page_adds_the_counter_lines_and_nothing_else)
{
    scoped_work_dir dir;
    std::string plain = run_program(dir.path, {VURIZ_TRACE_BINARY}).out;
    child_result r = run_program(dir.path, {VURIZ_TRACE_BINARY, "--html", "run.html"});
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(plain.find(" counter "), std::string::npos);
    std::string without_counters;
    std::string counters;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        (line.rfind("# ", 0) == 0 && line.find(" counter ") != std::string::npos ? counters : without_counters) +=
            line + "\n";
    }
    EXPECT_EQ(without_counters, plain);
    EXPECT_EQ(std::count(counters.begin(), counters.end(), '\n'), 2 * 201);
    EXPECT_EQ(counters.substr(0, 50), "# 40 counter 2 USER2_i 0\n# 40 counter 2 USER2_i 1\n");
    EXPECT_NE(counters.find("# 60 counter 3 USER3_i 0\n"), std::string::npos);
    EXPECT_NE(counters.find("# 340 counter 2 USER2_i 200\n"), std::string::npos);
    EXPECT_NE(counters.find("# 340 counter 3 USER3_i 200\n"), std::string::npos);

    std::string page = read_file("run.html");
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0U);
    EXPECT_EQ(page.find("@RUN@"), std::string::npos);
    EXPECT_EQ(page.find("/*@JS@*/"), std::string::npos);
    EXPECT_NE(run_data_of(page).find("\"total\":340,"), std::string::npos);
}

// Bytes from outside, as the page's data holds them: shown as the picture
// shows them, and never a character that could end the element or begin
// markup.
TEST(page, outside_bytes_are_never_markup)
{
    const std::pair<std::string, std::string> cases[] = {
        {"Command is test1", "\"Command is test1\""},
        {"</script/><b>&amp;", "\"\\u003c/script/\\u003e\\u003cb\\u003e\\u0026amp;\""},
        {"\"quoted\" a\\b", "\"\\\"quoted\\\" a\\\\\\\\b\""},  // the backslash doubled, then escaped
        {std::string("\x01\x1b\x7f", 3), "\"\\\\x01\\\\x1b\\\\x7f\""},
        {"\xff\xc3\xa9", "\"\\\\xff\xc3\xa9\""},
        {"a\xe2\x80\xa8z\xe2\x80\xa9", "\"a\\u2028z\\u2029\""},
    };
    for (const auto& [bytes, json] : cases) {
        EXPECT_EQ(json_string(bytes), json) << bytes;
    }
}

// The trace lines of the lab's sleep, of --at and of the page are events,
// not printed lines; a line not of their form is none.
TEST(page, sleep_wake_taken_counter_and_lab_lines_are_events)
{
    std::optional<trace_line> t = parse_trace_line("# 40 sleep 2 50");
    ASSERT_TRUE(t);
    EXPECT_EQ(std::make_tuple(t->event, t->pid, t->wake), std::make_tuple(std::string("sleep"), 2, 50LL));
    t = parse_trace_line("# 50 wake 2");
    ASSERT_TRUE(t);
    EXPECT_EQ(std::make_tuple(t->event, t->pid), std::make_tuple(std::string("wake"), 2));
    t = parse_trace_line("# 150 taken 148 te<st1");
    ASSERT_TRUE(t);
    EXPECT_EQ(std::make_tuple(t->event, t->at, t->words),
              std::make_tuple(std::string("taken"), 148LL, std::string("te<st1")));
    t = parse_trace_line("# 41 counter 2 USER2_i 7");
    ASSERT_TRUE(t);
    EXPECT_EQ(std::make_tuple(t->event, t->pid, t->words, t->value),
              std::make_tuple(std::string("counter"), 2, std::string("USER2_i"), 7));
    t = parse_trace_line("# 0 lab sleep=on slice=20 tick-steps=4");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->words, "sleep=on slice=20 tick-steps=4");
    for (const char* none : {"# 40 sleep 2", "# 40 sleep 2 50 1", "# 50 wake", "# 1 taken x test1", "# 1 taken 5",
                             "# 41 counter 2 USER2_i", "# 41 counter 2 USER2_i x"}) {
        EXPECT_FALSE(parse_trace_line(none)) << none;
    }
}

// A run by the lab's sleep rules, written by hand: test1 sleeps at 40 for
// 10 ticks and leaves the run queue to test2; it wakes at 50. A tick of
// five lines keeps its last three, with the lines left out before them.
// Numbers are written n >= 0 as 2n, n < 0 as -2n - 1, in base 32, the
// lowest digit first from "GHIJ...", the last from "abcd...": 40 is 80,
// 16 + 2 * 32, "Wc"; 0 is "a", -1 is "b", 1 is "c", 2 is "e", 3 is "g".
TEST(page, data_follows_the_trace_of_a_sleeping_run)
{
    std::string data = run_data_of(page_of_lines("# 0 lab sleep=on slice=20 tick-steps=4\n"
                                                 "# 0 start 0 init.c\n"
                                                 "# 0 start 2 test1.c\n"
                                                 "# 0 start 3 test2.c\n"
                                                 "# 20 switch 2 20 slice 0:0 2:20 3:20\n"
                                                 "# 40 counter 2 USER2_i 0\n"
                                                 "This is 1111111 0\n"
                                                 "# 40 sleep 2 50\n"
                                                 "# 40 switch 3 20 sleep 0:0 3:20\n"
                                                 "a\n"
                                                 "b\n"
                                                 "c\n"
                                                 "d\n"
                                                 "# 50 tick 3 19\n"
                                                 "# 50 wake 2\n"));
    EXPECT_NE(data.find("\"lab\":\"sleep=on slice=20 tick-steps=4\""), std::string::npos) << data;
    // init from its start; pid 2 chosen at 20 (dt 20, pid 2, 20 left, slice,
    // no recharge, 3 queued: 0:0, 2:20, 3:20 as pid steps 0, 2, 1); pid 3
    // chosen at 40 for the sleep, the sleeper gone from the queue.
    EXPECT_NE(data.find("\"whys\":[\"start\",\"slice\",\"sleep\"],\n\"switches\":\""
                        "aaObaaa"
                        "Ob"
                        "e"
                        "Ob"
                        "c"
                        "a"
                        "g"
                        "aa"
                        "eOb"
                        "cOb"
                        "Ob"
                        "g"
                        "Ob"
                        "e"
                        "a"
                        "e"
                        "aa"
                        "gOb\""),
              std::string::npos)
        << data;
    EXPECT_NE(data.find("\"sleeps\":[[40,2,50]]"), std::string::npos) << data;
    EXPECT_NE(data.find("\"wakes\":[[50,2]]"), std::string::npos) << data;
    EXPECT_NE(data.find("\"counters\":{\"USER2_i\":\"Wca\"}"), std::string::npos) << data;
    EXPECT_NE(data.find("\"lineStarts\":[40],\n\"lines\":[\"Wcgeabaaacbaaaeb\"]"), std::string::npos) << data;
    EXPECT_NE(data.find("\"texts\":[\"b\",\"c\",\"d\"]"), std::string::npos) << data;
}
