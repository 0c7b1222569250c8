// Integer expressions over a record's figures: the language of a weight
// or a refill that a lab run gives the scheduler in place of its rules
// (vuriz-trace --weight EXPR, --refill EXPR).
//
// An expression is compiled once, before the run, into a program of at most
// expr_most_steps steps held in place; running it allocates nothing. Its
// arithmetic is on 64-bit integers, and an overflow or a division by zero
// is reported as a fault, never a wrong value.
//
// The grammar, from the loosest binding to the tightest (every binary
// operator groups from the left, ?: from the right; as in C):
//   expr     := or [ "?" expr ":" expr ]
//   or       := and { "||" and }
//   and      := equality { "&&" equality }
//   equality := relation { ("==" | "!=") relation }
//   relation := sum { ("<" | "<=" | ">" | ">=") sum }
//   sum      := product { ("+" | "-") product }
//   product  := unary { ("*" | "/" | "%") unary }
//   unary    := ("-" | "!") unary | primary
//   primary  := NUMBER | FIGURE | ("min" | "max") "(" expr "," expr ")" | "(" expr ")"
// NUMBER is decimal digits; FIGURE one of expr_figure_names. A comparison,
// && , || and ! give 1 or 0; && and || look at their right side only when
// the left does not decide, and ?: at the branch it takes, so that
// "waited > 0 && 100 / waited > 2" never divides by zero. / and % round
// toward zero, as in C. Blanks (spaces and tabs) between the words are
// ignored; no other character is part of an expression.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The figures of a record an expression may name, indexed by expr_figure.
enum class expr_figure : std::uint8_t { counter, slice, pid, place, waited, slept, charged, age };
inline constexpr std::size_t expr_figure_count = 8;
inline constexpr std::array<const char*, expr_figure_count> expr_figure_names = {"counter", "slice", "pid",     "place",
                                                                                 "waited",  "slept", "charged", "age"};
using expr_figures = std::array<std::int64_t, expr_figure_count>;

// The bounds of an expression: its characters, its terms (each number,
// figure, operator and min or max counts one) and its nesting (each
// parenthesis, min or max, branch of ?: and unary operator one level).
inline constexpr std::size_t expr_most_chars = 256;
inline constexpr std::size_t expr_most_terms = 64;
inline constexpr std::size_t expr_most_depth = 16;

// What one step of a compiled expression does to its stack of values.
enum class expr_code : std::uint8_t {
    number,         // pushes the step's number
    figure,         // pushes the figure the step names
    negate,         // - of the top
    logical_not,    // ! of the top: 1 if it is 0, else 0
    truth,          // the top as 1 or 0
    add,            // the two top values as one: a + b
    subtract,       // a - b
    multiply,       // a * b
    divide,         // a / b
    remainder,      // a % b
    less,           // a < b
    less_equal,     // a <= b
    greater,        // a > b
    greater_equal,  // a >= b
    equal,          // a == b
    not_equal,      // a != b
    minimum,        // min(a, b)
    maximum,        // max(a, b)
    and_then,       // top 0: it is the result, go to target; else drop it
    or_else,        // top not 0: 1 is the result, go to target; else drop it
    jump_if_zero,   // drops the top, and goes to target if it was 0
    jump,           // goes to target
};

struct expr_step {
    expr_code code;
    expr_figure figure;  // for figure
    std::uint16_t target;
    std::int64_t number;  // for number
};

// Every term makes at most two steps (&&, || and ?: make two).
inline constexpr std::size_t expr_most_steps = 2 * expr_most_terms;

// A compiled expression: steps[0] to steps[length - 1], run in order.
struct expr_program {
    std::array<expr_step, expr_most_steps> steps{};
    std::size_t length = 0;
};

// Why an expression was refused: what is wrong, at character at (0 first).
struct expr_syntax_fault {
    std::size_t at = 0;
    std::string what;
};

// Compiles text into program. Returns false, with the first fault in
// fault, when text is not an expression of the grammar within the bounds.
bool compile_expr(std::string_view text, expr_program& program, expr_syntax_fault& fault);

// What can go wrong while an expression runs.
enum class expr_fault : std::uint8_t { none, division_by_zero, overflow };

struct expr_result {
    std::int64_t value;
    expr_fault fault;  // none, or why value is meaningless
};

// Runs a compiled expression over a record's figures.
// Requires: program was compiled by compile_expr.
expr_result run_expr(const expr_program& program, const expr_figures& figures);

// The words of a fault that a message names: "division by zero", "overflow".
const char* expr_fault_words(expr_fault fault);

// text without its blanks: the same expression as one word, as the lab
// line writes it (no two words of an expression the grammar takes can run
// together into another).
std::string expr_as_one_word(std::string_view text);
