#include "trace/page.h"

#include <cstddef>

#include "trace/page_sources.h"
#include "trace/summary.h"
#include "trace/timeline.h"

namespace {

// Printed lines in one chunk of the page's data, which the page decodes
// only when its cursor comes near them.
constexpr std::size_t page_lines_per_chunk = 4096;

// The most digits of a line's trailing number that the page stores apart
// from its text: any int the system prints.
constexpr std::size_t number_digits = 9;

// Splits a line into its text and the decimal number it ends with, when
// text + number gives the line back byte for byte; else number is -1.
std::pair<std::string_view, long long> split_number(std::string_view line)
{
    std::size_t digits = 0;
    while (digits < line.size() && digits <= number_digits && line[line.size() - 1 - digits] >= '0' &&
           line[line.size() - 1 - digits] <= '9') {
        digits++;
    }
    std::string_view tail = line.substr(line.size() - digits);
    if (digits == 0 || digits > number_digits || (tail[0] == '0' && digits > 1)) {
        return {line, -1};
    }
    return {line.substr(0, line.size() - digits), std::stoll(std::string(tail))};
}

// Writes text to out; remembers in ok whether every write succeeded.
void put(std::FILE* out, std::string_view text, bool& ok)
{
    ok = std::fwrite(text.data(), 1, text.size(), out) == text.size() && ok;
}

// Writes item i of a JSON array to out: after a comma, but for the first.
void put_item(std::FILE* out, std::size_t i, std::string_view item, bool& ok)
{
    put(out, i == 0 ? "" : ",", ok);
    put(out, item, ok);
}

// The digits of a number in the page's data: base 32, the lowest first,
// each but the last from continuing_digits, the last from final_digits.
// Letters, digits, - and . only: nothing JSON or HTML must escape.
constexpr std::string_view continuing_digits = "GHIJKLMNOPQRSTUVWXYZ0123456789-.";
constexpr std::string_view final_digits = "abcdefghijklmnopqrstuvwxyzABCDEF";
static_assert(continuing_digits.size() == 32 && final_digits.size() == 32);

// Appends the digits of n to digits: n >= 0 as 2n, n < 0 as -2n - 1, so
// that numbers near 0 of either sign take one digit.
// Requires: n is a tick, pid, count or number of the run, far from the limits of long long.
void append_number(std::string& digits, long long n)
{
    unsigned long long v =
        n >= 0 ? 2 * static_cast<unsigned long long>(n) : 2 * static_cast<unsigned long long>(-(n + 1)) + 1;
    for (; v >= 32; v >>= 5) {
        digits += continuing_digits[static_cast<std::size_t>(v & 31)];
    }
    digits += final_digits[static_cast<std::size_t>(v)];
}

// Appends an item to a JSON list, after a comma unless the list is empty.
void append_item(std::string& list, std::string_view item)
{
    list += list.empty() ? "" : ",";
    list += item;
}

// A JSON array of JSON strings, one a cell.
std::string json_words(const summary_row& cells)
{
    std::string out = "[";
    for (std::size_t i = 0; i < cells.size(); i++) {
        out += i == 0 ? "" : ",";
        out += json_string(cells[i]);
    }
    return out + "]";
}

// The summary as JSON: its header's names, its rows' cells and the line
// of averages, so that the page takes each column by its name.
std::string summary_json(const summary_cells& table)
{
    std::string rows;
    for (const auto& [pid, row] : table.rows) {
        append_item(rows, json_words(row));
    }
    return "{\"header\":" + json_words(table.header) + ",\"rows\":[" + rows +
           "],\"average\":" + json_string(table.average) + "}";
}

// The choices of a run as the page steps through them: init's first
// slice, from its start, then every switch.
struct page_switch {
    long long time = 0;
    int pid = -1;
    int counter = 0;
    std::string_view why;
    bool recharge = false;
    const std::vector<std::pair<int, int>>* queue = nullptr;
};

// The page's switches: init's start (as a choice of why "start", with a
// fresh slice) and then each choice of the model.
std::vector<page_switch> page_switches(const run_model& run)
{
    static const std::vector<std::pair<int, int>> no_queue;
    std::vector<page_switch> switches;
    auto init = run.processes.begin();
    if (init != run.processes.end() && init->second.started) {
        switches.push_back({init->second.start, init->first, run.settings.slice, "start", false, &no_queue});
    }
    for (const run_choice& c : run.choices) {
        switches.push_back({c.time, c.pid, c.counter, c.why, c.after_recharge, &c.queue});
    }
    return switches;
}

// The switches of a run as digits (append_number), and the names of their
// reasons in whys, a JSON list. Each switch is: ticks since the switch
// before, the pid chosen, its ticks left, its reason (an index into whys),
// 1 after a recharge else 0, the length of its queue, then for each record
// of the queue its pid less the pid before it in the queue, and its ticks left.
// Requires: whys is empty; run.switches are in the order of the run.
std::string switch_digits(const run_model& run, std::string& whys)
{
    std::map<std::string_view, std::size_t> why_index;
    std::string digits;
    long long time = 0;
    for (const page_switch& s : page_switches(run)) {
        auto [why, added] = why_index.try_emplace(s.why, why_index.size());
        if (added) {
            append_item(whys, json_string(s.why));
        }
        for (long long n :
             {s.time - time, static_cast<long long>(s.pid), static_cast<long long>(s.counter),
              static_cast<long long>(why->second), s.recharge ? 1LL : 0LL, static_cast<long long>(s.queue->size())}) {
            append_number(digits, n);
        }
        int queued = 0;
        for (const auto& [pid, counter] : *s.queue) {
            append_number(digits, pid - queued);
            append_number(digits, counter);
            queued = pid;
        }
        time = s.time;
    }
    return digits;
}

// The printed lines kept of a run as JSON lists: chunks, each a string of
// digits (append_number), and the tick of the first line of each in
// starts; a line's text apart from its trailing number, the texts in
// texts, a JSON list: the counter lines of a long run share a few texts.
// Each line is: ticks since the line before, its pid less the pid of the
// line before, the lines left out between them, its text (an index into
// texts) and its number (-1 for none); a chunk begins as if after a line
// of tick 0, pid 0, just before the run's first line.
// Requires: starts and texts are empty; run.lines are in the order of the run.
std::string line_chunks(const run_model& run, std::string& starts, std::string& texts)
{
    std::map<std::string_view, std::size_t> text_index;
    std::string chunks;
    std::string digits;
    long long time = 0;
    long long ordinal = -1;
    int pid = 0;
    for (std::size_t i = 0; i < run.lines.size(); i++) {
        const kept_line& l = run.lines[i];
        if (i % page_lines_per_chunk == 0) {
            append_item(starts, std::to_string(l.time));
            if (i > 0) {
                append_item(chunks, "\"" + digits + "\"");
            }
            digits.clear();
            time = 0;
            ordinal = -1;
            pid = 0;
        }
        auto [text, number] = split_number(l.text);
        auto [it, added] = text_index.try_emplace(text, text_index.size());
        if (added) {
            append_item(texts, json_string(text));
        }
        for (long long n : {l.time - time, static_cast<long long>(l.pid - pid), l.ordinal - ordinal - 1,
                            static_cast<long long>(it->second), number}) {
            append_number(digits, n);
        }
        time = l.time;
        ordinal = l.ordinal;
        pid = l.pid;
    }
    if (!run.lines.empty()) {
        append_item(chunks, "\"" + digits + "\"");
    }
    return chunks;
}

// The run's data as one JSON object, a member a line: the few processes,
// sleeps and marks as arrays, the many switches, counters and lines as
// strings of digits, so that its size grows with the slices and ticks.
// Requires: out is open for writing; the run has ended.
void write_run(std::FILE* out, const run_model& run, std::string_view stopped_by, bool& ok)
{
    std::string lab = run.lab_line ? settings_words(run.settings, " ", "=") : "";
    put(out,
        "{\"lab\":" + json_string(lab) + ",\"stopped\":" + json_string(stopped_by) +
            ",\"total\":" + std::to_string(run.last_time) + ",\n\"processes\":[",
        ok);
    std::size_t listed = 0;
    for (const auto& [pid, p] : run.processes) {
        if (p.started) {
            put_item(out, listed++,
                     std::string("[") + std::to_string(p.pid) + "," + json_string(p.program) + "," +
                         std::to_string(p.start) + "," + std::to_string(p.end.value_or(-1)) + "]",
                     ok);
        }
    }
    // Switches, counters and lines are the bulk of a long run: strings of
    // digits, each tick given as the ticks since the entry before.
    std::string whys;
    std::string switches = switch_digits(run, whys);
    put(out, "],\n\"whys\":[" + whys + "],\n\"switches\":\"", ok);
    put(out, switches, ok);
    put(out, "\",\n\"sleeps\":[", ok);
    for (std::size_t i = 0; i < run.sleeps.size(); i++) {
        const sleep_span& sleep = run.sleeps[i];
        put_item(out, i,
                 std::string("[") + std::to_string(sleep.from) + "," + std::to_string(sleep.pid) + "," +
                     std::to_string(sleep.wake_at) + "]",
                 ok);
    }
    put(out, "],\n\"wakes\":[", ok);
    for (std::size_t i = 0; i < run.wakes.size(); i++) {
        put_item(out, i,
                 std::string("[") + std::to_string(run.wakes[i].first) + "," + std::to_string(run.wakes[i].second) +
                     "]",
                 ok);
    }
    put(out, "],\n\"marks\":[", ok);
    std::size_t marks = 0;
    for (const run_command& c : run.commands) {
        if (c.at) {  // a command of --at: its mark shows where it was asked for and where taken
            put_item(out, marks++,
                     std::string("[") + std::to_string(*c.at) + "," + std::to_string(c.time) + "," +
                         json_string(c.word) + "]",
                     ok);
        }
    }
    put(out, "],\n\"counters\":{", ok);
    std::map<std::string_view, std::string> values;  // by variable: its ticks and values
    std::map<std::string_view, long long> last_time;
    for (const run_counter& c : run.counters) {
        std::string& numbers = values[c.variable];
        long long& last = last_time[c.variable];
        append_number(numbers, c.time - last);
        append_number(numbers, c.value);
        last = c.time;
    }
    std::size_t variables = 0;
    for (const auto& [name, numbers] : values) {
        put_item(out, variables++, json_string(name) + ":\"" + numbers + "\"", ok);
    }
    std::string starts;
    std::string texts;
    std::string lines = line_chunks(run, starts, texts);
    put(out, "},\n\"lineStarts\":[" + starts + "],\n\"lines\":[", ok);
    put(out, lines, ok);
    put(out, "],\n\"texts\":[" + texts + "],\n\"summary\":" + summary_json(summary_cells_of(run)) + "}", ok);
}

}  // namespace

std::string json_string(std::string_view bytes)
{
    std::string out = "\"";
    for (char c : shown_text(bytes)) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '<': out += "\\u003c"; break;
        case '>': out += "\\u003e"; break;
        case '&': out += "\\u0026"; break;
        default: out += c;
        }
    }
    // U+2028 and U+2029 end a line in older script parsers.
    for (std::size_t at = 0; (at = out.find("\xE2\x80\xA8", at)) != std::string::npos;) {
        out.replace(at, 3, "\\u2028");
    }
    for (std::size_t at = 0; (at = out.find("\xE2\x80\xA9", at)) != std::string::npos;) {
        out.replace(at, 3, "\\u2029");
    }
    return out + "\"";
}

bool write_page(std::FILE* out, const run_model& run, std::string_view stopped_by)
{
    // The page's sources, with the style, the run and the script in place
    // of their markers, in that order.
    std::string_view html(page_html, page_html_size);
    const std::string_view markers[] = {"/*@CSS@*/", "@RUN@", "/*@JS@*/"};
    bool ok = true;
    for (std::string_view marker : markers) {
        std::size_t at = html.find(marker);
        if (at == std::string_view::npos) {
            return false;  // a page source without its marker: never built so
        }
        put(out, html.substr(0, at), ok);
        if (marker == markers[0]) {
            put(out, std::string_view(page_css, page_css_size), ok);
        } else if (marker == markers[1]) {
            write_run(out, run, stopped_by, ok);
        } else {
            put(out, std::string_view(page_js, page_js_size), ok);
        }
        html.remove_prefix(at + marker.size());
    }
    put(out, html, ok);
    return ok;
}
