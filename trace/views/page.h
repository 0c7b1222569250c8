// The page of a traced run: one self-contained HTML file with the run's
// timeline and, at every tick, what the kernel held then (the run queue as
// the last choice saw it, each process's state, the loop counters, the
// last lines printed). A view of the run's model, whose kept lines grow
// with the run's ticks, never with the bytes of a line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "trace/model/run_model.h"

// What the page keeps of a run while it is read: its events, printed lines
// and counter values as the digits the page holds them in, each taken as
// the reader makes it (run_reader::follower), so that --html holds about
// the bytes of its page, not an entry a tick and a line.
struct page_follower final : run_follower {
    void take_event(const run_model& model, const run_event& e) override;
    void take_line(const kept_line& l) override;
    void take_counter(const run_counter& c) override;

    // Takes what run still holds that was not handed on (the last tick's
    // lines, the last counter value) and ends the open runs; once only.
    void finish(const run_model& run);

    // The events (see take_event) and the words of the choices' reasons.
    std::string events;
    std::string words;
    std::map<std::string, std::size_t> word_of;
    std::map<int, int> known;  // the ticks left of each live record as the events so far give them
    long long time = 0;        // the tick of the event before
    struct ticks_at_once {     // a run of ticks not yet written whole
        run_tick last;
        long long more = 0;
        long long at = 0;  // the tick of its first
    };
    std::optional<ticks_at_once> tick_run;

    // The printed lines (see take_line): chunks, the ticks they start at, texts.
    std::string line_chunks;
    std::string line_starts;
    std::string texts;
    std::string line_digits;                                     // the chunk being made
    std::map<std::string, std::size_t, std::less<>> text_index;  // found by a line's view, made only when new
    std::size_t line_count = 0;
    kept_line line_before{0, 0, -1, 0, ""};
    struct lines_at_once {  // a run of lines not yet written whole
        kept_line last;
        std::vector<int> steps;  // of each line after its first: 1 a tick after the one before, else 0
    };
    std::optional<lines_at_once> line_run;

    // The counters' values (see take_counter), by variable.
    struct counter_values {
        std::string digits;
        run_counter last{0, 0, 0, "", 0};  // a counter's first value is taken from pid 0, event 0, value 0
        std::array<long long, 3> first{};
        long long more = 0;
        bool open = false;
    };
    std::map<std::string, counter_values> counters;
    bool finished = false;

private:
    void end_tick_run();
    void end_line_run();
};

// Writes the page of a run to out, with its summary; stopped_by is the
// signal that ended the run ("SIGTERM") or "". Returns false when a write
// failed. Requires: out is open for writing; the run has ended, read with
// its lines kept (run_keep::lines).
bool write_page(std::FILE* out, const run_model& run, std::string_view stopped_by);

// The same for a run whose reader handed its events, lines and counters
// to data as it read them (run_reader::follower is &data).
bool write_page(std::FILE* out, const run_model& run, std::string_view stopped_by, page_follower& data);

// A marker of a page's source ("/*@CSS@*/") and what goes in its place:
// fill writes it to out, and clears ok when a write fails.
struct page_fill {
    std::string_view marker;
    std::function<void(std::FILE* out, bool& ok)> fill;
};

// Writes a page's source (page_sources.h) to out with each marker of fills
// in its place, in their order, each sought after the one before. Writes
// nothing and returns false when a marker is missing (a source never built
// so); false too when a write failed. Both pages are written by it.
// Requires: out is open for writing.
bool write_page_source(std::FILE* out, std::string_view source, const std::vector<page_fill>& fills);

// Bytes from outside as a JSON string that HTML can hold inside a script
// element: shown as the picture shows them (shown_text), with quotes,
// backslashes, <, > and & escaped, so that it is never markup or script.
std::string json_string(std::string_view bytes);
