// The page's sources, trace/views/page/page.html, page.css and page.js, as
// they are in the repository: embedded at build time by trace/views/embed_page.cmake.
#pragma once

#include <cstddef>

extern const char page_html[];
extern const std::size_t page_html_size;
extern const char page_css[];
extern const std::size_t page_css_size;
extern const char page_js[];
extern const std::size_t page_js_size;
