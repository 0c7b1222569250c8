// The sources of the pages vuriz-trace writes, as they are in the
// repository, embedded byte for byte at build time by
// trace/views/embed_page.cmake: the page of --html (trace/views/page/:
// page.html, page.css, page.js) and the quiz page (trace/quiz/page/:
// quiz.html, quiz.css, quiz.js), each named after its file.
#pragma once

#include <string_view>

extern const std::string_view page_html;
extern const std::string_view page_css;
extern const std::string_view page_js;

extern const std::string_view quiz_html;
extern const std::string_view quiz_css;
extern const std::string_view quiz_js;
