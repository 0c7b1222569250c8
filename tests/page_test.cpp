// vuriz-trace --html: the trace lines the page needs, and the run's data
// as the page receives it. What the page shows in a browser is checked by
// tests/browser/page_test.js.
#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support.h"
#include "trace/views/page.h"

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

// The counter and dispatch lines come only with --html: without them its
// trace is the one of a run without --html, byte for byte. test1 first
// runs at 40 and resets USER2_i there, test2 at 60; each then counts to
// 200. A dispatch line comes at init's start and after each of the 18
// choices. At 340 test1 goes on at its print (point 7) with stepctr 0, the
// shell's slice having ended at a tick; it prints its line 199, counts a
// step at step point 8, one at sleep point 9 and one at its exit point,
// so test2 goes on at its print (point 12) with stepctr 3.
TEST_F(system_test, page_adds_the_counter_and_dispatch_lines_and_nothing_else)
{
    scoped_work_dir dir;
    std::string plain = run_program(dir.path, {VURIZ_TRACE_BINARY}).out;
    child_result r = run_program(dir.path, {VURIZ_TRACE_BINARY, "--html", "run.html"});
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(plain.find(" counter "), std::string::npos);
    EXPECT_EQ(plain.find(" dispatch "), std::string::npos);
    std::string without_page_lines;
    std::string counters;
    std::string dispatches;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        bool event = line.rfind("# ", 0) == 0;
        (event && line.find(" counter ") != std::string::npos    ? counters
         : event && line.find(" dispatch ") != std::string::npos ? dispatches
                                                                 : without_page_lines) += line + "\n";
    }
    EXPECT_EQ(without_page_lines, plain);
    EXPECT_EQ(std::count(counters.begin(), counters.end(), '\n'), 2 * 201);
    EXPECT_EQ(counters.substr(0, 50), "# 40 counter 2 USER2_i 0\n# 40 counter 2 USER2_i 1\n");
    EXPECT_NE(counters.find("# 60 counter 3 USER3_i 0\n"), std::string::npos);
    EXPECT_NE(counters.find("# 340 counter 2 USER2_i 200\n"), std::string::npos);
    EXPECT_NE(counters.find("# 340 counter 3 USER3_i 200\n"), std::string::npos);
    EXPECT_EQ(std::count(dispatches.begin(), dispatches.end(), '\n'), 19);
    EXPECT_EQ(dispatches.substr(0, 38), "# 0 dispatch 0 0 1 0:20 1:20 2:20 3:20");
    EXPECT_NE(dispatches.find("# 340 dispatch 2 7 0 0:0 1:0 2:20 3:20\n# 340 dispatch 3 12 3 0:0 1:0 3:20\n"),
              std::string::npos)
        << dispatches;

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
TEST(page, sleep_wake_taken_counter_dispatch_and_lab_lines_are_events)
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
    t = parse_trace_line("# 340 dispatch 3 12 3 0:0 1:0 3:20");
    ASSERT_TRUE(t);
    EXPECT_EQ(
        std::make_tuple(t->event, t->pid, t->point, t->steps, t->queue),
        std::make_tuple(std::string("dispatch"), 3, 12, 3, std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {3, 20}}));
    t = parse_trace_line("# 0 lab sleep=on slice=20 tick-steps=4");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->words, "sleep=on slice=20 tick-steps=4");
    for (const char* none : {"# 40 sleep 2", "# 40 sleep 2 50 1", "# 50 wake", "# 1 taken x test1", "# 1 taken 5",
                             "# 41 counter 2 USER2_i", "# 41 counter 2 USER2_i x", "# 1 dispatch 3 12",
                             "# 1 dispatch 3 12 x", "# 1 dispatch 3 12 3 0:"}) {
        EXPECT_FALSE(parse_trace_line(none)) << none;
    }
}

// What made the scheduler run is kept for each choice, also when a recharge
// came between: the tick that used up a slice, a sleep or an exit.
TEST(page, a_choice_knows_what_made_the_scheduler_run_behind_a_recharge)
{
    const std::pair<const char*, const char*> cases[] = {
        {"# 41 tick 3 19\n# 41 sleep 3 91\n# 41 recharge\n# 41 switch 1 20 recharge 0:0 1:20\n", "sleep"},
        {"# 40 tick 3 0\n# 40 recharge\n# 40 switch 1 20 recharge 0:0 1:20 3:20\n", "slice"},
        {"# 40 tick 3 4\n# 40 exit 3\n# 40 recharge\n# 40 switch 1 20 recharge 0:0 1:20\n", "exit"},
        {"# 40 tick 3 4\n# 40 exit 3\n# 40 switch 1 7 exit 0:0 1:7\n", "exit"},
    };
    for (const auto& [lines, cause] : cases) {
        run_model m = model_of(std::string("# 0 start 0 init.c\n# 0 start 1 ravov.c\n# 0 start 3 test2.c\n") + lines);
        ASSERT_EQ(m.choices.size(), 1U) << lines;
        EXPECT_EQ(m.choices[0].cause, cause) << lines;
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
    // Each event is its kind (start 0, choice 1, tick 2, sleep 3, wake 4),
    // the ticks since the event before, then what it holds. The three
    // starts at 0, each record with the slice; pid 2 chosen at 20 (pid 2, 20
    // left, why and cause "slice", no recharge, and of its queue 0:0, 2:20,
    // 3:20 the one record whose ticks left are news: 0:0); pid 2's sleep at
    // 40 until 50; pid 3 chosen at 40 for the sleep, its queue 0:0 3:20 no
    // news; pid 3's tick at 50 with 19 left, no more ticks in a row after
    // it; pid 2's wake.
    EXPECT_NE(data.find("\"words\":[\"slice\",\"sleep\"],\n\"events\":\""
                        "aaa"
                        "aae"
                        "aag"
                        "cOb"
                        "eOb"
                        "aaa"
                        "c"
                        "aa"
                        "gOb"
                        "eKd"
                        "ca"
                        "gOb"
                        "cca"
                        "a"
                        "eugMba"
                        "iae\""),
              std::string::npos)
        << data;
    // USER2_i set to 0 by pid 2 after the run's 4 first events, no value
    // following in a row.
    EXPECT_NE(data.find("\"counters\":{\"USER2_i\":\"iaea\"}"), std::string::npos) << data;
    // b, c and d at 40, printed by pid 3, after 2 lines left out and 6
    // events; each its own text, so no run of lines.
    EXPECT_NE(data.find("\"lineStarts\":[40],\n\"lines\":[\"Wcgemabaaaaacbaaaaaeba\"]"), std::string::npos) << data;
    EXPECT_NE(data.find("\"texts\":[\"b\",\"c\",\"d\"]"), std::string::npos) << data;
}

// vuriz-trace hands the page each event, line and counter value as it reads
// the run, and keeps of them only the last tick's lines and the last value:
// the page it writes is, byte for byte, the page of the whole model of the
// run it printed, where lines of a tick are dropped, counter values of a
// tick replaced, runs of ticks, lines and values cut by chunks and recharges.
TEST_F(system_test, page_written_as_the_run_is_read_is_the_page_of_the_whole_run)
{
    std::vector<std::string> session = {"--no-polls"};
    for (int i = 1; i <= 40; i++) {
        session.insert(session.end(), {"--at", std::to_string(i * 30) + ":test" + std::to_string(i % 2 + 1)});
    }
    const std::vector<std::vector<std::string>> runs = {
        {},
        {"--sleep", "--at", "58:test1"},
        {"--slice", "3", "--tick-steps", "1", "--at", "0:test1", "--at", "5:test2"},
        {"--recharge", "half", "--choose", "first", "--at", "20:test1", "--at", "30:test2"},
        session,
    };
    for (const std::vector<std::string>& args : runs) {
        scoped_work_dir dir;
        std::vector<std::string> argv = {VURIZ_TRACE_BINARY, "--html", "run.html"};
        argv.insert(argv.end(), args.begin(), args.end());
        child_result r = run_program(dir.path, argv);
        SCOPED_TRACE(r.out.substr(0, 200));
        ASSERT_EQ(r.exit_code, 0);
        std::string written = read_file("run.html");
        std::string whole = page_of_lines(r.out);
        EXPECT_GT(whole.size(), 1000U);
        EXPECT_TRUE(written == whole)
            << "the page written differs from the page of the whole run, first at byte "
            << std::mismatch(written.begin(), written.end(), whole.begin(), whole.end()).first - written.begin();
    }
}
