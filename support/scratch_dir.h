// Temporary directories for the tests, the schedule driver, the fuzz target
// and the benchmarks, which never write into the source tree.
#pragma once

#include <string>

// Makes a fresh empty directory prefix-XXXXXX under $TMPDIR (or /tmp) and
// returns its path, or "" when it cannot be made. A guardian process
// removes it, with everything in it, once this process and every child
// forked from it without exec have ended, however they end: a crash, an
// alarm, SIGTERM, even SIGKILL, unless that reaches the guardian too (as a
// kill of the whole process tree does).
// Requires: prefix names no directory, only the start of one.
std::string make_scratch_dir(const char* prefix);
