// Starting and ending processes.
#include "kernel/vuriz_exec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "kernel/vuriz_figures.h"
#include "kernel/vuriz_sched.h"

task_struct* alloc_task_struct()
{
    auto* p = static_cast<task_struct*>(std::malloc(sizeof(task_struct)));
    if (p != nullptr) {
        p->prev_task = nullptr;
    }
    return p;
}

void free_task_struct(task_struct* p) { std::free(p); }

// Returns a heap copy of file, or null when the heap is exhausted.
// Requires: file is a NUL-terminated string.
static char* copy_file_name(const char* file)
{
    std::size_t size = std::strlen(file) + 1;
    auto* copy = static_cast<char*>(std::malloc(size));
    if (copy != nullptr) {
        std::memcpy(copy, file, size);
    }
    return copy;
}

// Whether file names the init program, whose record is the static init_task.
// Requires: file is a NUL-terminated string.
static bool is_init_file(const char* file) { return std::string_view(file) == filename[0]; }

// Whether init_task has been set up; it is on the task list from then on.
static bool init_started() { return init_task.next_task != nullptr; }

// Gives a record the state of a process that starts now at startaddr.
// Requires: file_copy is the record's own heap copy of its file name.
static void set_up_record(task_struct* p, std::int32_t startaddr, char* file_copy)
{
    p->state = 0;
    p->need_resched = 0;
    p->counter = lab.slice;
    p->run_list.prev = nullptr;
    p->run_list.next = nullptr;
    p->pid = maxpid;
    maxpid += 1;
    p->addr = startaddr;
    p->file = file_copy;
    p->wake_tick = 0;
}

void _sys_exec(std::int32_t startaddr, const char* file)
{
    bool starts_init = is_init_file(file);
    if (starts_init && init_started()) {
        std::printf("runtime err: init is already running\n");
        return;
    }
    char* file_copy = copy_file_name(file);
    task_struct* p = starts_init ? &init_task : alloc_task_struct();
    if (file_copy == nullptr || p == nullptr) {
        std::free(file_copy);
        if (p != &init_task) {
            free_task_struct(p);
        }
        std::printf("runtime err: out of memory, %s not started\n", file);
        return;
    }

    process_no += 1;
    set_up_record(p, startaddr, file_copy);
    note_started(p);
    if (starts_init) {
        init_task.next_task = &init_task;
        init_task.prev_task = &init_task;
        list_add_tail(&init_task.run_list, &runqueue_head);
        current = &init_task;
        trace_event("start %d %s", init_task.pid, init_task.file);
        return;
    }
    p->next_task = &init_task;
    p->prev_task = init_task.prev_task;
    init_task.prev_task->next_task = p;
    init_task.prev_task = p;
    list_add_tail(&p->run_list, &runqueue_head);
    trace_event("start %d %s", p->pid, p->file);
}

void sys_exec(const char* _name)
{
    for (std::int32_t i = 0; i <= kivfileno; i++) {
        if (std::string_view(_name) == filename[i]) {
            _sys_exec(start_addr[i], filename[i]);
            return;
        }
    }
    std::printf("runtime err: %s file not found\n", _name);
}

void sys_exit()
{
    if (current == nullptr || current == &init_task) {
        kernel_panic("sys_exit: no process to end, or init");
    }
    task_struct* ended = current;
    list_del(&ended->run_list);
    ended->next_task->prev_task = ended->prev_task;
    ended->prev_task->next_task = ended->next_task;
    trace_event("exit %d", ended->pid);
    note_ended(ended);
    current = nullptr;
    // The record is on no list and current no longer names it: nothing of
    // the kernel reaches it again, so it is given back. Its pid is not:
    // maxpid only grows.
    std::free(ended->file);
    free_task_struct(ended);

    process_no -= 1;
    if (process_no == 2) {
        std::printf("\n\n NO USER PROCESSES, VURIZ terminated \n\n");
        halt(EXIT_SUCCESS);
    }
    schedule();
}
