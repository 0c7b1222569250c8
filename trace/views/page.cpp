#include "trace/views/page.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "programs/program_rows.h"
#include "trace/views/page_sources.h"
#include "trace/views/summary.h"
#include "trace/views/timeline.h"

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

// The index of word in the JSON list words, added to it when it is new.
std::size_t word_index(std::map<std::string, std::size_t>& index, std::string& words, const std::string& word)
{
    auto [it, added] = index.try_emplace(word, index.size());
    if (added) {
        append_item(words, json_string(word));
    }
    return it->second;
}

// Appends a list of records, each a pid and its ticks left, to digits:
// its length, then for each its pid less the pid before it, and its ticks left.
void append_records(std::string& digits, const std::vector<std::pair<int, int>>& records)
{
    append_number(digits, static_cast<long long>(records.size()));
    int before = 0;
    for (const auto& [pid, counter] : records) {
        append_number(digits, pid - before);
        append_number(digits, counter);
        before = pid;
    }
}

// The ticks left of each live record as the page knows them from the
// events written so far, by pid.
using known_counters = std::map<int, int>;

// The records whose ticks left the page does not know yet: not in known,
// or with other ticks left there. Adds all of them to known.
std::vector<std::pair<int, int>> news_of(const std::vector<std::pair<int, int>>& records, known_counters& known)
{
    std::vector<std::pair<int, int>> news;
    for (const auto& [pid, counter] : records) {
        auto [it, added] = known.try_emplace(pid, counter);
        if (added || it->second != counter) {
            news.emplace_back(pid, counter);
            it->second = counter;
        }
    }
    return news;
}

// Appends what an event holds besides its kind and tick (see event_digits),
// and keeps known as the page will know it after the event.
void append_event(std::string& digits, const run_model& run, const run_event& e, known_counters& known,
                  std::map<std::string, std::size_t>& word_of, std::string& words)
{
    auto add = [&digits](long long n) { append_number(digits, n); };
    switch (e.kind) {
    case event_kind::start:
        add(static_cast<long long>(e.index));
        known[static_cast<int>(e.index)] = run.settings.slice;
        break;
    case event_kind::exit:
        add(static_cast<long long>(e.index));
        known.erase(static_cast<int>(e.index));
        break;
    case event_kind::choice: {
        const run_choice& c = run.choices[e.index];
        for (long long n :
             {static_cast<long long>(c.pid), static_cast<long long>(c.counter),
              static_cast<long long>(word_index(word_of, words, c.why)),
              static_cast<long long>(word_index(word_of, words, c.cause)), c.after_recharge ? 1LL : 0LL}) {
            add(n);
        }
        append_records(digits, news_of(c.queue, known));
        break;
    }
    case event_kind::tick:
        add(run.ticks[e.index].pid), add(run.ticks[e.index].counter);
        known[run.ticks[e.index].pid] = run.ticks[e.index].counter;
        break;
    case event_kind::sleep: add(run.sleeps[e.index].pid), add(run.sleeps[e.index].wake_at); break;
    case event_kind::wake: add(run.wakes[e.index].second); break;
    case event_kind::command: add(static_cast<long long>(e.index)); break;
    case event_kind::dispatch: {
        const run_dispatch& d = run.dispatches[e.index];
        add(d.pid), add(d.point), add(d.steps);
        append_records(digits, news_of(d.records, known));
        break;
    }
    }
}

// The tick of an event.
long long event_time(const run_model& run, const run_event& e)
{
    switch (e.kind) {
    case event_kind::start: return run.processes.at(static_cast<int>(e.index)).start;
    case event_kind::exit: return run.processes.at(static_cast<int>(e.index)).end.value_or(run.last_time);
    case event_kind::choice: return run.choices[e.index].time;
    case event_kind::tick: return run.ticks[e.index].time;
    case event_kind::sleep: return run.sleeps[e.index].from;
    case event_kind::wake: return run.wakes[e.index].first;
    case event_kind::command: return run.commands[e.index].time;
    case event_kind::dispatch: return run.dispatches[e.index].time;
    }
    return 0;
}

// Whether tick event e goes on a run of ticks whose last is tick last: one
// tick later, to the same process, with one tick less (init stays at 0).
bool continues_ticks(const run_model& run, const run_event& e, const run_tick* last)
{
    if (e.kind != event_kind::tick || last == nullptr) {
        return false;
    }
    const run_tick& t = run.ticks[e.index];
    return t.time == last->time + 1 && t.pid == last->pid && t.counter == std::max(0, last->counter - 1);
}

// The events of a run as digits (append_number), and the words of the
// choices' reasons in words, a JSON list. Each event is its kind (the
// order of event_kind), the ticks since the event before, then: start
// and exit the pid; choice the pid chosen, its ticks left, why (an index
// into words), what made the scheduler run (one too), 1 after a recharge
// else 0, and the records of its run queue whose ticks left the events
// before do not give (news_of, append_records): the page knows the rest,
// and the queue is every runnable record in pid order; tick the pid charged, its
// ticks left, and how many ticks follow it at once, each one tick later to
// the same process with one tick less (not below 0), so that a slice's
// ticks are one entry; sleep the pid and the tick it asked to wake at; wake
// the pid; command its index among the run's commands; dispatch the pid,
// its resume point, stepctr and the records, sleepers included, whose
// ticks left the events before do not give (news_of, append_records).
// Requires: words is empty; the run's events are in the order of the run.
std::string event_digits(const run_model& run, std::string& words)
{
    known_counters known;
    std::map<std::string, std::size_t> word_of;
    std::string digits;
    long long time = 0;
    const std::vector<run_event>& events = run.events;
    for (std::size_t i = 0; i < events.size(); i++) {
        const run_event& e = events[i];
        long long at = event_time(run, e);
        append_number(digits, static_cast<long long>(e.kind));
        append_number(digits, at - time);
        append_event(digits, run, e, known, word_of, words);
        if (e.kind == event_kind::tick) {
            long long more = 0;
            const run_tick* last = &run.ticks[e.index];
            for (; i + 1 < events.size() && continues_ticks(run, events[i + 1], last); more++) {
                last = &run.ticks[events[++i].index];
            }
            known[last->pid] = last->counter;
            append_number(digits, more);
            at += more;
        }
        time = at;
    }
    return digits;
}

// Whether kept line l follows line before at once in a run of lines: the
// same process and text, the next line printed, its number one more, and
// printed in the same tick or the next, with no event between but that tick.
bool continues_lines(const kept_line& before, const kept_line& l)
{
    auto [text, number] = split_number(l.text);
    auto [text_before, number_before] = split_number(before.text);
    long long dt = l.time - before.time;
    return l.pid == before.pid && text == text_before && number_before >= 0 && number == number_before + 1 &&
           l.ordinal == before.ordinal + 1 && (dt == 0 || dt == 1) && l.events - before.events == dt;
}

// The printed lines kept of a run as JSON lists: chunks, each a string of
// digits (append_number), and the tick of the first line of each in
// starts; a line's text apart from its trailing number, the texts in
// texts, a JSON list: the counter lines of a long run share a few texts.
// Each line is: ticks since the line before, its pid less the pid of the
// line before, the lines left out between them, the run's events between
// them, its text (an index into texts), its number (-1 for none), and then
// how many lines follow it in a run (continues_lines), with, for each four
// of them, a number of four bits, the lowest first: 1 for a line a tick
// after the one before, 0 for one in the same tick. A chunk begins as if
// after a line of tick 0, pid 0, events 0, just before the run's first
// line, and holds page_lines_per_chunk lines, a run cut at its end.
// Requires: starts and texts are empty; run.lines are in the order of the run.
std::string line_chunks(const run_model& run, std::string& starts, std::string& texts)
{
    std::map<std::string_view, std::size_t> text_index;
    std::string chunks;
    std::string digits;
    const kept_line start{0, 0, -1, 0, ""};
    const kept_line* before = &start;
    for (std::size_t i = 0; i < run.lines.size(); i++) {
        const kept_line& l = run.lines[i];
        if (i % page_lines_per_chunk == 0) {
            append_item(starts, std::to_string(l.time));
            if (i > 0) {
                append_item(chunks, "\"" + digits + "\"");
            }
            digits.clear();
            before = &start;
        }
        auto [text, number] = split_number(l.text);
        auto [it, added] = text_index.try_emplace(text, text_index.size());
        if (added) {
            append_item(texts, json_string(text));
        }
        for (long long n :
             {l.time - before->time, static_cast<long long>(l.pid - before->pid), l.ordinal - before->ordinal - 1,
              l.events - before->events, static_cast<long long>(it->second), number}) {
            append_number(digits, n);
        }
        std::size_t last = i;
        while (last + 1 < run.lines.size() && (last + 1) % page_lines_per_chunk != 0 &&
               continues_lines(run.lines[last], run.lines[last + 1])) {
            last++;
        }
        append_number(digits, static_cast<long long>(last - i));
        for (std::size_t j = i + 1; j <= last; j += 4) {
            long long bits = 0;
            for (std::size_t k = 0; k < 4 && j + k <= last; k++) {
                bits |= (run.lines[j + k].time - run.lines[j + k - 1].time) << k;
            }
            append_number(digits, bits);
        }
        before = &run.lines[last];
        i = last;
    }
    if (!run.lines.empty()) {
        append_item(chunks, "\"" + digits + "\"");
    }
    return chunks;
}

// The loop counters' values of a run, by variable, as digits: each value
// as the events before it less those before the value before, the value
// less the one before, the pid that set it less the one before, and how
// many values follow it at once with those same three differences, so
// that the steady counting of a slice is one entry.
std::map<std::string_view, std::string> counter_digits(const run_model& run)
{
    std::map<std::string_view, std::vector<const run_counter*>> by_variable;
    for (const run_counter& c : run.counters) {
        by_variable[c.variable].push_back(&c);
    }
    std::map<std::string_view, std::string> values;
    for (const auto& entry : by_variable) {
        const std::vector<const run_counter*>& list = entry.second;
        std::string& digits = values[entry.first];
        run_counter last;
        last.pid = 0;
        // The differences of value i from the one before.
        auto step = [&list, &last](std::size_t i) {
            return std::array<long long, 3>{list[i]->events - last.events, list[i]->value - last.value,
                                            static_cast<long long>(list[i]->pid - last.pid)};
        };
        for (std::size_t i = 0; i < list.size(); i++) {
            std::array<long long, 3> first = step(i);
            for (long long n : first) {
                append_number(digits, n);
            }
            last = *list[i];
            long long more = 0;
            for (; i + 1 < list.size() && step(i + 1) == std::array<long long, 3>{first[0], first[1], 0}; more++) {
                last = *list[++i];
            }
            append_number(digits, more);
        }
    }
    return values;
}

// The bar colour of each program on the page, from its row, as the members
// of a JSON object: "init":"#616161", and so on.
std::string page_colours()
{
    std::string colours;
    for (const program_row& row : program_table) {
        append_item(colours, json_string(row.name) + ":" + json_string(row.colours.page));
    }
    return colours;
}

// The run's data as one JSON object, a member a line: the few processes,
// rules and commands as arrays, the many events, counters and lines as
// strings of digits, so that its size grows with the slices and ticks.
// Requires: out is open for writing; the run has ended.
void write_run(std::FILE* out, const run_model& run, std::string_view stopped_by, bool& ok)
{
    std::string lab = run.lab_line ? settings_words(run.settings, " ", "=") : "";
    put(out,
        "{\"lab\":" + json_string(lab) + ",\"stopped\":" + json_string(stopped_by) +
            ",\"total\":" + std::to_string(run.last_time) + ",\"slice\":" + std::to_string(run.settings.slice) +
            ",\"tickSteps\":" + std::to_string(run.settings.tick_steps) + ",\n\"colours\":{" + page_colours() +
            "},\n\"processes\":[",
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
    // Events, counters and lines are the bulk of a long run: strings of
    // digits, each tick given as the ticks since the entry before.
    std::string words;
    std::string events = event_digits(run, words);
    std::string rules;
    for (const auto& [rule, text] : rule_words(run.settings)) {
        append_item(rules, json_string(rule) + ":" + json_string(text));
    }
    put(out, "],\n\"rules\":{" + rules + "},\n\"words\":[" + words + "],\n\"events\":\"", ok);
    put(out, events, ok);
    put(out, "\",\n\"commands\":[", ok);
    for (std::size_t i = 0; i < run.commands.size(); i++) {  // asked for with --at (or -1, from CMD), taken, word
        const run_command& c = run.commands[i];
        put_item(out, i,
                 std::string("[") + std::to_string(c.at.value_or(-1)) + "," + std::to_string(c.time) + "," +
                     json_string(c.word) + "]",
                 ok);
    }
    put(out, "],\n\"counters\":{", ok);
    std::map<std::string_view, std::string> values = counter_digits(run);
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
