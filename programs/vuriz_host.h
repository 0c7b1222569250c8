// The system's dealings with the host it runs on: writing standard output
// and ending the program, the stop signals, and the wait of a system in
// which only waiting processes are left.
//
// Everything here is host-side: none of it is a step, a tick or a change
// to a record, so the simulated system runs exactly the same with or
// without it.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>

// The owner of an open stream: closes it when dropped.
struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// Makes sure descriptors 0, 1 and 2 are open, so that no file the program
// opens can take one: a closed one gets /dev/null, read-only. A closed
// standard output is said on standard error ("<program>: cannot write
// standard output: ...") and ends the program with status 1 at once.
// Requires: called first thing in main, before anything is opened.
void keep_standard_streams_open(const char* program);

// Writes all of bytes to fd, waiting for room when it is non-blocking (as
// when another program set O_NONBLOCK on a shared pipe) and going on after
// an interrupting signal. Returns how many bytes were written: fewer only
// when a write failed, errno saying why.
std::size_t write_waiting(int fd, std::string_view bytes);

// Gives standard output a stream that writes through write_waiting, so
// that a non-blocking standard output loses nothing and is no error.
// Requires: nothing has been printed yet.
void wait_when_output_is_full();

// Claims the working directory for this system: an advisory lock (flock)
// on the directory itself, held on a close-on-exec descriptor above 2 until
// the program ends, so that no file is left behind. A directory another
// system holds is said on standard error ("<program>: another VURIZ system
// already runs in this directory") and ends the program with status 1; a
// directory that cannot be locked is said, and the system runs unguarded.
// A second call, as in the system that vuriz-trace starts once it has
// claimed the directory itself, finds the claim made and does nothing.
// Requires: called before the start-up, with the system's directory as
// the working directory.
void claim_working_directory();

// Pushes everything printed so far to standard output's reader; when that
// cannot be written, says so on standard error and exits with status 1.
void flush_output();

// halt(status), declared in kernel/vuriz_exec.h, is defined here: it ends
// the program with status once all output is written.

// The signals that stop a run (Ctrl-C, kill, a closed terminal): acted on
// at a step point, or within a long read of "CMD", once everything printed
// so far has been written. Every other signal has its default action.
inline constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Routes the stop signals to handler, unless they are ignored (as for a
// command started in the background), and unblocks those it routes, so
// that a caller's blocked mask cannot keep them from stopping the run. A
// write to standard output that such a signal interrupts is restarted
// where it stopped, so a reader that is slow to read still gets every line. SIGPIPE keeps the disposition the
// program was given: a reader that goes away ends the run.
void catch_stop_signals(void (*handler)(int));

// Gives the stop signals that are routed to handler back to their default.
void release_stop_signals(void (*handler)(int));

// Routes the stop signals to the system's own handler, which notes them
// for stop_if_signalled.
void note_stop_signals();

// Ends the program as the stop signal that arrived would, once everything
// printed so far has reached standard output's reader. Returns only when
// no stop signal has arrived.
void stop_if_signalled();

// The longest a wait lasts, for changes of "CMD" that the watch cannot see
// (one made through a shared mapping makes no event and keeps the file's
// times): what a poll remembers of a "CMD" quick to read answers for no
// longer than this.
inline constexpr long long wait_bound_ms = 1000;

// The monotonic clock's time in milliseconds.
long long monotonic_ms();

// Sleeps until "CMD" may have changed since the previous poll looked at it.
// The first call of a wait hands everything printed so far to the reader,
// since nothing more may be printed for a long time, sets up an inotify
// watch of the working directory and returns at once; each later call
// returns on an event naming "CMD" (or when events were lost), on a
// stop signal, or 1 s after it began, whatever else changes in the
// directory; a stop signal that arrives between two sleeps ends the next
// one at once. Where there is no watch it pauses 20 ms.
// Requires: only waiting processes are left, so that nothing but a new
// "CMD" can make anything happen.
void wait_for_command_file();

// How many times the wait has seen that "CMD" may have changed: an event
// naming it, lost events, or a watch set up anew. A poll that finds the
// same figure as before knows that no watched change came in between.
std::uint64_t command_file_changes();

// Gives the wait's watch back, when a poll needs its descriptor: the wait
// then pauses 20 ms at a time and sets up a watch again after a second.
// Returns whether a watch was given back.
bool give_back_watch();

// Ends a wait, if one is going on, and gives its watch back.
void stop_waiting();

// Puts the host's state back to its start: no stop signal noted, no wait.
void reset_host();
