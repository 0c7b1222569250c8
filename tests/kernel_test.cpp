// The kernel: start-up state, the scheduler's choice and recharge, the
// timer tick, starting and ending processes.
#include <array>
#include <csignal>
#include <cstdint>
#include <string>

#include "kernel/vuriz_exec.h"
#include "kernel/vuriz_timer.h"
#include "programs/devuzidevu.h"
#include "tests/support.h"

using kernel = system_test;

TEST_F(kernel, start_up_builds_four_processes_in_both_lists)
{
    start_up();
    EXPECT_EQ(task_list_pids(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(run_queue_pids(), (std::vector<int>{0, 1, 2, 3}));
    const std::array<int, 4> addrs = {0, 2, 4, 10};
    const std::array<std::string, 4> files = {"init.c", "ravov.c", "test1.c", "test2.c"};
    for (int pid = 0; pid < 4; pid++) {
        task_struct* p = &task_with_pid(pid);
        EXPECT_EQ(p->addr, addrs[static_cast<std::size_t>(pid)]);
        EXPECT_EQ(p->file, files[static_cast<std::size_t>(pid)]);
        EXPECT_EQ(p->counter, 20);
        EXPECT_EQ(p->state, 0);
        EXPECT_EQ(p->need_resched, 0);
    }
    EXPECT_EQ(init_task.prev_task->pid, 3);  // the task list is circular both ways
    EXPECT_EQ(process_no, 4);
    EXPECT_EQ(maxpid, 4);
    EXPECT_EQ(current, &init_task);
}

// Counters of init, shell, test1 and test2 before and after one call, and
// the pid that the call leaves current.
struct sched_case {
    const char* name;
    int charged;                      // pid charged by do_timer, or -1 for a bare schedule()
    std::array<int, 4> counters;      // before
    std::array<int, 4> after;         // counters after
    int chosen;                       // pid of current afterwards
    std::array<int, 4> need_resched;  // after
    std::array<int, 4> states = {};   // state of each record (0 = runnable), unchanged by the call
};

void PrintTo(const sched_case& c, std::ostream* os) { *os << c.name; }

class sched_table : public system_test, public ::testing::WithParamInterface<sched_case> {};

TEST_P(sched_table, chooses_and_charges)
{
    const sched_case& c = GetParam();
    start_up();
    for (int pid = 0; pid < 4; pid++) {
        task_with_pid(pid).counter = c.counters[static_cast<std::size_t>(pid)];
        task_with_pid(pid).state = c.states[static_cast<std::size_t>(pid)];
    }
    if (c.charged < 0) {
        schedule();
    } else {
        current = &task_with_pid(c.charged);
        do_timer();
    }
    for (int pid = 0; pid < 4; pid++) {
        SCOPED_TRACE(pid);
        EXPECT_EQ(task_with_pid(pid).counter, c.after[static_cast<std::size_t>(pid)]);
        EXPECT_EQ(task_with_pid(pid).need_resched, c.need_resched[static_cast<std::size_t>(pid)]);
        EXPECT_EQ(task_with_pid(pid).state, c.states[static_cast<std::size_t>(pid)]);
    }
    EXPECT_EQ(current->pid, c.chosen);
}

INSTANTIATE_TEST_SUITE_P(
    kernel, sched_table,
    ::testing::Values(
        sched_case{"tie_goes_to_first_in_queue", -1, {0, 20, 20, 20}, {0, 20, 20, 20}, 1, {0, 0, 0, 0}},
        sched_case{"all_used_up_recharges_all_but_init", -1, {0, 0, 0, 0}, {0, 20, 20, 20}, 1, {0, 0, 0, 0}},
        sched_case{"highest_counter_wins", -1, {0, 3, 9, 9}, {0, 3, 9, 9}, 2, {0, 0, 0, 0}},
        sched_case{"last_tick_of_slice_others_have_ticks", 2, {0, 5, 1, 7}, {0, 5, 0, 7}, 3, {0, 0, 1, 0}},
        sched_case{"last_tick_of_slice_none_left", 2, {0, 0, 1, 0}, {0, 20, 20, 20}, 1, {0, 0, 1, 0}},
        sched_case{"last_tick_charged_record_first_after_recharge", 1, {0, 1, 0, 0}, {0, 20, 20, 20}, 1, {0, 0, 0, 0}},
        sched_case{"tick_at_zero_stays_zero", 2, {0, 4, 0, 6}, {0, 4, 0, 6}, 3, {0, 0, 1, 0}},
        sched_case{"tick_at_zero_none_left", 3, {0, 0, 0, 0}, {0, 20, 20, 20}, 1, {0, 0, 0, 1}},
        sched_case{"tick_with_ticks_left_keeps_current", 2, {0, 20, 7, 20}, {0, 20, 6, 20}, 2, {0, 0, 0, 0}},
        sched_case{"not_runnable_is_passed_over", -1, {0, 5, 20, 9}, {0, 5, 20, 9}, 3, {0, 0, 0, 0}, {0, 0, 1, 0}},
        sched_case{"not_runnable_first_in_queue_loses_the_tie",
                   -1,
                   {0, 7, 7, 3},
                   {0, 7, 7, 3},
                   2,
                   {0, 0, 0, 0},
                   {0, 2, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// Both lists hold exactly the four processes of the start-up, and the
// counters say so: nothing was started since.
static void expect_only_the_start_up_processes()
{
    EXPECT_EQ(task_list_pids(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(run_queue_pids(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(process_no, 4);
    EXPECT_EQ(maxpid, 4);
}

TEST_F(kernel, sys_exec_takes_file_names_not_command_names)
{
    start_up();
    std::string out = capture_stdout([] { sys_exec("test1"); });
    EXPECT_EQ(out, "runtime err: test1 file not found\n");
    expect_only_the_start_up_processes();
}

TEST_F(kernel, started_process_goes_to_the_end_and_current_stays)
{
    start_up();
    current = &task_with_pid(1);
    sys_exec("test1.c");
    expect_lists_hold({0, 1, 2, 3, 4});
    EXPECT_EQ(current->pid, 1);
    EXPECT_EQ(task_with_pid(4).addr, 4);
    EXPECT_EQ(task_with_pid(4).counter, 20);
    EXPECT_EQ(process_no, 5);
}

TEST_F(kernel, second_init_is_refused_and_changes_nothing)
{
    start_up();
    task_struct before = init_task;
    std::string out = capture_stdout([] { sys_exec("init.c"); });
    EXPECT_EQ(out.rfind("runtime err: ", 0), 0U) << out;
    EXPECT_EQ(out.find('\n'), out.size() - 1);
    EXPECT_EQ(init_task.next_task, before.next_task);
    EXPECT_EQ(init_task.prev_task, before.prev_task);
    EXPECT_EQ(init_task.run_list.next, before.run_list.next);
    EXPECT_EQ(init_task.file, before.file);
    expect_only_the_start_up_processes();
}

TEST_F(kernel, exit_from_four_to_three_unlinks_and_schedules)
{
    start_up();
    task_with_pid(0).counter = 0;
    task_with_pid(1).counter = 0;
    task_with_pid(3).counter = 0;
    current = &task_with_pid(2);
    long blocks_before = fault::blocks_in_use;
    sys_exit();
    expect_lists_hold({0, 1, 3});
    EXPECT_EQ(process_no, 3);
    EXPECT_EQ(current->pid, 1);  // after the recharge, the shell comes first
    EXPECT_EQ(task_with_pid(3).counter, 20);
    EXPECT_EQ(fault::blocks_in_use, blocks_before - 2) << "the ended record and its file name are given back";
}

// An ended record is given back, and the next start may be given its very
// address: the new record is a process of its own, with the next pid, and
// a session of many commands holds only its live records.
TEST_F(kernel, an_ended_records_address_taken_again_is_a_new_process)
{
    start_up();
    long blocks_at_start_up = fault::blocks_in_use;
    for (int round = 0; round < 100; round++) {
        SCOPED_TRACE(round);
        sys_exec("test1.c");
        task_struct* started = &task_with_pid(4 + 2 * round);
        current = started;
        sys_exit();
        EXPECT_EQ(fault::blocks_in_use, blocks_at_start_up);
        sys_exec("test2.c");
        task_struct* next = init_task.prev_task;
        EXPECT_EQ(next->pid, 5 + 2 * round);  // never a freed pid
        EXPECT_STREQ(next->file, "test2.c");
        expect_lists_hold({0, 1, 2, 3, 5 + 2 * round});
#ifndef VURIZ_SANITIZED  // under the sanitizers a freed block is held back, never given again at once
        if (round == 0 && next != started) {
            ADD_FAILURE() << "the allocator gave the new record another address: the reuse is not tested";
        }
#else
        static_cast<void>(started);
#endif
        current = next;
        sys_exit();
    }
}

// Ends processes first, last and in the middle of both lists of six
// (pids 0 to 5), checking both lists both ways after each exit; the start
// after them takes the next pid, never a freed one.
TEST_F(kernel, exits_anywhere_in_the_lists_keep_both_intact_and_free_no_pid)
{
    start_up();
    sys_exec("test1.c");
    sys_exec("test2.c");
    expect_lists_hold({0, 1, 2, 3, 4, 5});
    struct step {
        int pid;
        std::vector<int> left;
    };
    const std::vector<step> exits = {{3, {0, 1, 2, 4, 5}}, {5, {0, 1, 2, 4}}, {2, {0, 1, 4}}};
    for (const step& e : exits) {
        SCOPED_TRACE(e.pid);
        current = &task_with_pid(e.pid);
        sys_exit();
        expect_lists_hold(e.left);
        EXPECT_EQ(process_no, static_cast<int>(e.left.size()));
        EXPECT_NE(current->pid, e.pid);
    }
    sys_exec("test2.c");
    expect_lists_hold({0, 1, 4, 6});
    EXPECT_EQ(maxpid, 7);
}

TEST_F(kernel, exit_from_three_to_two_prints_banner_and_exits_zero)
{
    child_result r = run_in_child(
        [] {
            start_up();
            current = &task_with_pid(2);
            sys_exit();
            std::printf("%s", list_fault().c_str());  // nothing while both lists are intact
            current = &task_with_pid(3);
            trace_out = stdout;  // a switch after this would show in the output
            sys_exit();
        },
        false);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "# 0 exit 3\n" + banner);  // no tick has been charged
}

// The n-th allocation of a start fails: the file-name copy, then the record.
class heap_exhaustion : public system_test, public ::testing::WithParamInterface<int> {};

TEST_P(heap_exhaustion, at_a_command_nothing_starts_and_the_system_goes_on)
{
    start_up();
    current = &task_with_pid(1);
    fault::fail_malloc_at = GetParam();
    long blocks_before = fault::blocks_in_use;
    std::string out = capture_stdout([] { sys_exec("test1.c"); });
    EXPECT_EQ(out, "runtime err: out of memory, test1.c not started\n");
    EXPECT_EQ(fault::blocks_in_use, blocks_before) << "what the start did allocate is not released";
    expect_only_the_start_up_processes();
    EXPECT_EQ(current->pid, 1);
    fault::fail_malloc_at = 0;
    sys_exec("test1.c");  // the next start works and takes the next pid
    expect_lists_hold({0, 1, 2, 3, 4});
}

INSTANTIATE_TEST_SUITE_P(kernel, heap_exhaustion, ::testing::Values(1, 2));

// Start-up makes seven allocations: init's name, then name and record of
// the shell, test1 and test2. Any of them failing ends the program with 1.
class startup_heap_exhaustion : public system_test, public ::testing::WithParamInterface<int> {};

TEST_P(startup_heap_exhaustion, ends_with_an_error_line_and_status_one)
{
    int n = GetParam();
    scoped_work_dir dir;  // a system of its own directory: runs of other tests may share the test's
    child_result r = run_in_child(
        [n] {
            fault::fail_malloc_at = n;
            vuriz_main();
        },
        false);
    EXPECT_EQ(r.exit_code, 1);
    const std::array<const char*, 8> names = {"",        "init.c",  "ravov.c", "ravov.c",
                                              "test1.c", "test1.c", "test2.c", "test2.c"};
    EXPECT_EQ(r.out,
              std::string("runtime err: out of memory, ") + names[static_cast<std::size_t>(n)] + " not started\n");
}

INSTANTIATE_TEST_SUITE_P(kernel, startup_heap_exhaustion, ::testing::Range(1, 8));

// A record whose resume point lies in no program's body (before the first,
// or past the last point the rows lay out) is a kernel panic at its
// dispatch, before any program code runs: never a body run from a wrong
// place.
TEST_F(kernel, dispatch_to_a_point_of_no_body_panics)
{
    for (std::int32_t point : {-1, resume_points, resume_points + 1000}) {
        child_result r = run_in_child(
            [point] {
                start_up();
                init_task.addr = point;  // the first dispatch continues init there
                run_dispatcher();
            },
            false);
        EXPECT_EQ(r.signal, SIGABRT) << point;
        EXPECT_EQ(r.out, "") << point;
    }
}
