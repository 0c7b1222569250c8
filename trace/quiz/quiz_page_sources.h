// The quiz page's sources, trace/quiz/page/quiz.html, quiz.css and
// quiz.js, as they are in the repository: embedded at build time by
// trace/views/embed_page.cmake.
#pragma once

#include <cstddef>

extern const char quiz_html[];
extern const std::size_t quiz_html_size;
extern const char quiz_css[];
extern const std::size_t quiz_css_size;
extern const char quiz_js[];
extern const std::size_t quiz_js_size;
