// The vuriz executable. With no argument the whole system runs inside
// vuriz_main; --help and --version answer and exit; any other argument is
// refused before anything runs.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "programs/devuzidevu.h"
#include "programs/vuriz_host.h"

namespace {

// Exit status of a wrong command line.
constexpr int usage_status = 2;

constexpr const char* usage_text = "usage: vuriz [--help | --version]\n"
                                   "\n"
                                   "Runs the VURIZ simulated kernel: init, the shell ravov, test1 and test2.\n"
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
    std::fprintf(stderr, "vuriz: %s: %s\n%s", what, argument, usage_text);
    std::exit(usage_status);
}

}  // namespace

// Runs the system, or answers --help or --version.
int main(int argc, char** argv)
{
    keep_standard_streams_open("vuriz");
    if (argc == 1) {
        vuriz_main();
    }
    if (argc > 2) {
        refuse("unexpected argument", argv[2]);
    }
    std::string_view option = argv[1];
    if (option == "--help") {
        answer(usage_text);
    }
    if (option == "--version") {
        answer("vuriz " VURIZ_VERSION "\n");
    }
    refuse("unknown argument", argv[1]);
}
