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

// What a course asks of the two runs' policies side by side, as lines that
// begin "#  ", each with its line end, to follow compare_text:
//   a table: pid, program, then for ticks, slept, lines, longest-wait
//   (init's "-": it idles) and share (of the ticks charged, in percent)
//   the figure of run 1, of run 2 and the difference;
//   each run's lines of policy_lines over the whole run, with "run N"
//   after "#  ": ended, longest wait, starving;
//   for each process whose wait differs, both waits and the first choice,
//   by its place in each run, that passed it over (it was runnable and
//   another was chosen) in one run and not in the other, with both switch
//   lines ("#  1: ", "#  2: ").
// Requires: each run is a traced run from its start.
std::string compare_policy_text(std::string_view first_run, std::string_view second_run);
