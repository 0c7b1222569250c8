// The trace reader: a run's lines, in order, made into its model.
#include "trace/model/run_model.h"

#include <utility>

#include "kernel/vuriz_sched.h"
#include "programs/devuzidevu.h"

namespace {

// The first bytes of a line, at most kept_note_bytes, cut before a UTF-8
// sequence rather than inside it.
std::string note_of(std::string_view line)
{
    if (line.size() <= kept_note_bytes) {
        return std::string(line);
    }
    std::size_t cut = kept_note_bytes;
    for (int back = 0; back < 3 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80; back++) {
        cut--;
    }
    return std::string(line.substr(0, cut)) + "...";
}

// Ends the wait of p, chosen at tick now, keeping it if it is its longest.
void take_wait(run_process& p, long long now)
{
    if (p.ready_since && p.ready_from_wake) {
        p.wake_waits += now - *p.ready_since;
        p.wake_runs++;
    }
    p.ready_from_wake = false;
    if (p.ready_since && now - *p.ready_since > p.longest_wait) {
        p.longest_wait = now - *p.ready_since;
        p.longest_from = *p.ready_since;
        p.longest_to = now;
    }
    p.ready_since.reset();
}

// Whether a line holds nothing but spaces, as those around the banner.
bool is_blank(std::string_view line) { return line.find_first_not_of(' ') == std::string_view::npos; }

// Counts a printed line into slice s: its number, or a note of it.
void take_printed(slice& s, std::string_view line)
{
    s.lines++;
    if (std::optional<int> n = trailing_number(line)) {
        s.first_value = s.counted ? s.first_value : *n;
        s.last_value = *n;
        s.counted = true;
    } else if (is_blank(line)) {
        return;
    } else if (s.notes.size() < static_cast<std::size_t>(kept_notes)) {
        s.notes.push_back(note_of(line));
    } else {
        s.more_notes++;
    }
}

// Keeps a line printed after slice s's process ended, before any other
// was chosen: no process printed it (the banner of sys_exit).
void take_after_end(slice& s, std::string_view line)
{
    if (!is_blank(line) && s.after_end.size() < static_cast<std::size_t>(kept_notes)) {
        s.after_end.push_back(note_of(line));
    }
}

// Keeps a printed line for the tick it was printed in, dropping the
// oldest line of that tick once lines_kept_per_tick are kept. A follower
// first takes the lines of the ticks before, which are final.
// Requires: line is the run's next non-blank printed line; m.printed_lines counts those before it.
void keep_line(run_model& m, run_follower* follower, int running, std::string_view line)
{
    if (follower != nullptr && !m.lines.empty() && m.lines.back().time != m.last_time) {
        for (const kept_line& l : m.lines) {
            follower->take_line(l);
        }
        m.lines.clear();
    }
    std::size_t same_tick = 0;
    while (same_tick < m.lines.size() && m.lines[m.lines.size() - 1 - same_tick].time == m.last_time) {
        same_tick++;
    }
    if (same_tick == static_cast<std::size_t>(lines_kept_per_tick)) {
        m.lines.erase(m.lines.end() - static_cast<std::ptrdiff_t>(same_tick));
    }
    m.lines.push_back(
        {m.last_time, running, m.printed_lines, m.event_count, std::string(line.substr(0, kept_note_bytes))});
}

// Ends the sleep that pid began last, if it still sleeps, at tick.
void end_sleep(run_model& m, int pid, long long tick)
{
    for (auto it = m.sleeps.rbegin(); it != m.sleeps.rend(); ++it) {
        if (it->pid == pid) {
            if (!it->until) {
                it->until = tick;
            }
            return;
        }
    }
}

// The record of pid, made on the first line that names it.
run_process& process_of(run_model& m, int pid)
{
    run_process& p = m.processes[pid];
    p.pid = pid;
    return p;
}

// Adds an event of kind at index to the model's events, when they are kept.
void add_event_of(run_reader& r, event_kind kind, std::size_t index)
{
    if (r.follower != nullptr) {
        r.follower->take_event(r.model, {kind, index});
    }
    if (r.keep.ticks) {
        r.model.events.push_back({kind, index});
    }
    if (r.keep.ticks || r.follower != nullptr) {
        r.model.event_count++;
    }
}

// Whether slices are kept and one is open: a tick, poll or exit has a slice to be charged to.
bool in_slice(const run_reader& r) { return r.keep.slices && !r.model.slices.empty(); }

// A trace line as its handler takes it: the line, its number in the run,
// and the tick asked with --at when the line before was a taken one.
struct event_line {
    const trace_line& t;
    std::size_t number;
    std::optional<long long> asked;
};

// lab: the run's settings.
void on_lab(run_reader& r, const event_line& e)
{
    r.model.settings = e.t.settings;
    r.model.lab_line = true;
}

// taken: a command sent with vuriz-send; its start line, if any, comes next.
void on_taken(run_reader& r, const event_line& e)
{
    run_model& m = r.model;
    r.asked_pending = e.t.at;
    r.taken_pending = true;
    m.commands.push_back({e.t.time, e.t.at, e.t.words, e.number, std::nullopt});
    add_event_of(r, event_kind::command, m.commands.size() - 1);
}

// start: a process made; the first is init, current from its start.
void on_start(run_reader& r, const event_line& e)
{
    run_model& m = r.model;
    const trace_line& t = e.t;
    bool first_process = m.processes.empty();
    run_process& p = process_of(m, t.pid);
    p.started = true;
    p.file = t.file;
    p.program = program_of(t.file);
    p.asked = e.asked;
    p.start = t.time;
    p.start_counted = m.ticks_counted;
    p.ready_since = t.time;
    add_event_of(r, event_kind::start, static_cast<std::size_t>(t.pid));
    if (first_process) {  // init: current from its start, before any switch
        p.ready_since.reset();
        p.first = t.time;
        p.first_line = e.number;
        r.running = t.pid;
        if (r.keep.slices && m.slices.empty()) {
            slice first;
            first.pid = t.pid;
            m.slices.push_back(first);
        }
    }
}

// switch: the scheduler's choice, which opens a slice.
void on_switch(run_reader& r, const event_line& e)
{
    run_model& m = r.model;
    const trace_line& t = e.t;
    if (r.running >= 0 && r.running != t.pid) {
        run_process& left = process_of(m, r.running);
        if (!left.asleep_since && !left.end) {  // its slice used up: it waits from here
            left.ready_since = t.time;
            left.ready_from_wake = false;
        }
    }
    run_process& p = process_of(m, t.pid);
    take_wait(p, t.time);
    if (!p.first) {
        p.first = t.time;
        p.first_line = e.number;
    }
    r.running = t.pid;
    r.after_exit = false;
    if (r.keep.choices || r.follower != nullptr) {
        std::string made_by = t.why == "recharge" ? r.cause : t.why;
        m.choices.push_back({t.time, t.pid, t.value, t.why, made_by, r.recharge_pending, t.queue, e.number});
        add_event_of(r, event_kind::choice, m.choices.size() - 1);
        if (!r.keep.choices) {
            m.choices.pop_back();  // handed on only
        }
    }
    if (r.keep.slices) {
        slice next;
        next.pid = t.pid;
        next.after_recharge = r.recharge_pending;
        m.slices.push_back(next);
    }
    r.recharge_pending = false;
}

// recharge: marks the switch that follows it.
void on_recharge(run_reader& r, const event_line& /*e*/) { r.recharge_pending = true; }

// tick: charged to its process and to the open slice.
void on_tick(run_reader& r, const event_line& e)
{
    run_model& m = r.model;
    const trace_line& t = e.t;
    process_of(m, t.pid).ticks++;
    r.cause = "slice";
    if (r.keep.ticks || r.follower != nullptr) {
        m.ticks.push_back({t.time, t.pid, t.value, static_cast<int>(m.choices.size()) - 1, e.number});
        add_event_of(r, event_kind::tick, m.ticks.size() - 1);
        if (!r.keep.ticks) {
            m.ticks.pop_back();
        }
    }
    if (in_slice(r)) {
        m.ticks_counted++;
        m.slices.back().ticks++;
    }
}

// poll: counted into the open slice.
void on_poll(run_reader& r, const event_line& /*e*/)
{
    if (in_slice(r)) {
        r.model.slices.back().polls++;
    }
}

// exit: its process ends, and the open slice with it.
void on_exit(run_reader& r, const event_line& e)
{
    run_model& m = r.model;
    const trace_line& t = e.t;
    process_of(m, t.pid).end = t.time;
    process_of(m, t.pid).exit_line = e.number;
    r.cause = "exit";
    add_event_of(r, event_kind::exit, static_cast<std::size_t>(t.pid));
    if (in_slice(r)) {
        m.slices.back().exited = true;
        r.after_exit = true;
    }
    r.running = -1;
}

// sleep: a sleep begins, until its wake line.
void on_sleep(run_reader& r, const event_line& e)
{
    run_model& m = r.model;
    const trace_line& t = e.t;
    process_of(m, t.pid).asleep_since = t.time;
    m.sleeps.push_back({t.pid, t.time, t.wake, std::nullopt});
    r.cause = "sleep";
    add_event_of(r, event_kind::sleep, m.sleeps.size() - 1);
}

// wake: the process's sleep ends.
void on_wake(run_reader& r, const event_line& e)
{
    run_model& m = r.model;
    const trace_line& t = e.t;
    run_process& p = process_of(m, t.pid);
    p.slept += t.time - p.asleep_since.value_or(t.time);
    p.asleep_since.reset();
    p.ready_since = t.time;
    p.ready_from_wake = true;
    end_sleep(m, t.pid, t.time);
    m.wakes.emplace_back(t.time, t.pid);
    add_event_of(r, event_kind::wake, m.wakes.size() - 1);
}

// counter: a variable's value, the last of each tick, when lines are kept
// or handed on.
void on_counter(run_reader& r, const event_line& e)
{
    run_model& m = r.model;
    const trace_line& t = e.t;
    if (!r.keep.lines && r.follower == nullptr) {
        return;
    }
    if (!m.counters.empty() && m.counters.back().time == t.time && m.counters.back().variable == t.words) {
        m.counters.pop_back();  // the tick keeps its last value
    } else if (!r.keep.lines && !m.counters.empty()) {
        r.follower->take_counter(m.counters.back());  // final: only the last value can be replaced
        m.counters.clear();
    }
    m.counters.push_back({t.time, t.pid, m.event_count, t.words, t.value});
}

// dispatch: where a process goes on, when ticks are kept or handed on.
void on_dispatch(run_reader& r, const event_line& e)
{
    const trace_line& t = e.t;
    if (r.keep.ticks || r.follower != nullptr) {
        r.model.dispatches.push_back({t.time, t.pid, t.point, t.steps, t.queue});
        add_event_of(r, event_kind::dispatch, r.model.dispatches.size() - 1);
        if (!r.keep.ticks) {
            r.model.dispatches.pop_back();
        }
    }
}

// One event of the trace: its word and what the reader does with it.
struct event_handler {
    std::string_view word;
    void (*take)(run_reader& r, const event_line& e);
};

// Every event the reader takes, by its word, with the form of its line.
// A new event of the trace is one row here and its handler above.
constexpr event_handler event_handlers[] = {
    {"lab", on_lab},            // # T lab SETTINGS
    {"taken", on_taken},        // # T taken AT WORD
    {"start", on_start},        // # T start PID FILE
    {"switch", on_switch},      // # T switch PID LEFT WHY QUEUE
    {"recharge", on_recharge},  // # T recharge
    {"tick", on_tick},          // # T tick PID LEFT
    {"poll", on_poll},          // # T poll PID
    {"exit", on_exit},          // # T exit PID
    {"sleep", on_sleep},        // # T sleep PID WAKE
    {"wake", on_wake},          // # T wake PID
    {"counter", on_counter},    // # T counter PID VARIABLE VALUE
    {"dispatch", on_dispatch},  // # T dispatch PID POINT STEPS QUEUE
};

}  // namespace

void run_reader::add_line(std::string_view line) { add_parsed_line(line, parse_trace_line(line)); }

void run_reader::add_parsed_line(std::string_view line, const std::optional<trace_line>& event)
{
    std::size_t number = line_count++;
    if (event) {
        add_event(*event, number);
        if (event->event != "taken") {
            last_trace = number;
            last_trace_time = event->time;
        }
    } else {
        add_printed(line, number);
    }
}

void run_reader::add_printed(std::string_view line, std::size_t number)
{
    run_model& m = model;
    if (running >= 0) {
        m.processes[running].lines++;
    }
    if (keep.slices) {
        if (m.slices.empty()) {
            m.slices.push_back({});  // printed before any start: a slice of nobody
        }
        if (after_exit) {
            take_after_end(m.slices.back(), line);
        } else {
            take_printed(m.slices.back(), line);
        }
    }
    if (!is_blank(line)) {
        if (keep.lines || follower != nullptr) {
            keep_line(m, keep.lines ? nullptr : follower, running, line);
        }
        m.printed_lines++;
    }
    if (line.substr(0, 11) == "Command is ") {
        if (!taken_pending) {  // a command read from CMD: no taken line came first
            m.commands.push_back({last_trace_time, std::nullopt, std::string(line.substr(11)), number, last_trace});
            add_event_of(*this, event_kind::command, m.commands.size() - 1);
        }
        taken_pending = false;
    } else if (keep.printed && running >= 0 && line.substr(0, 2) != "# " && trailing_number(line)) {
        m.printed[m.processes[running].program][std::string(line)]++;
    }
}

void run_reader::add_event(const trace_line& t, std::size_t number)
{
    model.last_time = t.time;
    std::optional<long long> asked = asked_pending;
    asked_pending.reset();  // the start of a taken command follows its taken line at once, or never
    for (const event_handler& h : event_handlers) {
        if (h.word == t.event) {
            h.take(*this, {t, number, asked});
            return;
        }
    }
}

run_model model_of(std::string_view run, run_keep keep)
{
    run_reader r;
    r.keep = keep;
    while (!run.empty()) {
        std::size_t end = run.find('\n');
        r.add_line(run.substr(0, end));
        run = end == std::string_view::npos ? std::string_view{} : run.substr(end + 1);
    }
    return std::move(r.model);
}

std::vector<slice> slices_of(std::string_view run) { return model_of(run).slices; }

// Whether the program of file ends: one that only waits (init, the
// shell) never does. Requires: nothing; an unknown file ends.
static bool program_ends(const std::string& file)
{
    for (std::size_t i = 0; i < program_rows; i++) {
        if (file == filename[i]) {
            return !waits_only[i];
        }
    }
    return true;
}

run_policy policy_of(const run_model& m)
{
    run_policy r;
    r.last_time = m.last_time;
    r.at_bound = m.last_time >= traced_tick_bound;
    long long all_ticks = 0;
    for (const auto& [pid, p] : m.processes) {
        all_ticks += p.ticks;
    }
    r.starving_above = 2LL * m.settings.slice * static_cast<long long>(m.processes.size());
    for (const auto& [pid, p] : m.processes) {
        policy_process f;
        f.pid = pid;
        f.program = p.program;
        f.can_end = program_ends(p.file);
        f.ended = p.end.has_value();
        f.longest = p.longest_wait;
        f.from = p.longest_from;
        f.to = p.longest_to;
        if (p.ready_since && !p.end && m.last_time - *p.ready_since > f.longest) {
            f.longest = m.last_time - *p.ready_since;
            f.from = *p.ready_since;
            f.to.reset();
        }
        if (!f.ended) {
            f.stood = p.asleep_since ? "asleep" : p.ready_since ? "runnable" : "running";
            f.stood_since = p.asleep_since.value_or(p.ready_since.value_or(0));
        }
        f.ticks = p.ticks;
        if (all_ticks > 0) {
            f.share = 100.0 * static_cast<double>(p.ticks) / static_cast<double>(all_ticks);
        }
        r.can_end += f.can_end ? 1 : 0;
        r.ended += f.can_end && f.ended ? 1 : 0;
        if (pid != 0) {
            if (!r.longest || f.longest > r.processes[*r.longest].longest) {
                r.longest = r.processes.size();
            }
            if (f.longest > r.starving_above) {
                r.starving.push_back(r.processes.size());
            }
        }
        r.processes.push_back(std::move(f));
    }
    return r;
}

std::string settings_words(const lab_settings& s, std::string_view between, std::string_view joiner)
{
    std::string words;
    for (const auto& [name, value] : lab_line_settings(s)) {
        words.append(words.empty() ? "" : between).append(name).append(joiner).append(value);
    }
    return words;
}

std::string recharge_gives(const lab_settings& s)
{
    std::string words = rule_of(rule_kind::recharge, s.recharge).reason;
    std::string slice = std::to_string(s.slice) + (s.slice == 1 ? " tick" : " ticks");
    std::size_t at = words.find("{slice}");
    return at == std::string::npos ? words : words.replace(at, std::string_view("{slice}").size(), slice);
}

std::vector<std::pair<std::string, std::string>> rule_words(const lab_settings& s)
{
    std::string recharge = "every process but init got " + recharge_gives(s);
    std::string choose = rule_of(rule_kind::choose, s.choose).reason;
    if (!s.refill.empty()) {  // a rule typed as an expression takes the place of the named one
        recharge = "every process but init got the ticks of the refill " + s.refill;
    }
    if (!s.weight.empty()) {
        choose = "the first in the queue of the largest weight " + s.weight;
    }
    return {
        {"recharge", recharge},
        {"choose", choose},
        {"sleep", s.sleep ? "a sleep request puts its process to sleep until its tick"
                          : "a sleep request is granted at once and changes nothing"},
        {"tick", "a tick falls at a step point that finds more than " + std::to_string(s.tick_steps) +
                     " steps counted since the last tick"},
    };
}
