// What the host of a web page adds to the interface of vuriz_host.h, which
// it serves too (programs/browser_host.cpp).
#pragma once

#include <cstdint>

// The exit status of a run that the page's host stopped because only
// waiting processes were left and no command was still to come: a system
// of vuriz would sleep on "CMD" from there on.
inline constexpr int waiting_status = 3;

// The exit status of a run that the page's host stopped at the tick limit
// that stop_run_at set: a page must not hang on a run without end.
inline constexpr int limit_status = 4;

// The exit statuses of a run that the page's host stopped at a bound of
// its work: its steps (step points passed), its time, or its output
// (which the page's WASI calls count, wasi.js and run_wasm.mjs).
inline constexpr int step_limit_status = 5;
inline constexpr int time_limit_status = 6;
inline constexpr int output_limit_status = 7;

// Stops the run once tick ticks are charged, at the step point that finds
// them, as a stop signal would stop it there. Requires: tick >= 0.
void stop_run_at(std::int64_t tick);

// Stops the run at the step point that passes steps step points, or the
// first one ms milliseconds after the run began, each said on standard
// error. Requires: steps >= 0 and ms >= 0.
void stop_run_after_steps(std::int64_t steps);
void stop_run_after_ms(std::int64_t ms);
