// The timer tick and the sleep request.
#include "kernel/vuriz_timer.h"

#include "kernel/vuriz_sched.h"

void do_timer()
{
    task_struct* p = current;
    ticks_charged += 1;
    p->counter -= 1;
    if (p->counter <= 0) {
        p->counter = 0;
        p->need_resched = 1;
    }
    trace_event("tick %d %d", p->pid, p->counter);
    if (p->need_resched != 0) {
        schedule();
    }
}

void sys_sleep(std::int32_t /*n*/) {}
