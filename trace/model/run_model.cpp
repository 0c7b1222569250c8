// The trace reader: a run's lines, in order, made into its model.
#include "trace/model/run_model.h"

#include <utility>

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
// oldest line of that tick once lines_kept_per_tick are kept.
// Requires: line is the run's next non-blank printed line; m.printed_lines counts those before it.
void keep_line(run_model& m, int running, std::string_view line)
{
    std::size_t same_tick = 0;
    while (same_tick < m.lines.size() && m.lines[m.lines.size() - 1 - same_tick].time == m.last_time) {
        same_tick++;
    }
    if (same_tick == static_cast<std::size_t>(lines_kept_per_tick)) {
        m.lines.erase(m.lines.end() - static_cast<std::ptrdiff_t>(same_tick));
    }
    m.lines.push_back({m.last_time, running, m.printed_lines, static_cast<long long>(m.events.size()),
                       std::string(line.substr(0, kept_note_bytes))});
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

}  // namespace

void run_reader::add_event_of(event_kind kind, std::size_t index)
{
    if (keep.ticks) {
        model.events.push_back({kind, index});
    }
}

bool run_reader::in_slice() const { return keep.slices && !model.slices.empty(); }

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
        if (keep.lines) {
            keep_line(m, running, line);
        }
        m.printed_lines++;
    }
    if (line.substr(0, 11) == "Command is ") {
        if (!taken_pending) {  // a command read from CMD: no taken line came first
            m.commands.push_back({last_trace_time, std::nullopt, std::string(line.substr(11)), number, last_trace});
            add_event_of(event_kind::command, m.commands.size() - 1);
        }
        taken_pending = false;
    } else if (keep.printed && running >= 0 && line.substr(0, 2) != "# " && trailing_number(line)) {
        m.printed[m.processes[running].program][std::string(line)]++;
    }
}

void run_reader::add_event(const trace_line& t, std::size_t number)
{
    run_model& m = model;
    m.last_time = t.time;
    std::optional<long long> asked = asked_pending;
    asked_pending.reset();  // the start of a taken command follows its taken line at once, or never
    if (t.event == "lab") {
        m.settings = t.settings;
        m.lab_line = true;
    } else if (t.event == "taken") {
        asked_pending = t.at;
        taken_pending = true;
        m.commands.push_back({t.time, t.at, t.words, number, std::nullopt});
        add_event_of(event_kind::command, m.commands.size() - 1);
    } else if (t.event == "start") {
        bool first_process = m.processes.empty();
        run_process& p = process_of(m, t.pid);
        p.started = true;
        p.file = t.file;
        p.program = program_of(t.file);
        p.asked = asked;
        p.start = t.time;
        p.start_counted = m.ticks_counted;
        add_event_of(event_kind::start, static_cast<std::size_t>(t.pid));
        if (first_process) {  // init: current from its start, before any switch
            p.first = t.time;
            p.first_line = number;
            running = t.pid;
            if (keep.slices && m.slices.empty()) {
                slice first;
                first.pid = t.pid;
                m.slices.push_back(first);
            }
        }
    } else if (t.event == "switch") {
        run_process& p = process_of(m, t.pid);
        if (!p.first) {
            p.first = t.time;
            p.first_line = number;
        }
        running = t.pid;
        after_exit = false;
        if (keep.choices) {
            std::string made_by = t.why == "recharge" ? cause : t.why;
            m.choices.push_back({t.time, t.pid, t.value, t.why, made_by, recharge_pending, t.queue, number});
            add_event_of(event_kind::choice, m.choices.size() - 1);
        }
        if (keep.slices) {
            slice next;
            next.pid = t.pid;
            next.after_recharge = recharge_pending;
            m.slices.push_back(next);
        }
        recharge_pending = false;
    } else if (t.event == "recharge") {
        recharge_pending = true;
    } else if (t.event == "tick") {
        process_of(m, t.pid).ticks++;
        cause = "slice";
        if (keep.ticks) {
            m.ticks.push_back({t.time, t.pid, t.value, static_cast<int>(m.choices.size()) - 1, number});
            add_event_of(event_kind::tick, m.ticks.size() - 1);
        }
        if (in_slice()) {
            m.ticks_counted++;
            m.slices.back().ticks++;
        }
    } else if (t.event == "poll") {
        if (in_slice()) {
            m.slices.back().polls++;
        }
    } else if (t.event == "exit") {
        process_of(m, t.pid).end = t.time;
        process_of(m, t.pid).exit_line = number;
        cause = "exit";
        add_event_of(event_kind::exit, static_cast<std::size_t>(t.pid));
        if (in_slice()) {
            m.slices.back().exited = true;
            after_exit = true;
        }
        running = -1;
    } else if (t.event == "sleep") {
        process_of(m, t.pid).asleep_since = t.time;
        m.sleeps.push_back({t.pid, t.time, t.wake, std::nullopt});
        cause = "sleep";
        add_event_of(event_kind::sleep, m.sleeps.size() - 1);
    } else if (t.event == "wake") {
        run_process& p = process_of(m, t.pid);
        p.slept += t.time - p.asleep_since.value_or(t.time);
        p.asleep_since.reset();
        end_sleep(m, t.pid, t.time);
        m.wakes.emplace_back(t.time, t.pid);
        add_event_of(event_kind::wake, m.wakes.size() - 1);
    } else if (t.event == "counter" && keep.lines) {
        if (!m.counters.empty() && m.counters.back().time == t.time && m.counters.back().variable == t.words) {
            m.counters.pop_back();  // the tick keeps its last value
        }
        m.counters.push_back({t.time, t.pid, static_cast<long long>(m.events.size()), t.words, t.value});
    } else if (t.event == "dispatch" && keep.ticks) {
        m.dispatches.push_back({t.time, t.pid, t.point, t.steps, t.queue});
        add_event_of(event_kind::dispatch, m.dispatches.size() - 1);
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

std::string settings_words(const lab_settings& s, std::string_view between, std::string_view joiner)
{
    std::string words;
    for (const auto& [name, value] : lab_line_settings(s)) {
        words.append(words.empty() ? "" : between).append(name).append(joiner).append(value);
    }
    return words;
}

std::vector<std::pair<std::string, std::string>> rule_words(const lab_settings& s)
{
    std::string slice = std::to_string(s.slice) + (s.slice == 1 ? " tick" : " ticks");
    std::string recharge = s.recharge == recharge_half
                               ? "every process but init got half its ticks left and " + slice + " more"
                               : "every process but init got " + slice + " again";
    std::string choose = s.choose == choose_first
                             ? "the first runnable process in the queue with ticks left (round robin)"
                             : "the first in the queue with the most ticks left";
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
