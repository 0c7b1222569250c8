// The check of a scheduling rule handed in, and a class's rules marked.
#include "trace/tracing/rule_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "kernel/vuriz_expr.h"
#include "kernel/vuriz_figures.h"
#include "programs/vuriz_host.h"
#include "trace/model/run_model.h"
#include "trace/quiz/quiz_marking.h"
#include "trace/views/summary.h"

namespace {

// The text of the regular file at path, at most limit bytes, or nothing
// with why: a file longer than that, or an entry that is no regular file
// (a FIFO is never waited on: it is opened without blocking and refused).
std::optional<std::string> read_bounded(const std::string& path, std::size_t limit, std::string& why)
{
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st = {};
    // The type is asked of the open descriptor, not of the path, so the file checked is the file
    // read even if the path is replaced in between.
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = fd < 0 ? std::strerror(errno) : "not a regular file: no rule file";
        if (fd >= 0) {
            close(fd);
        }
        return std::nullopt;
    }
    file_ptr f(fdopen(fd, "rb"));
    if (!f) {
        // The reason is taken before close, which may change errno. The descriptor needs closing
        // by hand only here, where no stream took it over.
        why = std::strerror(errno);
        close(fd);
        return std::nullopt;
    }
    // One byte of room past the limit tells a full file from one too long: with a limit of 4096,
    // reading 4096 bytes is accepted and reading 4097 is refused.
    std::string text(limit + 1, '\0');
    std::size_t n = std::fread(text.data(), 1, text.size(), f.get());
    if (std::ferror(f.get()) != 0) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    if (n > limit) {
        why = "more than " + std::to_string(limit) + " bytes: no rule file";
        return std::nullopt;
    }
    text.resize(n);
    return text;
}

// A line of a rule file without its blanks around it and its line end.
std::string_view trimmed(std::string_view line)
{
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        line.remove_prefix(1);
    }
    // The carriage return goes too, so a file with CRLF line ends reads the same as one with plain
    // ones.
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    return line;
}

// Takes one option line of a rule file ("--NAME" or "--NAME VALUE", the
// value the rest of the line) into rule; false, with why, when it is none.
bool take_option_line(std::string_view line, rule_file& rule, std::string& why)
{
    // With no blank in the line, find_first_of gives npos, and the whole line is the name with an
    // empty value.
    std::size_t blank = line.find_first_of(" \t");
    std::string_view name = line.substr(0, blank);
    std::string_view value = blank == std::string_view::npos ? std::string_view{} : trimmed(line.substr(blank));
    for (const setting_row& row : setting_rows) {
        if (name != std::string("--") + row.name) {
            continue;
        }
        // A flag is set by reading "on" in its place, and any value written after it is refused.
        // For the other rows even an empty value goes to read_setting_text, which decides whether
        // it will do.
        bool ok = row.flag != nullptr ? value.empty() && read_setting_text(row, "on", rule.settings)
                                      : read_setting_text(row, value, rule.settings);
        if (!ok) {
            why = row.flag != nullptr ? std::string(name) + " takes no value"
                                      : std::string(name) + " takes no value '" + std::string(value) + "'";
            return false;
        }
        // The words are put together again from the parts, so several blanks between name and
        // value become one. They grow only after a setting was accepted, which lets read_rule_file
        // take empty words as a file without options.
        rule.words += (rule.words.empty() ? "" : " ") + std::string(line.substr(0, blank)) +
                      (value.empty() ? "" : " " + std::string(value));
        return true;
    }
    for (const expr_setting_row& e : expr_setting_rows) {  // --weight EXPR, --refill EXPR: a rule of one's own
        if (name != std::string("--") + e.name) {
            continue;
        }
        std::string_view text = value;
        // The length test keeps a lone quote character from counting as both the opening and the
        // closing one.
        if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') && text.back() == text.front()) {
            text = text.substr(1, text.size() - 2);  // quoted as on a shell's command line
        }
        expr_program program;
        expr_syntax_fault fault;
        // Compiling here only checks the expression, so that a fault is reported with its line;
        // the compiled program is dropped and the text is what the settings keep.
        if (!compile_expr(text, program, fault)) {
            // The position is counted from 0 and told from 1, within the text without its quotes:
            // a fault at 4 is reported as character 5.
            why = std::string(name) + " '" + std::string(text) + "': at character " + std::to_string(fault.at + 1) +
                  ": " + fault.what;
            return false;
        }
        rule.settings.*e.text = std::string(text);
        rule.words += (rule.words.empty() ? "" : " ") + std::string(name) + " '" + std::string(text) + "'";
        return true;
    }
    why = "no lab setting '" + std::string(name) + "'";
    return false;
}

// The figures of one run that the properties rest on.
struct run_figures {
    run_policy policy;
    long long wake_waits = 0;  // ticks from each wake to the next run of the woken process, summed
    long long wake_runs = 0;   // ... over this many wakes
    long long wait_bound = 0;  // a round of slices: one slice of every other process started
};

// The figures of a run's output.
run_figures figures_of_run(const std::string& out)
{
    // Everything optional in the model is switched off, as only the totals of each process and the
    // policy figures are read from it.
    run_model m = model_of(out, {.slices = false, .choices = false, .ticks = false, .lines = false, .printed = false});
    run_figures f;
    f.policy = policy_of(m);
    for (const auto& [pid, p] : m.processes) {
        f.wake_waits += p.wake_waits;
        f.wake_runs += p.wake_runs;
    }
    // With a slice of 3 ticks and 4 processes the bound is 3 * 3 = 9 ticks. Every process in the
    // model counts, including those that do not end.
    f.wait_bound = static_cast<long long>(m.settings.slice) * static_cast<long long>(m.processes.size() - 1);
    return f;
}

// The mean ticks from a wake to the next run, as a figure.
double mean_wake_wait(const run_figures& f)
{
    // Without a wake the mean is 0 instead of a division by zero. That 0 is no measurement, so
    // callers look at wake_runs before they present a rule's mean.
    return f.wake_runs == 0 ? 0 : static_cast<double>(f.wake_waits) / static_cast<double>(f.wake_runs);
}

// A process as the check names it.
std::string named(const policy_process& p) { return "pid " + std::to_string(p.pid) + " " + p.program; }

// The line of figures of a workload's run.
std::string workload_line(const check_workload& w, const run_figures& f)
{
    const run_policy& r = f.policy;
    std::string line = std::string("workload ") + w.name + ": ended " + std::to_string(r.ended) + " of " +
                       std::to_string(r.can_end) + " that can end";
    if (r.longest) {
        // longest holds an index into processes, not a pid.
        const policy_process& p = r.processes[*r.longest];
        line += ", longest wait " + std::to_string(p.longest) + " ticks (" + named(p) + ")";
    }
    line += ", starving " + std::to_string(r.starving.size());
    if (f.wake_runs > 0) {
        line += ", from a wake to the next run " + decimal_text(mean_wake_wait(f)) + " ticks on average";
    }
    return line;
}

}  // namespace

// Stops at the first line that is no option. Settings from the lines before it stay in the result,
// so a caller must look at error before using them.
rule_file read_rule_file(const std::string& path)
{
    rule_file rule;
    std::string why;
    std::optional<std::string> text = read_bounded(path, most_rule_file_bytes, why);
    if (!text) {
        rule.error = path + ": " + why;
        return rule;
    }
    std::string_view rest = *text;
    // Blank and comment lines are counted as well, so the number in an error is the line an editor
    // shows.
    for (int number = 1; !rest.empty(); number++) {
        std::size_t end = rest.find('\n');
        std::string_view line = trimmed(rest.substr(0, end));
        // A last line without a line end leaves rest empty, which ends the loop after that line is
        // taken.
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        // Only a "#" that opens the line makes a comment; one further on belongs to the option's
        // value.
        if (line.empty() || line.front() == '#') {
            continue;
        }
        why.clear();
        if (!take_option_line(line, rule, why)) {
            rule.error = path;
            rule.error.append(":").append(std::to_string(number)).append(": ").append(why);
            return rule;
        }
    }
    if (rule.words.empty()) {
        // A file of nothing but blanks and comments is a valid rule: the default settings.
        rule.words = "as designed";
    }
    return rule;
}

// The order matters: check_rule takes the last entry as the sleeping workload and matches figures
// to workloads by index, so a new workload goes before the last.
const std::vector<check_workload>& check_workloads()
{
    static const std::vector<check_workload> workloads = {
        {"start-up", false, {}},
        {"commands", false, {{0, "test1"}, {150, "test2"}, {300, "test1"}}},
        {"sleeping", true, {{0, "test1"}, {0, "test2"}}},
    };
    return workloads;
}

std::vector<std::string> property_names() { return {"ends", "no-starving", "bounded-wait", "favours-sleepers"}; }

// Runs each workload once under the rule, then the sleeping one again with default settings, and
// gives up at the first run that fails. In that case properties stays empty, so a caller must test
// error before indexing it.
rule_result check_rule(const lab_settings& settings, const workload_runner& run)
{
    rule_result r;
    std::vector<run_figures> figures;
    for (const check_workload& w : check_workloads()) {
        std::optional<std::string> out = run(w, settings);
        if (!out) {
            r.error = std::string("the run of workload ") + w.name + " failed";
            return r;
        }
        figures.push_back(figures_of_run(*out));
        r.workloads.push_back(workload_line(w, figures.back()));
    }
    const check_workload& sleeping = check_workloads().back();
    // Default settings are the design to compare with; whether sleep requests sleep is left to the
    // runner, which is handed the workload too.
    std::optional<std::string> designed = run(sleeping, lab_settings{});
    if (!designed) {
        r.error = "the run of workload sleeping as designed failed";
        return r;
    }
    // These three start as met and are overwritten by the first workload that breaks them. The
    // test of met before each check keeps a later workload from replacing that first reason.
    property_result ends{"ends", true, ""};
    property_result no_starving{"no-starving", true, ""};
    property_result bounded{"bounded-wait", true, ""};
    for (std::size_t i = 0; i < figures.size(); i++) {
        const run_policy& p = figures[i].policy;
        std::string where = std::string("workload ") + check_workloads()[i].name + ", ";
        if (ends.met && (p.ended < p.can_end || p.at_bound)) {
            ends = {"ends", false,
                    where + std::to_string(p.can_end - p.ended) + " did not end by tick " +
                        std::to_string(p.last_time)};
        }
        if (no_starving.met && !p.starving.empty()) {
            const policy_process& s = p.processes[p.starving.front()];
            no_starving = {"no-starving", false,
                           where + named(s) + " waited runnable " + std::to_string(s.longest) + " ticks, more than " +
                               std::to_string(p.starving_above)};
        }
        // A wait equal to the bound still passes: with a bound of 9 ticks, 9 is met and 10 is not.
        if (bounded.met && p.longest && p.processes[*p.longest].longest > figures[i].wait_bound) {
            const policy_process& s = p.processes[*p.longest];
            bounded = {"bounded-wait", false,
                       where + named(s) + " waited " + std::to_string(s.longest) + " ticks, more than " +
                           std::to_string(figures[i].wait_bound) + ", one slice of every other process"};
        }
    }
    // figures was filled in the order of the workloads, so its last entry is the sleeping one
    // under the rule.
    const run_figures& mine = figures.back();
    run_figures theirs = figures_of_run(*designed);
    // The comparison is strict, so the designed rule itself does not meet this property: a mean of
    // 4 ticks against 6 is met, 6 against 6 is not.
    property_result favours{"favours-sleepers", mine.wake_runs > 0 && mean_wake_wait(mine) < mean_wake_wait(theirs),
                            ""};
    std::string means = decimal_text(mean_wake_wait(mine)) + " ticks from a wake to the next run on average, " +
                        decimal_text(mean_wake_wait(theirs)) + " as designed";
    // Unlike the other three, this reason is filled in even when the property is met, so the
    // report shows both means either way.
    favours.why = mine.wake_runs == 0 ? "no process woke and ran again in workload sleeping" : means;
    // The order must stay that of property_names, because mark_rules puts these under its column
    // heads by position.
    r.properties = {ends, no_starving, bounded, favours};
    return r;
}

std::string rule_check_text(const std::string& path, const rule_file& rule, const rule_result& r)
{
    std::string text = "rule of " + path + ": " + rule.words + "\n";
    for (const std::string& line : r.workloads) {
        text += line + "\n";
    }
    for (const property_result& p : r.properties) {
        text += std::string(p.name) + (p.met ? ": met" : ": not met") + (p.why.empty() ? "" : ": " + p.why) + "\n";
    }
    return text;
}

// Checks the files one after another and holds the table back until all are done. A file with
// trouble still gets its row, and the others are still checked.
int mark_rules(const char* folder, const workload_runner& run)
{
    std::vector<std::string> names;
    if (!files_of(folder, names)) {
        std::fprintf(stderr, "vuriz-trace: cannot read the folder %s: %s\n", folder, std::strerror(errno));
        return 2;
    }
    std::string table = "student";
    for (const std::string& name : property_names()) {
        table += "," + name;
    }
    table += ",note\n";
    bool all_checked = true;
    for (const std::string& name : names) {
        rule_file rule = read_rule_file(std::string(folder) + "/" + name);
        // A file that is no rule is not run at all; its empty result has no properties to index.
        rule_result r = rule.error.empty() ? check_rule(rule.settings, run) : rule_result{};
        std::string trouble = !rule.error.empty() ? rule.error : r.error;
        table += csv_cell(student_of(name));
        for (std::size_t i = 0; i < property_names().size(); i++) {
            // Trouble leaves the property cells empty, which keeps the columns in line: a student
            // "ann" gets "ann,,,,," and then the note. It is also what guards the index into
            // properties.
            table += "," + (trouble.empty() ? std::string(r.properties[i].met ? "met" : "not met") : std::string());
        }
        table += "," + csv_cell(trouble.empty() ? rule.words : trouble) + "\n";
        if (!trouble.empty()) {
            std::fprintf(stderr, "vuriz-trace: %s\n", trouble.c_str());
            all_checked = false;
        }
    }
    std::fputs(table.c_str(), stdout);
    // The flush brings out a write error that buffering would hide until exit. This failure
    // outranks trouble with single files, so it returns 1 even when some were no rule.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        return 1;
    }
    return all_checked ? 0 : 2;
}
