// The quiz as a page: the problem's sheet and questions as JSON inside the
// page's sources (trace/quiz/page/), which build the form.
#include "trace/quiz/quiz_page.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "programs/vuriz_host.h"
#include "trace/views/page.h"
#include "trace/views/page_sources.h"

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
            json += ",\"answer\":" + json_string(q.answer) + ",\"hint\":" + json_string(kind_hint(q.kind));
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
