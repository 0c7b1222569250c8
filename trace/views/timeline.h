// The timeline of a traced run as an SVG picture: one lane per process, in
// the order they started, named by program and pid; one bar per slice, as
// long as its ticks, labelled with its ticks and what it printed; a mark
// where each process starts and ends, a dashed line at each recharge, a
// mark at the end of a run that a signal stopped, and a tick axis below.
// Every tick has the same width, so a long run makes a wide picture.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "trace/model/run_model.h"

// Pixels per tick, whatever the length of the run.
inline constexpr double tick_px = 4.0;

// The lane name of a process: its program without ".c", and its pid,
// as in "test2 (pid 4)".
std::string lane_name(const std::string& file, int pid);

// The figure of a slice's bar: the range of the numbers its lines end with
// ("0–38"), else its polls ("99 polls"), else its lines ("2 lines"), else "".
std::string slice_label(const slice& s);

// Bytes from outside as the picture shows them: a backslash doubled, and
// control bytes, invalid UTF-8, noncharacters and characters XML cannot
// hold as \xNN, one a byte; every other character as it is.
std::string shown_text(std::string_view bytes);

// Bytes from outside made valid XML text: &, <, > and quotes as entities,
// a backslash doubled, and control bytes, invalid UTF-8 and characters XML
// cannot hold shown as \xNN, one a byte.
std::string xml_text(std::string_view bytes);

// Writes the picture of a run to out as an SVG document; stopped_by names
// the signal that ended the run ("SIGTERM"), or is empty for a run that
// ended by itself. Returns false when a write failed.
bool write_timeline(std::FILE* out, const run_model& run, std::string_view stopped_by);
