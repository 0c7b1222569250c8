// The process record, the kernel's globals and the scheduler.
//
// Every live process has one task_struct, linked into two circular lists in
// start order: the task list (next_task/prev_task, anchored at init_task) and
// the run queue (run_list, headed by runqueue_head). The scheduler picks the
// runnable record with the most ticks left in its slice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "kernel/vuriz_list.h"
#include "kernel/vuriz_settings.h"

// The scheduler's starting weight, below that of any record.
inline constexpr std::int32_t no_weight = -1000;

// Values of a record's state.
inline constexpr std::int32_t task_runnable = 0;
inline constexpr std::int32_t task_asleep = 1;  // only with the lab's sleep on

struct task_struct {
    std::int32_t state;         // 0 = runnable, 1 = asleep; set by _sys_exec, sys_sleep and do_timer, read by schedule
    std::int32_t need_resched;  // 1 = slice used up; set by do_timer, cleared by switch_to
    std::int32_t counter;       // ticks left; lowered by do_timer, recharged by schedule
    list_head run_list;         // node in the run queue; written by _sys_exec and sys_exit
    task_struct* next_task;     // task list; written by _sys_exec and sys_exit
    task_struct* prev_task;
    std::int32_t pid;        // set once by _sys_exec from maxpid
    char* file;              // heap copy of the program's file name; set once by _sys_exec
    std::int32_t addr;       // resume point; written by _sys_exec and the dispatcher
    std::int64_t wake_tick;  // while asleep, the tick at which it becomes runnable; set by sys_sleep, read by do_timer
};

extern task_struct init_task;    // the init process; anchor of the task list
extern task_struct* current;     // the running process; null only before start-up and inside sys_exit
extern list_head runqueue_head;  // head of the run queue
extern std::int32_t process_no;  // number of live processes
extern std::int32_t maxpid;      // pid of the next process to start

// The system's time: ticks charged since the start. Raised only by
// do_timer; it is what every trace line begins with.
extern std::int64_t ticks_charged;

// Observation stream for tests and tools: when not null, the kernel writes
// one line to it at each of these events, in the order they happen, each
// beginning with "# " and the ticks charged so far (TICK):
//   # TICK start PID FILE              a process of program FILE started
//   # TICK switch PID COUNTER WHY Q..  the scheduler made PID current, with
//                                      COUNTER ticks left; WHY is slice (the
//                                      running process used up its slice),
//                                      exit (it ended) or recharge (every
//                                      slice was used up, and the recharge
//                                      line came first); each Q is PID:COUNTER,
//                                      a runnable record as the choice saw it,
//                                      in queue order
//   # TICK tick PID COUNTER            a tick was charged to PID, leaving COUNTER
//   # TICK recharge                    every record but init was recharged
//   # TICK poll PID                    PID polls the command file
//   # TICK exit PID                    PID ended
//   # TICK lab sleep=on|off slice=N tick-steps=N [recharge=half] [choose=first]
//                                      [weight=EXPR] [refill=EXPR]
//                                      the settings of a lab run, first of all
//   # TICK sleep PID WAKE              PID sleeps until tick WAKE; the
//                                      switch after it has WHY sleep
//   # TICK wake PID                    PID is runnable again
// The vuriz program never sets it.
extern std::FILE* trace_out;

// The most ticks a run may charge before it is stopped, or 0 for no bound:
// vuriz, as designed, has none; vuriz-trace gives its runs
// traced_tick_bound, so that a rule that keeps a run from ending (or a
// second shell, which never ends) stops there with status 1.
extern std::int64_t tick_bound;
inline constexpr std::int64_t traced_tick_bound = 1000000;

// Whether the trace has a line for each poll; vuriz-trace --no-polls clears it.
extern bool trace_polls;

// Writes "# ", the tick, the event's words and a line end to trace_out
// when tracing is on.
[[gnu::format(printf, 1, 2)]] void trace_event(const char* format, ...);

// Writes the poll line of the shell pid when tracing is on and polls are traced.
void trace_poll(std::int32_t pid);

// Reports a broken kernel invariant on standard error and aborts; never returns.
[[noreturn]] void kernel_panic(const char* what);

// Returns the record whose run_list is node.
// Requires: node is the run_list of a task_struct.
inline task_struct* task_of_run_list(list_head* node)
{
    return reinterpret_cast<task_struct*>(reinterpret_cast<char*>(node) - offsetof(task_struct, run_list));
}

// Walks the run queue in queue order, as a range of records:
//   for (task_struct* p : run_queue_tasks()) ...
// The walk must not unlink the record it stands on.
struct run_queue_iterator {
    list_head* node;
    task_struct* operator*() const { return task_of_run_list(node); }
    run_queue_iterator& operator++()
    {
        node = node->next;
        return *this;
    }
    bool operator!=(const run_queue_iterator& other) const { return node != other.node; }
};
struct run_queue_tasks {
    list_head* head = &runqueue_head;
    run_queue_iterator begin() const { return {head->next}; }
    run_queue_iterator end() const { return {head}; }
};

// Puts the kernel's globals back to their start: no process, empty lists,
// no tick charged, no trace. Records made before are dropped, not released.
void reset_kernel();

// Makes p the running process with its resched request cleared.
// Requires: p is a live record. Resuming p is the dispatcher's work; the
// trace line of the switch is the scheduler's.
void switch_to(task_struct* p);

// Chooses the runnable record of the largest weight by the lab's rule of
// choice (rule_rows), the first in queue order among equals: as designed
// the highest counter. When the best weight is 0 it recharges every record
// but init by the lab's rule of recharge (as designed, to the slice) and
// chooses again; when every record but init sleeps, init idles without a
// recharge. A weight or a refill given as an expression takes the place of
// the rule of choice or of recharge (vuriz_figures.h).
// Requires: a record other than init_task is in both lists.
void schedule();
