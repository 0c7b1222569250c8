// Commands given to the shell at set ticks.
#include "programs/timed_command.h"

#include <algorithm>
#include <string>
#include <vector>

#include "kernel/vuriz_sched.h"

namespace {

// One command set for a tick: the text a "CMD" holding it would hold.
struct timed_command {
    std::int64_t tick;
    std::string program;  // the word as given
    std::string text;
};

// The commands set, ordered by tick, those of one tick in the order they
// were set; the ones before next have been taken.
std::vector<timed_command> commands;
std::size_t next = 0;

}  // namespace

void set_timed_command(std::int64_t tick, std::string_view program)
{
    auto after_equal_ticks = std::upper_bound(commands.begin() + static_cast<std::ptrdiff_t>(next), commands.end(),
                                              tick, [](std::int64_t t, const timed_command& c) { return t < c.tick; });
    commands.insert(after_equal_ticks, {tick, std::string(program), "COMMAND " + std::string(program) + "\n"});
}

bool timed_commands_left() { return next < commands.size(); }

std::FILE* open_due_command()
{
    if (!timed_commands_left() || commands[next].tick > ticks_charged) {
        return nullptr;
    }
    std::string& text = commands[next].text;
    return fmemopen(text.data(), text.size(), "r");
}

void trace_due_command()
{
    const timed_command& due = commands[next];
    trace_event("taken %lld %s", static_cast<long long>(due.tick), due.program.c_str());
}

bool take_due_command()
{
    next += 1;
    return true;
}

void reset_timed_commands()
{
    commands.clear();
    next = 0;
}
