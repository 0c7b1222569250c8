// The settings of the simulated machine.
#include "kernel/vuriz_settings.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <system_error>

#include "kernel/vuriz_expr.h"
#include "kernel/vuriz_sched.h"

// Converts the lab's settings to text and back, led by the rows of setting_rows: a row with a flag
// is a switch, one with choices is a word, and the rest are numbers. Printing and parsing both go
// through choice_word, so a printed word reads back as the same index. The lab line is built from
// these texts, with weight and refill added separately because they have no row.
lab_settings lab;

// The word of a choice's value: the index-th of the row's choices.
// Requires: row is a choice; index is within its bounds.
static std::string_view choice_word(const setting_row& row, std::int32_t index)
{
    std::string_view words = row.choices;
    // For "most|first" and index 1, find gives 4, five characters go and "first" is left; with no
    // '|' after it, substr takes the whole rest.
    for (std::int32_t i = 0; i < index; i++) {
        words.remove_prefix(words.find('|') + 1);
    }
    return words.substr(0, words.find('|'));
}

std::string setting_text(const setting_row& row, const lab_settings& s)
{
    if (row.flag != nullptr) {
        return s.*row.flag ? "on" : "off";
    }
    if (row.choices != nullptr) {
        return std::string(choice_word(row, s.*row.number));
    }
    return std::to_string(s.*row.number);
}

std::string choice_list(const setting_row& row)
{
    std::string words;
    for (std::int32_t i = row.least; i <= row.most; i++) {
        words.append(i == row.least ? "" : i == row.most ? " or " : ", ").append(choice_word(row, i));
    }
    return words;
}

bool read_setting_text(const setting_row& row, std::string_view text, lab_settings& s)
{
    if (row.flag != nullptr) {
        if (text != "on" && text != "off") {
            return false;
        }
        s.*row.flag = text == "on";
        return true;
    }
    if (row.choices != nullptr) {
        for (std::int32_t i = row.least; i <= row.most; i++) {
            if (text == choice_word(row, i)) {
                s.*row.number = i;
                return true;
            }
        }
        return false;
    }
    std::int32_t n = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, n);
    // Stopping before end refuses "20x", and error refuses a count too large for 32 bits; s is
    // written only after every check.
    if (text.empty() || text.front() == '-' || error != std::errc{} || stop != end || n < row.least || n > row.most) {
        return false;
    }
    s.*row.number = n;
    return true;
}

bool is_designed(const setting_row& row, const lab_settings& s)
{
    // A fresh lab_settings holds the designed values through its initialisers.
    const lab_settings designed;
    return row.flag != nullptr ? s.*row.flag == designed.*row.flag : s.*row.number == designed.*row.number;
}

std::vector<std::pair<std::string, std::string>> lab_line_settings(const lab_settings& s)
{
    std::vector<std::pair<std::string, std::string>> named;
    for (const setting_row& row : setting_rows) {
        if (row.named_always || !is_designed(row, s)) {
            named.emplace_back(row.name, setting_text(row, s));
        }
    }
    if (!s.weight.empty()) {
        named.emplace_back("weight", expr_as_one_word(s.weight));
    }
    if (!s.refill.empty()) {
        named.emplace_back("refill", expr_as_one_word(s.refill));
    }
    return named;
}

bool is_lab_run()
{
    // Any expression makes a lab run, even "counter", which weighs as the designed rule does.
    return !lab.weight.empty() || !lab.refill.empty() ||
           !std::all_of(std::begin(setting_rows), std::end(setting_rows),
                        [](const setting_row& row) { return is_designed(row, lab); });
}

void trace_lab_settings()
{
    if (!is_lab_run()) {
        return;
    }
    std::string words;
    for (const auto& [name, value] : lab_line_settings(lab)) {
        words.append(" ").append(name).append("=").append(value);
    }
    // The words go in as an argument, so a '%' in them is not taken as a conversion.
    trace_event("lab%s", words.c_str());
}
