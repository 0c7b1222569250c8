// The summary that vuriz-trace writes once a run has ended, read line by
// line as the run arrives, then the table, over runs of 1,000 and 10,000
// slices (the picture has its own benchmark, timeline_bench). The run
// is one of two shells taking turns, as a system left waiting runs: per
// slice a switch line, 20 ticks and 100 polls.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "trace/model/trace_reader.h"
#include "trace/views/summary.h"

namespace {

// The lines of a traced run of init and two shells, slices slices long.
std::vector<std::string> two_shell_run(long slices)
{
    std::vector<std::string> lines = {"# 0 start 0 init.c", "# 0 start 1 ravov.c", "# 0 start 2 ravov.c"};
    long tick = 0;
    for (long s = 0; s < slices; s++) {
        int pid = s == 0 ? 0 : 1 + static_cast<int>(s % 2);
        if (s > 0) {
            lines.push_back("# " + std::to_string(tick) + " switch " + std::to_string(pid) +
                            " 20 slice 0:0 1:" + (pid == 1 ? "20" : "0") + " 2:20");
        }
        for (int t = 19; t >= 0; t--) {
            tick++;
            lines.push_back("# " + std::to_string(tick) + " tick " + std::to_string(pid) + " " + std::to_string(t));
            for (int p = 0; p < 5 && pid != 0; p++) {
                lines.push_back("# " + std::to_string(tick) + " poll " + std::to_string(pid));
            }
        }
    }
    return lines;
}

// Reading the run into the summary and writing its table.
void summary_of_run(benchmark::State& state)
{
    std::vector<std::string> lines = two_shell_run(state.range(0));
    while (state.KeepRunning()) {
        run_reader b;
        b.keep = {.slices = false, .choices = false, .ticks = false, .lines = false, .printed = false};
        for (const std::string& line : lines) {
            b.add_line(line);
        }
        std::string table = summary_table(b.model);
        benchmark::DoNotOptimize(table.data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(summary_of_run)->Arg(1000)->Arg(10000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
