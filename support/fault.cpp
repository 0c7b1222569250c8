/*
 * Stands between a program and a set of system calls, so that a test can make a call fail, count
 * it, change the time it sees or act at the moment it is made. The switches and hooks are plain
 * globals in the namespace fault, read afresh at each call. A wrapper with a hook of its own runs
 * that first, then looks at the switches that answer in the system's place, and only then makes
 * the real call; an answer given by a switch therefore never reaches before_call or after_call.
 * Counted streams join two wrappers: fdopen hands out a stream whose reads move the clock that
 * clock_gettime shows.
 */
#include "support/fault.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <iterator>

namespace fault {
int fail_malloc_at = 0;
long blocks_in_use = 0;
bool fail_open = false;
bool fail_fdopen = false;
bool fail_unlink = false;
// A build configured with VURIZ_ENDLESS_FAULT starts with this fault: its
// vuriz never ends once given a command (the test of the test guard).
#ifdef VURIZ_ENDLESS_FAULT
bool unlink_does_nothing = true;
#else
bool unlink_does_nothing = false;
#endif
bool rename_always_replaces = false;
std::function<void(const char*)> on_open;
bool fail_inotify = false;
long poll_calls = 0;
bool waits_at_once = false;
bool wait_has_no_deadline = false;
std::function<void()> on_fdopen;
std::function<void(const char*)> on_stat;
// Runs once the real stat has filled in its answer: a file changed here has changed behind the
// caller's back, while one changed in on_stat is seen by the call.
std::function<void(const char*)> after_stat;
std::function<void(const char*)> on_rename;
std::function<void(const char*)> after_rename;
std::function<void(const char*)> on_rename_to;
std::function<void()> on_signal_block;
bool counted_streams = false;
long long stream_bytes_read = 0;
std::function<void()> on_stream_read;
bool clock_set = false;
long long clock_ns = 0;
long long read_ns_per_mib = 0;
void (*before_call)(const char* call) = nullptr;
void (*after_call)(const char* call, long result) = nullptr;
// Puts the switches and the std::function hooks back to off. The counts blocks_in_use, poll_calls
// and stream_bytes_read keep running, so they are to be read as differences, and before_call and
// after_call stay as set.
void clear()
{
    counted_streams = false;
    on_stream_read = nullptr;
    clock_set = false;
    clock_ns = 0;
    read_ns_per_mib = 0;
    waits_at_once = false;
    wait_has_no_deadline = false;
    on_fdopen = nullptr;
    fail_malloc_at = 0;
    fail_open = false;
    fail_fdopen = false;
    fail_unlink = false;
    unlink_does_nothing = false;
    rename_always_replaces = false;
    on_open = nullptr;
    fail_inotify = false;
    on_stat = nullptr;
    after_stat = nullptr;
    on_rename = nullptr;
    after_rename = nullptr;
    on_rename_to = nullptr;
    on_signal_block = nullptr;
}
}  // namespace fault

extern "C" {
// The linker's --wrap option sends a call of malloc to __wrap_malloc and binds __real_malloc to
// the system's own, and likewise for the other names. A wrapper must use the __real_ name, since
// the plain one would lead back to itself.
void* __real_malloc(std::size_t size);
void __real_free(void* block);
int __real_stat(const char* path, struct stat* st);
int __real_open(const char* path, int flags, ...);
std::FILE* __real_fdopen(int fd, const char* mode);
int __real_unlink(const char* path);
int __real_rename(const char* from, const char* to);
int __real_renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags);
int __real_clock_gettime(clockid_t clock, struct timespec* now);
int __real_ppoll(struct pollfd* fds, nfds_t count, const struct timespec* timeout, const sigset_t* mask);
int __real_sigprocmask(int how, const sigset_t* set, sigset_t* old);
int __real_inotify_init1(int flags);
int __real_mkstemp(char* path);
int __real_fchmod(int fd, mode_t mode);
ssize_t __real_write(int fd, const void* bytes, std::size_t size);
int __real_close(int fd);
int __real_link(const char* from, const char* to);
}

namespace {

// Runs the call between before_call and after_call; returns its result.
template <typename call_type> auto around(const char* name, call_type call)
{
    // A hook that makes a wrapped call is entered again from within, so it has to end that
    // recursion itself.
    if (fault::before_call != nullptr) {
        fault::before_call(name);
    }
    auto result = call();
    // The hook stands between the call and the caller's look at errno, so it must leave errno as
    // it found it.
    if (fault::after_call != nullptr) {
        fault::after_call(name, static_cast<long>(result));
    }
    return result;
}

// A counted stream's read: from the descriptor that the cookie holds.
ssize_t read_counted(void* cookie, char* bytes, std::size_t size)
{
    constexpr long long mib = 1LL << 20;
    ssize_t n = read(*static_cast<int*>(cookie), bytes, size);
    if (n > 0) {
        fault::stream_bytes_read += n;
        // Multiplying before dividing keeps a read shorter than a MiB from counting as nothing:
        // 65536 bytes at 16,000,000 ns a MiB move the clock by 1,000,000 ns.
        fault::clock_ns += fault::clock_set ? n * fault::read_ns_per_mib / mib : 0;
    }
    // Runs at the end of the data and after a failed read too, though neither adds to the count.
    if (fault::on_stream_read) {
        fault::on_stream_read();
    }
    return n;
}

// A counted stream's close: of the descriptor that the cookie holds.
int close_counted(void* cookie) { return __real_close(*static_cast<int*>(cookie)); }

// The cookies of counted streams, one a descriptor: each holds its own.
int counted_fds[1024];

// A stream that reads fd as a counted one, or null when fd is past the cookies.
std::FILE* counted_stream(int fd)
{
    if (fd < 0 || static_cast<std::size_t>(fd) >= std::size(counted_fds)) {
        errno = EMFILE;
        return nullptr;
    }
    // The stream keeps a pointer to this slot until it is closed, so the slot must be static;
    // descriptors 0 to 1023 have one.
    counted_fds[fd] = fd;
    cookie_io_functions_t io = {read_counted, nullptr, nullptr, close_counted};
    return fopencookie(&counted_fds[fd], "r", io);
}

}  // namespace

extern "C" {

void* __wrap_malloc(std::size_t size)
{
    // Counts down to the one call that fails: from 3, two calls succeed and the third returns
    // null. The count then rests at 0, which lets later calls through.
    if (fault::fail_malloc_at > 0 && --fault::fail_malloc_at == 0) {
        return nullptr;
    }
    void* block = __real_malloc(size);
    fault::blocks_in_use += block != nullptr ? 1 : 0;
    return block;
}

void __wrap_free(void* block)
{
    // Freeing null is allowed and leaves the count alone, just as a malloc that failed did not
    // raise it.
    fault::blocks_in_use -= block != nullptr ? 1 : 0;
    __real_free(block);
}

int __wrap_stat(const char* path, struct stat* st)
{
    if (fault::on_stat) {
        fault::on_stat(path);
    }
    int r = around("stat", [&] { return __real_stat(path, st); });
    if (fault::after_stat) {
        fault::after_stat(path);
    }
    return r;
}

// A mode follows the flags only where they create a file.
int __wrap_open(const char* path, int flags, ...)
{
    // Stays 0 when no file is to be created, because reading an argument that was not passed is
    // undefined; open ignores the mode then.
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0) {
        va_list rest;
        va_start(rest, flags);
        mode = static_cast<mode_t>(va_arg(rest, int));
        va_end(rest);
    }
    if (fault::on_open) {
        fault::on_open(path);
    }
    if (fault::fail_open) {
        errno = EACCES;
        return -1;
    }
    return around("open", [&] { return __real_open(path, flags, mode); });
}

std::FILE* __wrap_fdopen(int fd, const char* mode)
{
    if (fault::on_fdopen) {
        fault::on_fdopen();
    }
    if (fault::fail_fdopen) {
        errno = ENOMEM;
        return nullptr;
    }
    if (fault::counted_streams) {
        return counted_stream(fd);
    }
    return __real_fdopen(fd, mode);
}

int __wrap_unlink(const char* path)
{
    // Comes before unlink_does_nothing, so with both set the call fails with EPERM.
    if (fault::fail_unlink) {
        errno = EPERM;
        return -1;
    }
    if (fault::unlink_does_nothing) {
        return 0;
    }
    return around("unlink", [&] { return __real_unlink(path); });
}

int __wrap_rename(const char* from, const char* to)
{
    if (fault::on_rename) {
        fault::on_rename(from);
    }
    if (fault::on_rename_to) {
        fault::on_rename_to(to);
    }
    if (fault::fail_unlink) {
        errno = EPERM;
        return -1;
    }
    if (fault::unlink_does_nothing) {
        return 0;
    }
    int r = __real_rename(from, to);
    // Runs even when the real rename failed, but not when a switch answered above.
    if (fault::after_rename) {
        fault::after_rename(from);
    }
    return r;
}

int __wrap_renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags)
{
    if (fault::on_rename) {
        fault::on_rename(from);
    }
    if (fault::on_rename_to) {
        fault::on_rename_to(to);
    }
    // Tested before the other switches and whatever the flags are. A caller that then falls back
    // to rename runs on_rename and on_rename_to a second time.
    if (fault::rename_always_replaces) {
        errno = EINVAL;
        return -1;
    }
    if (fault::fail_unlink) {
        errno = EPERM;
        return -1;
    }
    if (fault::unlink_does_nothing) {
        return 0;
    }
    int r = around("renameat2", [&] { return __real_renameat2(from_dir, from, to_dir, to, flags); });
    if (fault::after_rename) {
        fault::after_rename(from);
    }
    return r;
}

int __wrap_clock_gettime(clockid_t clock, struct timespec* now)
{
    // Wins over clock_set: the time stays at zero, so a limit measured by this clock never runs
    // out.
    if (fault::wait_has_no_deadline && clock == CLOCK_MONOTONIC) {
        *now = {};
        return 0;
    }
    if (fault::clock_set && clock == CLOCK_MONOTONIC) {
        // Splits the one count into the two fields: 2,500,000,000 ns become 2 s and 500,000,000
        // ns.
        constexpr long long ns_per_s = 1'000'000'000;
        *now = {static_cast<time_t>(fault::clock_ns / ns_per_s), static_cast<long>(fault::clock_ns % ns_per_s)};
        return 0;
    }
    return around("clock_gettime", [&] { return __real_clock_gettime(clock, now); });
}

int __wrap_ppoll(struct pollfd* fds, nfds_t count, const struct timespec* timeout, const sigset_t* mask)
{
    fault::poll_calls++;
    // The call is counted but mask is never put in force, so a blocked signal that is pending
    // stays pending.
    if (fault::waits_at_once) {
        return 0;
    }
    // A wait on no descriptors is a mere pause and keeps its timeout; without one, only a signal
    // could end it.
    if (fault::wait_has_no_deadline && count > 0) {
        timeout = nullptr;
    }
    return around("ppoll", [&] { return __real_ppoll(fds, count, timeout, mask); });
}

int __wrap_sigprocmask(int how, const sigset_t* set, sigset_t* old)
{
    // Looks at how alone, so a call with SIG_BLOCK and a null set, which only reads the mask, runs
    // the hook too; SIG_SETMASK does not.
    if (fault::on_signal_block && how == SIG_BLOCK) {
        fault::on_signal_block();
    }
    return around("sigprocmask", [&] { return __real_sigprocmask(how, set, old); });
}

int __wrap_inotify_init1(int flags)
{
    // In the sender this makes watch_directory return false, and its waits become short pauses.
    if (fault::fail_inotify) {
        errno = EMFILE;
        return -1;
    }
    return around("inotify_init1", [&] { return __real_inotify_init1(flags); });
}

int __wrap_mkstemp(char* path)
{
    return around("mkstemp", [&] { return __real_mkstemp(path); });
}

int __wrap_fchmod(int fd, mode_t mode)
{
    return around("fchmod", [&] { return __real_fchmod(fd, mode); });
}

ssize_t __wrap_write(int fd, const void* bytes, std::size_t size)
{
    return around("write", [&] { return __real_write(fd, bytes, size); });
}

int __wrap_close(int fd)
{
    return around("close", [&] { return __real_close(fd); });
}

int __wrap_link(const char* from, const char* to)
{
    // A link refused because the name exists reaches after_call as -1, so a hook can tell a try
    // that must wait from the one that put the file in place.
    return around("link", [&] { return __real_link(from, to); });
}
}
