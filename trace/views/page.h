// The page of a traced run: one self-contained HTML file with the run's
// timeline and, at every tick, what the kernel held then (the run queue as
// the last choice saw it, each process's state, the loop counters, the
// last lines printed). A view of the run's model, whose kept lines grow
// with the run's ticks, never with the bytes of a line.
#pragma once

#include <cstdio>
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

// Bytes from outside as a JSON string that HTML can hold inside a script
// element: shown as the picture shows them (shown_text), with quotes,
// backslashes, <, > and & escaped, so that it is never markup or script.
std::string json_string(std::string_view bytes);
