// Fault injection for the tests and their drivers: the system's calls of
// malloc, free, stat, open, fdopen, unlink, rename, ppoll, clock_gettime,
// sigprocmask and inotify_init1 go through the wrappers in fault.cpp, in
// every binary linked with vuriz_fault.
#pragma once

#include <functional>

namespace fault {
extern int fail_malloc_at;                        // the n-th malloc from now fails (0: none)
extern long blocks_in_use;                        // blocks from malloc not yet given to free
extern bool fail_open;                            // open fails with EACCES
extern bool fail_fdopen;                          // fdopen fails with ENOMEM
extern bool fail_unlink;                          // unlink and rename fail with EPERM
extern bool fail_inotify;                         // inotify_init1 fails with EMFILE
extern long poll_calls;                           // calls of ppoll(2) so far
extern bool waits_at_once;                        // ppoll(2) times out at once
extern bool wait_has_no_deadline;                 // ppoll(2) on a descriptor waits without a time limit,
                                                  // and the monotonic clock stands still
extern std::function<void()> on_fdopen;           // runs before each fdopen
extern std::function<void(const char*)> on_stat;  // runs before each stat, given its path
extern std::function<void(const char*)> after_stat;
extern std::function<void(const char*)> on_rename;  // runs before each rename, given its old path
extern std::function<void(const char*)> after_rename;
extern std::function<void()> on_signal_block;  // runs before each sigprocmask that blocks signals
void clear();
}  // namespace fault
