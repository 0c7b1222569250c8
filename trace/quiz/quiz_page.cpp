// The quiz as a page: the problem's sheet and questions as JSON inside the
// page's sources (trace/quiz/page/), which build the form.
#include "trace/quiz/quiz_page.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "programs/vuriz_host.h"
#include "trace/views/page.h"
#include "trace/views/page_sources.h"

namespace {

// Lines of text as a JSON array of strings.
// Requires: nothing.
std::string json_lines(std::string_view text)
{
    std::string json = "[";
    for (std::size_t start = 0, n = 0; start < text.size(); n++) {
        std::size_t end = std::min(text.find('\n', start), text.size());
        json += (n == 0 ? "" : ",") + json_string(text.substr(start, end - start));
        start = end + 1;
    }
    return json + "]";
}

// The problem as the page's script reads it: the quiz line, the student
// it is for (or ""), the sheet's workload and its definitions and rules
// (the text sheet's second and third parts), and the questions, each with
// its answer and hint where with_key. The page says itself how to hand
// the answers in.
// Requires: problem is make_problem's.
std::string quiz_json(const quiz_problem& problem, bool with_key)
{
    std::string sheet = quiz_text(problem.workload, problem.pids, problem.questions, false);
    std::vector<std::string_view> parts;  // the sheet's paragraphs, as a blank line ends each
    for (std::size_t start = 0; start < sheet.size();) {
        std::size_t end = std::min(sheet.find("\n\n", start), sheet.size());
        parts.push_back(std::string_view(sheet).substr(start, end - start));
        start = end + 2;
    }
    std::string json = "{\"line\":" + json_string(quiz_line(problem.workload)) +
                       ",\"student\":" + json_string(problem.workload.choice.student) +
                       ",\"workload\":" + json_lines(parts.size() > 1 ? parts[1] : "") +
                       ",\"definitions\":" + json_lines(parts.size() > 2 ? parts[2] : "") + ",\"questions\":[";
    for (std::size_t i = 0; i < problem.questions.size(); i++) {
        const question& q = problem.questions[i];
        json += (i == 0 ? "{" : ",{") + std::string("\"text\":") + json_string(q.text);
        if (with_key) {
            json += ",\"answer\":" + json_string(q.answer) + ",\"hint\":" + json_string(q.hint);
        }
        json += "}";
    }
    return json + "]}";
}

}  // namespace

bool write_quiz_page(const char* path, const quiz_problem& problem, bool with_key)
{
    const std::string json = quiz_json(problem, with_key);
    // Each fill is written as it is: a short write leaves ok false.
    auto put = [](std::string_view text) {
        return
            [text](std::FILE* to, bool& ok) { ok = std::fwrite(text.data(), 1, text.size(), to) == text.size() && ok; };
    };
    file_ptr out(std::fopen(path, "w"));
    bool written =
        out && write_page_source(out.get(), quiz_html,
                                 {{"/*STYLE*/", put(quiz_css)}, {"/*QUIZ*/", put(json)}, {"/*SCRIPT*/", put(quiz_js)}});
    written = out && std::fclose(out.release()) == 0 && written;
    if (!written) {
        std::fprintf(stderr, "vuriz-trace: cannot write %s: %s\n", path, std::strerror(errno));
    }
    return written;
}
