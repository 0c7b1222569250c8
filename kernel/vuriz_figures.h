// A rule typed as an expression: the weight by which the scheduler chooses
// a record and the ticks a recharge gives one, in place of the rules of
// choice and recharge (vuriz-trace --weight EXPR, --refill EXPR), and the
// figures of a record that such an expression reads and the record does
// not keep.
//
// The design's record keeps its ticks left and its pid; the figures an
// expression may name beside them (vuriz_expr.h) are the slice, its place
// in the run queue, and four kept here, in a side table keyed by pid, one
// entry a live record: the tick it started, the tick it last ran, the ticks
// charged to it and the ticks it has slept. The table is kept only while a
// weight or refill is given; the system as designed never touches it.
//
// A weight is within least_weight and the most a 32-bit counter holds; a
// refill is from 0 to that most. A value outside, a division by zero or
// an overflow while the system runs ends the run with status 1 and a
// message on standard error naming the tick, the pid and the expression,
// as does a choice that finds every weight 0 after most_recharges_in_a_row
// recharges in a row.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/vuriz_expr.h"
#include "kernel/vuriz_sched.h"

// The least weight an expression may give: above the scheduler's starting
// weight, so that the largest weight always wins.
inline constexpr std::int64_t least_weight = no_weight + 1;

// The recharges one choice may make before the run is ended: a rule under
// which no recharge gives any runnable record a weight would loop for ever.
inline constexpr int most_recharges_in_a_row = 1000;

// A rule typed as an expression, as the lab takes it and lists it among
// its settings: the option's name, the field of lab_settings that holds
// its text, its help and the design's rule as an expression.
struct expr_setting_row {
    const char* name;
    std::string lab_settings::*text;
    const char* help;
    const char* designed;
};
inline constexpr expr_setting_row expr_setting_rows[] = {
    {"weight", &lab_settings::weight, "choose the runnable record of the largest weight, an expression", "counter"},
    {"refill", &lab_settings::refill, "a recharge gives each record but init this many ticks, an expression", "slice"},
};

// The program of an expression given for a lab run, whose text is
// lab.weight or lab.refill.
struct given_expr {
    bool given = false;
    expr_program program;
};

// The programs of lab.weight and lab.refill. Written only before the
// start-up (by compile_given_rules) and by reset_given_rules; read by the
// scheduler.
extern given_expr given_weight;
extern given_expr given_refill;

// Compiles lab.weight and lab.refill, those not empty, into the programs
// above. Returns false, with the fault and which ("weight" or "refill")
// failed, when one is not an expression (vuriz_expr.h).
// Requires: lab is set as the run will have it, and nothing has started.
bool compile_given_rules(expr_syntax_fault& fault, const char*& which);

// Sets the text of the weight or the refill (which, &lab_settings::weight
// or &lab_settings::refill) in lab and compiles the given rules. Returns
// false, with the fault, when it is not an expression.
// Requires: nothing has started.
bool give_expr(std::string lab_settings::*which, std::string_view text, expr_syntax_fault& fault);

// Whether a weight or a refill is given: the figures are kept from the start-up on.
bool expr_rules_given();

// Forgets the given programs and every record's figures.
void reset_given_rules();

// The side table's events, each a no-op unless a weight or refill is
// given: p started, ended, was charged a tick, went to sleep, woke.
// Requires: p is a live record; note_started comes first, note_ended last.
void note_started(const task_struct* p);
void note_ended(const task_struct* p);
void note_charged(const task_struct* p);
void note_asleep(const task_struct* p);
void note_woken(const task_struct* p);

// The figures an expression reads of p at place (0 first) in the run
// queue, as the system stands now: a sleep not yet ended counts its ticks.
// Requires: a weight or refill was given before p started; p is a live record.
expr_figures figures_now(const task_struct* p, std::int32_t place);

// The given weight of a runnable record at place (0 first) in the run
// queue; ends the run on a fault.
// Requires: a weight is given; p is a live record.
std::int32_t weight_by_expr(const task_struct* p, std::int32_t place);

// The ticks the given refill gives p, at place in the run queue; ends the
// run on a fault.
// Requires: a refill is given; p is a live record other than init_task.
std::int32_t refill_by_expr(const task_struct* p, std::int32_t place);

// Ends the run: most_recharges_in_a_row recharges have left every runnable
// record at a weight of 0.
[[noreturn]] void end_run_without_choice();
