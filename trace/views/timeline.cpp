#include "trace/views/timeline.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "programs/program_rows.h"

namespace {

// The frame, from the top: the title, the row of the stop mark's label, the
// row of the recharge labels, then the lanes, the axis and the legend.
// Within a lane: a strip for the lane's name repeated along it, the bars,
// and a row for the labels of the start and end marks.
constexpr double min_left_px = 140.0;  // the column of lane names, at least
constexpr double top_px = 70.0;        // where the first lane begins
constexpr double stop_label_y = 40.0;
constexpr double recharge_label_y = 56.0;
constexpr double lane_px = 62.0;
constexpr double bar_top_px = 15.0;  // from a lane's top to its bars' tops
constexpr double bar_px = 32.0;
constexpr double mark_label_px = 57.0;     // from a lane's top to the base line of a start or end label
constexpr double mark_px = 4.0;            // width of a start or end mark, and of a slice with no tick
constexpr double right_px = 80.0;          // room after the last bar for a label beside it and the word "ticks"
constexpr double name_repeat_px = 1000.0;  // a lane's name again after this many pixels of bars
constexpr double recharge_label_gap_px = 50.0;
constexpr double axis_gap_px = 12.0;  // least room between two figures of the axis
constexpr double legend_line_px = 14.0;

// Widest a character of the picture's font is, for its size: a label's
// room is its characters times this, so that no label covers another.
constexpr double char_em = 0.65;

// The legend below the axis, a line each.
constexpr std::string_view legend[] = {
    "Each bar is a slice, as long as its ticks (4 px a tick); point at anything for its tooltip.",
    "Upper figure: the loop counter values printed, or the polls of CMD; lower figure: the ticks.",
    "Green mark: a process starts. Black mark: it ends. Grey mark: a slice with no tick.",
    "Dashed line: a recharge. Purple line: the run was stopped by a signal.",
};

// The legend's line for the sleep bands, in a run in which a process slept.
constexpr std::string_view sleep_legend = "Blue band: the process sleeps, so it cannot run: this time is not waiting.";

// The title's words for the settings of a lab run, such as
// " (lab run: sleep on, slice 5, tick-steps 4)"; "" for the designed system.
std::string lab_words(const run_model& run)
{
    return run.lab_line ? " (lab run: " + settings_words(run.settings, ", ", " ") + ")" : "";
}

// A bar's colour, by program, from its row; a program of no row takes grey.
std::string_view colour_of(std::string_view program)
{
    for (const program_row& row : program_table) {
        if (program == row.name) {
            return row.colours.picture;
        }
    }
    return "#e0e0e0";
}

// A coordinate with one decimal, the same on every machine.
std::string px(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

// Room a text takes at a font size, at most: characters, not bytes, and
// an entity such as &amp; as the one character it shows.
double text_px(std::string_view text, double font_size)
{
    double chars = 0;
    for (std::size_t i = 0; i < text.size(); i++) {
        if (text[i] == '&') {
            i = std::min(text.find(';', i), text.size());
        }
        if (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) {
            continue;
        }
        chars++;
    }
    return chars * font_size * char_em;
}

// The length of the UTF-8 sequence at the start of bytes that encodes a
// character XML may hold and that is no noncharacter, or 0 when it is none.
std::size_t xml_char_length(std::string_view bytes)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    unsigned char lead = byte(0);
    if (lead < 0x80) {
        return lead >= 0x20 && lead != 0x7F ? 1 : 0;
    }
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || bytes.size() < length) {
        return 0;
    }
    char32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; i++) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (byte(i) & 0x3F);
    }
    bool shortest = (length == 3 && code >= 0x800) || (length == 4 && code >= 0x10000) || length == 2;
    bool noncharacter = (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE;
    bool allowed = code >= 0xA0 && (code < 0xD800 || code > 0xDFFF) && !noncharacter && code <= 0x10FFFF;
    return shortest && allowed ? length : 0;
}

// Writes text to out; remembers in ok whether every write succeeded.
void put(std::FILE* out, std::string_view text, bool& ok)
{
    ok = std::fwrite(text.data(), 1, text.size(), out) == text.size() && ok;
}

// The tooltip of a bar: the lane, the ticks, the figure, the end and the
// lines printed that are not counter lines.
std::string tooltip(const slice& s, const std::string& lane)
{
    std::string text = lane + ": " + std::to_string(s.ticks) + (s.ticks == 1 ? " tick" : " ticks");
    std::string label = slice_label(s);
    if (!label.empty()) {
        text += ", " + label;
    }
    if (s.exited) {
        text += ", ends";
    }
    for (const std::string& note : s.notes) {
        text += "; \u201c" + xml_text(note) + "\u201d";
    }
    if (s.more_notes > 0) {
        text += "; and " + std::to_string(s.more_notes) + (s.more_notes == 1 ? " more line" : " more lines");
    }
    for (const std::string& line : s.after_end) {
        text += "; then, no process current: \u201c" + xml_text(line) + "\u201d";
    }
    return text;
}

// The distance in ticks between two figures of the axis: 1, 2 or 5 times
// a power of ten, the least that leaves room for the widest figure.
long long axis_step(long long total)
{
    double room = text_px(std::to_string(total), 10) + axis_gap_px;
    for (long long power = 1;; power *= 10) {
        for (long long m : {1, 2, 5}) {
            if (static_cast<double>(m * power) * tick_px >= room) {
                return m * power;
            }
        }
    }
}

// What the picture knows of a process: its lane and its totals.
struct lane_info {
    std::size_t index = 0;
    std::string name;  // as XML text
    std::string_view colour;
    long long start_tick = 0;
    int slices = 0;
    long long ticks = 0;
    bool ended = false;
    double ended_x = 0;  // where its last bar ends, once it has ended
};

// The top of lane i.
double lane_top(std::size_t i) { return top_px + lane_px * static_cast<double>(i); }

// Where a bar's labels go: inside it when they fit, else beside it when the
// lane is free up to room_end, else nowhere (the tooltip has them).
std::string label_place(double bar_x, double bar_w, double need, double room_end)
{
    if (need <= bar_w) {
        return "x=\"" + px(bar_x + bar_w / 2) + "\" text-anchor=\"middle\"";
    }
    double beside = bar_x + std::max(bar_w, mark_px / 2) + 3;
    if (beside + need <= room_end) {
        return "x=\"" + px(beside) + "\" text-anchor=\"start\"";
    }
    return "";
}

// A bar's label: place from label_place, base line y, attributes such as a
// fill, and the text.
std::string bar_text(const std::string& place, double y, std::string_view attributes, const std::string& text)
{
    std::string element = "<text ";
    element += place;
    element += " y=\"" + px(y) + "\"";
    element += attributes;
    element += ">" + text + "</text>";
    return element;
}

// The band of one sleep in its lane, from the tick it fell asleep to the
// tick it woke, or to the run's last tick while it sleeps still.
// Requires: lane is the lane of the sleeping process.
std::string sleep_band(const sleep_span& sleep, const lane_info& lane, double left_px, long long total)
{
    long long until = sleep.until.value_or(std::max(total, sleep.from));
    double x = left_px + static_cast<double>(sleep.from) * tick_px;
    double w = static_cast<double>(until - sleep.from) * tick_px;
    std::string when = sleep.until ? "wakes at tick " + std::to_string(until) : "sleeps on to the end";
    return "<g class=\"sleep\"><title>" + lane.name + ": sleeps from tick " + std::to_string(sleep.from) + ", " + when +
           "</title><rect x=\"" + px(x) + "\" y=\"" + px(lane_top(lane.index) + bar_top_px + bar_px / 4) +
           "\" width=\"" + px(w) + "\" height=\"" + px(bar_px / 2) +
           "\" fill=\"#bbdefb\" stroke=\"#64b5f6\" stroke-width=\"0.5\"/></g>\n";
}

}  // namespace

std::string lane_name(const std::string& file, int pid)
{
    return program_of(file) + " (pid " + std::to_string(pid) + ")";
}

std::string slice_label(const slice& s)
{
    if (s.counted) {
        return s.first_value == s.last_value ? std::to_string(s.first_value)
                                             : std::to_string(s.first_value) + "\u2013" + std::to_string(s.last_value);
    }
    if (s.polls > 0) {
        return std::to_string(s.polls) + (s.polls == 1 ? " poll" : " polls");
    }
    if (s.lines > 0) {
        return std::to_string(s.lines) + (s.lines == 1 ? " line" : " lines");
    }
    return "";
}

std::string shown_text(std::string_view bytes)
{
    std::string out;
    while (!bytes.empty()) {
        std::size_t length = xml_char_length(bytes);
        if (length == 0) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(bytes[0]));
            out += buf;
            length = 1;
        } else if (bytes[0] == '\\') {
            out += "\\\\";
        } else {
            out.append(bytes.substr(0, length));
        }
        bytes.remove_prefix(length);
    }
    return out;
}

std::string xml_text(std::string_view bytes)
{
    std::string out;
    for (char c : shown_text(bytes)) {
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '"') {
            out += "&quot;";
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

// Where everything of the picture goes: the lanes, the bars in run order
// and where each begins, and the frame's sizes.
struct timeline_layout {
    std::map<int, lane_info> lanes;  // by pid
    std::vector<const slice*> bars;  // the slices that have a lane
    std::vector<double> starts;      // where each bar begins
    std::vector<double> room_end;    // where the lane is free again after each bar
    double left_px = min_left_px;
    long long total = 0;  // ticks of all the bars
    double end_x = 0;     // where the last bar ends
    double lanes_bottom = 0;
    double axis_y = 0;
    double legend_y = 0;
    double width = 0;
    double height = 0;
    std::string heading;
    std::vector<std::string_view> legend_lines;
};

// The lanes, in start order, and the slices that have one; printing
// before any start has no lane.
void lay_out_lanes(const run_model& run, timeline_layout& t)
{
    for (const auto& [pid, p] : run.processes) {
        if (!p.started) {
            continue;
        }
        lane_info lane{t.lanes.size(), xml_text(lane_name(p.file, p.pid)), colour_of(p.program), p.start_counted};
        t.left_px = std::max(t.left_px, 16 + text_px(lane.name, 12));
        t.lanes.emplace(p.pid, lane);
    }
    for (const slice& s : run.slices) {
        auto it = t.lanes.find(s.pid);
        if (it != t.lanes.end()) {
            t.bars.push_back(&s);
            t.starts.push_back(t.left_px + static_cast<double>(t.total) * tick_px);
            t.total += s.ticks;
            it->second.slices++;
            it->second.ticks += s.ticks;
            if (s.exited && !it->second.ended) {
                it->second.ended = true;
                it->second.ended_x = t.starts.back() + static_cast<double>(s.ticks) * tick_px;
            }
        }
    }
    t.end_x = t.left_px + static_cast<double>(t.total) * tick_px;
}

// Where the lane is free again after each bar: the next bar of its lane,
// or the right edge.
void lay_out_label_room(timeline_layout& t)
{
    t.room_end.assign(t.bars.size(), t.end_x + right_px - 4);
    std::map<int, std::size_t> next_of_lane;
    for (std::size_t i = t.bars.size(); i-- > 0;) {
        auto [it, first] = next_of_lane.try_emplace(t.bars[i]->pid, i);
        if (!first) {
            t.room_end[i] = t.starts[it->second] - mark_px;
            it->second = i;
        }
    }
}

// The frame: the title, the axis and legend below the lanes, and the size
// that holds them all.
void lay_out_frame(const run_model& run, timeline_layout& t)
{
    t.lanes_bottom = top_px + lane_px * static_cast<double>(t.lanes.size());
    t.axis_y = t.lanes_bottom + 10;
    t.legend_y = t.axis_y + 36;
    t.width = t.end_x + right_px;
    t.heading = "Who holds the processor, slice by slice: " + std::to_string(t.bars.size()) + " slices, " +
                std::to_string(t.total) + " ticks" + lab_words(run);
    t.legend_lines.assign(std::begin(legend), std::end(legend));
    if (!run.sleeps.empty()) {
        t.legend_lines.push_back(sleep_legend);
    }
    for (std::string_view line : t.legend_lines) {
        t.width = std::max(t.width, 16 + text_px(line, 10));
    }
    t.width = std::max(t.width, t.left_px + text_px(t.heading, 13) + 8);
    t.height = t.legend_y + legend_line_px * static_cast<double>(t.legend_lines.size());
}

// The layout of a run's picture.
timeline_layout lay_out(const run_model& run)
{
    timeline_layout t;
    lay_out_lanes(run, t);
    lay_out_label_room(t);
    lay_out_frame(run, t);
    return t;
}

// Writes the document's head and the title.
void put_head(std::FILE* out, const timeline_layout& t, bool& ok)
{
    put(out,
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + px(t.width) + "\" height=\"" + px(t.height) +
            "\" font-family=\"sans-serif\" font-size=\"10\">\n<rect width=\"100%\" height=\"100%\" "
            "fill=\"white\"/>\n",
        ok);
    put(out,
        "<g><title>The timeline of a run of VURIZ</title><text x=\"" + px(t.left_px) + "\" y=\"20\" font-size=\"13\">" +
            t.heading + "</text></g>\n",
        ok);
}

// Writes each lane: its stripe, its name, and its name again along it.
void put_lanes(std::FILE* out, const timeline_layout& t, bool& ok)
{
    for (const auto& [pid, lane] : t.lanes) {
        double y = lane_top(lane.index);
        put(out,
            "<g><title>" + lane.name + ": started at tick " + std::to_string(lane.start_tick) + ", " +
                std::to_string(lane.slices) + (lane.slices == 1 ? " slice, " : " slices, ") +
                std::to_string(lane.ticks) + " ticks" + (lane.ended ? ", ended" : "") + "</title>\n",
            ok);
        if (lane.index % 2 == 0) {
            put(out,
                "<rect x=\"0\" y=\"" + px(y) + "\" width=\"" + px(t.width) + "\" height=\"" + px(lane_px) +
                    "\" fill=\"#f5f5f5\"/>\n",
                ok);
        }
        put(out,
            "<text class=\"lane\" x=\"8\" y=\"" + px(y + bar_top_px + bar_px / 2 + 4) + "\" font-size=\"12\">" +
                lane.name + "</text>\n",
            ok);
        // Along the lane's life only, so that the picture grows with its
        // slices and not with its t.lanes times its t.width.
        double born_x = t.left_px + static_cast<double>(lane.start_tick) * tick_px;
        double gone_x = lane.ended ? lane.ended_x : t.end_x;
        for (double x = born_x + name_repeat_px; x + text_px(lane.name, 9) <= gone_x; x += name_repeat_px) {
            put(out,
                "<text class=\"lane-again\" x=\"" + px(x) + "\" y=\"" + px(y + 11) +
                    "\" font-size=\"9\" fill=\"#757575\">" + lane.name + "</text>\n",
                ok);
        }
        put(out, "</g>\n", ok);
    }
}

// Writes the recharges' lines, under every mark and bar.
void put_recharges(std::FILE* out, const run_model& run, const timeline_layout& t, bool& ok)
{
    const std::string recharged = recharge_gives(run.settings);
    double last_recharge_label = -1e9;
    long long tick = 0;
    for (std::size_t i = 0; i < t.bars.size(); tick += t.bars[i]->ticks, i++) {
        if (!t.bars[i]->after_recharge) {
            continue;
        }
        put(out,
            "<g class=\"recharge\"><title>Recharge at tick " + std::to_string(tick) + ": every process but init has " +
                recharged + "</title><line x1=\"" + px(t.starts[i]) + "\" y1=\"" + px(recharge_label_y + 4) +
                "\" x2=\"" + px(t.starts[i]) + "\" y2=\"" + px(t.lanes_bottom) +
                "\" stroke=\"#c62828\" stroke-dasharray=\"4 3\"/>",
            ok);
        if (t.starts[i] - last_recharge_label >= recharge_label_gap_px) {
            put(out,
                "<text x=\"" + px(t.starts[i]) + "\" y=\"" + px(recharge_label_y) +
                    "\" text-anchor=\"middle\" font-size=\"9\" fill=\"#c62828\">recharge</text>",
                ok);
            last_recharge_label = t.starts[i];
        }
        put(out, "</g>\n", ok);
    }
}

// Writes the sleep bands under the bars: a sleeping process never holds the processor.
void put_sleeps(std::FILE* out, const run_model& run, const timeline_layout& t, bool& ok)
{
    for (const sleep_span& sleep : run.sleeps) {
        auto it = t.lanes.find(sleep.pid);
        if (it != t.lanes.end()) {
            put(out, sleep_band(sleep, it->second, t.left_px, t.total), ok);
        }
    }
}

// Writes each bar, its end or no-tick mark and its labels.
void put_bars(std::FILE* out, const timeline_layout& t, bool& ok)
{
    for (std::size_t i = 0; i < t.bars.size(); i++) {
        const slice& s = *t.bars[i];
        const lane_info& lane = t.lanes.at(s.pid);
        double bar_x = t.starts[i];
        double bar_w = s.ticks * tick_px;
        double y = lane_top(lane.index);
        double bar_y = y + bar_top_px;
        put(out,
            "<g><title>" + tooltip(s, lane.name) + "</title><rect class=\"slice\" x=\"" + px(bar_x) + "\" y=\"" +
                px(bar_y) + "\" width=\"" + px(bar_w) + "\" height=\"" + px(bar_px) + "\" fill=\"" +
                std::string(lane.colour) + "\" stroke=\"white\"/>",
            ok);
        if (s.exited) {
            double x = bar_x + bar_w;
            put(out,
                "<rect x=\"" + px(x - mark_px / 2) + "\" y=\"" + px(bar_y - 2) + "\" width=\"" + px(mark_px) +
                    "\" height=\"" + px(bar_px + 4) + "\" fill=\"#212121\"/><text x=\"" + px(x) + "\" y=\"" +
                    px(y + mark_label_px) + "\" text-anchor=\"middle\" font-size=\"9\">ends</text>",
                ok);
        } else if (s.ticks == 0) {
            put(out,
                "<rect x=\"" + px(bar_x - mark_px / 2) + "\" y=\"" + px(bar_y) + "\" width=\"" + px(mark_px) +
                    "\" height=\"" + px(bar_px) + "\" fill=\"#757575\"/>",
                ok);
        }
        std::string upper = slice_label(s);
        std::string lower = std::to_string(s.ticks);
        double need = std::max(text_px(upper, 10), text_px(lower, 10)) + 4;
        std::string at = label_place(bar_x, bar_w, need, t.room_end[i]);
        if (!at.empty() && !upper.empty()) {
            put(out, bar_text(at, bar_y + 13, "", upper), ok);
        }
        if (!at.empty()) {
            put(out, bar_text(at, bar_y + 27, " fill=\"#555\"", lower), ok);
        }
        put(out, "</g>\n", ok);
    }
}

// Writes the start marks over the bars, whose first one may begin at the same tick.
void put_start_marks(std::FILE* out, const timeline_layout& t, bool& ok)
{
    for (const auto& [pid, lane] : t.lanes) {
        double x = t.left_px + static_cast<double>(lane.start_tick) * tick_px;
        double y = lane_top(lane.index);
        put(out,
            "<g class=\"start\"><title>" + lane.name + " starts at tick " + std::to_string(lane.start_tick) +
                "</title><rect x=\"" + px(x) + "\" y=\"" + px(y + bar_top_px - 2) + "\" width=\"" + px(mark_px) +
                "\" height=\"" + px(bar_px + 4) + "\" fill=\"#2e7d32\"/><text x=\"" + px(x) + "\" y=\"" +
                px(y + mark_label_px) + "\" font-size=\"9\" fill=\"#2e7d32\">starts</text></g>\n",
            ok);
    }
}

// Writes the mark of the signal that stopped the run, if one did.
void put_stop_mark(std::FILE* out, const timeline_layout& t, std::string_view stopped_by, bool& ok)
{
    if (!stopped_by.empty()) {
        std::string x = px(t.end_x);
        std::string name = xml_text(stopped_by);
        put(out,
            "<g class=\"stop\"><title>The run was stopped here by " + name + ", at tick " + std::to_string(t.total) +
                "</title><line x1=\"" + x + "\" y1=\"" + px(stop_label_y + 4) + "\" x2=\"" + x + "\" y2=\"" +
                px(t.lanes_bottom) + "\" stroke=\"#6a1b9a\" stroke-width=\"2\"/><text x=\"" + x + "\" y=\"" +
                px(stop_label_y) + "\" text-anchor=\"end\" font-size=\"9\" fill=\"#6a1b9a\">stopped by " + name +
                "</text></g>\n",
            ok);
    }
}

// Writes the tick axis and the legend, and ends the document.
void put_axis_and_legend(std::FILE* out, const timeline_layout& t, bool& ok)
{
    put(out,
        "<g><title>Ticks since the run began</title><line x1=\"" + px(t.left_px) + "\" y1=\"" + px(t.axis_y) +
            "\" x2=\"" + px(t.end_x) + "\" y2=\"" + px(t.axis_y) + "\" stroke=\"#424242\"/>\n",
        ok);
    long long step = axis_step(t.total);
    for (long long tick = 0; tick <= t.total; tick += step) {
        double tx = t.left_px + static_cast<double>(tick) * tick_px;
        put(out,
            "<line x1=\"" + px(tx) + "\" y1=\"" + px(t.axis_y) + "\" x2=\"" + px(tx) + "\" y2=\"" + px(t.axis_y + 4) +
                "\" stroke=\"#424242\"/><text x=\"" + px(tx) + "\" y=\"" + px(t.axis_y + 15) +
                "\" text-anchor=\"middle\" fill=\"#424242\">" + std::to_string(tick) + "</text>\n",
            ok);
    }
    double ticks_x = t.end_x + text_px(std::to_string(t.total), 10) / 2 + 8;  // clear of a figure at the end
    put(out, "<text x=\"" + px(ticks_x) + "\" y=\"" + px(t.axis_y + 15) + "\" fill=\"#424242\">ticks</text></g>\n", ok);
    put(out, "<g><title>How to read this picture</title>\n", ok);
    for (std::size_t i = 0; i < t.legend_lines.size(); i++) {
        put(out,
            "<text x=\"8\" y=\"" + px(t.legend_y + legend_line_px * static_cast<double>(i)) + "\" fill=\"#555\">" +
                std::string(t.legend_lines[i]) + "</text>\n",
            ok);
    }
    put(out, "</g>\n</svg>\n", ok);
}

}  // namespace

bool write_timeline(std::FILE* out, const run_model& run, std::string_view stopped_by)
{
    timeline_layout t = lay_out(run);
    bool ok = true;
    put_head(out, t, ok);
    put_lanes(out, t, ok);
    put_recharges(out, run, t, ok);
    put_sleeps(out, run, t, ok);
    put_bars(out, t, ok);
    put_start_marks(out, t, ok);
    put_stop_mark(out, t, stopped_by, ok);
    put_axis_and_legend(out, t, ok);
    return ok;
}
