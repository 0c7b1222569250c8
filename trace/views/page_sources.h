// The sources of the pages vuriz-trace writes, as they are in the
// repository, embedded byte for byte at build time by
// trace/views/embed_page.cmake: the page of --html (trace/views/page/:
// page.html, page.css, page.js) and the quiz page (trace/quiz/page/:
// quiz.html, quiz.css, quiz.js), each an array named after its file and
// its size in bytes.
#pragma once

#include <cstddef>

extern const char page_html[];
extern const std::size_t page_html_size;
extern const char page_css[];
extern const std::size_t page_css_size;
extern const char page_js[];
extern const std::size_t page_js_size;

extern const char quiz_html[];
extern const std::size_t quiz_html_size;
extern const char quiz_css[];
extern const std::size_t quiz_css_size;
extern const char quiz_js[];
extern const std::size_t quiz_js_size;
