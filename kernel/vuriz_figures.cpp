// A rule typed as an expression, and the side table of the figures it reads.
#include "kernel/vuriz_figures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

#include "kernel/vuriz_exec.h"

given_expr given_weight;
given_expr given_refill;

namespace {

// The figures of one live record that the record does not keep.
struct record_figures {
    std::int32_t pid;
    std::int64_t started;       // the tick it started
    std::int64_t last_ran;      // the last tick charged to it, or its start
    std::int64_t charged;       // ticks charged to it
    std::int64_t slept;         // ticks of its sleeps that have ended
    std::int64_t asleep_since;  // while asleep, the tick it went to sleep
};

// One entry a live record, in pid order: pids only grow, so a start
// appends, and an end removes its entry, so the table follows the live
// records. Touched only by the functions of this unit.
std::vector<record_figures> figures_table;

// The entry of pid, which must be in the table.
record_figures& figures_of(std::int32_t pid)
{
    auto at = std::lower_bound(figures_table.begin(), figures_table.end(), pid,
                               [](const record_figures& f, std::int32_t key) { return f.pid < key; });
    if (at == figures_table.end() || at->pid != pid) {
        kernel_panic("figures: a record without its figures");
    }
    return *at;
}

// Ends the run on a fault of the expression named (what: "weight" or
// "refill") while it weighed p: the tick, the pid, the expression and why.
[[noreturn]] void end_run_on_fault(const char* what, const std::string& text, const task_struct* p,
                                   const std::string& why)
{
    std::fflush(stdout);
    std::fprintf(stderr, "vuriz: tick %lld, pid %d: the %s '%s' %s\n", static_cast<long long>(ticks_charged), p->pid,
                 what, text.c_str(), why.c_str());
    halt(EXIT_FAILURE);
}

// Runs e over p and checks that its value lies from least to most.
// Returns the value; ends the run on a fault.
std::int32_t value_within(const char* what, const given_expr& e, const std::string& text, const task_struct* p,
                          std::int32_t place, std::int64_t least)
{
    constexpr std::int64_t most = std::numeric_limits<std::int32_t>::max();
    expr_result r = run_expr(e.program, figures_now(p, place));
    if (r.fault != expr_fault::none) {
        end_run_on_fault(what, text, p, std::string("fails: ") + expr_fault_words(r.fault));
    }
    if (r.value < least || r.value > most) {
        end_run_on_fault(what, text, p,
                         "gives " + std::to_string(r.value) + ", outside " + std::to_string(least) + " to " +
                             std::to_string(most));
    }
    return static_cast<std::int32_t>(r.value);
}

}  // namespace

expr_figures figures_now(const task_struct* p, std::int32_t place)
{
    const record_figures& f = figures_of(p->pid);
    std::int64_t sleeping = p->state == task_asleep ? ticks_charged - f.asleep_since : 0;
    expr_figures v{};
    v[static_cast<std::size_t>(expr_figure::counter)] = p->counter;
    v[static_cast<std::size_t>(expr_figure::slice)] = lab.slice;
    v[static_cast<std::size_t>(expr_figure::pid)] = p->pid;
    v[static_cast<std::size_t>(expr_figure::place)] = place;
    v[static_cast<std::size_t>(expr_figure::waited)] = ticks_charged - f.last_ran;
    v[static_cast<std::size_t>(expr_figure::slept)] = f.slept + sleeping;
    v[static_cast<std::size_t>(expr_figure::charged)] = f.charged;
    v[static_cast<std::size_t>(expr_figure::age)] = ticks_charged - f.started;
    return v;
}

bool compile_given_rules(expr_syntax_fault& fault, const char*& which)
{
    for (auto [what, text, e] :
         {std::tuple{"weight", &lab.weight, &given_weight}, std::tuple{"refill", &lab.refill, &given_refill}}) {
        *e = given_expr{};
        if (!text->empty() && !compile_expr(*text, e->program, fault)) {
            which = what;
            return false;
        }
        e->given = !text->empty();
    }
    return true;
}

bool give_expr(std::string lab_settings::*which, std::string_view text, expr_syntax_fault& fault)
{
    lab.*which = std::string(text);
    const char* failed = nullptr;
    return compile_given_rules(fault, failed);
}

bool expr_rules_given() { return given_weight.given || given_refill.given; }

void reset_given_rules()
{
    given_weight = given_expr{};
    given_refill = given_expr{};
    figures_table.clear();
}

void note_started(const task_struct* p)
{
    if (given_weight.given == lab.weight.empty() || given_refill.given == lab.refill.empty()) {
        kernel_panic("a weight or refill given and not compiled (compile_given_rules)");
    }
    if (expr_rules_given()) {
        figures_table.push_back({p->pid, ticks_charged, ticks_charged, 0, 0, 0});
    }
}

void note_ended(const task_struct* p)
{
    if (expr_rules_given()) {
        record_figures& f = figures_of(p->pid);
        figures_table.erase(figures_table.begin() + (&f - figures_table.data()));
    }
}

void note_charged(const task_struct* p)
{
    if (expr_rules_given()) {
        record_figures& f = figures_of(p->pid);
        f.charged += 1;
        f.last_ran = ticks_charged;
    }
}

void note_asleep(const task_struct* p)
{
    if (expr_rules_given()) {
        figures_of(p->pid).asleep_since = ticks_charged;
    }
}

void note_woken(const task_struct* p)
{
    if (expr_rules_given()) {
        record_figures& f = figures_of(p->pid);
        f.slept += ticks_charged - f.asleep_since;
    }
}

std::int32_t weight_by_expr(const task_struct* p, std::int32_t place)
{
    return value_within("weight", given_weight, lab.weight, p, place, least_weight);
}

std::int32_t refill_by_expr(const task_struct* p, std::int32_t place)
{
    return value_within("refill", given_refill, lab.refill, p, place, 0);
}

void end_run_without_choice()
{
    std::string named;
    for (const auto& [what, text] : {std::pair{"weight", &lab.weight}, std::pair{"refill", &lab.refill}}) {
        if (!text->empty()) {
            named += std::string(named.empty() ? "" : ", ") + "the " + what + " '" + *text + "'";
        }
    }
    std::fflush(stdout);
    std::fprintf(stderr,
                 "vuriz: tick %lld: under %s every runnable record still weighs 0 after %d recharges in a row: no "
                 "choice can be made\n",
                 static_cast<long long>(ticks_charged), named.c_str(), most_recharges_in_a_row);
    halt(EXIT_FAILURE);
}
