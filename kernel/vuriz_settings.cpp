// The settings of the simulated machine.
#include "kernel/vuriz_settings.h"

#include "kernel/vuriz_sched.h"

lab_settings lab;

bool is_lab_run()
{
    const lab_settings designed;
    return lab.sleep != designed.sleep || lab.slice != designed.slice || lab.tick_steps != designed.tick_steps;
}

void trace_lab_settings()
{
    if (is_lab_run()) {
        trace_event("lab sleep=%s slice=%d tick-steps=%d", lab.sleep ? "on" : "off", lab.slice, lab.tick_steps);
    }
}
