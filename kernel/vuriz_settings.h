// The settings of the simulated machine: the ticks of a slice, the steps
// of a tick, and whether a sleep request sleeps. Their initialisers are the
// system as designed; vuriz never changes them. vuriz-trace's lab options
// set them in its child before the start-up, and so do the schedule driver
// and the tests; reset_kernel puts them back.
#pragma once

#include <cstdint>

// Ticks in a fresh time slice, as designed.
inline constexpr std::int32_t slice_ticks = 20;

// Steps counted in a row before a step point ticks, as designed.
inline constexpr std::int32_t steps_per_tick = 4;

// The least and most a lab run may set for the slice and for the steps of
// a tick: at least one of each, and few enough that a run stays short to
// read and its counters far from overflow.
inline constexpr std::int32_t least_setting = 1;
inline constexpr std::int32_t most_setting = 1000;

// The settings in force. Written only before the start-up (vuriz-trace's
// child, the schedule driver, tests) and by reset_kernel; read by the
// kernel and the dispatcher while the system runs.
struct lab_settings {
    bool sleep = false;                        // a sleep request puts its process to sleep
    std::int32_t slice = slice_ticks;          // ticks a new record gets, and a recharge gives
    std::int32_t tick_steps = steps_per_tick;  // a tick falls when the step count passes this
};
extern lab_settings lab;

// Whether the settings differ from the system as designed.
bool is_lab_run();

// Writes the trace line that names every setting of a lab run,
// "lab sleep=on|off slice=N tick-steps=N"; nothing for the designed system.
// Requires: no other trace line has been written, so that this one is first.
void trace_lab_settings();
