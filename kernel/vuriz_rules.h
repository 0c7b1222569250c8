// The rules the scheduler may follow, one row each: the rules of a choice
// (whom schedule takes) and of a recharge (what every record but init
// gets when all slices are used up). A row holds everything the system
// says of its rule: its word (--choose WORD, --recharge WORD, the lab
// line's choose=WORD), its function, the same rule as an expression of
// --weight or --refill, its help, and the words every view states it in:
// the page's reasons, the timeline's recharge titles, the quiz's rules and
// hints. The lab settings' table takes its words, bounds and help from
// here, so a new rule is its row, its function and the model's twin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct task_struct;

// What a rule decides.
enum class rule_kind {
    choose,    // a choice: the weight of a runnable record; the largest wins, the first in queue order of
               // equals, and a best weight of 0 means every slice is used up: recharge and choose again
    recharge,  // a recharge: the ticks a record other than init gets
};

// One rule. A row of each kind comes first: the design's.
struct rule_row {
    rule_kind kind;
    const char* word;                            // "most": --choose most, the lab line's choose=most
    std::int32_t (*rule)(const task_struct* p);  // a choice: p's weight (p is runnable); a recharge: p's ticks
    const char* expression;  // the same rule as --weight EXPR (a choice) or --refill EXPR (a recharge)
    const char* help;        // its line in vuriz-trace --help, after its word; at most help_width
    const char* reason;      // a choice: what the chosen process is, for the page's reason ("the first in the
                             // queue with the most ticks left"); a recharge: what every process but init got,
                             // with {slice} where the slice stands in ticks ("{slice} again")
    const char* takes;       // a choice: whom the scheduler takes, for the quiz's rules and hints; a recharge:
                             // what it gives, for the quiz's definitions ("a fresh slice")
};

// The weight of a record as designed (--choose most): its ticks left.
// Requires: p is runnable.
std::int32_t most_ticks_left(const task_struct* p);

// The weight of a record under --choose first: 1 with any ticks left, 0
// without, so that the first in queue order with ticks left wins: round
// robin. Requires: p is runnable.
std::int32_t any_ticks_left(const task_struct* p);

// The ticks a recharge gives as designed (--recharge reset): the slice.
// Requires: p is a record other than init_task.
std::int32_t fresh_slice(const task_struct* p);

// The ticks a recharge gives under --recharge half: half the ticks p has
// left, rounded down, and the slice; a sleeper thus gathers up to just
// under twice the slice. Requires: p is a record other than init_task.
std::int32_t half_left_and_slice(const task_struct* p);

// Every rule, the rows of a kind together, the design's first of them.
inline constexpr rule_row rule_rows[] = {
    {rule_kind::choose, "most", most_ticks_left, "counter", "the most ticks left, as designed",
     "the first in the queue with the most ticks left",
     "the runnable record with the most ticks left, the earliest in the queue among equals"},
    {rule_kind::choose, "first", any_ticks_left, "counter > 0", "the first with any, round robin",
     "the first runnable process in the queue with ticks left (round robin)",
     "the first runnable record in queue order that has ticks left, whatever the count (round robin)"},
    {rule_kind::recharge, "reset", fresh_slice, "slice", "the slice, as designed", "{slice} again", "a fresh slice"},
    {rule_kind::recharge, "half", half_left_and_slice, "counter / 2 + slice", "half the ticks left and the slice",
     "half its ticks left and {slice} more", "half its ticks left and a fresh slice"},
};
inline constexpr std::size_t rule_count = sizeof rule_rows / sizeof rule_rows[0];

// The index in rule_rows of the first row of kind.
// Requires: kind has a row.
constexpr std::size_t first_rule(rule_kind kind)
{
    std::size_t i = 0;
    while (rule_rows[i].kind != kind) {
        i++;
    }
    return i;
}

// How many rows kind has.
constexpr std::int32_t rules_of(rule_kind kind)
{
    std::int32_t n = 0;
    for (const rule_row& row : rule_rows) {
        n += row.kind == kind ? 1 : 0;
    }
    return n;
}

// The rule of kind that a lab setting names by its index, 0 the design's.
// Requires: 0 <= index < rules_of(kind).
constexpr const rule_row& rule_of(rule_kind kind, std::int32_t index)
{
    return rule_rows[first_rule(kind) + static_cast<std::size_t>(index)];
}

// Whether the rows of each kind stand together.
constexpr bool kinds_together()
{
    for (std::size_t i = 1; i < rule_count; i++) {
        if (rule_rows[i].kind != rule_rows[i - 1].kind && first_rule(rule_rows[i].kind) != i) {
            return false;
        }
    }
    return true;
}
static_assert(kinds_together(), "rule_of finds a rule by its kind's first row and its index");

// The indexes of the named rules the designed settings and the tests use.
inline constexpr std::int32_t choose_most = 0;
inline constexpr std::int32_t choose_first = 1;
inline constexpr std::int32_t recharge_reset = 0;
inline constexpr std::int32_t recharge_half = 1;
static_assert(std::string_view(rule_of(rule_kind::choose, choose_first).word) == "first");
static_assert(std::string_view(rule_of(rule_kind::recharge, recharge_half).word) == "half");

// The columns of a help line after the usage's option column.
inline constexpr std::size_t help_width = 58;

// A text made from the rows when the program is compiled: a setting's
// words ("most|first") and help, which its row in setting_rows points to.
struct rule_text {
    char text[1024] = {};
    std::size_t size = 0;
};

// Called only where a row's help line would not fit the usage: it is no
// constant expression, so the program does not compile.
inline void too_wide_for_the_usage() {}

// Appends s to t. Requires: it fits.
constexpr void append_text(rule_text& t, std::string_view s)
{
    for (char c : s) {
        t.text[t.size++] = c;
    }
}

// The words of kind's rows joined by '|', as a choice's argument: "reset|half".
constexpr rule_text rule_words_of(rule_kind kind)
{
    rule_text t;
    for (const rule_row& row : rule_rows) {
        if (row.kind == kind) {
            append_text(t, t.size == 0 ? "" : "|");
            append_text(t, row.word);
        }
    }
    return t;
}

// The help of a setting that names a rule of kind: lead, then a line per
// row: its word and its help, then its expression in brackets, on a line
// of its own under the help when the two do not fit in help_width.
constexpr rule_text rule_help_of(rule_kind kind, std::string_view lead)
{
    constexpr std::string_view pad = "       ";  // the word's column
    rule_text t;
    append_text(t, lead);
    for (const rule_row& row : rule_rows) {
        if (row.kind != kind) {
            continue;
        }
        std::string_view word = row.word;
        std::string_view help = row.help;
        std::string_view expression = row.expression;
        if (word.size() >= pad.size() || pad.size() + help.size() > help_width ||
            pad.size() + expression.size() + 2 > help_width) {
            too_wide_for_the_usage();
        }
        append_text(t, "\n");
        append_text(t, word);
        append_text(t, pad.substr(word.size()));
        append_text(t, help);
        bool fits = pad.size() + help.size() + expression.size() + 3 <= help_width;
        append_text(t, fits ? " (" : "\n");
        append_text(t, fits ? "" : pad);
        append_text(t, fits ? "" : "(");
        append_text(t, expression);
        append_text(t, ")");
    }
    return t;
}

inline constexpr rule_text choose_words = rule_words_of(rule_kind::choose);
inline constexpr rule_text recharge_words = rule_words_of(rule_kind::recharge);
inline constexpr rule_text choose_help = rule_help_of(rule_kind::choose, "whom a choice takes (its weight):");
inline constexpr rule_text recharge_help = rule_help_of(rule_kind::recharge, "what a recharge gives (its ticks):");
