#include "trace/trace_reader.h"

#include <charconv>
#include <system_error>
#include <utility>

namespace {

// Takes the next word of rest, up to a space or the end; "" when none is left.
std::string_view next_word(std::string_view& rest)
{
    std::size_t space = rest.find(' ');
    std::string_view word = rest.substr(0, space);
    rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
    return word;
}

// Reads a whole word as a decimal number into n; false when it is none.
template <typename number> bool read_number(std::string_view word, number& n)
{
    const char* end = word.data() + word.size();
    auto [stop, error] = std::from_chars(word.data(), end, n);
    return !word.empty() && error == std::errc{} && stop == end;
}

// Reads the PID:COUNTER entries of a switch line's run queue into t.
// Returns false when one is not of that form.
bool read_queue(std::string_view rest, trace_line& t)
{
    while (!rest.empty()) {
        std::string_view entry = next_word(rest);
        std::size_t colon = entry.find(':');
        int pid = 0;
        int counter = 0;
        if (colon == std::string_view::npos || !read_number(entry.substr(0, colon), pid) ||
            !read_number(entry.substr(colon + 1), counter)) {
            return false;
        }
        t.queue.emplace_back(pid, counter);
    }
    return true;
}

// Reads the words of a lab line, "sleep=on|off slice=N tick-steps=N", into
// t. Returns false when they are not exactly these.
bool read_settings(std::string_view rest, trace_line& t)
{
    std::string_view sleep = next_word(rest);
    std::string_view slice = next_word(rest);
    std::string_view steps = next_word(rest);
    if ((sleep != "sleep=on" && sleep != "sleep=off") || slice.substr(0, 6) != "slice=" ||
        steps.substr(0, 11) != "tick-steps=" || !rest.empty()) {
        return false;
    }
    t.settings.sleep = sleep == "sleep=on";
    return read_number(slice.substr(6), t.settings.slice) && read_number(steps.substr(11), t.settings.tick_steps);
}

}  // namespace

std::optional<trace_line> parse_trace_line(std::string_view line)
{
    if (line.substr(0, 2) != "# ") {
        return std::nullopt;
    }
    std::string_view rest = line.substr(2);
    trace_line t;
    if (!read_number(next_word(rest), t.time)) {
        return std::nullopt;
    }
    t.event = next_word(rest);
    if (t.event == "recharge") {
        return rest.empty() ? std::optional<trace_line>(std::move(t)) : std::nullopt;
    }
    if (t.event == "taken") {
        bool whole = read_number(next_word(rest), t.at) && !rest.empty() && rest.find(' ') == std::string_view::npos;
        t.words = rest;
        return whole ? std::optional<trace_line>(std::move(t)) : std::nullopt;
    }
    if (t.event == "lab") {
        t.words = rest;
        return read_settings(rest, t) ? std::optional<trace_line>(std::move(t)) : std::nullopt;
    }
    if (!read_number(next_word(rest), t.pid)) {
        return std::nullopt;
    }
    bool whole = false;
    if (t.event == "poll" || t.event == "exit" || t.event == "wake") {
        whole = rest.empty();
    } else if (t.event == "sleep") {
        whole = read_number(next_word(rest), t.wake) && rest.empty();
    } else if (t.event == "tick") {
        whole = read_number(next_word(rest), t.value) && rest.empty();
    } else if (t.event == "switch") {
        whole = read_number(next_word(rest), t.value) && !(t.why = next_word(rest)).empty() && read_queue(rest, t);
    } else if (t.event == "counter") {
        t.words = next_word(rest);
        whole = !t.words.empty() && read_number(next_word(rest), t.value) && rest.empty();
    } else if (t.event == "start") {
        t.file = next_word(rest);
        whole = !t.file.empty() && rest.empty();
    }
    return whole ? std::optional<trace_line>(std::move(t)) : std::nullopt;
}

std::optional<int> trailing_number(std::string_view line)
{
    std::size_t space = line.rfind(' ');
    std::string_view word = space == std::string_view::npos ? line : line.substr(space + 1);
    int n = 0;
    return read_number(word, n) ? std::optional<int>(n) : std::nullopt;
}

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

// Counts a printed line into slice s: its number, or a note of it.
void take_printed(slice& s, std::string_view line)
{
    s.lines++;
    if (std::optional<int> n = trailing_number(line)) {
        s.first_value = s.counted ? s.first_value : *n;
        s.last_value = *n;
        s.counted = true;
    } else if (line.find_first_not_of(' ') == std::string_view::npos) {
        return;  // a blank line, such as those around the banner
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
    bool blank = line.find_first_not_of(' ') == std::string_view::npos;
    if (!blank && s.after_end.size() < static_cast<std::size_t>(kept_notes)) {
        s.after_end.push_back(note_of(line));
    }
}

}  // namespace

std::string program_of(const std::string& file)
{
    std::string_view name = file;
    if (name.size() > 2 && name.substr(name.size() - 2) == ".c") {
        name.remove_suffix(2);
    }
    return std::string(name);
}

void slice_builder::end_sleep(int pid, long long tick)
{
    for (auto it = sleeps.rbegin(); it != sleeps.rend(); ++it) {
        if (it->pid == pid) {
            if (!it->until) {
                it->until = tick;
            }
            return;
        }
    }
}

void slice_builder::add_line(std::string_view line) { add_parsed_line(line, parse_trace_line(line)); }

void slice_builder::add_parsed_line(std::string_view line, const std::optional<trace_line>& t)
{
    if (!t) {
        if (slices.empty()) {
            slices.push_back({});
        }
        if (none_current) {
            take_after_end(slices.back(), line);
        } else {
            take_printed(slices.back(), line);
        }
        return;
    }
    if (t->event == "start") {
        started.push_back({t->pid, t->file, ticks});
        if (slices.empty()) {
            slice first;
            first.pid = t->pid;
            slices.push_back(first);
        }
    } else if (t->event == "switch") {
        none_current = false;
        slice next;
        next.pid = t->pid;
        next.after_recharge = recharge_pending;
        slices.push_back(next);
        recharge_pending = false;
    } else if (t->event == "recharge") {
        recharge_pending = true;
    } else if (t->event == "lab") {
        lab = t->settings;
    } else if (t->event == "sleep") {
        sleeps.push_back({t->pid, t->time, std::nullopt});
    } else if (t->event == "wake") {
        end_sleep(t->pid, t->time);
    } else if (slices.empty()) {
        return;  // an event before any start: nobody to charge it to
    } else if (t->event == "tick") {
        slices.back().ticks++;
        ticks++;
    } else if (t->event == "poll") {
        slices.back().polls++;
    } else if (t->event == "exit") {
        slices.back().exited = true;
        none_current = true;
    }
}

std::vector<slice> slices_of(std::string_view run)
{
    slice_builder b;
    while (!run.empty()) {
        std::size_t end = run.find('\n');
        b.add_line(run.substr(0, end));
        run = end == std::string_view::npos ? std::string_view{} : run.substr(end + 1);
    }
    return std::move(b.slices);
}
