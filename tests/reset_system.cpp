/*
 * Plain assignments put the scheduler's and programs' globals back.
 */
#include "reset_system.h"

#include "kernel/vuriz_sched.h"
#include "programs/devuzidevu.h"

void reset_system()
{
    init_task = task_struct{};
    current = nullptr;
    // An empty run queue is a head linked to itself both ways, not null.
    runqueue_head = {&runqueue_head, &runqueue_head};
    process_no = 0;
    maxpid = 0;
    trace_out = nullptr;
    stepctr = 0;
    prev = nullptr;
    USER2_i = 0;
    USER3_i = 0;
}
