// Commands given to the shell at set ticks.
#include "programs/timed_command.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/vuriz_sched.h"

namespace {

// The word that begins a command's text, before the program's name.
constexpr std::string_view command_word = "COMMAND ";

// One command set for a tick: the text a "CMD" holding it would hold.
struct timed_command {
    std::int64_t tick;
    std::string program;  // the word as given
    std::string text;
};

// The commands set; the ones before next have been taken. ordered says
// whether those not yet taken are in tick order, those of one tick as set.
std::vector<timed_command> commands;
std::size_t next = 0;
bool ordered = true;
std::size_t said_to_come = SIZE_MAX;  // the command last said to be still to come

// Puts the commands not yet taken in tick order, keeping the order in
// which those of one tick were set: one sort however many were set.
void order_commands()
{
    if (!ordered) {
        std::stable_sort(commands.begin() + static_cast<std::ptrdiff_t>(next), commands.end(),
                         [](const timed_command& a, const timed_command& b) { return a.tick < b.tick; });
        ordered = true;
    }
}

}  // namespace

void set_timed_command(std::int64_t tick, std::string_view program)
{
    ordered = ordered && (commands.size() == next || commands.back().tick <= tick);
    commands.push_back({tick, std::string(program), std::string(command_word).append(program).append("\n")});
}

bool timed_commands_left() { return next < commands.size(); }

std::int64_t next_timed_tick()
{
    order_commands();
    return commands[next].tick;
}

std::FILE* open_due_command()
{
    if (!timed_commands_left() || next_timed_tick() > ticks_charged) {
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

void say_command_still_to_come()
{
    if (timed_commands_left() && said_to_come != next) {
        said_to_come = next;
        std::fprintf(stderr, "vuriz-trace: only waiting processes are left; a command is still to come at tick %lld\n",
                     static_cast<long long>(next_timed_tick()));
    }
}

void say_commands_not_taken()
{
    order_commands();
    for (std::size_t i = next; i < commands.size(); i++) {
        const std::string& program = commands[i].program;
        std::fprintf(stderr, "vuriz-trace: the run ended at tick %lld without taking --at %lld:%.*s\n",
                     static_cast<long long>(ticks_charged), static_cast<long long>(commands[i].tick),
                     static_cast<int>(program.size()), program.data());
    }
}

void reset_timed_commands()
{
    commands.clear();
    next = 0;
    ordered = true;
    said_to_come = SIZE_MAX;
}
