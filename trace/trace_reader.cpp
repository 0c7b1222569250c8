#include "trace/trace_reader.h"

#include <sstream>

std::optional<trace_line> parse_trace_line(std::string_view line)
{
    if (line.substr(0, 2) != "# ") {
        return std::nullopt;
    }
    std::istringstream words{std::string(line.substr(2))};
    trace_line t;
    if (!(words >> t.time >> t.event)) {
        return std::nullopt;
    }
    if (t.event == "recharge") {
        return t;
    }
    if (!(words >> t.pid)) {
        return std::nullopt;
    }
    if (t.event == "poll" || t.event == "exit") {
        return t;
    }
    if (t.event == "tick") {
        return words >> t.value ? std::optional<trace_line>(t) : std::nullopt;
    }
    if (t.event == "switch") {
        if (!(words >> t.value >> t.why)) {
            return std::nullopt;
        }
        int pid = 0;
        int counter = 0;
        char colon = 0;
        while (words >> pid >> colon >> counter && colon == ':') {
            t.queue.emplace_back(pid, counter);
        }
        return t;
    }
    if (t.event == "start") {
        return words >> t.file ? std::optional<trace_line>(t) : std::nullopt;
    }
    return std::nullopt;
}

void slice_builder::add_line(std::string_view line)
{
    std::optional<trace_line> t = parse_trace_line(line);
    if (!t) {
        if (slices.empty()) {
            slices.push_back({});
        }
        slices.back().printed.append(line).append("\n");
        slices.back().lines++;
        return;
    }
    if (t->event == "start") {
        files[t->pid] = t->file;
        started.push_back(t->pid);
        if (slices.empty()) {
            slice first;
            first.pid = t->pid;
            first.file = t->file;
            slices.push_back(first);
        }
    } else if (t->event == "switch") {
        slice next;
        next.pid = t->pid;
        next.file = files[t->pid];
        next.after_recharge = recharge_pending;
        slices.push_back(next);
        recharge_pending = false;
    } else if (t->event == "recharge") {
        recharge_pending = true;
    } else if (slices.empty()) {
        return;  // an event before any start: nobody to charge it to
    } else if (t->event == "tick") {
        slices.back().ticks++;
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
