// The settings of the simulated machine.
#include "kernel/vuriz_settings.h"

#include "kernel/vuriz_sched.h"

lab_settings lab;

std::string setting_text(const setting_row& row, const lab_settings& s)
{
    if (row.flag != nullptr) {
        return s.*row.flag ? "on" : "off";
    }
    return std::to_string(s.*row.number);
}

bool is_designed(const setting_row& row, const lab_settings& s)
{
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
    return named;
}

bool is_lab_run()
{
    for (const setting_row& row : setting_rows) {
        if (!is_designed(row, lab)) {
            return true;
        }
    }
    return false;
}

void trace_lab_settings()
{
    if (!is_lab_run()) {
        return;
    }
    std::string words;
    for (const auto& [name, value] : lab_line_settings(lab)) {
        words += " " + name + "=" + value;
    }
    trace_event("lab%s", words.c_str());
}
