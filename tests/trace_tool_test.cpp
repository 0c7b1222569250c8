// vuriz-trace as a black box: its output is vuriz's with the trace lines
// among it, its timeline has one bar per slice in the right lane and as long
// as the slice's ticks, and it ends as the system ends, picture written.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/support.h"
#include "trace/views/timeline.h"

namespace {

// A bar or lane name of the picture, as its SVG element gives it.
struct svg_bar {
    double x = 0, y = 0, width = 0;
};
struct svg_lane {
    double y = 0;  // the base line of its name
    std::string name;
};

// The value of attribute name in the element text, or NaN.
double attribute(const std::string& element, const std::string& name)
{
    std::smatch m;
    if (std::regex_search(element, m, std::regex(" " + name + "=\"([-0-9.]+)\""))) {
        return std::stod(m[1]);
    }
    return std::nan("");
}

std::vector<svg_bar> bars_of(const std::string& svg)
{
    std::vector<svg_bar> bars;
    std::regex rect(R"(<rect class="slice"[^>]*>)");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), rect); it != std::sregex_iterator(); ++it) {
        std::string e = it->str();
        bars.push_back({attribute(e, "x"), attribute(e, "y"), attribute(e, "width")});
    }
    return bars;
}

std::vector<svg_lane> lanes_of(const std::string& svg)
{
    std::vector<svg_lane> lanes;
    std::regex text(R"(<text class="lane"[^>]*>([^<]*)</text>)");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), text); it != std::sregex_iterator(); ++it) {
        lanes.push_back({attribute(it->str(), "y"), (*it)[1]});
    }
    return lanes;
}

// The lane whose name is nearest the middle of a bar, in height.
std::string lane_at(const std::vector<svg_lane>& lanes, const svg_bar& bar)
{
    std::string nearest;
    double best = 1e9;
    for (const svg_lane& l : lanes) {
        double d = std::abs(l.y - (bar.y + 16));
        if (d < best) {
            best = d;
            nearest = l.name;
        }
    }
    return nearest;
}

// A run of vuriz-trace with its picture, in a fresh directory.
struct traced {
    child_result result;
    std::string svg;
};

traced trace_with_svg(const std::string& cmd)
{
    scoped_work_dir dir;
    if (!cmd.empty()) {
        write_file("CMD", cmd);
    }
    traced t;
    t.result = run_program(dir.path, {VURIZ_TRACE_BINARY, "--svg", "run.svg"});
    t.svg = read_file("run.svg");
    return t;
}

struct picture_case {
    const char* name;
    const char* cmd;                   // what CMD holds at start-up, or ""
    std::vector<std::string> lanes;    // in start order
    std::map<std::string, int> ticks;  // per lane, over the run
};

void PrintTo(const picture_case& c, std::ostream* os) { *os << c.name; }

class timeline_picture : public system_test, public ::testing::WithParamInterface<picture_case> {};

}  // namespace

// Figures of the two runs the README shows: the default run (init's one
// slice, then the shell and the test programs 20 ticks a slice, the test
// programs' last lines printed in slices with no tick), and two test2
// processes sharing one counter.
INSTANTIATE_TEST_SUITE_P(
    trace_tool, timeline_picture,
    ::testing::Values(
        picture_case{"default",
                     "",
                     {"init (pid 0)", "ravov (pid 1)", "test1 (pid 2)", "test2 (pid 3)"},
                     {{"init (pid 0)", 20}, {"ravov (pid 1)", 120}, {"test1 (pid 2)", 100}, {"test2 (pid 3)", 100}}},
        picture_case{"test2",
                     "COMMAND test2\n",
                     {"init (pid 0)", "ravov (pid 1)", "test1 (pid 2)", "test2 (pid 3)", "test2 (pid 4)"},
                     {{"init (pid 0)", 20},
                      {"ravov (pid 1)", 120},
                      {"test1 (pid 2)", 100},
                      {"test2 (pid 3)", 60},
                      {"test2 (pid 4)", 60}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(timeline_picture, has_one_bar_per_slice_in_its_lane_as_long_as_its_ticks)
{
    const picture_case& c = GetParam();
    traced t = trace_with_svg(c.cmd);
    ASSERT_EQ(t.result.exit_code, 0);
    std::vector<slice> slices = slices_of(t.result.out);
    std::vector<svg_bar> bars = bars_of(t.svg);
    std::vector<svg_lane> lanes = lanes_of(t.svg);

    std::vector<svg_lane> top_down = lanes;
    std::sort(top_down.begin(), top_down.end(), [](const svg_lane& a, const svg_lane& b) { return a.y < b.y; });
    std::vector<std::string> lane_names;
    lane_names.reserve(top_down.size());
    for (const svg_lane& l : top_down) {
        lane_names.push_back(l.name);
    }
    EXPECT_EQ(lane_names, c.lanes);
    ASSERT_EQ(bars.size(), slices.size());

    double px_per_tick = bars[0].width / slices[0].ticks;
    double x = bars[0].x;
    std::map<std::string, int> ticks;
    for (std::size_t i = 0; i < bars.size(); i++) {
        std::string lane = lane_at(lanes, bars[i]);
        EXPECT_EQ(lane.substr(lane.find("(pid ")), "(pid " + std::to_string(slices[i].pid) + ")") << "slice " << i;
        EXPECT_NEAR(bars[i].x, x, 0.11) << "slice " << i << " starts where the one before ends";
        EXPECT_NEAR(bars[i].width, slices[i].ticks * px_per_tick, 0.11) << "slice " << i;
        x = bars[i].x + bars[i].width;
        ticks[lane] += static_cast<int>(std::lround(bars[i].width / px_per_tick));
    }
    EXPECT_EQ(ticks, c.ticks);
    // The banner is printed after the last exit, while no process is current:
    // the last slice printed only its line 199, and its tooltip says so.
    EXPECT_EQ(slices.back().lines, 1);
    EXPECT_NE(
        t.svg.find(", 199, ends; then, no process current: \u201c NO USER PROCESSES, VURIZ terminated \u201d</title>"),
        std::string::npos);
}

TEST_F(system_test, trace_tool_output_without_trace_lines_is_what_vuriz_prints)
{
    for (const char* cmd : {"", "COMMAND test2\n", "COMMAND test1.c\n"}) {
        scoped_work_dir dir;
        if (*cmd != '\0') {
            write_file("CMD", cmd);
        }
        child_result traced_run = run_program(dir.path, {VURIZ_TRACE_BINARY});
        if (*cmd != '\0') {
            write_file("CMD", cmd);
        }
        child_result plain = run_binary(dir.path);
        EXPECT_EQ(traced_run.exit_code, plain.exit_code) << cmd;
        EXPECT_EQ(split_trace(traced_run.out).printed, plain.out) << cmd;
        EXPECT_FALSE(split_trace(traced_run.out).trace.empty());
    }
}

// A stop signal for a waiting system, sent to vuriz-trace alone (SIGTERM)
// or to its whole group as a terminal sends it (SIGINT): the system ends by
// it, vuriz-trace reads to the end, draws the whole run and ends the same.
class trace_tool_stop : public system_test, public ::testing::WithParamInterface<std::pair<int, bool>> {};

TEST_P(trace_tool_stop, draws_the_run_then_dies_by_the_signal)
{
    auto [sig, to_group] = GetParam();
    scoped_work_dir dir;
    write_file("CMD", "COMMAND ravov\n");
    spawned s = spawn_program(dir.path, {VURIZ_TRACE_BINARY, "--svg", "run.svg"}, true);
    std::string out = read_through(s.out, ">>>>>> 2222 199");
    ASSERT_NE(out.find(">>>>>> 2222 199\n"), std::string::npos);
    kill(to_group ? -s.pid : s.pid, sig);
    int group = s.pid;
    child_result r = stop_spawned(s, 0);
    kill(-group, SIGKILL);  // a system left behind by a fault must not outlive the test
    EXPECT_EQ(r.signal, sig);
    std::vector<slice> slices = slices_of(out + r.out);
    EXPECT_EQ(bars_of(read_file("run.svg")).size(), slices.size());
    EXPECT_EQ(split_trace(out + r.out).printed,
              "Command is ravov\n" + default_transcript().substr(0, default_transcript().size() - banner.size()));
}

INSTANTIATE_TEST_SUITE_P(trace_tool, trace_tool_stop,
                         ::testing::Values(std::pair{SIGTERM, false}, std::pair{SIGINT, true}));

// vuriz-trace killed outright leaves no system behind, even a waiting one.
TEST_F(system_test, trace_tool_killed_outright_takes_the_system_with_it)
{
    scoped_work_dir dir;
    write_file("CMD", "COMMAND ravov\n");
    spawned s = spawn_program(dir.path, {VURIZ_TRACE_BINARY}, true);
    ASSERT_NE(read_through(s.out, ">>>>>> 2222 199").find(">>>>>> 2222 199\n"), std::string::npos);
    int group = s.pid;
    child_result r = stop_spawned(s, SIGKILL);
    EXPECT_EQ(r.signal, SIGKILL);
    bool gone = false;
    for (int i = 0; i < 1000 && !gone; i++) {  // 10 s at most: the system ends at once on SIGTERM
        gone = kill(-group, 0) != 0;
        usleep(10000);
    }
    EXPECT_TRUE(gone);
    kill(-group, SIGKILL);
}

TEST_F(system_test, trace_tool_whose_reader_goes_away_dies_by_sigpipe)
{
    scoped_work_dir dir;
    spawned s = spawn_program(dir.path, {VURIZ_TRACE_BINARY});
    close(s.out);
    s.out = open("/dev/null", O_RDONLY);
    child_result r = stop_spawned(s, 0);
    EXPECT_EQ(r.signal, SIGPIPE);
}

TEST_F(system_test, trace_tool_refuses_unknown_arguments)
{
    scoped_work_dir dir;
    for (std::vector<std::string> args :
         {std::vector<std::string>{VURIZ_TRACE_BINARY, "--svg"}, std::vector<std::string>{VURIZ_TRACE_BINARY, "-x"},
          std::vector<std::string>{VURIZ_TRACE_BINARY, "--svg", "no/such/dir/x.svg"}}) {
        child_result r = run_program(dir.path, args);
        EXPECT_EQ(r.exit_code, 2) << args.back();
        EXPECT_EQ(r.out, "") << args.back();
    }
}

// Bytes from outside reach the picture as valid XML text: what XML cannot
// hold (control bytes, C1 controls, invalid or overlong UTF-8, surrogates,
// U+FFFE) is shown byte by byte, so that a backslash itself is doubled.
TEST(trace_tool, outside_bytes_become_valid_xml_text)
{
    const std::pair<std::string, std::string> cases[] = {
        {"Command is test1", "Command is test1"},
        {"a&b<c>\"d\\", "a&amp;b&lt;c&gt;&quot;d\\\\"},
        {std::string("x\0y", 3), "x\\x00y"},
        {"\x01\x1b[1m\x7f", "\\x01\\x1b[1m\\x7f"},
        {"\xff\xfe", "\\xff\\xfe"},
        {"caf\xc3\xa9 \xe2\x80\x93 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x80\x93 \xf0\x9f\x98\x80"},
        {"\xc2\x85", "\\xc2\\x85"},                             // NEL, a C1 control
        {"\xc0\xaf\xe0\x82\xa0", "\\xc0\\xaf\\xe0\\x82\\xa0"},  // overlong
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                    // a surrogate
        {"\xef\xbf\xbe", "\\xef\\xbf\\xbe"},                    // U+FFFE
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},           // past U+10FFFF
        {"\xe2\x80", "\\xe2\\x80"},                             // cut short
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(xml_text(bytes), text) << bytes;
    }
}
