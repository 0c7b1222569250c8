// Benchmarks of the host work around the simulated steps: the scheduler's
// walk, one poll of a missing command file against a bare stat call, the
// dispatcher's steady state in a test program's loop, the whole system per
// tick as designed and under the lab's settings, and the commands of --at
// set in the worst order.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <unistd.h>

#include "kernel/vuriz_exec.h"
#include "kernel/vuriz_figures.h"
#include "kernel/vuriz_sched.h"
#include "kernel/vuriz_timer.h"
#include "programs/devuzidevu.h"
#include "programs/timed_command.h"
#include "programs/vuriz_command.h"
#include "support/reset_system.h"
#include "support/scratch_dir.h"

namespace {

// A system of init, the shell and test programs up to n records in all.
void start_records(std::int64_t n)
{
    reset_system();
    start_up();
    for (std::int64_t i = 4; i < n; i++) {
        sys_exec("test1.c");
    }
}

// schedule() walks the whole run queue at every call: linear in its length.
void schedule_walk(benchmark::State& state)
{
    start_records(state.range(0));
    while (state.KeepRunning()) {
        schedule();
        benchmark::DoNotOptimize(current);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(schedule_walk)->Arg(4)->Arg(64)->Arg(1024)->Arg(16384)->Complexity(benchmark::oN);

// One poll with no "CMD" present, as the shell makes it, with the system
// running (test programs alive, so no wait).
void poll_missing_file(benchmark::State& state)
{
    start_records(4);
    switch_to(init_task.next_task);
    unlink("CMD");
    while (state.KeepRunning()) {
        check_command();
    }
}
BENCHMARK(poll_missing_file);

// The least a poll can do: one stat call on the same missing name.
void bare_stat(benchmark::State& state)
{
    unlink("CMD");
    struct stat st = {};
    while (state.KeepRunning()) {
        benchmark::DoNotOptimize(stat("CMD", &st));
    }
}
BENCHMARK(bare_stat);

// Setting n commands of --at in descending tick order, the worst order for
// keeping them sorted as they come, then taking the first: one sort.
void set_timed_commands_descending(benchmark::State& state)
{
    while (state.KeepRunning()) {
        reset_timed_commands();
        for (std::int64_t i = state.range(0); i > 0; i--) {
            set_timed_command(i, "test1");
        }
        benchmark::DoNotOptimize(next_timed_tick());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(set_timed_commands_descending)->Arg(1000)->Arg(10000)->Arg(50000)->Complexity(benchmark::oNLogN);

// The dispatcher running test1's loop for ever: the benchmark's wrapper of
// do_timer ends the run after a number of ticks, each of which comes every
// 6 counted steps in the loop's steady state.
constexpr std::int64_t steps_per_loop_tick = 6;
std::jmp_buf stop_run;
std::int64_t ticks_left = 0;

}  // namespace

// The link wraps do_timer (-Wl,--wrap=do_timer): calls of it come here,
// and __real_do_timer is the kernel's own.
extern "C" void __real_do_timer();
extern "C" void __wrap_do_timer()
{
    if (--ticks_left == 0) {
        std::longjmp(stop_run, 1);
    }
    __real_do_timer();
}

namespace {

void test_loop_steps(benchmark::State& state)
{
    const std::int64_t ticks = 10000;
    while (state.KeepRunning()) {
        state.PauseTiming();
        start_records(4);
        task_struct* test1 = init_task.next_task->next_task;
        test1->counter = 1 << 30;   // never runs out within the run
        test1->addr = test1_print;  // inside the loop, at the print
        current = test1;
        USER2_i = INT32_MIN;     // the loop test stays false
        ticks_left = ticks + 1;  // the first tick is the loop's warm-up
        state.ResumeTiming();
        if (setjmp(stop_run) == 0) {
            run_dispatcher();
        }
    }
    state.SetItemsProcessed(state.iterations() * ticks * steps_per_loop_tick);
    state.counters["steps/s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * ticks * steps_per_loop_tick), benchmark::Counter::kIsRate);
}
BENCHMARK(test_loop_steps)->Unit(benchmark::kMillisecond);

// The whole system from its start-up for a number of ticks, its polls
// finding no CMD, under the settings of the argument: 0 the system as
// designed, 1 --sleep, 2 --slice 5, 3 as designed with the test programs
// held off the processor (state 2, which nothing changes), so that the
// shell's polls fill the ticks as they do in a --sleep run; 4 --recharge
// half --choose first (the designed run's work under the other rules),
// 5 the same with --sleep (a --sleep run's work); 6 the designed rules
// typed, --weight counter --refill slice (the same run, weighed by the
// evaluator and its figures kept), 7 a typed rule over the figures,
// --weight 'waited > 30 ? 100 : counter' --refill 'slept % 7 + slice'. Fewer ticks
// than the designed run's 340, so that no run reaches its end; the time
// per tick is the figure.
void whole_system_ticks(benchmark::State& state)
{
    const std::int64_t ticks = 300;
    unlink("CMD");
    while (state.KeepRunning()) {
        state.PauseTiming();
        reset_system();
        lab.sleep = state.range(0) == 1;
        lab.slice = state.range(0) == 2 ? 5 : slice_ticks;
        lab.sleep = lab.sleep || state.range(0) == 5;
        lab.choose = state.range(0) == 4 || state.range(0) == 5 ? choose_first : choose_most;
        lab.recharge = state.range(0) == 4 || state.range(0) == 5 ? recharge_half : recharge_reset;
        lab.weight = state.range(0) == 6 ? "counter" : state.range(0) == 7 ? "waited > 30 ? 100 : counter" : "";
        lab.refill = state.range(0) == 6 ? "slice" : state.range(0) == 7 ? "slept % 7 + slice" : "";
        expr_syntax_fault fault;
        const char* which = nullptr;
        if (!compile_given_rules(fault, which)) {
            state.SkipWithError("the typed rule does not compile");
            break;
        }
        start_up();
        if (state.range(0) == 3) {
            init_task.next_task->next_task->state = 2;
            init_task.prev_task->state = 2;
        }
        ticks_left = ticks + 1;
        state.ResumeTiming();
        if (setjmp(stop_run) == 0) {
            run_dispatcher();
        }
    }
    constexpr const char* labels[] = {"designed",
                                      "lab --sleep",
                                      "lab --slice 5",
                                      "designed, only the shell runs",
                                      "lab --recharge half --choose first",
                                      "lab --sleep --recharge half --choose first",
                                      "lab --weight counter --refill slice",
                                      "lab --weight 'waited > 30 ? 100 : counter' --refill 'slept % 7 + slice'"};
    state.SetLabel(labels[state.range(0)]);
    state.counters["ns/tick"] = benchmark::Counter(static_cast<double>(state.iterations() * ticks),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(whole_system_ticks)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);

// One choice of the scheduler over the four records of the start-up, each
// with ticks left, so that it recharges nothing: 0 as designed, 1 under
// --weight counter (the evaluator and the side table of figures in the
// choice), 2 under --weight 'waited > 30 ? 100 : counter'.
void choice_cost(benchmark::State& state)
{
    reset_system();
    lab.weight = state.range(0) == 1 ? "counter" : state.range(0) == 2 ? "waited > 30 ? 100 : counter" : "";
    expr_syntax_fault fault;
    const char* which = nullptr;
    if (!compile_given_rules(fault, which)) {
        state.SkipWithError("the typed rule does not compile");
        return;
    }
    start_up();
    while (state.KeepRunning()) {
        schedule();
        benchmark::DoNotOptimize(current);
    }
    constexpr const char* labels[] = {"designed", "lab --weight counter", "lab --weight 'waited > 30 ? 100 : counter'"};
    state.SetLabel(labels[state.range(0)]);
    reset_system();
}
BENCHMARK(choice_cost)->DenseRange(0, 2);

// Prints the ratio of the poll to the bare stat call after the runs.
class ratio_reporter : public benchmark::ConsoleReporter {
public:
    ratio_reporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration) {
                per_iteration[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        auto poll = per_iteration.find("poll_missing_file");
        auto bare = per_iteration.find("bare_stat");
        if (poll != per_iteration.end() && bare != per_iteration.end()) {
            std::fprintf(stderr, "poll / bare stat: %.3f (target: at most 1.05)\n", poll->second / bare->second);
        }
        auto designed = per_iteration.find("whole_system_ticks/0");
        auto typed = per_iteration.find("whole_system_ticks/6");
        auto figures = per_iteration.find("whole_system_ticks/7");
        if (designed != per_iteration.end() && typed != per_iteration.end() && figures != per_iteration.end()) {
            std::fprintf(
                stderr,
                "a tick under the typed design's rules / as designed: %.3f; under the rule over the figures: %.3f\n",
                typed->second / designed->second, figures->second / designed->second);
        }
        auto designed_choice = per_iteration.find("choice_cost/0");
        auto typed_choice = per_iteration.find("choice_cost/1");
        auto figures_choice = per_iteration.find("choice_cost/2");
        if (designed_choice != per_iteration.end() && typed_choice != per_iteration.end() &&
            figures_choice != per_iteration.end()) {
            std::fprintf(
                stderr, "a choice under --weight counter / as designed: %.2f; under the rule over the figures: %.2f\n",
                typed_choice->second / designed_choice->second, figures_choice->second / designed_choice->second);
        }
    }

private:
    std::map<std::string, double> per_iteration;
};

}  // namespace

int main(int argc, char** argv)
{
    const std::string dir = make_scratch_dir("vuriz-bench");
    if (dir.empty() || chdir(dir.c_str()) != 0) {
        return 1;
    }
    // The system's own output is discarded; the report goes to standard error.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    ratio_reporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
