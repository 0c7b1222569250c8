#include "trace/trace_reader.h"

#include <charconv>
#include <system_error>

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
        return rest.empty() ? std::optional<trace_line>(t) : std::nullopt;
    }
    if (t.event == "taken") {
        bool asked = read_number(next_word(rest), t.at);
        t.word = rest;  // the word as given: the rest of the line
        return asked && !t.word.empty() ? std::optional<trace_line>(t) : std::nullopt;
    }
    if (t.event == "lab") {
        t.word = rest;
        return std::optional<trace_line>(t);
    }
    if (!read_number(next_word(rest), t.pid)) {
        return std::nullopt;
    }
    bool whole = false;
    if (t.event == "poll" || t.event == "exit" || t.event == "wake") {
        whole = rest.empty();
    } else if (t.event == "tick") {
        whole = read_number(next_word(rest), t.value) && rest.empty();
    } else if (t.event == "switch") {
        whole = read_number(next_word(rest), t.value) && !(t.why = next_word(rest)).empty() && read_queue(rest, t);
    } else if (t.event == "sleep") {
        whole = read_number(next_word(rest), t.at) && rest.empty();
    } else if (t.event == "counter") {
        t.word = next_word(rest);
        whole = !t.word.empty() && read_number(next_word(rest), t.value) && rest.empty();
    } else if (t.event == "start") {
        t.file = next_word(rest);
        whole = !t.file.empty() && rest.empty();
    }
    return whole ? std::optional<trace_line>(t) : std::nullopt;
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

}  // namespace

std::string program_of(const std::string& file)
{
    std::string_view name = file;
    if (name.size() > 2 && name.substr(name.size() - 2) == ".c") {
        name.remove_suffix(2);
    }
    return std::string(name);
}

void slice_builder::add_line(std::string_view line) { add_parsed_line(line, parse_trace_line(line)); }

void slice_builder::add_parsed_line(std::string_view line, const std::optional<trace_line>& t)
{
    if (!t) {
        if (slices.empty()) {
            slices.push_back({});
        }
        take_printed(slices.back(), line);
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
        slice next;
        next.pid = t->pid;
        next.after_recharge = recharge_pending;
        slices.push_back(next);
        recharge_pending = false;
    } else if (t->event == "recharge") {
        recharge_pending = true;
    } else if (slices.empty()) {
        return;  // an event before any start: nobody to charge it to
    } else if (t->event == "tick") {
        slices.back().ticks++;
        ticks++;
    } else if (t->event == "poll") {
        slices.back().polls++;
    } else if (t->event == "exit") {
        slices.back().exited = true;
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
