#include "trace/model/trace_reader.h"

#include <climits>
#include <utility>

#include "kernel/vuriz_expr.h"

namespace {

// Takes the next word of rest, up to a space or the end; "" when none is left.
std::string_view next_word(std::string_view& rest)
{
    std::size_t space = rest.find(' ');
    std::string_view word = rest.substr(0, space);
    rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
    return word;
}

// Reads the PID:COUNTER entries of a switch line's run queue into t.
// Returns false when one is not of that form.
bool read_queue(std::string_view rest, trace_line& t)
{
    while (!rest.empty()) {
        std::string_view entry = next_word(rest);
        std::size_t colon = entry.find(':');
        int pid = 0;
        int counter = 0;
        if (colon == std::string_view::npos || !parse_decimal(entry.substr(0, colon), pid) ||
            !parse_decimal(entry.substr(colon + 1), counter)) {
            return false;
        }
        t.queue.emplace_back(pid, counter);
    }
    return true;
}

// Reads a setting's value as the lab line writes it (setting_text) into s.
// Returns false when it is not one.
bool read_setting(const setting_row& row, std::string_view value, lab_settings& s)
{
    if (row.flag != nullptr || row.choices != nullptr) {
        return read_setting_text(row, value, s);
    }
    return parse_decimal(value, s.*row.number);
}

// Reads "weight=EXPR" or "refill=EXPR" (name) into text if word is it,
// EXPR one word of the kernel's grammar. Returns false when word is not.
bool read_expr_setting(std::string_view word, std::string_view name, std::string& text)
{
    if (word.size() <= name.size() || word.substr(0, name.size()) != name || word[name.size()] != '=') {
        return false;
    }
    expr_program program;
    expr_syntax_fault fault;
    std::string_view expr = word.substr(name.size() + 1);
    if (!compile_expr(expr, program, fault)) {
        return false;
    }
    text = std::string(expr);
    return true;
}

// Reads the words of a lab line, "sleep=on|off slice=N tick-steps=N" and
// any later setting that differs from the design ("recharge=half"), into
// t: the settings in the order of setting_rows, each "name=value", every
// one named_always present, then a weight and a refill given as
// expressions. Returns false when they are not these.
bool read_settings(std::string_view rest, trace_line& t)
{
    std::string_view word = next_word(rest);
    for (const setting_row& row : setting_rows) {
        std::string_view name = row.name;
        bool named = word.size() > name.size() && word.substr(0, name.size()) == name && word[name.size()] == '=';
        if (!named && row.named_always) {
            return false;
        }
        if (named) {
            if (!read_setting(row, word.substr(name.size() + 1), t.settings)) {
                return false;
            }
            word = next_word(rest);
        }
    }
    if (read_expr_setting(word, "weight", t.settings.weight)) {
        word = next_word(rest);
    }
    if (read_expr_setting(word, "refill", t.settings.refill)) {
        word = next_word(rest);
    }
    return word.empty() && rest.empty();
}

}  // namespace

std::optional<trace_line> parse_trace_line(std::string_view line)
{
    if (line.substr(0, 2) != "# ") {
        return std::nullopt;
    }
    std::string_view rest = line.substr(2);
    trace_line t;
    if (!parse_decimal(next_word(rest), t.time)) {
        return std::nullopt;
    }
    t.event = next_word(rest);
    if (t.event == "recharge") {
        return rest.empty() ? std::optional<trace_line>(std::move(t)) : std::nullopt;
    }
    if (t.event == "taken") {
        bool whole = parse_decimal(next_word(rest), t.at) && !rest.empty() && rest.find(' ') == std::string_view::npos;
        t.words = rest;
        return whole ? std::optional<trace_line>(std::move(t)) : std::nullopt;
    }
    if (t.event == "lab") {
        t.words = rest;
        return read_settings(rest, t) ? std::optional<trace_line>(std::move(t)) : std::nullopt;
    }
    if (!parse_decimal(next_word(rest), t.pid)) {
        return std::nullopt;
    }
    bool whole = false;
    if (t.event == "poll" || t.event == "exit" || t.event == "wake") {
        whole = rest.empty();
    } else if (t.event == "sleep") {
        whole = parse_decimal(next_word(rest), t.wake) && rest.empty();
    } else if (t.event == "tick") {
        whole = parse_decimal(next_word(rest), t.value) && rest.empty();
    } else if (t.event == "switch") {
        whole = parse_decimal(next_word(rest), t.value) && !(t.why = next_word(rest)).empty() && read_queue(rest, t);
    } else if (t.event == "dispatch") {
        whole =
            parse_decimal(next_word(rest), t.point) && parse_decimal(next_word(rest), t.steps) && read_queue(rest, t);
    } else if (t.event == "counter") {
        t.words = next_word(rest);
        whole = !t.words.empty() && parse_decimal(next_word(rest), t.value) && rest.empty();
    } else if (t.event == "start") {
        t.file = next_word(rest);
        whole = !t.file.empty() && rest.empty();
    }
    return whole ? std::optional<trace_line>(std::move(t)) : std::nullopt;
}

std::optional<int> trailing_number(std::string_view line)
{
    std::size_t space = line.rfind(' ');
    std::string_view word = space == std::string_view::npos ? line : line.substr(space + 1);
    bool negative = !word.empty() && word.front() == '-';  // a printed line may end in any int
    long long digits = 0;
    if (!parse_decimal(word.substr(negative ? 1 : 0), digits)) {
        return std::nullopt;
    }
    long long n = negative ? -digits : digits;
    return n >= INT_MIN && n <= INT_MAX ? std::optional<int>(static_cast<int>(n)) : std::nullopt;
}

std::string program_of(const std::string& file)
{
    std::string_view name = file;
    if (name.size() > 2 && name.substr(name.size() - 2) == ".c") {
        name.remove_suffix(2);
    }
    return std::string(name);
}
