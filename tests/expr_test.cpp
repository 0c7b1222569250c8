// The language of a weight or a refill: values worked out by hand over a
// fixed record, every kind of syntax fault with its place, each bound at
// its edge, and the faults of a run.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "kernel/vuriz_expr.h"

namespace {

// A record's figures, all different so that a figure read in place of
// another shows: counter 7, slice 20, pid 3, place 2, waited 11, slept
// 40, charged 55, age 90.
constexpr expr_figures record = {7, 20, 3, 2, 11, 40, 55, 90};

// The value of text over record; the test fails when it does not compile
// or faults.
std::int64_t value_of(const std::string& text)
{
    expr_program program;
    expr_syntax_fault fault;
    EXPECT_TRUE(compile_expr(text, program, fault)) << text << ": " << fault.what;
    expr_result r = run_expr(program, record);
    EXPECT_EQ(r.fault, expr_fault::none) << text;
    return r.value;
}

// The fault of running text over record.
expr_fault fault_of(const std::string& text)
{
    expr_program program;
    expr_syntax_fault fault;
    EXPECT_TRUE(compile_expr(text, program, fault)) << text << ": " << fault.what;
    return run_expr(program, record).fault;
}

// "at N: WHAT" for a refused text, N its character (0 first); "compiled"
// when it is not refused.
std::string refusal_of(const std::string& text)
{
    expr_program program;
    expr_syntax_fault fault;
    if (compile_expr(text, program, fault)) {
        return "compiled";
    }
    return "at " + std::to_string(fault.at) + ": " + fault.what;
}

// n copies of piece, joined by between.
std::string repeated(const std::string& piece, std::size_t n, const std::string& between)
{
    std::string text;
    for (std::size_t i = 0; i < n; i++) {
        text += (i == 0 ? "" : between) + piece;
    }
    return text;
}

}  // namespace

TEST(expr, figures_operators_and_their_binding_give_the_values_worked_by_hand)
{
    struct row {
        const char* text;
        std::int64_t value;
    };
    const row rows[] = {
        // Each figure by its name.
        {"counter", 7},
        {"slice", 20},
        {"pid", 3},
        {"place", 2},
        {"waited", 11},
        {"slept", 40},
        {"charged", 55},
        {"age", 90},
        // The named rules' expressions: the most ticks left, the first with any, reset, half.
        {"counter > 0", 1},
        {"counter / 2 + slice", 23},
        // Arithmetic, / and % rounding toward zero as in C.
        {"1 + 2 * 3", 7},
        {"(1 + 2) * 3", 9},
        {"10 - 4 - 3", 3},
        {"100 / 7 / 2", 7},
        {"-7 / 2", -3},
        {"-7 % 2", -1},
        {"7 % -2", 1},
        {"--counter", 7},
        {"- counter * 2", -14},
        // Comparisons and logic give 1 or 0.
        {"counter < 7", 0},
        {"counter < 8", 1},
        {"counter <= 7", 1},
        {"counter <= 6", 0},
        {"counter > 7", 0},
        {"counter > 6", 1},
        {"counter >= 7", 1},
        {"counter >= 8", 0},
        {"pid == 4", 0},
        {"pid != 4", 1},
        {"pid == 3", 1},
        {"pid != 3", 0},
        {"!counter", 0},
        {"!0", 1},
        {"!!slept", 1},
        {"1 < 2 == 1", 1},
        {"2 + 1 < 4", 1},
        {"counter && slept", 1},
        {"counter && 0", 0},
        {"0 || waited", 1},
        {"0 || 0", 0},
        {"1 || 0 && 0", 1},
        {"(1 || 0) && 0", 0},
        // ?: groups from the right and binds loosest.
        {"pid == 3 ? 100 : 200", 100},
        {"pid == 4 ? 100 : 200", 200},
        {"0 ? 1 : 0 ? 2 : 3", 3},
        {"1 ? 0 ? 5 : 6 : 7", 6},
        {"counter > 5 ? counter : slice + 1", 7},
        // min and max, nested.
        {"min(counter, slice)", 7},
        {"max(counter, slice)", 20},
        {"max(min(age, 50), min(charged, 60))", 55},
        {"min(-1, 0) * 3", -3},
        // Blanks anywhere between the words.
        {" \tmax( waited ,slept )+1 ", 41},
        // 64-bit arithmetic: beyond 32 bits without a fault.
        {"4294967296 * 4", 17179869184},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775807 - 1", std::numeric_limits<std::int64_t>::min()},
    };
    for (const row& r : rows) {
        EXPECT_EQ(value_of(r.text), r.value) << r.text;
    }
}

// The right side of && and || and the branch of ?: not taken are not run:
// a division by zero there is no fault.
TEST(expr, the_side_not_taken_is_not_run)
{
    EXPECT_EQ(value_of("0 && 1 / 0"), 0);
    EXPECT_EQ(value_of("1 || 1 / 0"), 1);
    EXPECT_EQ(value_of("counter == 7 ? 5 : 1 / 0"), 5);
    EXPECT_EQ(value_of("counter != 7 ? 1 / 0 : 6"), 6);
    EXPECT_EQ(value_of("waited > 0 && 100 / waited > 2"), 1);
    EXPECT_EQ(fault_of("1 && 1 / 0"), expr_fault::division_by_zero);
    EXPECT_EQ(fault_of("0 || 1 / 0"), expr_fault::division_by_zero);
}

TEST(expr, a_division_by_zero_or_an_overflow_is_a_fault_never_a_value)
{
    struct row {
        const char* text;
        expr_fault fault;
    };
    const row rows[] = {
        {"counter / 0", expr_fault::division_by_zero},
        {"counter % (pid - 3)", expr_fault::division_by_zero},
        {"9223372036854775807 + 1", expr_fault::overflow},
        {"-9223372036854775807 - 2", expr_fault::overflow},
        {"4294967296 * 4294967296", expr_fault::overflow},
        {"-(-9223372036854775807 - 1)", expr_fault::overflow},
        {"(-9223372036854775807 - 1) / -1", expr_fault::overflow},
        {"(-9223372036854775807 - 1) % -1", expr_fault::overflow},
        {"min(1, 9223372036854775807 * 2)", expr_fault::overflow},
    };
    for (const row& r : rows) {
        EXPECT_EQ(fault_of(r.text), r.fault) << r.text;
    }
    EXPECT_STREQ(expr_fault_words(expr_fault::division_by_zero), "division by zero");
    EXPECT_STREQ(expr_fault_words(expr_fault::overflow), "overflow");
}

TEST(expr, every_kind_of_syntax_fault_is_refused_at_its_place)
{
    struct row {
        const char* text;
        const char* refusal;
    };
    const row rows[] = {
        {"", "at 0: no expression"},
        {"  \t", "at 3: no expression"},
        {"counter + ", "at 10: a number, a figure, min, max or '(' expected, found the end"},
        {"* 2", "at 0: a number, a figure, min, max or '(' expected, found '*'"},
        {"counter 2", "at 8: an operator expected, found '2'"},
        {"counter)", "at 7: an operator expected, found ')'"},
        {"(counter", "at 8: ')' expected, found the end"},
        {"((counter) + 1", "at 14: ')' expected, found the end"},
        {"ticks + 1", "at 0: no figure named 'ticks' (counter, slice, pid, place, waited, slept, charged, age, min, "
                      "max)"},
        {"Counter", "at 0: no figure named 'Counter' (counter, slice, pid, place, waited, slept, charged, age, min, "
                    "max)"},
        {"2counter", "at 0: a number is digits alone, found '2counter'"},
        {"9223372036854775808", "at 0: a number above 9223372036854775807"},
        {"counter = 1", "at 8: an operator expected, found '='"},
        {"counter & 1", "at 8: an operator expected, found '&'"},
        {"counter | 1", "at 8: an operator expected, found '|'"},
        {"counter != ", "at 11: a number, a figure, min, max or '(' expected, found the end"},
        {"!= 1", "at 0: a number, a figure, min, max or '(' expected, found '!='"},
        {"counter @ 1", "at 8: a character that is no part of an expression"},
        {"counter\n", "at 7: a character that is no part of an expression"},
        {"caf\xc3\xa9", "at 3: a character that is no part of an expression"},
        {"min counter", "at 4: '(' expected after min, found 'counter'"},
        {"max", "at 3: '(' expected after max, found the end"},
        {"min(1 2)", "at 6: ',' expected, found '2'"},
        {"max(1, 2", "at 8: ')' expected, found the end"},
        {"min(1, 2, 3)", "at 8: ')' expected, found ','"},
        {"counter(1)", "at 7: an operator expected, found '('"},
        {"pid ? 1", "at 7: ':' expected, found the end"},
        {"pid : 1", "at 4: an operator expected, found ':'"},
        {"pid ? : 1", "at 6: a number, a figure, min, max or '(' expected, found ':'"},
        {"()", "at 1: a number, a figure, min, max or '(' expected, found ')'"},
        {"1, 2", "at 1: an operator expected, found ','"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(refusal_of(r.text), r.refusal) << "'" << r.text << "'";
    }
}

TEST(expr, each_bound_takes_its_edge_and_refuses_one_past_it)
{
    // Characters: 256 taken, 257 refused at the 257th.
    std::string longest = "1" + std::string(expr_most_chars - 1, ' ');
    EXPECT_EQ(refusal_of(longest), "compiled");
    EXPECT_EQ(refusal_of(longest + " "), "at 256: longer than 256 characters");

    // Terms: 32 figures and 31 operators are 63; one more "+" is 64, one
    // more figure after it 65, refused where it begins.
    std::string sum63 = repeated("pid", 32, "+");
    EXPECT_EQ(refusal_of(sum63), "compiled");
    EXPECT_EQ(refusal_of(sum63 + "+-1"), "at 128: more than 64 terms");  // 32 + 31 + "+" + "-": 65
    EXPECT_EQ(value_of("-" + sum63), 31 * 3 - 3);                        // 64 terms
    EXPECT_EQ(refusal_of(sum63 + " + pid"), "at 130: more than 64 terms");
    // 64 terms, most of them && of two steps each, run within the program's steps.
    EXPECT_EQ(value_of("!0&&" + repeated("1", 31, "&&")), 1);
    EXPECT_EQ(refusal_of("!0&&" + repeated("1", 31, "&&") + "&&1"), "at 95: more than 64 terms");

    // Depth: 15 parentheses inside the top level are 16 levels, 16 are refused
    // at the 16th.
    std::string deepest = std::string(expr_most_depth - 1, '(') + "pid" + std::string(expr_most_depth - 1, ')');
    EXPECT_EQ(value_of(deepest), 3);
    std::string too_deep = std::string(expr_most_depth, '(') + "pid" + std::string(expr_most_depth, ')');
    EXPECT_EQ(refusal_of(too_deep), "at 15: nested deeper than 16 levels");
    // Unary operators, min and max, and ?:'s branches nest too.
    EXPECT_EQ(value_of(std::string(expr_most_depth - 1, '-') + "1"), -1);
    EXPECT_EQ(refusal_of(std::string(expr_most_depth, '!') + "1"), "at 15: nested deeper than 16 levels");
    EXPECT_EQ(value_of(repeated("min(1,", expr_most_depth - 1, "") + "1" + std::string(expr_most_depth - 1, ')')), 1);
    EXPECT_EQ(refusal_of(repeated("max(1,", expr_most_depth, "") + "1" + std::string(expr_most_depth, ')')),
              "at 90: nested deeper than 16 levels");
    EXPECT_EQ(value_of(repeated("0?1:", expr_most_depth - 1, "") + "5"), 5);
    EXPECT_EQ(refusal_of(repeated("0?1:", expr_most_depth, "") + "5"), "at 61: nested deeper than 16 levels");
}

// The lab line writes an expression as one word; it compiles to the same
// program as the text typed.
TEST(expr, an_expression_as_one_word_is_the_same_expression)
{
    for (const char* text : {"counter / 2 + slice", " waited > 0 && 100 / waited > 2 ", "a < - b",
                             "pid - - 1 ? min( 1 , 2 ) : ! slept", "counter <= 3 || slept >= 2"}) {
        expr_program typed;
        expr_program word;
        expr_syntax_fault fault;
        bool compiles = compile_expr(text, typed, fault);
        ASSERT_EQ(compile_expr(expr_as_one_word(text), word, fault), compiles) << text;
        if (!compiles) {
            continue;
        }
        ASSERT_EQ(typed.length, word.length) << text;
        for (std::size_t i = 0; i < typed.length; i++) {
            EXPECT_EQ(typed.steps[i].code, word.steps[i].code) << text;
            EXPECT_EQ(typed.steps[i].number, word.steps[i].number) << text;
            EXPECT_EQ(typed.steps[i].figure, word.steps[i].figure) << text;
            EXPECT_EQ(typed.steps[i].target, word.steps[i].target) << text;
        }
    }
    EXPECT_EQ(expr_as_one_word(" counter / 2\t+ slice "), "counter/2+slice");
}
