// Prints the lab settings as setting_rows gives them, one JSON object a
// row, for the lab page's test: the controls it finds are checked against
// the table itself, not against a copy of it, nor against the module's
// own --settings, which is one of the things checked.
//   vuriz_setting_table
// Each row: its name, its kind (switch, number or choice), its help, and
// for a number its bounds and designed value, for a choice its words (the
// row's choices, split at '|', in order) and the designed one; then the
// rules typed as expressions (expr_setting_rows), of kind expression, with
// the design's expression.
#include <cstdio>
#include <string>
#include <string_view>

#include "kernel/vuriz_figures.h"
#include "kernel/vuriz_settings.h"

namespace {

// text as a JSON string; the table's texts are plain ASCII.
std::string quoted(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c == '\n' ? ' ' : c;
    }
    return out + "\"";
}

// The words of a choice's row, "reset|half", as a JSON array; the index of
// a word is the value of the row's field.
std::string words_of(std::string_view choices, std::int32_t designed, std::string& designed_word)
{
    std::string out = "[";
    std::int32_t index = 0;
    for (std::size_t from = 0;; index++) {
        std::size_t bar = choices.find('|', from);
        std::string_view word =
            choices.substr(from, bar == std::string_view::npos ? std::string_view::npos : bar - from);
        out += (index > 0 ? "," : "") + quoted(word);
        if (index == designed) {
            designed_word = word;
        }
        if (bar == std::string_view::npos) {
            break;
        }
        from = bar + 1;
    }
    return out + "]";
}

}  // namespace

int main()
{
    const lab_settings designed;
    std::string json = "[";
    for (const setting_row& row : setting_rows) {
        json += json.size() > 1 ? ",\n" : "";
        json += "{\"name\":" + quoted(row.name) + ",\"help\":" + quoted(row.help);
        if (row.flag != nullptr) {
            json += std::string(",\"kind\":\"switch\",\"designed\":") + (designed.*row.flag ? "true" : "false");
        } else if (row.choices != nullptr) {
            std::string designed_word;
            std::string words = words_of(row.choices, designed.*row.number, designed_word);
            json += ",\"kind\":\"choice\",\"least\":" + std::to_string(row.least) +
                    ",\"most\":" + std::to_string(row.most) + ",\"words\":" + words +
                    ",\"designed\":" + quoted(designed_word);
        } else {
            json += ",\"kind\":\"number\",\"least\":" + std::to_string(row.least) +
                    ",\"most\":" + std::to_string(row.most) + ",\"designed\":" + std::to_string(designed.*row.number);
        }
        json += "}";
    }
    for (const expr_setting_row& row : expr_setting_rows) {
        json += ",\n{\"name\":" + quoted(row.name) + ",\"help\":" + quoted(row.help) +
                ",\"kind\":\"expression\",\"designed\":" + quoted(row.designed) + "}";
    }
    std::printf("%s]\n", json.c_str());
    return 0;
}
