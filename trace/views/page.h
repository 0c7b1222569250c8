// The page of a traced run: one self-contained HTML file with the run's
// timeline and, at every tick, what the kernel held then (the run queue as
// the last choice saw it, each process's state, the loop counters, the
// last lines printed). A view of the run's model, whose kept lines grow
// with the run's ticks, never with the bytes of a line.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "trace/model/run_model.h"

// Writes the page of a run to out, with its summary; stopped_by is the
// signal that ended the run ("SIGTERM") or "". Returns false when a write
// failed. Requires: out is open for writing; the run has ended, read with
// its lines kept (run_keep::lines).
bool write_page(std::FILE* out, const run_model& run, std::string_view stopped_by);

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
