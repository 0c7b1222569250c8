// Fault injection for the tests and their drivers: the system's calls of
// malloc, free, stat, open, fdopen, unlink, rename, renameat2, ppoll, clock_gettime,
// sigprocmask and inotify_init1, and the sender's of mkstemp, fchmod,
// write, close and link, go through the wrappers in fault.cpp, in every
// binary linked with vuriz_fault.
#pragma once

#include <functional>

namespace fault {
extern int fail_malloc_at;                        // the n-th malloc from now fails (0: none)
extern long blocks_in_use;                        // blocks from malloc not yet given to free
extern bool fail_open;                            // open fails with EACCES
extern bool fail_fdopen;                          // fdopen fails with ENOMEM
extern bool fail_unlink;                          // unlink, rename and renameat2 fail with EPERM
extern bool unlink_does_nothing;                  // unlink, rename and renameat2 succeed and change nothing
extern bool rename_always_replaces;               // renameat2 fails with EINVAL, as on a file system
                                                  // that cannot rename without replacing
extern std::function<void(const char*)> on_open;  // runs before each open, given its path
extern bool fail_inotify;                         // inotify_init1 fails with EMFILE
extern long poll_calls;                           // calls of ppoll(2) so far
extern bool waits_at_once;                        // ppoll(2) times out at once
extern bool wait_has_no_deadline;                 // ppoll(2) on a descriptor waits without a time limit,
                                                  // and the monotonic clock stands still
extern std::function<void()> on_fdopen;           // runs before each fdopen
extern std::function<void(const char*)> on_stat;  // runs before each stat, given its path
extern std::function<void(const char*)> after_stat;
extern std::function<void(const char*)> on_rename;  // runs before each rename or renameat2, given its old path
extern std::function<void(const char*)> after_rename;
extern std::function<void(const char*)> on_rename_to;  // runs before each rename or renameat2, given its new path
extern std::function<void()> on_signal_block;          // runs before each sigprocmask that blocks signals

// A stream from fdopen that is counted: its reads add to stream_bytes_read
// and then run on_stream_read; with the clock set, they move it on too, as
// a read of that length would take.
extern bool counted_streams;
extern long long stream_bytes_read;
extern std::function<void()> on_stream_read;
extern bool clock_set;             // the monotonic clock shows clock_ns, and moves only as said here
extern long long clock_ns;         // with clock_set: the monotonic clock's time
extern long long read_ns_per_mib;  // with clock_set: how far a counted stream's read of a MiB moves it

// Run around every wrapped call but malloc and free, given the call's name
// (and, after it, its result). Plain pointers, so that a driver's static
// initializer may set them before anything else runs.
extern void (*before_call)(const char* call);
extern void (*after_call)(const char* call, long result);
void clear();
}  // namespace fault
