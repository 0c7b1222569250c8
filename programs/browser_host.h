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

// Stops the run once tick ticks are charged, at the step point that finds
// them, as a stop signal would stop it there. Requires: tick >= 0.
void stop_run_at(std::int64_t tick);
