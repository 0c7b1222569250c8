// The quiz as a page: the problem's sheet and questions as JSON inside the
// page's sources (trace/quiz_page/), which build the form.
#include "trace/quiz/quiz_page.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "programs/vuriz_host.h"
#include "trace/quiz/quiz_page_sources.h"
#include "trace/views/page.h"

namespace {

// The problem as the page's script reads it: the quiz line, the sheet's
// lines and the questions, each with its answer and hint where with_key.
// Requires: problem is make_problem's.
std::string quiz_json(const quiz_problem& problem, bool with_key)
{
    std::string sheet = quiz_text(problem.workload, problem.pids, problem.questions, false);
    std::string json = "{\"line\":" + json_string(quiz_line(problem.workload)) + ",\"sheet\":[";
    for (std::size_t start = 0, n = 0; start < sheet.size(); n++) {
        std::size_t end = sheet.find('\n', start);
        json += (n == 0 ? "" : ",") + json_string(std::string_view(sheet).substr(start, end - start));
        start = end + 1;
    }
    json += "],\"questions\":[";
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
    std::string html(quiz_html, quiz_html_size);
    const std::pair<std::string_view, std::string> fills[] = {
        {"/*STYLE*/", std::string(quiz_css, quiz_css_size)},
        {"/*QUIZ*/", quiz_json(problem, with_key)},
        {"/*SCRIPT*/", std::string(quiz_js, quiz_js_size)},
    };
    std::size_t from = 0;  // each marker after the text put in for the one before
    for (const auto& [marker, text] : fills) {
        std::size_t at = html.find(marker, from);
        if (at == std::string::npos) {
            return false;  // a page source without its marker: never built so
        }
        html.replace(at, marker.size(), text);
        from = at + text.size();
    }
    file_ptr out(std::fopen(path, "w"));
    bool written = out && std::fwrite(html.data(), 1, html.size(), out.get()) == html.size();
    written = out && std::fclose(out.release()) == 0 && written;
    if (!written) {
        std::fprintf(stderr, "vuriz-trace: cannot write %s: %s\n", path, std::strerror(errno));
    }
    return written;
}
