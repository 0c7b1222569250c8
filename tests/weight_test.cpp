// A weight and a refill given as expressions, in the kernel: the figures of
// a record worked out by hand along ticks and a sleep, the place that a
// sleeper keeps, the bounds of a weight and a refill at their edges, and
// every fault of a run, which ends it with status 1 and its message.
#include <unistd.h>

#include <array>
#include <string>

#include "kernel/vuriz_figures.h"
#include "kernel/vuriz_timer.h"
#include "programs/devuzidevu.h"
#include "tests/support.h"

namespace {

// Gives which the expression text; the test fails when it is refused.
void give(std::string lab_settings::*which, const std::string& text)
{
    expr_syntax_fault fault;
    ASSERT_TRUE(give_expr(which, text, fault)) << text << ": " << fault.what;
}

// Charges n ticks to whichever process is current.
void charge_ticks(int n)
{
    for (int i = 0; i < n; i++) {
        do_timer();
    }
}

// The figures of pid, at its place in the run queue (pid order, all live).
expr_figures figures_of_pid(int pid) { return figures_now(&task_with_pid(pid), pid); }

// counter, slice, pid, place, waited, slept, charged, age.
using figures = std::array<std::int64_t, expr_figure_count>;

// Runs body in a child, its standard error on its standard output, from a
// system started up with the given weight and refill ("" for none), no
// trace, every counter as given, init current, at tick 0.
child_result run_started(const std::string& weight, const std::string& refill, const std::array<int, 4>& counters,
                         const std::function<void()>& body)
{
    return run_in_child(
        [&] {
            dup2(STDOUT_FILENO, STDERR_FILENO);
            if (!weight.empty()) {
                give(&lab_settings::weight, weight);
            }
            if (!refill.empty()) {
                give(&lab_settings::refill, refill);
            }
            start_up();
            for (int pid = 0; pid < 4; pid++) {
                task_with_pid(pid).counter = counters[static_cast<std::size_t>(pid)];
            }
            body();
        },
        false);
}

}  // namespace

// From tick 100: test1 (pid 2) is charged 3 ticks and sleeps 10 at 103;
// the shell runs the next 10, and the tick of 113 wakes test1.
TEST_F(system_test, the_figures_follow_ticks_and_a_sleep_as_worked_by_hand)
{
    lab.sleep = true;
    give(&lab_settings::weight, "counter");
    ticks_charged = 100;
    trace_out = nullptr;
    start_up();
    task_with_pid(0).counter = 0;  // init, past its first slice
    current = &task_with_pid(2);
    charge_ticks(3);
    sys_sleep(10);  // the shell, first of those with 20, is chosen
    ASSERT_EQ(current->pid, 1);
    charge_ticks(4);
    EXPECT_EQ(figures_of_pid(2), (figures{17, 20, 2, 2, 4, 4, 3, 7}));
    EXPECT_EQ(figures_of_pid(1), (figures{16, 20, 1, 1, 0, 0, 4, 7}));
    charge_ticks(6);
    ASSERT_EQ(task_with_pid(2).state, task_runnable);
    EXPECT_EQ(figures_of_pid(2), (figures{17, 20, 2, 2, 10, 10, 3, 13}));
    EXPECT_EQ(figures_of_pid(1), (figures{10, 20, 1, 1, 0, 0, 10, 13}));
    EXPECT_EQ(figures_of_pid(3), (figures{20, 20, 3, 3, 13, 0, 0, 13}));
    EXPECT_EQ(figures_of_pid(0), (figures{0, 20, 0, 0, 13, 0, 0, 13}));
}

// A record that starts later is 0 ticks old and has waited 0; an ended
// record's figures go with it, and a new one's begin afresh.
TEST_F(system_test, a_record_started_later_begins_its_own_figures)
{
    give(&lab_settings::refill, "slice");
    trace_out = nullptr;
    start_up();
    current = &task_with_pid(1);
    charge_ticks(5);
    sys_exec("test1.c");
    EXPECT_EQ(figures_now(&task_with_pid(4), 4), (figures{20, 20, 4, 4, 0, 0, 0, 0}));
    charge_ticks(2);
    EXPECT_EQ(figures_now(&task_with_pid(4), 4), (figures{20, 20, 4, 4, 2, 0, 0, 2}));
    EXPECT_EQ(figures_now(&task_with_pid(1), 1), (figures{13, 20, 1, 1, 0, 0, 7, 7}));
}

// A sleeper keeps its place: with test1 asleep, test2 is still at place 3,
// so "place == 3" chooses it; counted among the runnable alone, it would
// be at 2 and init, the first of the weights of 1, would be chosen. A
// refill by place gives each record its place.
TEST_F(system_test, place_counts_every_record_of_the_run_queue)
{
    lab.sleep = true;
    give(&lab_settings::weight, "place == 3 ? 5 : 1");
    give(&lab_settings::refill, "place");
    trace_out = nullptr;
    start_up();
    current = &task_with_pid(2);
    sys_sleep(10);
    EXPECT_EQ(current->pid, 3);
    lab.weight.clear();  // the design's weight for the recharge
    given_weight = given_expr{};
    for (int pid = 0; pid < 4; pid++) {
        task_with_pid(pid).counter = 0;
    }
    task_with_pid(2).state = task_runnable;
    schedule();
    EXPECT_EQ(task_with_pid(0).counter, 0);
    EXPECT_EQ(task_with_pid(1).counter, 1);
    EXPECT_EQ(task_with_pid(2).counter, 2);
    EXPECT_EQ(task_with_pid(3).counter, 3);
    EXPECT_EQ(current->pid, 3);
}

// The bounds of a weight (-999 to 2147483647) and of a refill (0 to
// 2147483647) at their edges, and every fault of a run: each ends the run
// with status 1 and a message naming the tick, the pid and the expression.
TEST_F(system_test, a_fault_of_a_run_ends_it_with_status_1_naming_tick_pid_and_expression)
{
    constexpr int went_on = 99;  // run_in_child's status when the body returns
    struct row {
        const char* weight;
        const char* refill;
        std::array<int, 4> counters;
        int status;
        const char* said;  // the message, or when the run went on the pid chosen, "chose N"
    };
    const row rows[] = {
        {"100 / (pid - 2)",
         "",
         {0, 20, 20, 20},
         1,
         "vuriz: tick 7, pid 2: the weight '100 / (pid - 2)' fails: division by zero\n"},
        {"counter % (3 - pid)",
         "",
         {0, 20, 20, 20},
         1,
         "vuriz: tick 7, pid 3: the weight 'counter % (3 - pid)' fails: division by zero\n"},
        {"pid == 2 ? 9223372036854775807 + pid : pid",
         "",
         {0, 20, 20, 20},
         1,
         "vuriz: tick 7, pid 2: the weight 'pid == 2 ? 9223372036854775807 + pid : pid' fails: overflow\n"},
        {"pid - 999", "", {0, 20, 20, 20}, went_on, "chose 3"},
        {"pid - 1000",
         "",
         {0, 20, 20, 20},
         1,
         "vuriz: tick 7, pid 0: the weight 'pid - 1000' gives -1000, outside -999 to 2147483647\n"},
        {"2147483647 - pid", "", {0, 20, 20, 20}, went_on, "chose 0"},
        {"2147483648 - pid",
         "",
         {0, 20, 20, 20},
         1,
         "vuriz: tick 7, pid 0: the weight '2147483648 - pid' gives 2147483648, outside -999 to 2147483647\n"},
        {"",
         "counter - 1",
         {0, 0, 0, 0},
         1,
         "vuriz: tick 7, pid 1: the refill 'counter - 1' gives -1, outside 0 to 2147483647\n"},
        {"", "2147483647 - pid + 1", {0, 0, 0, 0}, went_on, "chose 1"},
        {"",
         "2147483647 + pid",
         {0, 0, 0, 0},
         1,
         "vuriz: tick 7, pid 1: the refill '2147483647 + pid' gives 2147483648, outside 0 to 2147483647\n"},
        {"",
         "counter / (pid - 3)",
         {0, 0, 0, 0},
         1,
         "vuriz: tick 7, pid 3: the refill 'counter / (pid - 3)' fails: division by zero\n"},
        // A refill that never gives a weight: the choice ends the run after
        // 1000 recharges; one that gives it at the 1000th is chosen.
        {"",
         "0",
         {0, 0, 0, 0},
         1,
         "vuriz: tick 7: under the refill '0' every runnable record still weighs 0 after 1000 recharges in a "
         "row: no choice can be made\n"},
        {"counter >= 1000", "counter + 1", {0, 0, 0, 0}, went_on, "chose 1"},
        {"counter > 1000",
         "counter + 1",
         {0, 0, 0, 0},
         1,
         "vuriz: tick 7: under the weight 'counter > 1000', the refill 'counter + 1' every runnable record still "
         "weighs 0 after 1000 recharges in a row: no choice can be made\n"},
    };
    for (const row& r : rows) {
        child_result c = run_started(r.weight, r.refill, r.counters, [] {
            ticks_charged = 7;
            schedule();
            std::printf("chose %d", current->pid);
        });
        EXPECT_EQ(c.exit_code, r.status) << r.weight << r.refill;
        EXPECT_EQ(c.out, r.said) << r.weight << r.refill;
    }
}
