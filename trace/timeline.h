// The timeline of a traced run as an SVG picture: one lane per process, in
// the order they started, named by program and pid; one bar per slice,
// as long as its ticks, labelled with its ticks and what it printed; a tick
// axis below and a dashed mark at each recharge.
#pragma once

#include <string>

#include "trace/trace_reader.h"

// Pixels per tick: the full scale, kept while a run fits timeline_width.
inline constexpr double full_tick_px = 3.0;

// Widest the bars of a run may grow in all; longer runs get a finer scale.
inline constexpr double timeline_width = 1200.0;

// The lane name of a process: its program without ".c", and its pid,
// as in "test2 (pid 4)".
std::string lane_name(const std::string& file, int pid);

// The figure of a slice's bar: the range of the numbers its lines end with
// ("0–38"), else its polls ("99 polls"), else its lines ("2 lines"), else "".
std::string slice_label(const slice& s);

// The whole picture of a run, as an SVG document.
std::string timeline_svg(const slice_builder& run);
