// Two runs of one workload side by side (vuriz-trace --compare): each
// process's response, turnaround and wait under the first run's settings
// and under the second's, with their differences, the averages, and the
// first choice at which the two runs differ. A view of the two runs' models.
#pragma once

#include <string>
#include <string_view>

// The side-by-side text of two traced runs of the same workload, as lines
// that begin "#  ", each with its line end:
//   #  run 1: its lab line's settings, or "as designed"
//   #  run 2: ...
//   a table: pid, program, then for response, turnaround and wait the
//   figure of run 1, of run 2 and the difference (run 2's less run 1's),
//   "-" where either is not known; a row of each run's averages over the
//   processes that ended in it;
//   the first choice at which the runs differ in its tick or the pid
//   chosen, with both switch lines, or that they choose alike throughout.
// Requires: each run is a traced run from its start.
std::string compare_text(std::string_view first_run, std::string_view second_run);
