// The functions of the scheduler's rules.
#include "kernel/vuriz_rules.h"

#include "kernel/vuriz_sched.h"

// Rule functions called through the rows of rule_rows, reading only the record's counter and the
// lab's slice.
std::int32_t most_ticks_left(const task_struct* p) { return p->counter; }

std::int32_t any_ticks_left(const task_struct* p) { return p->counter > 0 ? 1 : 0; }

std::int32_t fresh_slice(const task_struct* /*p*/) { return lab.slice; }

// 7 ticks left and slice 20 give 23.
std::int32_t half_left_and_slice(const task_struct* p) { return p->counter / 2 + lab.slice; }
