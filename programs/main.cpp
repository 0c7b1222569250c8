// The vuriz executable. With no argument the whole system runs inside
// vuriz_main; --help and --version answer and exit; any other argument is
// refused before anything runs.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "programs/devuzidevu.h"
#include "programs/program_rows.h"
#include "programs/vuriz_host.h"

namespace {

// Exit status of a wrong command line.
constexpr int usage_status = 2;

// The usage, which names the programs from their rows.
const std::string usage_text = "usage: vuriz [--help | --version]\n"
                               "\n"
                               "Runs the VURIZ simulated kernel: " +
                               program_names(" and ", "the shell ") +
                               ".\n"
                               "The shell takes commands from the file CMD in the working directory\n"
                               "(the words COMMAND and a program name; vuriz-send puts them there).\n"
                               "Everything the system prints goes to standard output.\n"
                               "\n"
                               "Exit status: 0 after the banner; 1 when standard output cannot be written\n"
                               "or the start-up fails; 2 for a wrong argument; 130, 143, 129 or 141 when\n"
                               "ended by SIGINT, SIGTERM, SIGHUP or SIGPIPE.\n"
                               "\n"
                               "Manual: man vuriz\n";

// Prints text on standard output and ends the program with status 0, or
// with status 1 when it cannot be written.
[[noreturn]] void answer(const char* text)
{
    std::fputs(text, stdout);
    flush_output();
    std::exit(EXIT_SUCCESS);
}

// Says on standard error what is wrong with the command line, then the
// usage, and ends the program with status 2. Nothing goes to standard output.
[[noreturn]] void refuse(const char* what, const char* argument)
{
    std::fprintf(stderr, "vuriz: %s: %s\n%s", what, argument, usage_text.c_str());
    std::exit(usage_status);
}

// The options of the command line; neither takes a value.
enum option_id : int { opt_help = 1, opt_version };
constexpr struct option long_options[] = {
    {"help", no_argument, nullptr, opt_help},
    {"version", no_argument, nullptr, opt_version},
    {nullptr, 0, nullptr, 0},
};

// Reads the command line: returns the answer asked for (the usage or the
// version, the first one given), or null to run the system. A wrong
// argument ends the program there.
const char* read_command_line(int argc, char** argv)
{
    const char* asked = nullptr;
    opterr = 0;  // every error is said by refuse, with the usage; "+": operands end the options
    for (;;) {
        int at = optind;  // the argument getopt_long reads next
        int id = getopt_long(argc, argv, "+", long_options, nullptr);
        if (id == -1) {
            break;
        }
        switch (id) {
        case opt_help: asked = asked != nullptr ? asked : usage_text.c_str(); break;
        case opt_version: asked = asked != nullptr ? asked : "vuriz " VURIZ_VERSION "\n"; break;
        default: refuse("unknown argument", argv[at]);
        }
    }
    if (optind < argc) {
        refuse(optind == 1 ? "unknown argument" : "unexpected argument", argv[optind]);
    }
    return asked;
}

}  // namespace

// Runs the system, or answers --help or --version.
int main(int argc, char** argv)
{
    keep_standard_streams_open("vuriz");
    if (const char* asked = read_command_line(argc, argv)) {
        answer(asked);
    }
    wait_when_output_is_full();
    vuriz_main();
}
