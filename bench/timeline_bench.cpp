// The time to write the picture of a run, by its number of slices: four
// processes taking 20-tick slices in turn, each printing a counter range,
// and a recharge every round; the picture goes to /dev/null.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "trace/timeline.h"
#include "trace/trace_reader.h"

namespace {

// A run of n slices over the four processes of the start-up.
slice_builder run_of(int n)
{
    slice_builder run;
    const char* files[] = {"init.c", "ravov.c", "test1.c", "test2.c"};
    for (int pid = 0; pid < 4; pid++) {
        run.started.push_back({pid, files[pid], 0});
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

void bm_write_timeline(benchmark::State& state)
{
    slice_builder run = run_of(static_cast<int>(state.range(0)));
    std::FILE* sink = std::fopen("/dev/null", "w");
    while (state.KeepRunning()) {
        benchmark::DoNotOptimize(write_timeline(sink, run, ""));
    }
    std::fclose(sink);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(bm_write_timeline)->Arg(1000)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
