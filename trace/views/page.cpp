#include "trace/views/page.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "programs/devuzidevu.h"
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

// Whether tick t goes on a run of ticks whose last is tick last: one
// tick later, to the same process, with one tick less (init stays at 0).
bool continues_ticks(const run_tick& t, const run_tick& last)
{
    return t.time == last.time + 1 && t.pid == last.pid && t.counter == std::max(0, last.counter - 1);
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

// A chunk's digits as an item of a JSON list of strings.
std::string quoted(const std::string& digits) { return "\"" + digits + "\""; }

}  // namespace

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
// A run of ticks is written once the event after it shows where it ends.
void page_follower::take_event(const run_model& model, const run_event& e)
{
    if (e.kind == event_kind::tick && tick_run && continues_ticks(model.ticks[e.index], tick_run->last)) {
        tick_run->last = model.ticks[e.index];
        tick_run->more++;
        return;
    }
    end_tick_run();
    long long at = event_time(model, e);
    append_number(events, static_cast<long long>(e.kind));
    append_number(events, at - time);
    append_event(events, model, e, known, word_of, words);
    if (e.kind == event_kind::tick) {
        tick_run = ticks_at_once{model.ticks[e.index], 0, at};
    } else {
        time = at;
    }
}

void page_follower::end_tick_run()
{
    if (!tick_run) {
        return;
    }
    known[tick_run->last.pid] = tick_run->last.counter;
    append_number(events, tick_run->more);
    time = tick_run->at + tick_run->more;
    tick_run.reset();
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
void page_follower::take_line(const kept_line& l)
{
    std::size_t i = line_count++;
    if (line_run && i % page_lines_per_chunk != 0 && continues_lines(line_run->last, l)) {
        line_run->steps.push_back(static_cast<int>(l.time - line_run->last.time));
        line_run->last = l;
        return;
    }
    end_line_run();
    if (i % page_lines_per_chunk == 0) {
        append_item(line_starts, std::to_string(l.time));
        if (i > 0) {
            append_item(line_chunks, quoted(line_digits));
        }
        line_digits.clear();
        line_before = kept_line{0, 0, -1, 0, ""};
    }
    auto [text, number] = split_number(l.text);
    auto it = text_index.find(text);
    if (it == text_index.end()) {
        it = text_index.emplace(std::string(text), text_index.size()).first;
        append_item(texts, json_string(text));
    }
    for (long long n : {l.time - line_before.time, static_cast<long long>(l.pid - line_before.pid),
                        l.ordinal - line_before.ordinal - 1, l.events - line_before.events,
                        static_cast<long long>(it->second), number}) {
        append_number(line_digits, n);
    }
    line_run = lines_at_once{l, {}};
}

void page_follower::end_line_run()
{
    if (!line_run) {
        return;
    }
    const std::vector<int>& steps = line_run->steps;
    append_number(line_digits, static_cast<long long>(steps.size()));
    for (std::size_t j = 0; j < steps.size(); j += 4) {
        long long bits = 0;
        for (std::size_t k = 0; k < 4 && j + k < steps.size(); k++) {
            bits |= static_cast<long long>(steps[j + k]) << k;
        }
        append_number(line_digits, bits);
    }
    line_before = line_run->last;
    line_run.reset();
}

// The loop counters' values of a run, by variable, as digits: each value
// as the events before it less those before the value before, the value
// less the one before, the pid that set it less the one before, and how
// many values follow it at once with those same three differences, so
// that the steady counting of a slice is one entry.
void page_follower::take_counter(const run_counter& c)
{
    counter_values& v = counters[c.variable];
    std::array<long long, 3> step{c.events - v.last.events, static_cast<long long>(c.value) - v.last.value,
                                  static_cast<long long>(c.pid - v.last.pid)};
    v.last = c;
    if (v.open && step == std::array<long long, 3>{v.first[0], v.first[1], 0}) {
        v.more++;
        return;
    }
    if (v.open) {
        append_number(v.digits, v.more);
    }
    for (long long n : step) {
        append_number(v.digits, n);
    }
    v.first = step;
    v.more = 0;
    v.open = true;
}

void page_follower::finish(const run_model& run)
{
    if (finished) {
        return;
    }
    finished = true;
    for (const kept_line& l : run.lines) {  // those of the last tick, not yet handed on
        take_line(l);
    }
    for (const run_counter& c : run.counters) {
        take_counter(c);
    }
    end_tick_run();
    end_line_run();
    if (line_count > 0) {
        append_item(line_chunks, quoted(line_digits));
    }
    for (auto& [name, v] : counters) {
        if (v.open) {
            append_number(v.digits, v.more);
        }
    }
}

namespace {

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

// The resume points as the programs name them, by number: each its name
// and what its program does there, for the words of a dispatch.
std::string resume_points_json()
{
    std::string json = "[";
    for (std::int32_t point = 0; point < resume_points; point++) {
        const resume_point_words words = words_of_point(point);
        json += (json.size() > 1 ? ",[" : "[") + json_string(words.name) + "," + json_string(words.does) + "]";
    }
    return json + "]";
}

// The run's data as one JSON object, a member a line: the few processes,
// rules and commands as arrays, the many events, counters and lines as
// strings of digits, so that its size grows with the slices and ticks.
// Requires: out is open for writing; the run has ended; data has taken all of it.
void write_run(std::FILE* out, const run_model& run, const page_follower& data, std::string_view stopped_by, bool& ok)
{
    std::string lab = run.lab_line ? settings_words(run.settings, " ", "=") : "";
    put(out,
        "{\"lab\":" + json_string(lab) + ",\"stopped\":" + json_string(stopped_by) +
            ",\"total\":" + std::to_string(run.last_time) + ",\"slice\":" + std::to_string(run.settings.slice) +
            ",\"tickSteps\":" + std::to_string(run.settings.tick_steps) + ",\n\"colours\":{" + page_colours() +
            "},\n\"resumePoints\":" + resume_points_json() + ",\n\"processes\":[",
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
    std::string rules;
    for (const auto& [rule, text] : rule_words(run.settings)) {
        append_item(rules, json_string(rule) + ":" + json_string(text));
    }
    put(out, "],\n\"rules\":{" + rules + "},\n\"words\":[" + data.words + "],\n\"events\":\"", ok);
    put(out, data.events, ok);
    put(out, "\",\n\"commands\":[", ok);
    for (std::size_t i = 0; i < run.commands.size(); i++) {  // asked for with --at (or -1, from CMD), taken, word
        const run_command& c = run.commands[i];
        put_item(out, i,
                 std::string("[") + std::to_string(c.at.value_or(-1)) + "," + std::to_string(c.time) + "," +
                     json_string(c.word) + "]",
                 ok);
    }
    put(out, "],\n\"counters\":{", ok);
    std::size_t variables = 0;
    for (const auto& [name, values] : data.counters) {
        put_item(out, variables++, json_string(name) + ":\"" + values.digits + "\"", ok);
    }
    put(out, "},\n\"lineStarts\":[" + data.line_starts + "],\n\"lines\":[", ok);
    put(out, data.line_chunks, ok);
    put(out, "],\n\"texts\":[" + data.texts + "],\n\"summary\":" + summary_json(summary_cells_of(run)) + "}", ok);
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

bool write_page_source(std::FILE* out, std::string_view source, const std::vector<page_fill>& fills)
{
    std::string_view rest = source;
    for (const page_fill& f : fills) {
        std::size_t at = rest.find(f.marker);
        if (at == std::string_view::npos) {
            return false;
        }
        rest.remove_prefix(at + f.marker.size());
    }
    bool ok = true;
    for (const page_fill& f : fills) {
        std::size_t at = source.find(f.marker);
        put(out, source.substr(0, at), ok);
        f.fill(out, ok);
        source.remove_prefix(at + f.marker.size());
    }
    put(out, source, ok);
    return ok;
}

bool write_page(std::FILE* out, const run_model& run, std::string_view stopped_by)
{
    page_follower data;
    for (const run_event& e : run.events) {
        data.take_event(run, e);
    }
    run_model rest;  // the lines and counters are the model's own, not a remainder
    for (const kept_line& l : run.lines) {
        data.take_line(l);
    }
    for (const run_counter& c : run.counters) {
        data.take_counter(c);
    }
    data.finish(rest);
    return write_page(out, run, stopped_by, data);
}

bool write_page(std::FILE* out, const run_model& run, std::string_view stopped_by, page_follower& data)
{
    data.finish(run);
    // The page's sources, with the style, the run and the script in place
    // of their markers, in that order.
    return write_page_source(out, page_html,
                             {{"/*@CSS@*/", [](std::FILE* to, bool& ok) { put(to, page_css, ok); }},
                              {"@RUN@", [&](std::FILE* to, bool& ok) { write_run(to, run, data, stopped_by, ok); }},
                              {"/*@JS@*/", [](std::FILE* to, bool& ok) { put(to, page_js, ok); }}});
}
