#include "trace/timeline.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace {

// The frame: lane names on the left, recharge marks above the lanes, the
// axis and the legend below them.
constexpr double left_px = 140.0;
constexpr double top_px = 54.0;
constexpr double lane_px = 46.0;
constexpr double bar_px = 32.0;        // a bar's height, centred in its lane
constexpr double right_px = 70.0;      // room after the last bar for a label beside it
constexpr double char_px = 6.0;        // width of a character of a bar label, at most
constexpr double axis_step_px = 40.0;  // least room between two figures of the axis

// A bar's colour, by program; programs not listed take grey.
std::string colour_of(std::string_view program)
{
    static const std::map<std::string_view, std::string> colours = {
        {"init", "#bdbdbd"}, {"ravov", "#9fa8da"}, {"test1", "#ffcc80"}, {"test2", "#a5d6a7"}};
    auto it = colours.find(program);
    return it == colours.end() ? "#e0e0e0" : it->second;
}

// The program's name: its file name without ".c".
std::string program_of(const std::string& file)
{
    std::string_view name = file;
    if (name.size() > 2 && name.substr(name.size() - 2) == ".c") {
        name.remove_suffix(2);
    }
    return std::string(name);
}

// Text made safe for an SVG document: &, < and > and quotes escaped.
std::string escaped(std::string_view text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// A coordinate with one decimal, the same on every machine.
std::string px(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

// The number a printed line ends with, if its last word is one.
std::optional<int> trailing_number(std::string_view line)
{
    std::size_t space = line.rfind(' ');
    std::string_view word = space == std::string_view::npos ? line : line.substr(space + 1);
    int n = 0;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), n);
    if (word.empty() || error != std::errc{} || end != word.data() + word.size()) {
        return std::nullopt;
    }
    return n;
}

// The printed lines of a slice, without their line ends.
std::vector<std::string_view> lines_of(const slice& s)
{
    std::vector<std::string_view> lines;
    std::string_view rest = s.printed;
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        lines.push_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    return lines;
}

// Width a label takes on the picture, at most: characters, not bytes.
double label_px(std::string_view text)
{
    auto chars = std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; });
    return static_cast<double>(chars) * char_px;
}

// The tooltip of a bar: the lane, the ticks, the figure, the end and the
// lines printed that are not counter lines.
std::string tooltip(const slice& s, const std::string& lane)
{
    std::string text = lane + ": " + std::to_string(s.ticks) + " ticks";
    std::string label = slice_label(s);
    if (!label.empty()) {
        text += ", " + label;
    }
    if (s.exited) {
        text += ", ends";
    }
    for (std::string_view line : lines_of(s)) {
        if (!trailing_number(line) && line.find_first_not_of(' ') != std::string_view::npos) {
            text += "; \u201c" + std::string(line) + "\u201d";
        }
    }
    return escaped(text);
}

// The distance between two figures of the axis: 1, 2 or 5 times a power of
// ten, the least that leaves axis_step_px between them.
int axis_step(double scale)
{
    for (int power = 1;; power *= 10) {
        for (int m : {1, 2, 5}) {
            if (m * power * scale >= axis_step_px) {
                return m * power;
            }
        }
    }
}

}  // namespace

std::string lane_name(const std::string& file, int pid)
{
    return program_of(file) + " (pid " + std::to_string(pid) + ")";
}

std::string slice_label(const slice& s)
{
    std::optional<int> first;
    std::optional<int> last;
    for (std::string_view line : lines_of(s)) {
        if (std::optional<int> n = trailing_number(line)) {
            first = first ? first : n;
            last = n;
        }
    }
    if (first) {
        return *first == *last ? std::to_string(*first) : std::to_string(*first) + "\u2013" + std::to_string(*last);
    }
    if (s.polls > 0) {
        return std::to_string(s.polls) + (s.polls == 1 ? " poll" : " polls");
    }
    if (s.lines > 0) {
        return std::to_string(s.lines) + (s.lines == 1 ? " line" : " lines");
    }
    return "";
}

std::string timeline_svg(const slice_builder& run)
{
    std::map<int, std::size_t> lane_of;  // pid to lane, in start order
    for (int pid : run.started) {
        lane_of.emplace(pid, lane_of.size());
    }
    std::vector<const slice*> bars;  // slices of a started process; printing before any start has no lane
    int total = 0;
    for (const slice& s : run.slices) {
        if (lane_of.contains(s.pid)) {
            bars.push_back(&s);
            total += s.ticks;
        }
    }
    double scale = total * full_tick_px <= timeline_width ? full_tick_px : timeline_width / total;
    double lanes_bottom = top_px + lane_px * static_cast<double>(lane_of.size());
    double width = left_px + total * scale + right_px;
    double height = lanes_bottom + 80.0;

    std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + px(width) + "\" height=\"" + px(height) +
                      "\" font-family=\"sans-serif\" font-size=\"10\">\n";
    out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    out += "<text x=\"" + px(left_px) +
           "\" y=\"20\" font-size=\"13\">Who holds the processor, slice by slice: " + std::to_string(bars.size()) +
           " slices, " + std::to_string(total) + " ticks</text>\n";

    for (auto [pid, lane] : lane_of) {
        double y = top_px + lane_px * static_cast<double>(lane);
        if (lane % 2 == 0) {
            out += "<rect x=\"0\" y=\"" + px(y) + "\" width=\"" + px(width) + "\" height=\"" + px(lane_px) +
                   "\" fill=\"#f5f5f5\"/>\n";
        }
        out += "<text class=\"lane\" x=\"8\" y=\"" + px(y + lane_px / 2 + 4) + "\" font-size=\"12\">" +
               escaped(lane_name(run.files.at(pid), pid)) + "</text>\n";
    }

    // Where each bar starts, to know the room beside a bar up to the next in its lane.
    std::vector<double> starts;
    double x = left_px;
    for (const slice* s : bars) {
        starts.push_back(x);
        x += s->ticks * scale;
    }
    double end_x = x;

    double last_recharge_label = -1e9;
    for (std::size_t i = 0; i < bars.size(); i++) {
        const slice& s = *bars[i];
        if (!s.after_recharge) {
            continue;
        }
        out += "<line class=\"recharge\" x1=\"" + px(starts[i]) + "\" y1=\"" + px(top_px - 8) + "\" x2=\"" +
               px(starts[i]) + "\" y2=\"" + px(lanes_bottom) + "\" stroke=\"#c62828\" stroke-dasharray=\"4 3\"/>\n";
        if (starts[i] - last_recharge_label >= 50.0) {
            out += "<text x=\"" + px(starts[i]) + "\" y=\"" + px(top_px - 12) +
                   "\" text-anchor=\"middle\" font-size=\"9\" fill=\"#c62828\">recharge</text>\n";
            last_recharge_label = starts[i];
        }
    }

    for (std::size_t i = 0; i < bars.size(); i++) {
        const slice& s = *bars[i];
        std::size_t lane = lane_of.at(s.pid);
        std::string name = lane_name(run.files.at(s.pid), s.pid);
        double bar_x = starts[i];
        double bar_w = s.ticks * scale;
        double y = top_px + lane_px * static_cast<double>(lane) + (lane_px - bar_px) / 2;
        std::string colour = colour_of(program_of(run.files.at(s.pid)));
        out += "<rect class=\"slice\" x=\"" + px(bar_x) + "\" y=\"" + px(y) + "\" width=\"" + px(bar_w) +
               "\" height=\"" + px(bar_px) + "\" fill=\"" + colour + "\" stroke=\"white\"><title>" + tooltip(s, name) +
               "</title></rect>\n";
        if (s.ticks == 0) {  // no width to show: a thin mark where it ran
            out += "<line x1=\"" + px(bar_x) + "\" y1=\"" + px(y) + "\" x2=\"" + px(bar_x) + "\" y2=\"" +
                   px(y + bar_px) + "\" stroke=\"#424242\" stroke-width=\"2\"/>\n";
        }

        std::string upper = escaped(slice_label(s));
        std::string lower = std::to_string(s.ticks);
        double need = std::max(label_px(upper), label_px(lower)) + 4;
        double next_x = end_x + right_px;  // where the next bar of this lane starts
        for (std::size_t j = i + 1; j < bars.size(); j++) {
            if (bars[j]->pid == s.pid) {
                next_x = starts[j];
                break;
            }
        }
        std::string at;
        if (need <= bar_w) {
            at = "x=\"" + px(bar_x + bar_w / 2) + "\" text-anchor=\"middle\"";
        } else if (need + 3 <= next_x - (bar_x + bar_w)) {
            at = "x=\"" + px(bar_x + bar_w + 3) + "\" text-anchor=\"start\"";
        } else {
            continue;  // no room: the tooltip has the figures
        }
        if (!upper.empty()) {
            out += "<text " + at + " y=\"" + px(y + 13) + "\">";
            out += upper + "</text>\n";
        }
        out += "<text " + at + " y=\"" + px(y + 27) + "\" fill=\"#555\">";
        out += lower + "</text>\n";
    }

    double axis_y = lanes_bottom + 10;
    out += "<line x1=\"" + px(left_px) + "\" y1=\"" + px(axis_y) + "\" x2=\"" + px(end_x) + "\" y2=\"" + px(axis_y) +
           "\" stroke=\"#424242\"/>\n";
    int step = axis_step(scale);
    for (int t = 0; t <= total; t += step) {
        double tx = left_px + t * scale;
        out += "<line x1=\"" + px(tx) + "\" y1=\"" + px(axis_y) + "\" x2=\"" + px(tx) + "\" y2=\"" + px(axis_y + 4) +
               "\" stroke=\"#424242\"/>\n";
        out += "<text x=\"" + px(tx) + "\" y=\"" + px(axis_y + 15) + "\" text-anchor=\"middle\" fill=\"#424242\">" +
               std::to_string(t) + "</text>\n";
    }
    out += "<text x=\"" + px(end_x + 8) + "\" y=\"" + px(axis_y + 4) + "\" fill=\"#424242\">ticks</text>\n";
    out += "<text x=\"" + px(left_px) + "\" y=\"" + px(axis_y + 36) +
           "\" fill=\"#555\">Each bar is a slice, as long as its ticks. Upper figure: the counter values printed, or "
           "the polls of CMD; lower figure: the ticks. Dashed line: a recharge. Black mark: a slice with no "
           "tick.</text>\n";
    out += "</svg>\n";
    return out;
}
