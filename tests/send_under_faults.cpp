// Linked into vuriz-send with the fault wrappers, for the tests of its
// every moment: its calls are logged, a stop signal is raised at the one
// the environment names, and a stand-in shell takes each command it puts
// in place, as the environment asks.
//
//   VURIZ_FAULT_LOG=file      one line a moment: its number, "before" or
//                             "after", the call, and after it its result
//   VURIZ_FAULT_SIGNAL=N:SIG  raise signal number SIG at moment N
//   VURIZ_FAULT_TAKE=link     the command is taken (CMD renamed to
//                             taken.K) as soon as it is linked into place
//   VURIZ_FAULT_TAKE=wait     it is taken when the sender next waits
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/fault.h"

namespace {

std::FILE* log_file = nullptr;
long moment = 0;
long signal_moment = -1;
int signal_number = 0;
bool take_at_link = false;
bool take_in_wait = false;
int taken = 0;

// Moves a CMD in place to taken.K, as a shell that takes it would remove it.
void take_command()
{
    if (access("CMD", F_OK) == 0) {
        std::string name = "taken." + std::to_string(++taken);
        std::rename("CMD", name.c_str());
    }
}

// Counts a moment, logs it, and raises the signal when it is the one named.
void reach_moment(const char* phase, const char* call, const char* result)
{
    ++moment;
    if (log_file != nullptr) {
        std::fprintf(log_file, "%ld %s %s%s\n", moment, phase, call, result);
    }
    if (moment == signal_moment) {
        raise(signal_number);
    }
}

void before(const char* call)
{
    if (take_in_wait && std::strcmp(call, "ppoll") == 0) {
        take_command();
    }
    reach_moment("before", call, "");
}

void after(const char* call, long result)
{
    reach_moment("after", call, (" " + std::to_string(result)).c_str());
    if (take_at_link && result == 0 && std::strcmp(call, "link") == 0) {
        take_command();
    }
}

// Reads the environment and sets the hooks, before main runs.
struct from_environment {
    from_environment()
    {
        if (const char* log = std::getenv("VURIZ_FAULT_LOG")) {
            log_file = std::fopen(log, "w");
            std::setvbuf(log_file, nullptr, _IONBF, 0);
        }
        if (const char* at = std::getenv("VURIZ_FAULT_SIGNAL")) {
            std::sscanf(at, "%ld:%d", &signal_moment, &signal_number);
        }
        const char* take = std::getenv("VURIZ_FAULT_TAKE");
        take_at_link = take != nullptr && std::strcmp(take, "link") == 0;
        take_in_wait = take != nullptr && std::strcmp(take, "wait") == 0;
        fault::before_call = before;
        fault::after_call = after;
    }
};
const from_environment configured;

}  // namespace
