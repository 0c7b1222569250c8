// Integer expressions over a record's figures: the compiler, by recursive
// descent over the grammar in the header, and the stack machine that runs
// what it compiled.
#include "kernel/vuriz_expr.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

namespace {

// The state of one compilation: the text, the place reached, the program
// being written and the first fault met.
struct compiler {
    std::string_view text;
    std::size_t at = 0;
    std::size_t terms = 0;
    expr_program* program = nullptr;
    expr_syntax_fault* fault = nullptr;
    bool failed = false;
};

// One binary operator of a level of the grammar: its spelling and its step.
struct binary_operator {
    std::string_view word;
    expr_code code;
};

// The levels of binary operators, from the loosest binding to the tightest
// below && (|| and && are compiled apart: they skip their right side). A
// longer spelling comes before its prefix ("<=" before "<").
constexpr binary_operator equality_operators[] = {{"==", expr_code::equal}, {"!=", expr_code::not_equal}};
constexpr binary_operator relation_operators[] = {
    {"<=", expr_code::less_equal}, {">=", expr_code::greater_equal}, {"<", expr_code::less}, {">", expr_code::greater}};
constexpr binary_operator sum_operators[] = {{"+", expr_code::add}, {"-", expr_code::subtract}};
constexpr binary_operator product_operators[] = {
    {"*", expr_code::multiply}, {"/", expr_code::divide}, {"%", expr_code::remainder}};

// Records the first fault, at the place reached; later ones are not kept.
// Requires: nothing.
void refuse(compiler& c, std::string what)
{
    if (!c.failed) {
        c.failed = true;
        c.fault->at = c.at;
        c.fault->what = std::move(what);
    }
}

bool is_blank(char ch) { return ch == ' ' || ch == '\t'; }
bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }
bool is_name_char(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_' || is_digit(ch); }

// Moves past blanks.
// Requires: nothing.
void skip_blanks(compiler& c)
{
    while (c.at < c.text.size() && is_blank(c.text[c.at])) {
        c.at++;
    }
}

// The word that begins at the place reached (after blanks), for a message:
// a name or number whole, an operator of up to two characters, or "the end".
std::string next_word_shown(compiler& c)
{
    skip_blanks(c);
    if (c.at >= c.text.size()) {
        return "the end";
    }
    std::size_t end = c.at + 1;
    if (is_name_char(c.text[c.at])) {
        while (end < c.text.size() && is_name_char(c.text[end])) {
            end++;
        }
    } else if (end < c.text.size() && std::string_view("=&|").find(c.text[end]) != std::string_view::npos) {
        end++;
    }
    std::string shown = "'";
    shown.append(c.text.substr(c.at, end - c.at));
    shown.push_back('\'');
    return shown;
}

// Takes word if the text goes on with it (after blanks).
// Requires: nothing.
bool take(compiler& c, std::string_view word)
{
    skip_blanks(c);
    if (c.text.substr(c.at, word.size()) != word) {
        return false;
    }
    // A lone "!" or "=" (or "<", ">") followed by "=" is a two-character operator.
    if (word.size() == 1 && c.at + 1 < c.text.size() && c.text[c.at + 1] == '=' &&
        std::string_view("!=<>").find(word[0]) != std::string_view::npos) {
        return false;
    }
    c.at += word.size();
    return true;
}

// Appends a step; the bounds on terms keep it within the program.
// Requires: fewer than expr_most_steps steps written.
std::size_t emit(compiler& c, expr_code code, std::int64_t number = 0, expr_figure figure = expr_figure::counter)
{
    std::size_t index = c.program->length++;
    c.program->steps[index] = {code, figure, 0, number};
    return index;
}

// Points the jump written at index to the next step to be written.
void land_here(compiler& c, std::size_t index)
{
    c.program->steps[index].target = static_cast<std::uint16_t>(c.program->length);
}

// Counts one term, which begins at start, refusing the one past the bound.
// Returns false once refused.
bool count_term(compiler& c, std::size_t start)
{
    if (++c.terms > expr_most_terms) {
        c.at = start;
        refuse(c, "more than " + std::to_string(expr_most_terms) + " terms");
    }
    return !c.failed;
}

// Goes one level deeper, to depth, at the word that begins at start,
// refusing the level past the bound. Returns false once refused.
bool deeper(compiler& c, std::size_t depth, std::size_t start)
{
    if (depth > expr_most_depth) {
        c.at = start;
        refuse(c, "nested deeper than " + std::to_string(expr_most_depth) + " levels");
    }
    return !c.failed;
}

void compile_expression(compiler& c, std::size_t depth);

// Compiles "(" expr "," expr ")" after min or max, as code.
void compile_call(compiler& c, std::string_view name, expr_code code, std::size_t depth)
{
    if (!take(c, "(")) {
        refuse(c, "'(' expected after " + std::string(name) + ", found " + next_word_shown(c));
        return;
    }
    compile_expression(c, depth);
    if (!c.failed && !take(c, ",")) {
        refuse(c, "',' expected, found " + next_word_shown(c));
    }
    compile_expression(c, depth);
    if (!c.failed && !take(c, ")")) {
        refuse(c, "')' expected, found " + next_word_shown(c));
    }
    if (!c.failed) {
        emit(c, code);
    }
}

// Compiles a number whose digits begin at the place reached.
void compile_number(compiler& c)
{
    std::size_t start = c.at;
    while (c.at < c.text.size() && is_digit(c.text[c.at])) {
        c.at++;
    }
    if (c.at < c.text.size() && is_name_char(c.text[c.at])) {
        c.at = start;
        refuse(c, "a number is digits alone, found " + next_word_shown(c));
        return;
    }
    std::int64_t value = 0;
    auto [stop, error] = std::from_chars(c.text.data() + start, c.text.data() + c.at, value);
    if (error != std::errc{}) {
        c.at = start;
        refuse(c, "a number above " + std::to_string(std::numeric_limits<std::int64_t>::max()));
        return;
    }
    emit(c, expr_code::number, value);
}

// Compiles a name whose letters begin at the place reached: a figure, or
// min or max with its two arguments.
void compile_name(compiler& c, std::size_t depth)
{
    std::size_t start = c.at;
    while (c.at < c.text.size() && is_name_char(c.text[c.at])) {
        c.at++;
    }
    std::string_view name = c.text.substr(start, c.at - start);
    if (name == "min" || name == "max") {
        if (deeper(c, depth + 1, start)) {
            compile_call(c, name, name == "min" ? expr_code::minimum : expr_code::maximum, depth + 1);
        }
        return;
    }
    for (std::size_t i = 0; i < expr_figure_count; i++) {
        if (name == expr_figure_names[i]) {
            emit(c, expr_code::figure, 0, static_cast<expr_figure>(i));
            return;
        }
    }
    c.at = start;
    std::string known;
    for (const char* figure : expr_figure_names) {
        known += (known.empty() ? "" : ", ") + std::string(figure);
    }
    refuse(c, "no figure named '" + std::string(name) + "' (" + known + ", min, max)");
}

// Compiles a unary: an operator applied to a unary, or a primary.
void compile_unary(compiler& c, std::size_t depth)
{
    skip_blanks(c);
    if (c.failed) {
        return;
    }
    std::size_t start = c.at;
    for (auto [word, code] : {std::pair{std::string_view("-"), expr_code::negate},
                              std::pair{std::string_view("!"), expr_code::logical_not}}) {
        if (take(c, word)) {
            if (count_term(c, start) && deeper(c, depth + 1, start)) {
                compile_unary(c, depth + 1);
            }
            if (!c.failed) {
                emit(c, code);
            }
            return;
        }
    }
    char ch = c.at < c.text.size() ? c.text[c.at] : '\0';
    if (is_digit(ch)) {
        if (count_term(c, start)) {
            compile_number(c);
        }
    } else if (is_name_char(ch)) {
        if (count_term(c, start)) {
            compile_name(c, depth);
        }
    } else if (take(c, "(")) {
        if (deeper(c, depth + 1, start)) {
            compile_expression(c, depth + 1);
        }
        if (!c.failed && !take(c, ")")) {
            refuse(c, "')' expected, found " + next_word_shown(c));
        }
    } else {
        refuse(c, "a number, a figure, min, max or '(' expected, found " + next_word_shown(c));
    }
}

// Compiles a level of left-grouping binary operators over the level below.
template <std::size_t n>
void compile_level(compiler& c, const binary_operator (&operators)[n], void (*below)(compiler&, std::size_t),
                   std::size_t depth)
{
    below(c, depth);
    while (!c.failed) {
        skip_blanks(c);
        std::size_t start = c.at;
        const binary_operator* found = nullptr;
        for (const binary_operator& op : operators) {
            if (take(c, op.word)) {
                found = &op;
                break;
            }
        }
        if (found == nullptr || !count_term(c, start)) {
            return;
        }
        below(c, depth);
        if (!c.failed) {
            emit(c, found->code);
        }
    }
}

void compile_product(compiler& c, std::size_t depth) { compile_level(c, product_operators, compile_unary, depth); }
void compile_sum(compiler& c, std::size_t depth) { compile_level(c, sum_operators, compile_product, depth); }
void compile_relation(compiler& c, std::size_t depth) { compile_level(c, relation_operators, compile_sum, depth); }
void compile_equality(compiler& c, std::size_t depth) { compile_level(c, equality_operators, compile_relation, depth); }

// Compiles a level of && or || (code and_then or or_else): the right side
// runs only when the left does not decide, and the result is 1 or 0.
void compile_logical(compiler& c, std::string_view word, expr_code code, void (*below)(compiler&, std::size_t),
                     std::size_t depth)
{
    below(c, depth);
    for (;;) {
        skip_blanks(c);
        std::size_t start = c.at;
        if (c.failed || !take(c, word)) {
            return;
        }
        if (!count_term(c, start)) {
            return;
        }
        std::size_t skip = emit(c, code);
        below(c, depth);
        if (!c.failed) {
            emit(c, expr_code::truth);
            land_here(c, skip);
        }
    }
}

void compile_and(compiler& c, std::size_t depth)
{
    compile_logical(c, "&&", expr_code::and_then, compile_equality, depth);
}
void compile_or(compiler& c, std::size_t depth) { compile_logical(c, "||", expr_code::or_else, compile_and, depth); }

// Compiles expr: an or, and if "?" follows, the two branches.
void compile_expression(compiler& c, std::size_t depth)
{
    compile_or(c, depth);
    skip_blanks(c);
    std::size_t start = c.at;
    if (c.failed || !take(c, "?")) {
        return;
    }
    if (!count_term(c, start) || !deeper(c, depth + 1, start)) {
        return;
    }
    std::size_t to_else = emit(c, expr_code::jump_if_zero);
    compile_expression(c, depth + 1);
    if (!c.failed && !take(c, ":")) {
        refuse(c, "':' expected, found " + next_word_shown(c));
    }
    if (c.failed) {
        return;
    }
    std::size_t to_end = emit(c, expr_code::jump);
    land_here(c, to_else);
    compile_expression(c, depth + 1);
    land_here(c, to_end);
}

// The value of a step on two values, or a fault.
expr_result apply_binary(expr_code code, std::int64_t a, std::int64_t b)
{
    std::int64_t r = 0;
    switch (code) {
    case expr_code::add: {
        bool over = __builtin_add_overflow(a, b, &r);
        return {r, over ? expr_fault::overflow : expr_fault::none};
    }
    case expr_code::subtract: {
        bool over = __builtin_sub_overflow(a, b, &r);
        return {r, over ? expr_fault::overflow : expr_fault::none};
    }
    case expr_code::multiply: {
        bool over = __builtin_mul_overflow(a, b, &r);
        return {r, over ? expr_fault::overflow : expr_fault::none};
    }
    case expr_code::divide:
    case expr_code::remainder:
        if (b == 0) {
            return {0, expr_fault::division_by_zero};
        }
        if (a == std::numeric_limits<std::int64_t>::min() && b == -1) {
            return {0, expr_fault::overflow};
        }
        return {code == expr_code::divide ? a / b : a % b, expr_fault::none};
    case expr_code::less: return {a < b, expr_fault::none};
    case expr_code::less_equal: return {a <= b, expr_fault::none};
    case expr_code::greater: return {a > b, expr_fault::none};
    case expr_code::greater_equal: return {a >= b, expr_fault::none};
    case expr_code::equal: return {a == b, expr_fault::none};
    case expr_code::not_equal: return {a != b, expr_fault::none};
    case expr_code::minimum: return {std::min(a, b), expr_fault::none};
    case expr_code::maximum: return {std::max(a, b), expr_fault::none};
    case expr_code::number:
    case expr_code::figure:
    case expr_code::negate:
    case expr_code::logical_not:
    case expr_code::truth:
    case expr_code::and_then:
    case expr_code::or_else:
    case expr_code::jump_if_zero:
    case expr_code::jump: break;  // not a step on two values
    }
    return {0, expr_fault::none};
}

}  // namespace

bool compile_expr(std::string_view text, expr_program& program, expr_syntax_fault& fault)
{
    program.length = 0;
    compiler c{text, 0, 0, &program, &fault, false};
    if (text.size() > expr_most_chars) {
        c.at = expr_most_chars;
        refuse(c, "longer than " + std::to_string(expr_most_chars) + " characters");
        return false;
    }
    std::size_t stray =
        text.find_first_not_of(" \tabcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789+-*/%<>=!&|?:(),");
    if (stray != std::string_view::npos) {
        c.at = stray;
        refuse(c, "a character that is no part of an expression");
        return false;
    }
    skip_blanks(c);
    if (c.at == text.size()) {
        refuse(c, "no expression");
        return false;
    }
    compile_expression(c, 1);
    skip_blanks(c);
    if (!c.failed && c.at < text.size()) {
        refuse(c, "an operator expected, found " + next_word_shown(c));
    }
    return !c.failed;
}

expr_result run_expr(const expr_program& program, const expr_figures& figures)
{
    std::array<std::int64_t, expr_most_steps> stack;  // every step pushes at most one value
    std::size_t top = 0;                              // values on the stack
    for (std::size_t pc = 0; pc < program.length; pc++) {
        const expr_step& s = program.steps[pc];
        switch (s.code) {
        case expr_code::number: stack[top++] = s.number; break;
        case expr_code::figure: stack[top++] = figures[static_cast<std::size_t>(s.figure)]; break;
        case expr_code::negate:
            if (stack[top - 1] == std::numeric_limits<std::int64_t>::min()) {
                return {0, expr_fault::overflow};
            }
            stack[top - 1] = -stack[top - 1];
            break;
        case expr_code::logical_not: stack[top - 1] = stack[top - 1] == 0 ? 1 : 0; break;
        case expr_code::truth: stack[top - 1] = stack[top - 1] != 0 ? 1 : 0; break;
        case expr_code::and_then:
        case expr_code::or_else:
            if ((stack[top - 1] == 0) == (s.code == expr_code::and_then)) {
                stack[top - 1] = stack[top - 1] != 0 ? 1 : 0;
                pc = s.target - 1U;
            } else {
                top--;
            }
            break;
        case expr_code::jump_if_zero:
            if (stack[--top] == 0) {
                pc = s.target - 1U;
            }
            break;
        case expr_code::jump: pc = s.target - 1U; break;
        case expr_code::add:
        case expr_code::subtract:
        case expr_code::multiply:
        case expr_code::divide:
        case expr_code::remainder:
        case expr_code::less:
        case expr_code::less_equal:
        case expr_code::greater:
        case expr_code::greater_equal:
        case expr_code::equal:
        case expr_code::not_equal:
        case expr_code::minimum:
        case expr_code::maximum: {
            expr_result r = apply_binary(s.code, stack[top - 2], stack[top - 1]);
            if (r.fault != expr_fault::none) {
                return r;
            }
            stack[top - 2] = r.value;
            top--;
        }
        }
    }
    return {stack[0], expr_fault::none};
}

const char* expr_fault_words(expr_fault fault)
{
    switch (fault) {
    case expr_fault::division_by_zero: return "division by zero";
    case expr_fault::overflow: return "overflow";
    case expr_fault::none: break;
    }
    return "no fault";
}

std::string expr_as_one_word(std::string_view text)
{
    std::string word;
    for (char ch : text) {
        if (!is_blank(ch)) {
            word.push_back(ch);
        }
    }
    return word;
}
