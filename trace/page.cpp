#include "trace/page.h"

#include <cstddef>

#include "trace/page_sources.h"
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

// Keeps a printed line for the tick it was printed in, dropping the
// oldest line of that tick once page_lines_per_tick are kept.
// Requires: line is the run's next non-blank printed line; run.printed counts those before it.
void keep_line(page_builder& run, std::string_view line)
{
    std::size_t same_tick = 0;
    while (same_tick < run.lines.size() && run.lines[run.lines.size() - 1 - same_tick].time == run.now) {
        same_tick++;
    }
    if (same_tick == static_cast<std::size_t>(page_lines_per_tick)) {
        run.lines.erase(run.lines.end() - static_cast<std::ptrdiff_t>(same_tick));
    }
    std::string_view kept = line.substr(0, kept_note_bytes);
    run.lines.push_back({run.now, run.running, run.printed, std::string(kept)});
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

// The words of a summary line after its "#  ", split at runs of spaces.
std::vector<std::string_view> summary_words(std::string_view line)
{
    std::vector<std::string_view> words;
    line.remove_prefix(std::min<std::size_t>(3, line.size()));
    while (!line.empty()) {
        std::size_t start = line.find_first_not_of(' ');
        if (start == std::string_view::npos) {
            break;
        }
        line.remove_prefix(start);
        std::size_t end = std::min(line.find(' '), line.size());
        words.push_back(line.substr(0, end));
        line.remove_prefix(end);
    }
    return words;
}

// A JSON array of JSON strings, one a word.
std::string json_words(const std::vector<std::string_view>& words)
{
    std::string out = "[";
    for (std::size_t i = 0; i < words.size(); i++) {
        out += i == 0 ? "" : ",";
        out += json_string(words[i]);
    }
    return out + "]";
}

// The summary table as JSON: its header's names, its rows' cells and the
// line of averages, so that the page takes each column by its name.
// Requires: table is what summary_table wrote, or empty.
std::string summary_json(std::string_view table)
{
    std::string header;
    std::string rows;
    std::string average;
    while (!table.empty()) {
        std::size_t end = std::min(table.find('\n'), table.size());
        std::string_view line = table.substr(0, end);
        table.remove_prefix(std::min(end + 1, table.size()));
        std::vector<std::string_view> words = summary_words(line);
        if (header.empty() && (words.empty() || words[0] != "pid")) {
            continue;  // a line before the header, such as the one naming a lab run's settings
        }
        if (header.empty()) {
            header = json_words(words);
        } else if (line.substr(0, 14) == "#  average of ") {
            average = json_string(line.substr(3));
        } else {
            append_item(rows, json_words(words));
        }
    }
    return "{\"header\":" + (header.empty() ? "[]" : header) + ",\"rows\":[" + rows +
           "],\"average\":" + (average.empty() ? "\"\"" : average) + "}";
}

// The switches of a run as digits (append_number), and the names of their
// reasons in whys, a JSON list. Each switch is: ticks since the switch
// before, the pid chosen, its ticks left, its reason (an index into whys),
// 1 after a recharge else 0, the length of its queue, then for each record
// of the queue its pid less the pid before it in the queue, and its ticks left.
// Requires: whys is empty; run.switches are in the order of the run.
std::string switch_digits(const page_builder& run, std::string& whys)
{
    std::map<std::string_view, std::size_t> why_index;
    std::string digits;
    long long time = 0;
    for (const page_switch& s : run.switches) {
        auto [why, added] = why_index.try_emplace(s.why, why_index.size());
        if (added) {
            append_item(whys, json_string(s.why));
        }
        for (long long n :
             {s.time - time, static_cast<long long>(s.pid), static_cast<long long>(s.counter),
              static_cast<long long>(why->second), s.recharge ? 1LL : 0LL, static_cast<long long>(s.queue.size())}) {
            append_number(digits, n);
        }
        int queued = 0;
        for (const auto& [pid, counter] : s.queue) {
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
std::string line_chunks(const page_builder& run, std::string& starts, std::string& texts)
{
    std::map<std::string_view, std::size_t> text_index;
    std::string chunks;
    std::string digits;
    long long time = 0;
    long long ordinal = -1;
    int pid = 0;
    for (std::size_t i = 0; i < run.lines.size(); i++) {
        const page_line& l = run.lines[i];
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
void write_run(std::FILE* out, const page_builder& run, std::string_view summary, std::string_view stopped_by, bool& ok)
{
    put(out,
        "{\"lab\":" + json_string(run.lab) + ",\"stopped\":" + json_string(stopped_by) +
            ",\"total\":" + std::to_string(run.now) + ",\n\"processes\":[",
        ok);
    for (std::size_t i = 0; i < run.processes.size(); i++) {
        const page_process& p = run.processes[i];
        put_item(out, i,
                 std::string("[") + std::to_string(p.pid) + "," + json_string(p.program) + "," +
                     std::to_string(p.start) + "," + std::to_string(p.end) + "]",
                 ok);
    }
    // Switches, counters and lines are the bulk of a long run: strings of
    // digits, each tick given as the ticks since the entry before.
    std::string whys;
    std::string switches = switch_digits(run, whys);
    put(out, "],\n\"whys\":[" + whys + "],\n\"switches\":\"", ok);
    put(out, switches, ok);
    put(out, "\",\n\"sleeps\":[", ok);
    for (std::size_t i = 0; i < run.sleeps.size(); i++) {
        const auto& [time, what] = run.sleeps[i];
        put_item(out, i,
                 std::string("[") + std::to_string(time) + "," + std::to_string(what.first) + "," +
                     std::to_string(what.second) + "]",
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
    for (std::size_t i = 0; i < run.marks.size(); i++) {
        const auto& [taken, what] = run.marks[i];
        put_item(out, i,
                 std::string("[") + std::to_string(what.first) + "," + std::to_string(taken) + "," +
                     json_string(what.second) + "]",
                 ok);
    }
    put(out, "],\n\"counters\":{", ok);
    std::map<std::string_view, std::string> values;  // by variable: its ticks and values
    std::map<std::string_view, long long> last_time;
    for (const auto& [time, what] : run.counters) {
        std::string& numbers = values[what.first];
        long long& last = last_time[what.first];
        append_number(numbers, time - last);
        append_number(numbers, what.second);
        last = time;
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
    put(out, "],\n\"texts\":[" + texts + "],\n\"summary\":" + summary_json(summary) + "}", ok);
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

void page_builder::add_parsed_line(std::string_view line, const std::optional<trace_line>& t)
{
    if (!t) {
        if (line.find_first_not_of(' ') != std::string_view::npos) {  // not a blank line of the banner
            keep_line(*this, line);
            printed++;
        }
        return;
    }
    now = t->time;
    if (t->event == "start") {
        process_index[t->pid] = processes.size();
        processes.push_back({t->pid, program_of(t->file), t->time, -1});
        if (switches.empty()) {  // init: current from its start, before any switch
            switches.push_back({t->time, t->pid, slice, "start", false, {}});
            running = t->pid;
        }
    } else if (t->event == "switch") {
        switches.push_back({t->time, t->pid, t->value, t->why, recharge_pending, t->queue});
        recharge_pending = false;
        running = t->pid;
    } else if (t->event == "recharge") {
        recharge_pending = true;
    } else if (t->event == "exit") {
        auto it = process_index.find(t->pid);
        if (it != process_index.end()) {
            processes[it->second].end = t->time;
        }
        running = -1;
    } else if (t->event == "sleep") {
        sleeps.push_back({t->time, {t->pid, t->wake}});
    } else if (t->event == "wake") {
        wakes.emplace_back(t->time, t->pid);
    } else if (t->event == "taken") {
        marks.push_back({t->time, {t->at, t->words}});
    } else if (t->event == "counter") {
        if (!counters.empty() && counters.back().first == t->time && counters.back().second.first == t->words) {
            counters.pop_back();  // the tick keeps its last value
        }
        counters.push_back({t->time, {t->words, t->value}});
    } else if (t->event == "lab") {
        lab = t->words;
        slice = t->settings.slice;
    }
}

bool write_page(std::FILE* out, const page_builder& run, std::string_view summary, std::string_view stopped_by)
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
            write_run(out, run, summary, stopped_by, ok);
        } else {
            put(out, std::string_view(page_js, page_js_size), ok);
        }
        html.remove_prefix(at + marker.size());
    }
    put(out, html, ok);
    return ok;
}
