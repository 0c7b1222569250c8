// The timer tick and the sleep request.
#pragma once

#include <cstdint>

// Charges one tick to current and wakes the sleepers whose tick it is; a
// used-up slice then runs the scheduler.
// Requires: current is a live record.
// C linkage keeps the symbol's name "do_timer", the name by which a
// benchmark's link wraps it to end a run after a number of ticks.
extern "C" void do_timer();

// A sleep request for n ticks. As designed it has no effect and returns at
// once; with the lab's sleep on, current sleeps until n more ticks have
// been charged, keeping the ticks it has left, and the scheduler chooses
// another process, which the dispatcher then continues.
// Requires: current is a live record.
void sys_sleep(std::int32_t n);
