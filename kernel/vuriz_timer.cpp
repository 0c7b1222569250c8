// The timer tick and the sleep request.
#include "kernel/vuriz_timer.h"

#include <cstdio>

#include "kernel/vuriz_exec.h"
#include "kernel/vuriz_figures.h"
#include "kernel/vuriz_sched.h"

// Makes runnable, in queue order, every sleeping record whose wake tick has
// been charged; each keeps the ticks it had and waits for the next choice.
// Requires: the run queue is intact.
static void wake_sleepers_due()
{
    if (!lab.sleep) {
        return;  // nothing sleeps in the system as designed
    }
    for (task_struct* p : run_queue_tasks()) {
        if (p->state == task_asleep && p->wake_tick <= ticks_charged) {
            p->state = task_runnable;
            note_woken(p);
            trace_event("wake %d", p->pid);
        }
    }
}

// Stops a run that has charged tick_bound ticks: it says so on standard
// error and ends with status 1, everything printed so far written.
// Requires: tick_bound is not 0.
[[noreturn]] static void stop_at_tick_bound()
{
    std::fflush(stdout);
    std::fprintf(stderr,
                 "vuriz-trace: the run did not end within %lld ticks, the bound of a traced run; it stops there\n",
                 static_cast<long long>(tick_bound));
    halt(1);
}

void do_timer()
{
    task_struct* p = current;
    ticks_charged += 1;
    note_charged(p);
    p->counter -= 1;
    if (p->counter <= 0) {
        p->counter = 0;
        p->need_resched = 1;
    }
    trace_event("tick %d %d", p->pid, p->counter);
    wake_sleepers_due();
    if (tick_bound != 0 && ticks_charged >= tick_bound) {
        stop_at_tick_bound();
    }
    if (p->need_resched != 0) {
        schedule();
    }
}

void sys_sleep(std::int32_t n)
{
    if (!lab.sleep) {
        return;  // the system as designed grants the request at once
    }
    current->state = task_asleep;
    current->wake_tick = ticks_charged + n;
    note_asleep(current);
    trace_event("sleep %d %lld", current->pid, static_cast<long long>(current->wake_tick));
    schedule();
}
