// The scheduler and the kernel's globals.
#include "kernel/vuriz_sched.h"

#include <cstdarg>
#include <cstdlib>

#include "kernel/vuriz_figures.h"

task_struct init_task;
task_struct* current = nullptr;
list_head runqueue_head = {&runqueue_head, &runqueue_head};
std::int32_t process_no = 0;
std::int32_t maxpid = 0;
std::int64_t ticks_charged = 0;
std::int64_t tick_bound = 0;
std::FILE* trace_out = nullptr;
bool trace_polls = true;

void reset_kernel()
{
    init_task = task_struct{};
    current = nullptr;
    runqueue_head = {&runqueue_head, &runqueue_head};
    process_no = 0;
    maxpid = 0;
    ticks_charged = 0;
    tick_bound = 0;
    trace_out = nullptr;
    trace_polls = true;
    lab = lab_settings{};
    reset_given_rules();
}

// Writes what every trace line begins with: "# " and the ticks charged so far.
// Requires: tracing is on.
static void begin_trace_line() { std::fprintf(trace_out, "# %lld ", static_cast<long long>(ticks_charged)); }

void trace_event(const char* format, ...)
{
    if (trace_out == nullptr) {
        return;
    }
    std::va_list words;
    va_start(words, format);
    begin_trace_line();
    std::vfprintf(trace_out, format, words);
    std::fputc('\n', trace_out);
    va_end(words);
}

void trace_poll(std::int32_t pid)
{
    if (trace_polls) {
        trace_event("poll %d", pid);
    }
}

void kernel_panic(const char* what)
{
    std::fflush(stdout);
    std::fprintf(stderr, "vuriz: kernel panic: %s\n", what);
    std::abort();
}

void switch_to(task_struct* p)
{
    current = p;
    p->need_resched = 0;
}

// The weight of a record in the choice, by the lab's rule of choice
// (rule_rows); 0 for a record with no ticks left under any rule.
// Requires: p is runnable.
static std::int32_t goodness(const task_struct* p) { return rule_of(rule_kind::choose, lab.choose).rule(p); }

// Recharges every record but init_task, by the lab's rule of recharge or
// a refill given as an expression; the task list's order is the run
// queue's, init_task at place 0.
// Requires: the task list is intact.
static void recharge()
{
    std::int32_t place = 1;
    for (task_struct* p = init_task.next_task; p != &init_task; p = p->next_task, place++) {
        p->counter = given_refill.given ? refill_by_expr(p, place) : rule_of(rule_kind::recharge, lab.recharge).rule(p);
    }
}

// Writes the switch line of a choice: the record chosen, why the scheduler
// ran, and every runnable record of the run queue with its counter.
// Requires: tracing is on; the run queue is as the choice saw it.
static void trace_switch(const task_struct* chosen, const char* why)
{
    begin_trace_line();
    std::fprintf(trace_out, "switch %d %d %s", chosen->pid, chosen->counter, why);
    for (const task_struct* p : run_queue_tasks()) {
        if (p->state == task_runnable) {
            std::fprintf(trace_out, " %d:%d", p->pid, p->counter);
        }
    }
    std::fputc('\n', trace_out);
}

// Why the scheduler runs: sys_exit has cleared current before it calls
// it, sys_sleep calls it with current asleep, do_timer with current's
// slice used up.
// Requires: current is null or a live record.
static const char* why_scheduled()
{
    if (current == nullptr) {
        return "exit";
    }
    return current->state != task_runnable ? "sleep" : "slice";
}

// Whether every record but init_task sleeps, so that init's idle loop runs
// until a tick wakes one of them: init is chosen without a recharge, which
// would give it nothing.
// Requires: the run queue is intact.
static bool only_init_can_run()
{
    bool others = false;
    for (const task_struct* p : run_queue_tasks()) {
        if (p != &init_task) {
            others = true;
            if (p->state == task_runnable) {
                return false;
            }
        }
    }
    return others;
}

void schedule()
{
    const char* why = why_scheduled();
    int recharges = 0;
    for (;;) {
        task_struct* next = &init_task;
        std::int32_t c = no_weight;
        std::int32_t place = 0;  // in the run queue, for a weight given as an expression
        for (task_struct* p : run_queue_tasks()) {
            std::int32_t at = place++;
            if (p->state != task_runnable) {
                continue;
            }
            std::int32_t weight = given_weight.given ? weight_by_expr(p, at) : goodness(p);
            if (weight > c) {
                c = weight;
                next = p;
            }
        }
        if (c != 0 || only_init_can_run()) {
            switch_to(next);
            if (trace_out != nullptr) {
                trace_switch(next, why);
            }
            return;
        }
        // Every runnable record has used up its slice. init_task is never
        // recharged, so a task list of init alone would loop here for ever.
        if (init_task.next_task == &init_task) {
            kernel_panic("schedule: no process to run but init");
        }
        if (++recharges > most_recharges_in_a_row) {
            end_run_without_choice();  // a refill that gives no record a weight
        }
        recharge();
        trace_event("recharge");
        why = "recharge";
    }
}
