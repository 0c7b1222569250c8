// vuriz with the kernel trace on: the system's output with a "# " line for
// every tick, switch and poll, written in order to standard output. Used by
// tools/timeline.py to draw who holds the processor, slice by slice.
#include <cstdio>

#include "kernel/vuriz_sched.h"
#include "programs/devuzidevu.h"

int main()
{
    trace_out = stdout;
    vuriz_main();
}
