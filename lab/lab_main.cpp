// vuriz-lab: the lab's program compiled to WebAssembly for a web page (or
// Node.js). Each call does one thing and ends, since the system ends the
// program when its run ends:
//   vuriz-lab [--at TICK:PROGRAM]... [--no-polls] [--counters] [--sleep] [--slice N] [--tick-steps N]
//     runs the system traced, as vuriz-trace does in its child, with the
//     stream on standard output (--counters: the counter lines of --html);
//   vuriz-lab --page [--stopped TEXT]
//     reads such a stream on standard input and writes the page of --html
//     for it, with the summary, marked as stopped by TEXT if given.
// Exit status: the run's (0 after the banner, 3 when only waiting
// processes were left), 2 for a wrong argument.
#include <getopt.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "kernel/vuriz_sched.h"
#include "kernel/vuriz_settings.h"
#include "programs/devuzidevu.h"
#include "programs/timed_command.h"
#include "trace/page.h"
#include "trace/summary.h"
#include "trace/trace_reader.h"

namespace {

// Exit status of a wrong argument, as vuriz-trace's.
constexpr int usage_status = 2;

// The most of one line of a stream that the page reads, as vuriz-trace
// keeps: far more than any line the system prints; a longer one is cut.
constexpr std::size_t longest_line = 4096;

// Says what is wrong with the command line on standard error and ends
// with the usage status; nothing runs.
[[noreturn]] void refuse(const std::string& why)
{
    std::fprintf(stderr, "vuriz-lab: %s\n", why.c_str());
    std::exit(usage_status);
}

// Reads the N of a lab setting: a decimal count from least_setting to
// most_setting; anything else is refused with the words vuriz-trace uses.
std::int32_t parse_setting(const char* option, const char* text)
{
    std::int32_t n = 0;
    if (!parse_decimal(std::string_view(text), n) || n < least_setting || n > most_setting) {
        refuse(std::string(option) + " wants a number from " + std::to_string(least_setting) + " to " +
               std::to_string(most_setting) + ", not '" + text + "'");
    }
    return n;
}

// Sets the command of --at TICK:PROGRAM: TICK a decimal count, PROGRAM
// one word; anything else is refused.
void set_at(const char* text)
{
    std::string_view at(text);
    std::size_t colon = at.find(':');
    std::int64_t tick = 0;
    std::string_view program = colon == std::string_view::npos ? "" : at.substr(colon + 1);
    if (colon == std::string_view::npos || !parse_decimal(at.substr(0, colon), tick) || program.empty() ||
        program.find_first_of(" \t\n\v\f\r") != std::string_view::npos) {
        refuse(std::string("--at wants TICK:PROGRAM, not '") + text + "'");
    }
    set_timed_command(tick, program);
}

// Reads the whole of standard input.
std::string read_standard_input()
{
    std::string all;
    char buffer[1 << 16];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
        all.append(buffer, n);
    }
    return all;
}

// Writes the page of --html for the run on standard input, stopped as
// stopped_by says ("" for a run that ended by itself). Returns the status.
int write_page_of_input(std::string_view stopped_by)
{
    std::string stream = read_standard_input();
    page_builder page;
    summary_builder summary;
    std::string_view rest(stream);
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, std::min(end, rest.size()));
        line = line.substr(0, std::min(line.size(), longest_line));
        std::optional<trace_line> event = parse_trace_line(line);
        summary.add_parsed_line(event);
        page.add_parsed_line(line, event);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    bool written = write_page(stdout, page, summary_table(summary), stopped_by);
    return written && std::fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}

// The options, each with a value or none.
enum option_id : int {
    opt_at = 1,
    opt_no_polls,
    opt_counters,
    opt_sleep,
    opt_slice,
    opt_tick_steps,
    opt_page,
    opt_stopped
};
constexpr struct option long_options[] = {
    {"at", required_argument, nullptr, opt_at},
    {"no-polls", no_argument, nullptr, opt_no_polls},
    {"counters", no_argument, nullptr, opt_counters},
    {"sleep", no_argument, nullptr, opt_sleep},
    {"slice", required_argument, nullptr, opt_slice},
    {"tick-steps", required_argument, nullptr, opt_tick_steps},
    {"page", no_argument, nullptr, opt_page},
    {"stopped", required_argument, nullptr, opt_stopped},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

int main(int argc, char** argv)
{
    bool page = false;
    std::string stopped_by;
    opterr = 0;
    for (;;) {
        int at = optind;
        int id = getopt_long(argc, argv, "+:", long_options, nullptr);
        if (id == -1) {
            break;
        }
        switch (id) {
        case opt_at: set_at(optarg); break;
        case opt_no_polls: trace_polls = false; break;
        case opt_counters: trace_counters = true; break;
        case opt_sleep: lab.sleep = true; break;
        case opt_slice: lab.slice = parse_setting("--slice", optarg); break;
        case opt_tick_steps: lab.tick_steps = parse_setting("--tick-steps", optarg); break;
        case opt_page: page = true; break;
        case opt_stopped: stopped_by = optarg; break;
        default: refuse("unknown argument '" + std::string(argv[std::min(at, argc - 1)]) + "'");
        }
    }
    if (optind < argc) {
        refuse("unknown argument '" + std::string(argv[optind]) + "'");
    }
    if (page) {
        return write_page_of_input(stopped_by);
    }
    trace_out = stdout;
    std::atexit(say_commands_not_taken);  // the run ended by its banner, or stopped waiting
    vuriz_main();
}
