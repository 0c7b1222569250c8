// The time to write the picture of a run, by its number of slices, for two
// runs: the four processes of the start-up taking 20-tick slices in turn,
// each printing a counter range, with a recharge every round; and a
// session in which the shell's every slice starts a test program that runs
// one slice and ends, so that the lanes grow with the slices too. The
// picture goes to /dev/null.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "trace/model/run_model.h"
#include "trace/views/timeline.h"

namespace {

// Adds a process started after the ticks given to run.
void add_started(run_model& run, int pid, const char* file, long long ticks)
{
    run_process& p = run.processes[pid];
    p.pid = pid;
    p.started = true;
    p.file = file;
    p.program = program_of(file);
    p.start = ticks;
    p.start_counted = ticks;
}

// A run of n slices over the four processes of the start-up.
run_model run_of(int n)
{
    run_model run;
    const char* files[] = {"init.c", "ravov.c", "test1.c", "test2.c"};
    for (int pid = 0; pid < 4; pid++) {
        add_started(run, pid, files[pid], 0);
    }
    for (int i = 0; i < n; i++) {
        slice s;
        s.pid = i % 4;
        s.ticks = 20;
        s.after_recharge = i % 4 == 1;
        s.counted = true;
        s.first_value = i;
        s.last_value = i + 39;
        s.lines = 40;
        run.slices.push_back(s);
    }
    return run;
}

// A session of n slices: the shell (pid 1) and a new test program in turn,
// each test program started by the shell's slice before it and ending in
// its own one slice.
run_model session_of(int n)
{
    run_model run;
    add_started(run, 0, "init.c", 0);
    add_started(run, 1, "ravov.c", 0);
    for (int i = 0; i < n; i++) {
        slice s;
        s.ticks = 20;
        if (i % 2 == 0) {
            s.pid = 1;
            s.polls = 100;
            add_started(run, 2 + i / 2, "test1.c", 20LL * i + 10);
        } else {
            s.pid = 2 + i / 2;
            s.exited = true;
            s.counted = true;
            s.first_value = 0;
            s.last_value = 39;
            s.lines = 40;
        }
        run.slices.push_back(s);
    }
    return run;
}

// Writes the picture of run_of(n) or session_of(n) to /dev/null.
void bm_write_timeline(benchmark::State& state, run_model (*make)(int))
{
    run_model run = make(static_cast<int>(state.range(0)));
    std::FILE* sink = std::fopen("/dev/null", "w");
    while (state.KeepRunning()) {
        benchmark::DoNotOptimize(write_timeline(sink, run, ""));
    }
    std::fclose(sink);
    state.SetComplexityN(state.range(0));
}
BENCHMARK_CAPTURE(bm_write_timeline, four_processes, run_of)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(bm_write_timeline, a_process_a_slice, session_of)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
