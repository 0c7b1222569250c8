// The timer tick and the sleep request.
#include "vuriz_timer.h"

#include "vuriz_sched.h"

void do_timer()
{
    task_struct* p = current;
    p->counter -= 1;
    if (p->counter <= 0) {
        p->counter = 0;
        p->need_resched = 1;
    }
    trace_event("tick", p->pid, p->counter);
    if (p->need_resched != 0) {
        schedule();
    }
}

void sys_sleep(std::int32_t /*n*/) {}
