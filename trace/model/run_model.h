// The model of a traced run: the trace reader (run_reader) turns the run's
// lines, once and in order, into one run_model, and every view of the run
// reads that model and nothing else: the summary table, the timeline
// picture, the page and the quiz's questions. No view reads another's
// printed output. Its shape:
//
//   run_model
//     settings    the lab settings in force (the design's when no lab line)
//     lab_line    whether the run began with a lab line naming them
//     processes   by pid, which is also the order they started: program,
//                 tick asked (--at), start, first run, end, ticks charged,
//                 ticks slept, lines printed, the lines that prove its
//                 first run and its end, and the longest it waited
//                 runnable between its start or a run and its next run
//     choices     every choice of the scheduler (a switch line), several in
//                 one tick included: the tick, why it ran and what made it
//                 run (a used-up slice, a sleep or an exit, also behind a
//                 recharge), the pid chosen and its ticks left, whether a
//                 recharge came first, and the run queue as it saw it
//     ticks       every tick: the pid charged, its ticks left after it, and
//                 the choice that made it current (-1 before the first)
//     slices      from one choice to the next: the timeline's bars
//     sleeps      each sleep: pid, from, the tick it asked to wake, woke
//     wakes       each wake line: tick and pid
//     commands    each command the shell took: tick taken, tick asked, word
//     counters    the loop counters' values, tick by tick, and the pid that
//                 set each (traced for the page)
//     dispatches  each time a process that became current goes on: where,
//                 stepctr then and every record's ticks left (traced for the page)
//     events      the run's events in order, each a kind and its place in
//                 its own list: what the page steps through
//     lines       the last printed lines of each tick (for the page)
//     printed     by program, how often each numbered line was printed
//
// A new fact of the run is a field here and its rule in run_reader::add;
// each view takes what it needs. What grows with a run's ticks or lines is
// kept only when asked for (run_keep), so that a summary alone stays small.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/vuriz_settings.h"
#include "trace/model/trace_reader.h"

// Lines a slice keeps of what it printed besides its counter lines, such
// as "Command is test2", for its tooltip, and the bytes kept of each: any
// line the system prints whole, a 499-byte word included. The lines past
// these are only counted.
inline constexpr int kept_notes = 3;
inline constexpr std::size_t kept_note_bytes = 540;

// The run from one switch to the next: one process holding the processor.
// It keeps counts and the few lines its tooltip shows, never the bytes it
// printed, so that a run's reader grows with its slices, not its output.
struct slice {
    int pid = -1;
    bool after_recharge = false;         // the scheduler recharged just before choosing it
    bool exited = false;                 // the process ended in this slice
    int ticks = 0;                       // ticks charged in it
    int polls = 0;                       // polls of the command file in it
    int lines = 0;                       // lines printed in it
    bool counted = false;                // it printed a line ending in a number: first_value and last_value hold
    int first_value = 0;                 // the number the first such line ends with
    int last_value = 0;                  // the number the last such line ends with
    std::vector<std::string> notes;      // its first kept_notes other non-blank lines, each cut to kept_note_bytes
    int more_notes = 0;                  // other non-blank lines past those
    std::vector<std::string> after_end;  // lines printed after its process ended, with no process current (the banner)
};

// What the trace says of one process. Times are ticks charged so far.
struct run_process {
    int pid = -1;
    bool started = false;                   // its start line was read (else only later lines name it)
    std::string file;                       // the program's file name, as "test1.c"
    std::string program;                    // command name, such as "test1"
    std::optional<long long> asked;         // the tick its command was given for with --at
    long long start = 0;                    // its record was made
    long long start_counted = 0;            // ticks counted in the run before its start line
    std::optional<long long> first;         // it first became current
    std::optional<long long> end;           // it ended
    long long ticks = 0;                    // ticks charged to it
    long long slept = 0;                    // ticks from each of its woken sleeps to its wake
    std::optional<long long> asleep_since;  // the tick of a sleep not yet woken from
    long long lines = 0;                    // lines printed while it was current
    std::size_t first_line = 0;             // the run's line that first made it current (with first)
    std::optional<std::size_t> exit_line;   // the run's line of its exit
    std::optional<long long> ready_since;   // while it waits runnable and not running: since when (its start, the
                                            // choice of another after its slice, its wake)
    long long longest_wait = 0;             // the most ticks it waited runnable before a choice of it
    long long longest_from = 0;             // ... from this tick
    long long longest_to = 0;               // ... to this one, the choice's
    bool ready_from_wake = false;           // its wait began at a wake
    long long wake_waits = 0;               // ticks from each of its wakes to its next run, summed
    long long wake_runs = 0;                // ... over this many wakes
};

// One choice of the scheduler, as its switch line reports it.
struct run_choice {
    long long time = 0;
    int pid = -1;                            // the process chosen
    int counter = 0;                         // its ticks left
    std::string why;                         // slice, exit, sleep or recharge
    std::string cause;                       // slice, exit or sleep: what made the scheduler run, before any recharge
    bool after_recharge = false;             // the recharge line came just before
    std::vector<std::pair<int, int>> queue;  // runnable pid and its ticks left, in queue order
    std::size_t line = 0;                    // its line in the run
};

// One tick, as its tick line reports it.
struct run_tick {
    long long time = 0;
    int pid = -1;          // the process charged
    int counter = 0;       // its ticks left after the tick
    int choice = -1;       // index of the choice that made it current; -1 for init's first slice (choices kept)
    std::size_t line = 0;  // its line in the run
};

// A time a process slept, from the tick it fell asleep to the tick it woke,
// or, while it sleeps still, to the run's last tick.
struct sleep_span {
    int pid = -1;
    long long from = 0;
    long long wake_at = 0;           // the tick it asked to wake at
    std::optional<long long> until;  // the tick of its wake line
};

// A command the shell took: from a taken line (--at), or, for one read
// from CMD, from the shell's "Command is" line alone.
struct run_command {
    long long time = 0;                // the tick it was taken
    std::optional<long long> at;       // the tick it was asked for, with --at
    std::string word;                  // as given, for a taken line
    std::size_t line = 0;              // its taken line, or its "Command is" line
    std::optional<std::size_t> after;  // for a "Command is" line alone: the trace line before it
};

// The value of a loop counter at a tick: the last it took in that tick.
struct run_counter {
    long long time = 0;
    int pid = -1;          // the process that set it
    long long events = 0;  // the run's events (run_model::events) before it
    std::string variable;
    int value = 0;
};

// The dispatcher going on with a process that has just become current.
struct run_dispatch {
    long long time = 0;
    int pid = -1;
    int point = 0;                             // the resume point it goes on at
    int steps = 0;                             // stepctr then
    std::vector<std::pair<int, int>> records;  // every record's pid and ticks left, in queue order
};

// What an event of the run is, and so which list of run_model holds it.
enum class event_kind { start, choice, tick, sleep, wake, exit, command, dispatch };

// One event of the run, in order: its kind and its index in that kind's
// list (processes are by pid: start and exit give the pid).
struct run_event {
    event_kind kind = event_kind::tick;
    std::size_t index = 0;
};

// A printed line kept: the tick, its process and its place in the run.
struct kept_line {
    long long time = 0;
    int pid = -1;           // the running process; -1 when none was (the banner)
    long long ordinal = 0;  // 0 for the run's first non-blank line
    long long events = 0;   // the run's events (run_model::events) before it
    std::string text;       // cut to kept_note_bytes
};

// Printed lines kept of one tick: the last ones printed in it.
// The others are only counted.
inline constexpr int lines_kept_per_tick = 3;

// What the reader keeps besides the processes, sleeps, commands and
// settings, which grow only with the processes.
struct run_keep {
    bool slices = true;    // slices
    bool choices = true;   // choices
    bool ticks = true;     // ticks, each with its choice when choices are kept too, dispatches and events
    bool lines = false;    // lines and counters
    bool printed = false;  // printed
};

// The run. Only run_reader writes it; the views read it once the run has ended.
struct run_model {
    lab_settings settings;                                      // the lab line's, or as designed
    bool lab_line = false;                                      // the run named its settings in a lab line
    std::map<int, run_process> processes;                       // by pid, in the order they started
    std::vector<run_choice> choices;                            // in order
    std::vector<run_tick> ticks;                                // in order
    std::vector<slice> slices;                                  // in order
    std::vector<sleep_span> sleeps;                             // in the order they began
    std::vector<std::pair<long long, int>> wakes;               // tick and pid of each wake line, in order
    std::vector<run_command> commands;                          // in the order taken
    std::vector<run_counter> counters;                          // in order
    std::vector<run_dispatch> dispatches;                       // in order
    std::vector<run_event> events;                              // in order
    std::vector<kept_line> lines;                               // in order
    long long printed_lines = 0;                                // non-blank lines printed
    std::map<std::string, std::map<std::string, int>> printed;  // program, numbered line: times printed
    long long last_time = 0;                                    // the tick of the latest trace line
    long long ticks_counted = 0;                                // tick lines counted once a process had started
    long long event_count = 0;  // events so far, when they are kept or handed on (run_reader::follower)
};

// A view that takes the run's events, kept lines and counter values as the
// reader makes them, so that what grows with the run's ticks need not stay
// in the model: the page, which keeps them as compact as it writes them.
struct run_follower {
    run_follower() = default;
    run_follower(const run_follower&) = delete;
    run_follower& operator=(const run_follower&) = delete;
    virtual ~run_follower() = default;

    // Takes event e, just made: its entry is in model, at e.index of its list.
    virtual void take_event(const run_model& model, const run_event& e) = 0;

    // Takes a kept line once no line of its tick can take its place.
    virtual void take_line(const kept_line& l) = 0;

    // Takes a counter's value once no later one of its tick can replace it.
    virtual void take_counter(const run_counter& c) = 0;
};

// Builds a run_model from the lines of a run as they arrive.
struct run_reader {
    run_model model;
    run_keep keep;

    // When not null, takes every event, kept line and counter value; then
    // the model keeps of the ticks, choices and dispatches only what keep
    // asks for, and of the lines and counters, unless keep.lines, only
    // those not yet handed on: the last tick's lines and the last value.
    run_follower* follower = nullptr;

    // Takes one line of the run, without its line end.
    void add_line(std::string_view line);

    // The same, for a line already parsed: event is parse_trace_line(line).
    void add_parsed_line(std::string_view line, const std::optional<trace_line>& event);

    // What the reader follows between lines; not part of the run.
    int running = -1;                        // pid of the current process; -1 from an exit to the next switch
    bool recharge_pending = false;           // a recharge not yet followed by its switch
    std::optional<long long> asked_pending;  // a command taken with --at, whose start line comes next
    bool taken_pending = false;              // a taken line not yet followed by its "Command is"
    bool after_exit = false;                 // a process has ended in the slice and no switch has followed yet
    std::string cause = "slice";             // what the latest tick, sleep or exit would make the scheduler run for
    std::size_t line_count = 0;              // lines read so far
    std::optional<std::size_t> last_trace;   // the latest trace line but a taken one
    long long last_trace_time = 0;           // ... and its tick

private:
    // Takes a trace line, the run's line number, by its event's row in the
    // reader's table of events (run_model.cpp).
    void add_event(const trace_line& t, std::size_t number);

    // Takes a printed line, the run's line number.
    void add_printed(std::string_view line, std::size_t number);
};

// The model of a whole traced run, with what keep asks for.
run_model model_of(std::string_view run, run_keep keep = {});

// The slices of a whole traced run.
std::vector<slice> slices_of(std::string_view run);

// What a course asks of a run's policy, for one process: whether it ended
// (and if not, where it stood when the run stopped), the longest it waited
// runnable between its start or a run and its next run, and its share of
// the ticks charged.
struct policy_process {
    int pid = -1;
    std::string program;
    bool can_end = false;         // its program ends (init and the shell only wait, and never end)
    bool ended = false;           // it did
    std::string stood;            // one that can end and did not: "asleep", "running" or "runnable"
    long long stood_since = 0;    // ... since this tick (asleep, or runnable: since it last waited)
    long long longest = 0;        // its longest wait, that still open at the run's end included
    long long from = 0;           // ... from this tick
    std::optional<long long> to;  // ... to the choice that ended it; nothing while it still waits
    long long ticks = 0;          // ticks charged to it
    std::optional<double> share;  // its part of all ticks charged, in percent; nothing when none was
};

// What a course asks of a run's policy: every process's figures, and over
// them whether every process that can end did, the longest wait and the
// starving processes. init idles by design (it runs only when no other
// can), so that its waits are no process's: it is left out of the longest
// and of starving.
struct run_policy {
    std::vector<policy_process> processes;  // in pid order
    int can_end = 0;                        // processes that can end
    int ended = 0;                          // of them, those that did
    bool at_bound = false;                  // the run stopped at traced_tick_bound
    long long last_time = 0;                // the run's last tick
    std::optional<std::size_t> longest;     // the index of the longest wait's process, the first of equals
    long long starving_above = 0;           // a wait longer than this is starving: twice the slice a process
    std::vector<std::size_t> starving;      // the indexes of those that waited longer, in pid order
};
run_policy policy_of(const run_model& m);

// The settings of a lab run as words "name value" joined by sep, such as
// "sleep on, slice 5, tick-steps 4" (with ", " and " ") or the lab line's
// "sleep=on slice=5 tick-steps=4" (with " " and "=").
std::string settings_words(const lab_settings& s, std::string_view between, std::string_view joiner);

// What a recharge of the run gives every process but init, in the words of
// its rule's row (rule_rows): "20 ticks again".
std::string recharge_gives(const lab_settings& s);

// The scheduling rules of a run in words, each a name and its words, that
// the page's reasons are made of: "recharge" (what a recharge gives), "choose"
// (whom a choice takes; both from the rule's row in rule_rows), "sleep" (what a sleep request does) and "tick" (when a
// tick falls). Each follows from the settings, so that a reason is the run's own.
std::vector<std::pair<std::string, std::string>> rule_words(const lab_settings& s);
