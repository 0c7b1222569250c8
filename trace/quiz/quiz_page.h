// The quiz as a page: one self-contained HTML file with the problem, a
// field for each answer, the answers shown as a file to hand in and, in
// the page made with the answers, their marks worked out in the page.
#pragma once

#include "trace/quiz/quiz.h"

// Writes the page of problem to the file named path; with_key puts the
// answers and their hints in it, so that it marks in the page. Returns
// false, with a message on standard error, when it cannot be written.
// Requires: problem is make_problem's.
bool write_quiz_page(const char* path, const quiz_problem& problem, bool with_key);
