#include "trace/trace_reader.h"

#include <charconv>
#include <sstream>

std::optional<trace_line> parse_trace_line(std::string_view line)
{
    if (line.substr(0, 2) != "# ") {
        return std::nullopt;
    }
    std::istringstream words{std::string(line.substr(2))};
    trace_line t;
    words >> t.event;
    if (t.event == "recharge") {
        return t;
    }
    if (!(words >> t.pid)) {
        return std::nullopt;
    }
    if (t.event == "poll" || t.event == "exit") {
        return t;
    }
    if (t.event == "switch" || t.event == "tick") {
        return words >> t.value ? std::optional<trace_line>(t) : std::nullopt;
    }
    if (t.event == "start") {
        return words >> t.file ? std::optional<trace_line>(t) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<int> trailing_number(std::string_view line)
{
    std::size_t space = line.rfind(' ');
    std::string_view word = space == std::string_view::npos ? line : line.substr(space + 1);
    int n = 0;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), n);
    if (word.empty() || error != std::errc{} || end != word.data() + word.size()) {
        return std::nullopt;
    }
    return n;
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

void slice_builder::add_line(std::string_view line)
{
    std::optional<trace_line> t = parse_trace_line(line);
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
